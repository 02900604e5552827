#pragma once

#include "imaging/cggeometry.h"
#include "imaging/cgimageref.h"
#include "platform/cftype.h"

#include "framework/color.h"

#include <QImage>
#include <QString>

#include <memory>

class CGColorSpace;
class CGImageProperties;
class FolderItem;

// An in-memory photo: one immutable image object (a shared QImage in ARGB32_Premultiplied or RGB32
// at 8 bits per component, RGBA64_Premultiplied or RGBX64 at 16) and the property dictionary it was
// read with. No operation changes the receiver: copies and transforms return new objects, or nil
// where no image can be made. Images never change after creation, so worker threads may read them
// while the GUI thread holds the same ones.
//
// A "picture" here is a QImage; a null QImage is a nil picture.
class CGImage : public CFType
{
public:
    // Wraps an image reference: retain false takes over a created one, true retains a borrowed one.
    using CFType::CFType;
    // From a picture. ignoreMask true takes the picture's colour pixels without its alpha (an
    // opaque copy), false converts it as CreateWithZvPicture does, alpha included. A nil picture
    // leaves the object without image.
    CGImage(const QImage &picture, bool ignoreMask);

    // The image's property dictionary (may be nil). Set by whoever makes the image; callers may
    // replace it.
    std::shared_ptr<CGImageProperties> Properties;

    // A new upright image: the pixels turned and mirrored as the EXIF orientation (2 to 8) says, at
    // the receiver's own depth (8 or 16 bits per component) and alpha, with properties whose
    // orientation is 1 at the top level and in a TIFF group of their own (the receiver's groups are
    // never touched). A Clone for orientations below 2 and above 8. NilObjectException when the
    // image has no pixels to turn.
    virtual std::shared_ptr<CGImage> ApplyOrientation() const;
    // A new image of width x height (stretched), at bitsPerComponent (8 or 16; -1 = 16), with a
    // mutable copy of the properties. NilObjectException for a side of 0 or less.
    virtual std::shared_ptr<CGImage> setSize(qint32 width, qint32 height,
                                             qint32 bitsPerComponent) const;
    // A new object over a copy of the image (none when the receiver has none) with an immutable
    // one-level copy of the properties (none when it has none). Never nil.
    virtual std::shared_ptr<CGImage> Clone() const;
    // A copy that keeps the receiver's pixels and colour space; the argument is not used (callers
    // rely on the copy keeping the space it was read with). Properties as Clone. Nil when no copy
    // can be made; NilObjectException when the receiver has no colour space.
    virtual std::shared_ptr<CGImage>
    CopyWithColorSpace(const std::shared_ptr<CGColorSpace> &space) const;
    // A copy in which every pixel within tolerance of the colour (tolerance × 255 either side of
    // each of red, green and blue, bounds clamped to 0..255) is transparent. Never nil (without
    // image when none can be made). NilObjectException when the receiver has no properties.
    virtual std::shared_ptr<CGImage> CopyWithMaskingColors(const Color &color,
                                                           double tolerance) const;
    // The part inside rect (pixel coordinates, top-left origin), without properties; nil when the
    // rectangle lies outside the image or is empty.
    virtual std::shared_ptr<CGImage> CreateWithImageInRect(const CGRect &rect) const;
    // A new image turned by degrees about the centre (counter-clockwise as seen for a positive
    // angle), H x W for 90, -90 and 270, else W x H; 16 bits per component; properties as setSize.
    // NilObjectException when the image has no pixels.
    virtual std::shared_ptr<CGImage> rotate(qint32 degrees) const;

    // A size x size image of a registered icon (nothing drawn for 0) with new properties whose
    // Orientation is 1. The caller keeps its icon reference. NilObjectException for a size of 0 or
    // less.
    static std::shared_ptr<CGImage> CreateWithIconRef(qint32 iconRef, qint32 size);
    // The image of a picture, alpha included; no properties; nil for a nil picture. The integer is
    // not read.
    static std::shared_ptr<CGImage> CreateWithZvPicture(const QImage &picture, qint32 unused);
    // A size x size image of the desktop's icon for the file's type; nil when the file does not
    // exist or no icon is found. NilObjectException for a nil file.
    static std::shared_ptr<CGImage> CreateWithFileIcon(const std::shared_ptr<FolderItem> &file,
                                                       qint32 size);
    // A size x size image of the icon for a four-character type code (the creator is not used:
    // files here have no creators); nil when there is none.
    static std::shared_ptr<CGImage> CreateWithCreatorAndType(const QString &creator,
                                                             const QString &type, qint32 size);
    // The colour pixels of a picture without its alpha; no properties; nil for a nil picture.
    static std::shared_ptr<CGImage> CreateWithZvPictureIgnoreMask(const QImage &picture);

    // Orientation code of the properties (1..8; 0 when absent or without properties).
    qint32 Orientation() const;
    // 0 without image.
    qint32 Width() const;
    qint32 Height() const;
    // Bits per pixel: 32 or 64.
    qint32 Depth() const;
    // The alpha layout code 0..7 (see CGImageGetAlphaInfo).
    qint32 AlphaInfo() const;
    // True for alpha codes 1 to 4.
    bool HasMask() const;
    // A new wrapper that retains the image's colour space; nil without image or for a mask.
    std::shared_ptr<CGColorSpace> ColorSpace() const;
    // The pixels as a picture (shared, not copied); a nil picture without image.
    QImage PictureValue() const;

    CGImageRef imageRef() const { return static_cast<CGImageRef>(Handle()); }

    // A new image over a picture, alpha included, with the given properties (no copy is made).
    // Nil for a nil picture. The picture is converted to the image formats above.
    static std::shared_ptr<CGImage>
    createWithPicture(const QImage &picture,
                      const std::shared_ptr<CGImageProperties> &properties = nullptr);
    static qint32 CGImageGetTypeID();
};

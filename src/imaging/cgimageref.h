#pragma once

// Image objects of our system layer: an immutable, implicitly shared QImage in one of four formats
// (ARGB32_Premultiplied or RGB32 at 8 bits per component, RGBA64_Premultiplied or RGBX64 at 16),
// or an alpha-only mask (Alpha8), plus the colour space its pixels are in (none for a mask).
// Images never change after creation, so they may be read from any thread.

#include "imaging/cgcolorspaceref.h"
#include "imaging/cggeometry.h"

#include <QImage>

namespace imaging {
class ImageObject;
}
using CGImageRef = const imaging::ImageObject *;

namespace imaging {

class ImageObject : public os::Object
{
public:
    // Takes its own reference to space (may be null only for a mask).
    ImageObject(const QImage &pixels, CGColorSpaceRef space);
    ~ImageObject() override;

    const QImage &pixels() const { return m_pixels; }
    CGColorSpaceRef space() const { return m_space; }

    QString description() const override;

private:
    QImage m_pixels;
    CGColorSpaceRef m_space;
};

// The format an image object stores a picture in: the 8- or 16-bit format with or without alpha
// that keeps the picture's depth and alpha; Alpha8 stays a mask.
QImage::Format storageFormat(const QImage &picture);

} // namespace imaging

CFTypeID CGImageGetTypeID();

// A new image (caller owns it) of a picture, converted to its storage format. The colour space is
// the device RGB space for an untagged or sRGB picture and one that describes the picture's own
// profile otherwise; an Alpha8 picture becomes a mask without space. nullptr for a null picture.
CGImageRef CGImageCreateWithQImage(const QImage &picture);
// The pixels; a null picture for a null reference. Shared, never copied.
QImage CGImageGetQImage(CGImageRef image);

// 0 for a null reference.
long CGImageGetWidth(CGImageRef image);
long CGImageGetHeight(CGImageRef image);
long CGImageGetBitsPerComponent(CGImageRef image);
long CGImageGetBitsPerPixel(CGImageRef image);
// The alpha layout codes 0..7 (none, premultiplied last, premultiplied first, last, first, none
// skip last, none skip first, alpha only) of the storage format; 0 for a null reference.
int CGImageGetAlphaInfo(CGImageRef image);
// Borrowed; nullptr for a mask or a null reference.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);

// New references the caller owns, or nullptr.
CGImageRef CGImageCreateCopy(CGImageRef image);
// nullptr when the space is null or its component count differs from the image's space.
CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space);
// The part of the image inside the rectangle (pixel coordinates, top-left origin, rounded outwards
// to whole pixels); nullptr when it lies outside the image or is empty.
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect);
// A copy with an alpha channel in which every pixel whose red, green and blue lie within the ranges
// (six values: lower and upper red, green, blue, on a 0..255 scale, inclusive) is fully
// transparent. 16-bit images compare their values scaled to 0..255. nullptr for a mask or a null
// reference.
CGImageRef CGImageCreateWithMaskingColors(CGImageRef image, const float *ranges);

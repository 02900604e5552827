#pragma once

// Image sources of our system layer: an encoded image file (a local file or bytes in memory) that
// hands out its images, their property dictionaries and thumbnails. Nothing is decoded until an
// image or a thumbnail is asked for, and nothing decoded is kept. Every failure is a null result.

#include "imaging/cgimageref.h"
#include "imaging/imagecodec.h"
#include "os/corefoundation.h"
#include "platform/cfurlref.h"

#include <QMutex>
#include <QVariantMap>

#include <optional>

namespace imaging {

class ImageSourceObject : public os::Object
{
public:
    explicit ImageSourceObject(imagecodec::Input input);
    ~ImageSourceObject() override;

    const imagecodec::Input &input() const { return m_input; }
    int count() const { return m_count; }
    CFStringRef type() const { return m_type; }
    // The metadata of the file, read once on first use.
    QVariantMap metadata() const;

private:
    imagecodec::Input m_input;
    int m_count = 0;
    CFStringRef m_type = nullptr;
    mutable QMutex m_mutex;
    mutable std::optional<QVariantMap> m_metadata;
};

} // namespace imaging

using CGImageSourceRef = const imaging::ImageSourceObject *;

CFTypeID CGImageSourceGetTypeID();

// New sources the caller owns; nullptr when the URL is not a local file that exists, or the content
// is no image any decoder reads. The options are accepted for form (decoded data is never cached).
CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);

// The number of images; 0 for a null source.
long CGImageSourceGetCount(CGImageSourceRef source);
// The type identifier of the content ("public.jpeg"...); borrowed; nullptr for a null source.
CFStringRef CGImageSourceGetType(CGImageSourceRef source);

// Image `index` as stored (no orientation applied), converted to sRGB; nullptr when it cannot be
// decoded or the index is out of range.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, long index, CFDictionaryRef options);

// The property dictionary of image `index` (immutable; the caller owns it): pixel facts at the top
// level ("PixelWidth", "PixelHeight", "Depth", "HasAlpha", "ColorModel", "ProfileName", "DPIWidth",
// "DPIHeight", "Orientation") and the metadata groups. nullptr for an index out of range.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, long index,
                                                   CFDictionaryRef options);
// The container's properties: "FileSize" for a file. The caller owns the dictionary.
CFDictionaryRef CGImageSourceCopyProperties(CGImageSourceRef source, CFDictionaryRef options);

// A thumbnail of image `index`, turned upright when the options ask for the transform
// ("kCGImageSourceCreateThumbnailWithTransform"), no larger than
// "kCGImageSourceThumbnailMaxPixelSize" on its longer side (the full size when absent), from the
// embedded preview unless "kCGImageSourceCreateThumbnailFromImageAlways" is true. The caller owns it.
CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, long index,
                                               CFDictionaryRef options);

// The type identifiers the decoders read; the caller owns the array.
CFArrayRef CGImageSourceCopyTypeIdentifiers();

#pragma once

// Image sources of our system layer: an encoded image file (a local file or bytes in memory) that
// hands out its images, their property dictionaries and thumbnails. Opening reads the file's
// structure and its decoder's header once; nothing is decoded until an image or a thumbnail is
// asked for, and nothing decoded is kept. Every failure is a null result, and a source remembers
// that its file failed to decode: one broken file is decoded once, not once per call. The reason
// of the last failure is kept as a message that names the file.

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
    int count() const { return m_probe.count; }
    CFStringRef type() const { return m_type; }
    // The header facts of image 0, read on opening.
    const imagecodec::Facts &firstFacts() const { return m_probe.first; }
    // The metadata of the file, read once on first use.
    QVariantMap metadata() const;

    // "Could not read “name”: reason" for the last failure; empty while nothing failed.
    QString failure() const;
    // Whether decoding image 0 failed before: it is not tried again.
    bool decodeFailed() const;
    // Records a failure; `decoding` marks the decoder's own, which ends further decoding.
    void noteFailure(const QString &reason, bool decoding) const;

private:
    imagecodec::Input m_input;
    imagecodec::Probe m_probe;
    CFStringRef m_type = nullptr;
    mutable QMutex m_mutex;
    mutable std::optional<QVariantMap> m_metadata;
    mutable QString m_failure;
    mutable bool m_decodeFailed = false;
};

} // namespace imaging

using CGImageSourceRef = const imaging::ImageSourceObject *;

CFTypeID CGImageSourceGetTypeID();

// New sources the caller owns; nullptr when the URL is not a local file that exists, or the content
// is no image any decoder reads or is refused before decoding (see imagecodec::refusal). The
// options are accepted for form (decoded data is never cached), but for
// "kCGImageSourceTypeIdentifierHint" of data: the type identifier of the format the bytes were
// handed over as, which decides where their content cannot (see imagecodec::Input::typeHint).
CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);

// Why the last create call on this thread gave nullptr, as "Could not read “name”: reason"; empty
// when it gave a source.
QString CGImageSourceCopyOpenFailure();
// Sets that cause for a file the caller found it cannot even hand to a create call; an empty
// `fileName` says there is no file at all.
void CGImageSourceSetOpenFailure(const QString &fileName, const QString &cause);
// Why the file at `path` cannot be opened for reading at all (it does not exist, is a folder, may
// not be read...); empty when it can.
QString CGImageSourceUnreadableCause(const QString &path);
// "Could not read “fileName”: cause", the one form of every such message.
QString CGImageSourceFailureText(const QString &fileName, const QString &cause);
// Why the source's last image, thumbnail or properties call gave nullptr, in the same form; empty
// while none failed.
QString CGImageSourceCopyFailure(CGImageSourceRef source);

// The number of images; 0 for a null source.
long CGImageSourceGetCount(CGImageSourceRef source);
// The type identifier of the content ("public.jpeg"...); borrowed; nullptr for a null source.
CFStringRef CGImageSourceGetType(CGImageSourceRef source);

// Image `index` as stored (no orientation applied), converted to sRGB; nullptr when it cannot be
// decoded or the index is out of range.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, long index,
                                           CFDictionaryRef options);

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
// embedded preview unless "kCGImageSourceCreateThumbnailFromImageAlways" is true. The caller owns
// it.
CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, long index,
                                               CFDictionaryRef options);

// The type identifiers the decoders read; the caller owns the array.
CFArrayRef CGImageSourceCopyTypeIdentifiers();

#pragma once

// Image destinations of our system layer: collect images with their property dictionaries and
// write them, on Finalize, as one encoded file into a local file or a data object.
//
// A file is written as writeFileAtomically (framework/atomicfile.h) writes: to a temporary file in
// the same folder, flushed, and renamed over the target only when it is complete. A failed write,
// or a process killed during it, leaves an existing file as it was and no partial file at the
// target; the temporary file of a killed save is removed at the next start (SaveJournal). A TIFF
// is encoded into that temporary file and its metadata written there, so the encoded file is held
// in memory only once, by the metadata library's rewrite.

#include "imaging/cgimageref.h"
#include "os/corefoundation.h"
#include "platform/cfurlref.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace imaging {

class ImageDestinationObject : public os::Object
{
public:
    ImageDestinationObject(QString path, CFMutableDataRef data, QString type);
    ~ImageDestinationObject() override;

    struct Entry
    {
        QImage pixels;
        QVariantMap properties;
    };

    QString path;          // the target file, or empty when writing into `data`
    CFMutableDataRef data; // retained; null when writing a file
    QString type;
    std::vector<Entry> images;
    bool finalized = false;
    QString failure; // why Finalize failed, naming the stage and the cause
};

} // namespace imaging

using CGImageDestinationRef = imaging::ImageDestinationObject *;

CFTypeID CGImageDestinationGetTypeID();

// New destinations the caller owns; nullptr when the type cannot be written, when `count` is not 1
// (every format we write holds one image), or, for a URL, when it is not a local file path.
CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, long count,
                                                      CFDictionaryRef options);
CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                       long count, CFDictionaryRef options);

// Adds an image with its properties (may be null). "kCGImageDestinationLossyCompressionQuality"
// gives the quality of lossy formats; the "{TIFF}" group's "Compression" the TIFF compression;
// "DPIWidth"/"DPIHeight" or the TIFF resolution the resolution; every metadata group and the
// complete metadata blocks of the source photo are written into the file.
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties);

// Encodes and writes. False when there is no image, the encoder or the metadata writer fails, or
// the file cannot be written; an existing file is then left untouched. A destination finalises
// once.
bool CGImageDestinationFinalize(CGImageDestinationRef destination);
// Why Finalize failed, with the encoder's, the metadata writer's or the file system's own reason
// ("could not write “a.jpg”: No space left on device"); empty when it did not.
QString CGImageDestinationCopyFailure(CGImageDestinationRef destination);

// The type identifiers we write; the caller owns the array.
CFArrayRef CGImageDestinationCopyTypeIdentifiers();

#pragma once

#include "tiffencoder.h"

#include "framework/result.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The pixel side of reading and writing image files: picks the decoder by content, never by name,
// decodes with a deliberate size cap, turns pictures with a colour profile into sRGB, and encodes
// pictures as JPEG, TIFF, PNG and the other formats we write.
namespace imagecodec {

// Decoders refuse images whose pixels would need more memory than this (a 16-bit 24 MP photo
// needs 192 MB).
inline constexpr int kAllocationLimitMB = 1024;

// An encoded file: a local path, or bytes in memory.
struct Input
{
    QString path;
    QByteArray bytes;
    // Whether the content is camera RAW, once known; every function below asks the RAW decoder
    // (which parses the file's header) while it is not.
    std::optional<bool> raw = std::nullopt;
    // Whether the file may be read, and why not (see refusal()), once known; every function below
    // checks the file's structure again while it is not.
    std::optional<framework::Status> refused = std::nullopt;
    // The type identifier the bytes were handed over as (a picture pasted as
    // "image/vnd.microsoft.icon"), for a format whose bytes carry no signature: the content decides
    // wherever it can, and this only where it cannot. Empty when nobody said.
    QString typeHint = QString();
};

// The input with `raw` and `refused` settled, for callers that use one file several times.
Input identified(Input input);

// Whether a decoder may see the file. The cause of a refusal is a phrase that completes "Could not
// read “file”: ...": its structure cannot hold a whole picture (a length field claims more bytes
// than the file has, the picture data is cut short), it claims more pixels than any photo or more
// than its bytes can hold, or it is a camera RAW file the RAW decoder cannot read. Every function
// below gives nothing for a refused file, before any decoder runs.
framework::Status refusal(const Input &input);

// The type identifier of the file's format by its content ("public.jpeg", "public.tiff",
// "com.canon.cr2-raw-image"...), or an empty string when no decoder reads it.
QString typeIdentifier(const Input &input);

// The number of images in the file; 0 when it holds none we can decode.
int count(const Input &input);

// Image `index` (from 0), in ARGB32_Premultiplied or RGB32 for 8-bit files and in
// RGBA64_Premultiplied or RGBX64 for deeper ones, converted to sRGB; a failure with the reason
// when it cannot be decoded whole. The pixels are as stored: the EXIF orientation is not applied.
// `untagged` is the colour space of pixels whose file embeds no profile (a camera's Adobe RGB
// marked in EXIF); none means sRGB. A camera RAW is rendered in sRGB whatever it says.
framework::Result<QImage> decode(const Input &input, int index, const QColorSpace &untagged = {});

// What a file's header says about image `index`, without decoding its pixels.
struct Facts
{
    QSize size; // invalid when the image cannot be read
    int bitsPerComponent = 8;
    bool hasAlpha = false;
    bool grey = false;
};
Facts facts(const Input &input, int index);

// What opening a file learns with one pass of its decoder's header reader.
struct Probe
{
    QString type;    // the type identifier; empty when the file cannot be read
    int count = 0;   // the number of images
    Facts first;     // the facts of image 0
    QString failure; // why the file cannot be read, when `type` is empty
};
Probe probe(const Input &input);

// A small picture of image `index`, no larger than maxPixelSize on its longer side, turned upright
// by `orientation` (EXIF code 1-8): from the file's embedded preview unless `fromImageAlways` or
// the file has none. A failure with the reason when there is none to give.
framework::Result<QImage> thumbnail(const Input &input, int index, int maxPixelSize,
                                    bool fromImageAlways, int orientation);

struct EncodeOptions
{
    double quality = 1; // 0-1, for lossy formats
    // Compression, for TIFF; the photo's resolution, for TIFF and a JPEG's JFIF header.
    tiffencoder::Options tiff;
};

// `image` encoded as the format of a type identifier; a failure with the reason when the type
// cannot be written or encoding fails.
framework::Result<QByteArray> encode(const QImage &image, const QString &typeIdentifier,
                                     const EncodeOptions &options);

// The type identifiers we can read and write.
QStringList readableTypes();
QStringList writableTypes();

} // namespace imagecodec

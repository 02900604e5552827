#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Encodes a picture as a TIFF file in memory: 8 or 16 bits per channel (16 for the 64-bit QImage
// formats), RGB or RGBA (unassociated alpha, as most readers expect), one strip per 64 rows.
namespace tiffencoder {

// TIFF compression codes this encoder writes; any other code is written uncompressed.
inline constexpr int kNone = 1;
inline constexpr int kLzw = 5;
inline constexpr int kAdobeDeflate = 8;
inline constexpr int kPackBits = 32773;

// Resolution unit codes; without a unit the resolution is only the pixels' aspect ratio.
inline constexpr int kUnitNone = 1;
inline constexpr int kUnitInch = 2;
inline constexpr int kUnitCentimetre = 3;

struct Options
{
    int compression = kNone;
    double xResolution = 72;
    double yResolution = 72;
    int resolutionUnit = kUnitInch;
    // 8 or 16 bits a channel; 0 takes 16 for the 64-bit picture formats and 8 for the others.
    int bitsPerSample = 0;
};

inline constexpr int kRowsPerStrip = 64;

// The encoded file, or an empty array when the picture is null or the encoder fails.
QByteArray encode(const QImage &image, const Options &options);

// Writes the same bytes as encode() straight into the file at path (created or truncated), a band
// of rows at a time: no copy of the picture or of the file is held in memory, and nothing waits for
// the disk. For work files that are read back soon; a user's file goes through a temporary file
// and a rename instead. On failure the file is removed and the cause is the disk's own reason
// where it refused.
framework::Status writeFile(const QImage &image, const QString &path, const Options &options);

// How writeInto ended: the encoder refused the picture, or the disk refused a write.
struct WriteFailure
{
    bool byDisk = false; // the cause is the disk's own reason ("No space left on device")
    QString cause;
};

// Writes the same bytes as encode() into the empty file open at fd (its writer keeps it open), a
// band of rows at a time, holding no copy of the picture or of the file; nothing when it succeeds.
std::optional<WriteFailure> writeInto(const QImage &image, int fd, const Options &options);

// The most bytes a file of width x height with `samples` channels of `bits` each can take with a
// compression code, whatever the pixels (noise is the worst case): LZW, the one that can grow,
// writes codes of at most 12 bits and each stands for at least one byte, so its strips take at most
// 1.5 times the samples and its few clear codes; Deflate and PackBits grow a stored block by a few
// bytes. Plus the strip tables and the header with its tags.
qint64 maxFileBytes(qint64 width, qint64 height, int samples, int bits, int compression);

} // namespace tiffencoder

#pragma once

#include <QByteArray>
#include <QImage>

// Encodes a picture as a TIFF file in memory: 8 or 16 bits per channel (16 for the 64-bit QImage
// formats), RGB or RGBA (unassociated alpha, as most readers expect), one strip per 64 rows.
namespace tiffencoder {

// TIFF compression codes this encoder writes; any other code is written uncompressed.
inline constexpr int kNone = 1;
inline constexpr int kLzw = 5;
inline constexpr int kAdobeDeflate = 8;
inline constexpr int kPackBits = 32773;

// Resolution unit codes.
inline constexpr int kUnitInch = 2;
inline constexpr int kUnitCentimetre = 3;

struct Options
{
    int compression = kNone;
    double xResolution = 72;
    double yResolution = 72;
    int resolutionUnit = kUnitInch;
};

// The encoded file, or an empty array when the picture is null or the encoder fails.
QByteArray encode(const QImage &image, const Options &options);

} // namespace tiffencoder

#include "tiffpiececheck.h"

#include "containercheck.h"
#include "tiffdevice.h"
#include "tiffstructure.h"

#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstdint>

namespace tiffpiececheck {

namespace {

// Only the directory is read here: what libtiff says about it, the file's reader hears again when
// it reads the picture, with its own handlers.
int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The most bytes one stored byte of a piece decodes to; 0 for codecs without a known bound.
// `pixelBytes` is a decoded pixel's size in a piece.
uint64_t packing(uint16_t compression, uint64_t pixelBytes)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // a run of 128 bytes in 2
    case COMPRESSION_LZW:
        // Every code has 9 bits or more and gives at most 4096 bytes: the table holds 4096 strings,
        // each one byte longer than an earlier one, and is cleared when full.
        return 4096 * 8 / 9;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return containercheck::kDeflateRatio;
    case COMPRESSION_JPEG:
        return containercheck::kArithmeticPixelsPerByte * pixelBytes;
    default:
        return 0;
    }
}

// The problem of the current image's pieces; `fileSize` is the file's.
QString piecesProblem(TIFF *tif, uint64_t fileSize)
{
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = UINT32_MAX;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (compression == COMPRESSION_OJPEG || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return {};
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t tileSize = tiled ? TIFFTileSize64(tif) : 0;
    rowsPerStrip = std::clamp(rowsPerStrip, 1u, height);
    const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
    uint64_t stored = 0;
    uint64_t decoded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // What libtiff decodes the piece to: a whole tile, or the rows of the strip.
        const uint32_t firstRow = i % stripsPerPlane * rowsPerStrip;
        const uint64_t size =
            tiled ? tileSize : TIFFVStripSize64(tif, std::min(rowsPerStrip, height - firstRow));
        if (size == 0)
            return {}; // libtiff cannot size it: the reader fails on its own
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
        // Named only in a refusal: a photo may have thousands of strips.
        const auto piece = [&] {
            return QStringLiteral("%1 %2 of %3")
                .arg(tiled ? QStringLiteral("tile") : QStringLiteral("strip"))
                .arg(i + 1)
                .arg(count);
        };
        if (bytes == 0)
            return QStringLiteral("its %1 holds no picture data: the file is damaged or was never "
                                  "finished")
                .arg(piece());
        if (offset > fileSize || bytes > fileSize - offset)
            return tiffstructure::pastTheEnd(qint64(bytes), qint64(offset), qint64(fileSize));
        if (compression == COMPRESSION_NONE && bytes < size)
            return QStringLiteral("its %1 holds %2 bytes where %3 are needed: the file is damaged")
                .arg(piece())
                .arg(bytes)
                .arg(size);
        stored += bytes;
        decoded += size;
    }
    // Pieces may share their bytes: what they hold is no more than the file.
    const uint64_t held = std::min(stored, fileSize);
    const uint64_t pixelBytes = (bits + 7) / 8 * (planar == PLANARCONFIG_SEPARATE ? 1 : samples);
    const uint64_t ratio = packing(compression, pixelBytes);
    if (ratio == 0 || (decoded + ratio - 1) / ratio <= held)
        return {};
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const QString claim = tiled ? QStringLiteral("%1 x %2 pixels in tiles of %3 x %4")
                                      .arg(width)
                                      .arg(height)
                                      .arg(tileWidth)
                                      .arg(tileLength)
                                : QStringLiteral("%1 x %2 pixels").arg(width).arg(height);
    return QStringLiteral("it claims %1 but holds only %2 bytes of picture data")
        .arg(claim)
        .arg(held);
}

} // namespace

QString problem(QIODevice &device, int index)
{
    if (index < 0)
        return {};
    TIFF *tif = tiffdevice::openForReading(device, quiet, nullptr, quiet, nullptr);
    if (!tif)
        return {};
    const QString why = TIFFSetDirectory(tif, tdir_t(index))
                            ? piecesProblem(tif, uint64_t(device.size()))
                            : QString();
    TIFFClose(tif);
    return why;
}

} // namespace tiffpiececheck

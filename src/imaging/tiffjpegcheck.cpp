#include "tiffjpegcheck.h"

#include "jpegdecoder.h"
#include "jpegsegments.h"
#include "tiffdevice.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tiffjpegcheck {

namespace {

// Keeps the first warning of this file's that says its picture data is damaged; every message
// stays here rather than reaching the process's handlers.
int onWarning(TIFF *, void *user, const char *, const char *format, va_list args)
{
    auto *damage = static_cast<QString *>(user);
    if (damage->isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        if (jpegdecoder::isDamageWarning(text))
            *damage = QString::fromLatin1(text);
    }
    return 1;
}

int onError(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The bytes of a decoded tile or row, or 0 when libtiff cannot say or it is beyond what any photo
// needs (a header may claim a tile of 65536 x 65536): such a file is left to its reader unchecked.
size_t bufferSize(tmsize_t size)
{
    constexpr tmsize_t kMostBytes = 256 << 20;
    return size > 0 && size <= kMostBytes ? size_t(size) : 0;
}

// Decodes every strip or tile of the current image through libtiff until damage is found or
// libtiff gives up. libtiff hears only the first warning libjpeg gives in each piece.
void decodeAll(TIFF *tif, const QString &damage)
{
    if (TIFFIsTiled(tif)) {
        std::vector<unsigned char> tile(bufferSize(TIFFTileSize(tif)));
        for (uint32_t i = 0; !tile.empty() && i < TIFFNumberOfTiles(tif) && damage.isEmpty(); ++i) {
            if (TIFFReadEncodedTile(tif, i, tile.data(), tmsize_t(tile.size())) < 0)
                return;
        }
        return;
    }
    // Row by row, so that a picture in one strip needs no buffer of its size.
    std::vector<unsigned char> row(bufferSize(TIFFScanlineSize(tif)));
    uint32_t height = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    for (uint16_t plane = 0; !row.empty() && plane < planes; ++plane) {
        for (uint32_t y = 0; y < height && damage.isEmpty(); ++y) {
            if (TIFFReadScanline(tif, row.data(), y, plane) < 0)
                return;
        }
    }
}

// The pixels one strip or tile holds at most: libtiff refuses a piece whose JPEG frame claims
// more, so it is not decoded here either.
qint64 piecePixels(TIFF *tif)
{
    uint32_t width = 0;
    uint32_t length = 0;
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &length);
    } else {
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &length);
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        length = std::min(length, height);
    }
    return qint64(width) * length;
}

enum class Pieces {
    Judged,     // every piece was judged; damage holds the first damage found, if any
    NotStreams, // a piece is no JPEG stream of its own (an old-style file's bare scan data)
    Unreadable, // libtiff cannot give a piece's bytes: its reader fails on its own
};

// Judges every strip or tile of the current image as a JPEG stream of its own, with the file's
// JPEGTables, through the program's JPEG decoder: so every warning libjpeg gives counts, by the
// rule a JPEG file is judged by, where libtiff would hear only the first. The pieces are read
// from the device where the directory says they are, since libtiff gives no raw bytes of an
// old-style file.
Pieces judgePieces(TIFF *tif, uint16_t compression, QIODevice &device, QString &damage)
{
    QByteArray tables;
    uint32_t tablesSize = 0;
    void *tablesData = nullptr;
    if (compression == COMPRESSION_JPEG &&
        TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tablesData) && tablesData)
        tables = QByteArray(static_cast<const char *>(tablesData), qsizetype(tablesSize));
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const qint64 pixels = piecePixels(tif);
    const uint64_t fileSize = uint64_t(device.size());
    QByteArray piece;
    for (uint32_t i = 0; i < count && damage.isEmpty(); ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
        // A piece beyond the file's end: its header lies, and libtiff fails on it.
        if (offset > fileSize || bytes > fileSize - offset || bufferSize(tmsize_t(bytes)) == 0)
            return Pieces::Unreadable;
        piece.resize(qsizetype(bytes));
        if (!device.seek(qint64(offset)) || device.read(piece.data(), piece.size()) != piece.size())
            return Pieces::Unreadable;
        if (!piece.startsWith("\xFF\xD8"))
            return Pieces::NotStreams;
        damage = jpegdecoder::pieceDamage(tables, piece, pixels);
    }
    return Pieces::Judged;
}

// The bytes of the JPEG stream an old-style file's JPEGInterchangeFormat field points at, from its
// start of image to the end of its first scan header, where the picture data of its strips
// begins: the tables and frame the strips are decoded with. Empty when there is no such stream.
QByteArray interchangeHeader(TIFF *tif, QIODevice &device)
{
    // Headers hold tables and a frame; no stream of a whole photo has this much before its scan.
    constexpr qint64 kLongestHeader = 1 << 20;
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &offset) || offset == 0 ||
        offset >= uint64_t(device.size()) || !device.seek(qint64(offset)))
        return {};
    TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &length);
    const QByteArray stream =
        device.read(length > 0 ? std::min(qint64(length), kLongestHeader) : kLongestHeader);
    const qsizetype end =
        jpegsegments::scanStart(reinterpret_cast<const uchar *>(stream.constData()), stream.size());
    return end < 0 ? QByteArray() : stream.left(end);
}

// Judges an old-style file whose one strip is bare scan data, as libtiff decodes it, by the rule
// a JPEG file is judged by: its stream's header with the strip's data. libtiff would hear only
// the first warning libjpeg gives for the whole picture. False when the file is not so made.
bool judgeBareScan(TIFF *tif, QIODevice &device, QString &damage)
{
    if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1)
        return false;
    const QByteArray header = interchangeHeader(tif, device);
    const uint64_t offset = TIFFGetStrileOffset(tif, 0);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, 0);
    const uint64_t fileSize = uint64_t(device.size());
    if (header.isEmpty() || offset > fileSize || bytes > fileSize - offset ||
        bufferSize(tmsize_t(bytes)) == 0 || !device.seek(qint64(offset)))
        return false;
    QByteArray stream = header + device.read(qint64(bytes));
    if (stream.size() != header.size() + qsizetype(bytes))
        return false;
    if (!stream.endsWith("\xFF\xD9"))
        stream += "\xFF\xD9";
    damage = jpegdecoder::pieceDamage({}, stream, piecePixels(tif));
    return true;
}

} // namespace

QString damage(QIODevice &device, int index)
{
    QString damage;
    if (index < 0)
        return damage;
    TIFF *tif = tiffdevice::openForReading(device, onError, nullptr, onWarning, &damage);
    if (!tif)
        return {};
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (TIFFSetDirectory(tif, tdir_t(index)) &&
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) &&
        (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) &&
        judgePieces(tif, compression, device, damage) == Pieces::NotStreams &&
        !(compression == COMPRESSION_OJPEG && judgeBareScan(tif, device, damage))) {
        // Colour pictures as the codec gives them to a reader: converted to RGB by libjpeg.
        if (compression == COMPRESSION_JPEG &&
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
            photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        damage.clear();
        decodeAll(tif, damage);
    }
    TIFFClose(tif);
    return damage;
}

} // namespace tiffjpegcheck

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

// Where the end of image that ends the picture data from `from` on lies, passing over stuffed
// bytes, fill bytes and restart markers; -1 when the bytes end first or another marker comes.
qsizetype imageEnd(const QByteArray &stream, qsizetype from)
{
    for (qsizetype at = stream.indexOf('\xFF', from); at >= 0 && at + 1 < stream.size();
         at = stream.indexOf('\xFF', at + 1)) {
        const uchar next = uchar(stream[at + 1]);
        if (next == 0xD9)
            return at;
        if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7))
            return -1;
    }
    return -1;
}

// The JPEG stream an old-style file's JPEGInterchangeFormat field points at.
struct Interchange
{
    QByteArray header; // from its start of image to the end of its first scan header
    // The stream to its end of image, when the JPEGInterchangeFormatLength field gives it the
    // picture data of a whole JPEG file: libtiff decodes that to its end, and reads no strip.
    // Empty otherwise.
    QByteArray whole;
};

// The stream the JPEGInterchangeFormat field points at; no header when there is no such stream.
Interchange interchange(TIFF *tif, QIODevice &device)
{
    // Headers hold tables and a frame; no stream of a whole photo has this much before its scan.
    constexpr qint64 kLongestHeader = 1 << 20;
    uint64_t offset = 0;
    uint64_t length = 0;
    const uint64_t fileSize = uint64_t(device.size());
    if (!TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &offset) || offset == 0 || offset >= fileSize ||
        !device.seek(qint64(offset)))
        return {};
    TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &length);
    const QByteArray start =
        device.read(length > 0 ? std::min(qint64(length), kLongestHeader) : kLongestHeader);
    const qsizetype end =
        jpegsegments::scanStart(reinterpret_cast<const uchar *>(start.constData()), start.size());
    if (end < 0)
        return {};
    Interchange stream{start.left(end), {}};
    // A stream of its header alone, the picture data in the strips; or of no given length, which
    // is judged so too.
    if (length <= uint64_t(end))
        return stream;
    // libtiff reads no further than the end of the file.
    length = std::min(length, fileSize - offset);
    if (bufferSize(tmsize_t(length)) == 0 || !device.seek(qint64(offset)))
        return stream;
    QByteArray whole = device.read(qint64(length));
    if (whole.size() != qsizetype(length))
        return stream;
    // Without its end of image the stream goes on into the strips: judged as header and strips.
    if (const qsizetype last = imageEnd(whole, end); last >= 0)
        stream.whole = whole.left(last + 2);
    return stream;
}

// Whether the marker begins a frame header, whose sampling factors give the MCU's size.
bool isFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The interchange stream's header as libtiff gives it to libjpeg, before bare scan strips or the
// stream's own scan data. libtiff puts a restart marker between strips; a header without a restart
// interval of its own (DRI) is given the one libtiff takes: the MCUs of one strip when there are
// several, whatever the JPEGRestartInterval field says, and the field's interval, if any, when
// there is one strip. Empty when the header has no frame or libtiff's interval cannot be told. The
// strips are `width` pixels wide and `rows` high.
QByteArray withRestartInterval(TIFF *tif, const QByteArray &header, uint32_t width, uint32_t rows)
{
    const auto *data = reinterpret_cast<const uchar *>(header.constData());
    const std::vector<jpegsegments::Segment> segments = jpegsegments::header(data, header.size());
    int across = 0; // the MCU's size in pixels
    int down = 0;
    for (const jpegsegments::Segment &segment : segments) {
        if (segment.marker == 0xDD)
            return header;
        if (!isFrame(segment.marker) || segment.end - segment.at < 10)
            continue;
        // One component is coded in blocks of 8 x 8; several in MCUs of their largest factors.
        const int components = data[segment.at + 9];
        across = down = 8;
        for (int c = 0; components > 1 && c < components; ++c) {
            if (segment.at + 13 + 3 * c > segment.end)
                return {};
            const uchar factors = data[segment.at + 11 + 3 * c];
            across = std::max(across, 8 * (factors >> 4));
            down = std::max(down, 8 * (factors & 0x0F));
        }
    }
    if (across == 0 || segments.empty())
        return {};
    uint16_t interval = 0;
    if (TIFFNumberOfStrips(tif) == 1) {
        // Within one strip libtiff puts no marker.
        if (!TIFFGetField(tif, TIFFTAG_JPEGRESTARTINTERVAL, &interval))
            return header;
    } else {
        const uint64_t mcus =
            (uint64_t(width) + uint64_t(across) - 1) / uint64_t(across) * (rows / uint64_t(down));
        // More than a restart interval can count: left to libtiff's own decoding.
        if (mcus > UINT16_MAX)
            return {};
        interval = uint16_t(mcus);
    }
    const char restart[] = {'\xFF', '\xDD', 0, 4, char(interval >> 8), char(interval & 0xFF)};
    return QByteArray(header).insert(segments.back().at, restart, sizeof restart);
}

// Judges an old-style file whose strips are bare scan data by the rule a JPEG file is judged by,
// on the stream libtiff decodes: the whole JPEG file its interchange stream holds, or else the
// header of that stream followed by the strips' data, with a restart marker between each strip and
// the next. Through libtiff's own decoding the damage of such strips was rarely heard (never in the
// last strip). False when the file is not so made.
bool judgeBareScan(TIFF *tif, QIODevice &device, QString &damage)
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = UINT32_MAX;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (TIFFIsTiled(tif) || (planar == PLANARCONFIG_SEPARATE && samples > 1))
        return false;
    const Interchange jpeg = interchange(tif, device);
    QByteArray stream =
        withRestartInterval(tif, jpeg.header, width, std::min(rowsPerStrip, height));
    // The picture whatever the strips hold (writers pointed them at its restart markers, or at
    // nothing), its scan data after the header libtiff gives it: a stream whose restart markers
    // stand where its strips end, with no interval of its own, decodes whole so.
    if (!jpeg.whole.isEmpty()) {
        const QByteArray header = stream.isEmpty() ? jpeg.header : stream;
        damage = jpegdecoder::pieceDamage(
            {}, header + jpeg.whole.mid(jpeg.header.size()), qint64(width) * height);
        return true;
    }
    if (stream.isEmpty())
        return false;
    const uint64_t fileSize = uint64_t(device.size());
    const uint32_t count = TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            stream += '\xFF';
            stream += char(0xD0 + (i - 1) % 8);
        }
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
        const qsizetype at = stream.size();
        if (offset > fileSize || bytes == 0 || bytes > fileSize - offset ||
            bufferSize(tmsize_t(uint64_t(at) + bytes)) == 0 || !device.seek(qint64(offset)))
            return false;
        stream.resize(at + qsizetype(bytes));
        if (device.read(stream.data() + at, qint64(bytes)) != qint64(bytes))
            return false;
    }
    if (!stream.endsWith("\xFF\xD9"))
        stream += "\xFF\xD9";
    damage = jpegdecoder::pieceDamage({}, stream, qint64(width) * height);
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

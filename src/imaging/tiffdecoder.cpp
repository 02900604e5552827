#include "tiffdecoder.h"

#include "containercheck.h"
#include "tiffdevice.h"
#include "tiffjpegcheck.h"
#include "tiffpiececheck.h"
#include "tiffstructure.h"

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tiffdecoder {

namespace {

using framework::Failure;

// What libtiff said about this file. Kept here rather than given to the process's handlers, which
// every thread shares.
struct Messages
{
    QString error;        // the first error: the cause of a failed read
    bool reading = false; // set while the picture data is decoded
    // The first error, or warning of lost data, while the picture data was decoded: a codec may
    // log an error and still give a filled strip or tile, or only warn as it drops bytes.
    QString damage;
    // The warnings about tags libtiff ignored while it read a directory (a value it could not
    // read, or of the wrong count or type), the first few.
    QStringList ignoredTags;
};

QString formatted(const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return QString::fromLatin1(text);
}

int onError(TIFF *, void *user, const char *, const char *format, va_list args)
{
    auto *messages = static_cast<Messages *>(user);
    const QString text = formatted(format, args);
    if (messages->error.isEmpty())
        messages->error = text;
    if (messages->reading && messages->damage.isEmpty())
        messages->damage = text;
    return 1;
}

// The cause of a refusal for damage libtiff reports, in its words.
QString damaged(const QString &words)
{
    return QStringLiteral("its picture data is damaged (%1)").arg(words);
}

// Whether a codec's warning says that it lost picture data: PackBits drops the bytes of a run that
// overruns its strip or tile, or runs out of data for a row; the fax codecs give a row of the
// wrong length, or one cut off by the end of their data, in white. Other warnings (unknown tags,
// odd values, a strip not ended by LZW's end code) leave the pixels whole. libjpeg's warnings,
// which libtiff's JPEG codecs pass on only the first of for each piece, are not judged here: the
// damage check of JPEG-compressed TIFFs has judged every one of them, telling damage from a
// harmless oddity before the picture data.
bool meansLostData(const QString &text)
{
    for (const char *start : {"Discarding ",
                              "Not enough data",
                              "Premature EOF",
                              "Premature EOL",
                              "Line length mismatch"}) {
        if (text.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

int onWarning(TIFF *, void *user, const char *, const char *format, va_list args)
{
    constexpr qsizetype kMostIgnoredTags = 16;
    auto *messages = static_cast<Messages *>(user);
    const QString text = formatted(format, args);
    if (!messages->reading) {
        if (text.contains(QLatin1String("; tag ignored")) &&
            messages->ignoredTags.size() < kMostIgnoredTags)
            messages->ignoredTags.append(text);
        return 1;
    }
    if (messages->damage.isEmpty() && meansLostData(text))
        messages->damage = text;
    return 1;
}

// libtiff's mapping of a file the device is a QBuffer over: the buffer's bytes, which stay while
// the file is open.
int mapBuffer(thandle_t handle, tdata_t *base, toff_t *size)
{
    const QByteArray &bytes = static_cast<QBuffer *>(handle)->data();
    *base = const_cast<char *>(bytes.constData());
    *size = toff_t(bytes.size());
    return 1;
}

// The file opened from the device's start with this file's message handlers, closed when it goes.
// Mapped when the device is a buffer given as `mapped`.
class File
{
public:
    File(QIODevice &device, Messages &messages, QBuffer *mapped = nullptr)
    {
        device.seek(0);
        if (!mapped) {
            m_tif = tiffdevice::openForReading(device, onError, &messages, onWarning, &messages);
            return;
        }
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &messages);
        m_tif = TIFFClientOpenExt("picture",
                                  "r",
                                  mapped,
                                  tiffdevice::read,
                                  tiffdevice::noWrite,
                                  tiffdevice::seek,
                                  tiffdevice::keepOpen,
                                  tiffdevice::size,
                                  mapBuffer,
                                  tiffdevice::noUnmap,
                                  options);
        TIFFOpenOptionsFree(options);
    }
    ~File()
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    TIFF *tif() const { return m_tif; }

private:
    TIFF *m_tif = nullptr;
};

// How the samples of an image become the channels of a picture.
struct Layout
{
    int width = 0;
    int height = 0;
    int sampleBytes = 1; // 1, 2 or 4
    int samples = 0;
    bool separate = false; // one plane a sample
    // Read through libtiff's RGBA interface, 8 bits a channel, rather than gathered here.
    bool rgba = false;
    // Grey whose lowest level is white: gathered as stored, then turned (see whiteToBlack).
    bool minIsWhite = false;
    // The samples lie as the picture's pixels do (grey, RGB, RGB with alpha, interleaved): the rows
    // of a piece are copied whole, or, for 8-bit RGB, each pixel is made a 32-bit one.
    bool direct = false;
    // The picture channel (0 red ... 3 alpha) each sample fills first, and how many it fills from
    // there: a grey sample fills red, green and blue; an extra sample that is no alpha, none.
    std::vector<std::pair<int, int>> targets;
    QImage::Format format = QImage::Format_Invalid;
};

// The tags of a directory the layout is chosen by.
struct Tags
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t photometric = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int colours = 1;
    int extra = -1; // what the ExtraSamples tag says the first sample beyond the colours is
    // That sample is alpha, associated (premultiplied) or straight.
    bool alpha = false;
    bool associated = false;
};

// The tags of the current directory; false when it gives no picture size or colour model.
bool read(TIFF *tif, Tags &t)
{
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric) ||
        !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height) || t.width == 0 || t.height == 0)
        return false;
    t.colours = t.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    // libtiff counts the samples beyond the colours that no ExtraSamples tag describes as
    // unspecified ones.
    const bool marked = t.samples > t.colours &&
                        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
                        extraCount > 0;
    t.extra = marked ? extra[0] : -1;
    const int kind = marked ? extra[0] : EXTRASAMPLE_UNSPECIFIED;
    t.associated = kind == EXTRASAMPLE_ASSOCALPHA;
    // An extra sample left unspecified beside three colours is straight alpha: writers that leave
    // it so store it straight, and taken as premultiplied its translucent pixels would hold more
    // colour than alpha.
    t.alpha = t.associated || kind == EXTRASAMPLE_UNASSALPHA || (marked && t.samples > 3);
    return true;
}

QImage::Format gatheredFormat(const Tags &t, bool direct)
{
    const bool floating = t.sampleFormat == SAMPLEFORMAT_IEEEFP;
    if (direct && t.colours == 1)
        return t.bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    // The picture every 8-bit photo is kept in: no conversion after.
    if (direct && !t.alpha)
        return QImage::Format_RGB32;
    const auto pick = [&t](QImage::Format opaque, QImage::Format straight, QImage::Format pm) {
        return !t.alpha ? opaque : t.associated ? pm : straight;
    };
    if (t.bits == 8)
        return pick(QImage::Format_RGBX8888,
                    QImage::Format_RGBA8888,
                    QImage::Format_RGBA8888_Premultiplied);
    if (floating && t.bits == 32)
        return pick(QImage::Format_RGBX32FPx4,
                    QImage::Format_RGBA32FPx4,
                    QImage::Format_RGBA32FPx4_Premultiplied);
    if (floating)
        return pick(QImage::Format_RGBX16FPx4,
                    QImage::Format_RGBA16FPx4,
                    QImage::Format_RGBA16FPx4_Premultiplied);
    return pick(QImage::Format_RGBX64, QImage::Format_RGBA64, QImage::Format_RGBA64_Premultiplied);
}

QString layoutName(TIFF *tif);

// Fills `layout` for the current directory; the cause when no reader here reads it.
std::optional<Failure> layoutOf(TIFF *tif, Layout &layout)
{
    Tags t;
    if (!read(tif, t))
        return Failure(
            QStringLiteral("its directory gives no size or colour model for its picture"));
    const bool separate = t.planar == PLANARCONFIG_SEPARATE && t.samples > 1;
    // Signed integers are read as unsigned ones, as libtiff's RGBA interface reads them.
    const bool integers =
        (t.sampleFormat == SAMPLEFORMAT_UINT || t.sampleFormat == SAMPLEFORMAT_INT) &&
        (t.bits == 8 || t.bits == 16);
    // Floating-point colour interleaved, as other readers read it.
    const bool floats = t.sampleFormat == SAMPLEFORMAT_IEEEFP && (t.bits == 16 || t.bits == 32) &&
                        t.colours == 3 && !separate;
    // Grey is gathered whichever level is black: libtiff's RGBA interface places the samples of
    // 16-bit grey, and of grey with alpha, wrongly in the tiles that reach past the picture's right
    // edge, and reads min-is-white grey beside an extra sample in separate planes as min-is-black.
    const bool grey =
        t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
    const bool gathered = (t.photometric == PHOTOMETRIC_RGB || grey) && t.samples >= t.colours &&
                          (integers || floats);
    layout.width = int(t.width);
    layout.height = int(t.height);
    layout.samples = t.samples;
    layout.separate = separate;
    if (!gathered) {
        // libtiff's RGBA interface reads samples of up to 8 bits in planes, and deeper ones only
        // interleaved.
        if (separate && (t.bits > 8 || t.sampleFormat != SAMPLEFORMAT_UINT))
            return Failure(
                QStringLiteral("its samples of %1 bits lie in separate planes, a layout this "
                               "program does not read")
                    .arg(t.bits));
        // It places the samples of 8-bit palette pixels with an extra sample wrongly in the tiles
        // that reach past the picture's right edge (and reads no shallower ones).
        uint32_t across = 0;
        if (t.photometric == PHOTOMETRIC_PALETTE && t.bits == 8 && t.samples > 1 && !separate &&
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &across) && across > 0 && t.width % across != 0)
            return Failure(
                QStringLiteral("its %1, with an extra sample in each pixel and tiles that "
                               "reach past the picture's right edge, are a layout this "
                               "program does not read")
                    .arg(layoutName(tif)));
        // It premultiplies straight alpha, and copies an unspecified extra sample as it is.
        layout.rgba = true;
        layout.format = t.samples < 4 ? QImage::Format_RGBX8888
                        : t.extra == EXTRASAMPLE_ASSOCALPHA || t.extra == EXTRASAMPLE_UNASSALPHA
                            ? QImage::Format_RGBA8888_Premultiplied
                            : QImage::Format_RGBA8888;
        return std::nullopt;
    }
    layout.sampleBytes = t.bits / 8;
    layout.minIsWhite = t.photometric == PHOTOMETRIC_MINISWHITE;
    layout.direct = !separate && ((t.colours == 1 && t.samples == 1 && integers) ||
                                  (t.colours == 3 && t.samples == 3 && integers && t.bits == 8) ||
                                  (t.colours == 3 && t.samples == 4 && t.alpha));
    layout.format = gatheredFormat(t, layout.direct);
    layout.targets.assign(t.samples, {0, 0});
    for (int c = 0; c < t.colours; ++c)
        layout.targets[size_t(c)] = t.colours == 1 ? std::pair(0, 3) : std::pair(c, 1);
    if (t.alpha)
        layout.targets[size_t(t.colours)] = {3, 1};
    return std::nullopt;
}

// A block of one sample's values in a decoded strip or tile: `columns` x `rows` values, `step`
// values apart along a row and `stride` values from one row to the next.
template<typename Sample> struct Block
{
    const Sample *first;
    int step;
    qsizetype stride;
    int columns;
    int rows;
};

// Copies the block into the picture of four channels at (x, y), into `count` channels from
// `channel` on.
template<typename Sample>
void place(const Block<Sample> &block, QImage &picture, int x, int y, std::pair<int, int> target)
{
    const auto [channel, count] = target;
    for (int r = 0; r < block.rows; ++r) {
        const Sample *from = block.first + r * block.stride;
        Sample *to = reinterpret_cast<Sample *>(picture.scanLine(y + r)) + qsizetype(x) * 4;
        for (int c = channel; c < channel + count; ++c) {
            for (int i = 0; i < block.columns; ++i)
                to[qsizetype(i) * 4 + c] = from[qsizetype(i) * block.step];
        }
    }
}

template<typename Sample>
void placeSample(const Layout &layout, const unsigned char *values, int offset, qsizetype stride,
                 int columns, int rows, QImage &picture, int x, int y, std::pair<int, int> target)
{
    const int step = layout.separate ? 1 : layout.samples;
    place(
        Block<Sample>{
            reinterpret_cast<const Sample *>(values) + offset, step, stride, columns, rows},
        picture,
        x,
        y,
        target);
}

// Places the samples of one decoded strip or tile, `across` pixels wide, of plane `plane` (or of
// all samples when they are interleaved) at (x, y).
void placePiece(const Layout &layout, const std::vector<unsigned char> &piece, int plane,
                int across, int columns, int rows, QImage &picture, int x, int y)
{
    if (layout.format == QImage::Format_RGB32) {
        for (int r = 0; r < rows; ++r) {
            const uchar *from = piece.data() + qsizetype(r) * across * 3;
            auto *to = reinterpret_cast<QRgb *>(picture.scanLine(y + r)) + x;
            for (int i = 0; i < columns; ++i, from += 3)
                to[i] = qRgb(from[0], from[1], from[2]);
        }
        return;
    }
    if (layout.direct) {
        const qsizetype pixelBytes = qsizetype(layout.samples) * layout.sampleBytes;
        for (int r = 0; r < rows; ++r)
            std::memcpy(picture.scanLine(y + r) + x * pixelBytes,
                        piece.data() + r * across * pixelBytes,
                        size_t(columns * pixelBytes));
        return;
    }
    const int step = layout.separate ? 1 : layout.samples;
    const int firstSample = layout.separate ? plane : 0;
    const int lastSample = layout.separate ? plane : layout.samples - 1;
    const qsizetype stride = qsizetype(across) * step;
    for (int s = firstSample; s <= lastSample; ++s) {
        const auto target = layout.targets[size_t(s)];
        if (target.second == 0)
            continue;
        const int offset = s - firstSample;
        if (layout.sampleBytes == 4)
            placeSample<quint32>(
                layout, piece.data(), offset, stride, columns, rows, picture, x, y, target);
        else if (layout.sampleBytes == 2)
            placeSample<quint16>(
                layout, piece.data(), offset, stride, columns, rows, picture, x, y, target);
        else
            placeSample<uchar>(
                layout, piece.data(), offset, stride, columns, rows, picture, x, y, target);
    }
}

// Reads every strip or tile of every plane into the picture; a failure in libtiff's words.
framework::Status gather(TIFF *tif, const Layout &layout, qint64 maxBytes, QImage &picture,
                         const QString &error)
{
    // A strip or tile is no larger than its picture, or than a few tiles of any camera's: a
    // header may claim tiles of 65536 x 65536 pixels for a picture of ten.
    constexpr qint64 kLargestTile = 64 << 20;
    const bool tiled = TIFFIsTiled(tif);
    const tmsize_t pieceBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const qint64 pictureBytes =
        qint64(layout.width) * layout.height * layout.samples * layout.sampleBytes;
    if (pieceBytes <= 0 || pieceBytes > std::min(maxBytes, std::max(pictureBytes, kLargestTile)))
        return Failure(QStringLiteral("its %1 are larger than any photo needs")
                           .arg(tiled ? QStringLiteral("tiles") : QStringLiteral("strips")));
    std::vector<unsigned char> piece(size_t(pieceBytes), 0);
    const auto failed = [&] {
        return Failure(
            damaged(error.isEmpty() ? QStringLiteral("libtiff cannot decode it") : error));
    };
    const int pixelBytes = layout.sampleBytes * (layout.separate ? 1 : layout.samples);
    uint32_t across = uint32_t(layout.width);
    uint32_t down = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &across);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &down);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &down);
        down = std::min(down, uint32_t(layout.height));
    }
    if (across == 0 || down == 0 || qint64(across) * down * pixelBytes > pieceBytes)
        return failed();
    const int planes = layout.separate ? layout.samples : 1;
    for (int plane = 0; plane < planes; ++plane) {
        if (layout.separate && layout.targets[size_t(plane)].second == 0)
            continue;
        for (uint32_t y = 0; y < uint32_t(layout.height); y += down) {
            const int rows = int(std::min(down, uint32_t(layout.height) - y));
            for (uint32_t x = 0; x < uint32_t(layout.width); x += across) {
                const int columns = int(std::min(across, uint32_t(layout.width) - x));
                const uint16_t sample = uint16_t(plane);
                const tmsize_t got =
                    tiled
                        ? TIFFReadEncodedTile(
                              tif, TIFFComputeTile(tif, x, y, 0, sample), piece.data(), pieceBytes)
                        : TIFFReadEncodedStrip(
                              tif, TIFFComputeStrip(tif, y, sample), piece.data(), pieceBytes);
                if (got < (qint64(across) * (rows - 1) + columns) * pixelBytes)
                    return failed();
                placePiece(
                    layout, piece, plane, int(across), columns, rows, picture, int(x), int(y));
            }
        }
    }
    return {};
}

// The colour model of the current directory, in words.
QString modelOf(TIFF *tif)
{
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t inks = INKSET_CMYK;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return QStringLiteral("grey");
    case PHOTOMETRIC_RGB:
        return QStringLiteral("RGB");
    case PHOTOMETRIC_PALETTE:
        return QStringLiteral("palette");
    case PHOTOMETRIC_SEPARATED:
        return inks == INKSET_CMYK && samples >= 4 ? QStringLiteral("CMYK") : QStringLiteral("ink");
    case PHOTOMETRIC_YCBCR:
        return QStringLiteral("YCbCr");
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return QStringLiteral("L*a*b*");
    default:
        return QStringLiteral("colour model %1").arg(photometric);
    }
}

// The layout of the current directory, as a phrase that completes "its ": the colour model, the
// depth and kind of its samples, how they lie and how they are compressed.
QString layoutName(TIFF *tif)
{
    uint16_t bits = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const QString kind = sampleFormat == SAMPLEFORMAT_IEEEFP
                             ? QStringLiteral("floating-point numbers")
                         : sampleFormat == SAMPLEFORMAT_INT ? QStringLiteral("signed integers")
                                                            : QStringLiteral("integers");
    const QString where = planar == PLANARCONFIG_SEPARATE && samples > 1
                              ? QStringLiteral("separate planes")
                          : TIFFIsTiled(tif) ? QStringLiteral("tiles")
                                             : QStringLiteral("interleaved strips");
    const TIFFCodec *codec = TIFFFindCODEC(compression);
    const QString compressed =
        compression == COMPRESSION_NONE ? QString()
        : codec ? QStringLiteral(" compressed by %1").arg(QString::fromLatin1(codec->name))
                : QStringLiteral(" compressed by method %1").arg(compression);
    return QStringLiteral("%1 samples, %2-bit %3 in %4%5")
        .arg(modelOf(tif))
        .arg(bits)
        .arg(kind, where, compressed);
}

// Whether libtiff decodes every strip or tile of the current directory (the first `pieces` of
// them) without an error or a warning of lost data; the words of the first when not. Nothing when
// a piece is larger than any photo's.
std::optional<QString> decodesWhole(TIFF *tif, Messages &messages, uint32_t pieces = UINT32_MAX)
{
    constexpr tmsize_t kLargestPiece = 64 << 20;
    const bool tiled = TIFFIsTiled(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (size <= 0 || size > kLargestPiece)
        return std::nullopt;
    std::vector<unsigned char> piece(static_cast<size_t>(size));
    const uint32_t count =
        std::min(pieces, tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif));
    messages.reading = true;
    for (uint32_t i = 0; i < count && messages.damage.isEmpty(); ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, piece.data(), size)
                                   : TIFFReadEncodedStrip(tif, i, piece.data(), size);
        if (got < 0 && messages.damage.isEmpty())
            messages.damage = QStringLiteral("libtiff cannot decode it");
    }
    return messages.damage;
}

// Why libtiff's RGBA interface did not read the current directory: the damage libtiff reports
// when its pieces are decoded one by one, or else its layout, named.
Failure unread(TIFF *tif, Messages &messages)
{
    const std::optional<QString> damage = decodesWhole(tif, messages);
    if (damage && !damage->isEmpty())
        return Failure(damaged(*damage));
    return Failure(
        QStringLiteral("its %1, are a layout this program does not read").arg(layoutName(tif)));
}

// The picture through libtiff's RGBA interface, its rows in the order the file's orientation says
// they are stored (the orientation is the caller's to apply).
framework::Result<QImage> readRgba(TIFF *tif, const Layout &layout, Messages &messages)
{
    char words[1024] = {};
    TIFFRGBAImage reader;
    // A file of garbage (150 bytes claiming a fax page of 14000 x 14000 pixels) is refused at the
    // cost of its first strip or tile, before its picture is allocated and filled.
    if (const std::optional<QString> damage = decodesWhole(tif, messages, 1);
        damage && !damage->isEmpty())
        return Failure(damaged(*damage));
    messages.reading = false;
    if (!TIFFRGBAImageOK(tif, words) || !TIFFRGBAImageBegin(&reader, tif, 1, words))
        return unread(tif, messages);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    reader.req_orientation = orientation;
    QImage picture(layout.width, layout.height, layout.format);
    if (picture.isNull()) {
        TIFFRGBAImageEnd(&reader);
        return Failure(QStringLiteral("there is not enough memory for its picture"));
    }
    messages.reading = true;
    // libtiff packs each pixel as red, green, blue and alpha bytes from the lowest: RGBA8888.
    const int read = TIFFRGBAImageGet(&reader,
                                      reinterpret_cast<uint32_t *>(picture.bits()),
                                      uint32_t(layout.width),
                                      uint32_t(layout.height));
    TIFFRGBAImageEnd(&reader);
    if (!read && messages.damage.isEmpty())
        messages.damage =
            messages.error.isEmpty() ? QStringLiteral("libtiff cannot decode it") : messages.error;
    return picture;
}

// Turns the levels of a gathered min-is-white picture into the min-is-black ones every picture
// holds: a grey level v becomes white less v, white being the full level or, in a premultiplied
// picture, the pixel's alpha (the stored whiteness was premultiplied). Alpha is kept.
template<typename Sample> void turnWhiteToBlack(QImage &picture)
{
    constexpr Sample full = std::numeric_limits<Sample>::max();
    const bool grey = picture.format() == QImage::Format_Grayscale8 ||
                      picture.format() == QImage::Format_Grayscale16;
    const bool premultiplied = picture.format() == QImage::Format_RGBA8888_Premultiplied ||
                               picture.format() == QImage::Format_RGBA64_Premultiplied;
    const int channels = grey ? 1 : 4;
    for (int y = 0; y < picture.height(); ++y) {
        auto *p = reinterpret_cast<Sample *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, p += channels) {
            const Sample white = premultiplied ? p[3] : full;
            for (int c = 0; c < std::min(channels, 3); ++c)
                p[c] = p[c] < white ? Sample(white - p[c]) : Sample(0);
        }
    }
}

void whiteToBlack(QImage &picture)
{
    if (picture.depth() == 8 || picture.depth() == 32)
        turnWhiteToBlack<uchar>(picture);
    else
        turnWhiteToBlack<quint16>(picture);
}

// The picture of the current directory gathered here, or through libtiff's RGBA interface.
framework::Result<QImage> picture(TIFF *tif, const Layout &layout, qint64 maxBytes,
                                  Messages &messages)
{
    if (layout.rgba)
        return readRgba(tif, layout, messages);
    QImage picture(layout.width, layout.height, layout.format);
    if (picture.isNull())
        return Failure(QStringLiteral("there is not enough memory for its picture"));
    // Channels no sample fills (the X of RGBX) are opaque.
    if (!picture.hasAlphaChannel() && !layout.direct)
        picture.fill(Qt::white);
    messages.reading = true;
    if (const framework::Status read = gather(tif, layout, maxBytes, picture, messages.error);
        !read)
        return Failure(read.cause());
    if (layout.minIsWhite)
        whiteToBlack(picture);
    return picture;
}

uint16_t compressionOf(TIFF *tif)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression;
}

// The failure of a refusal by one of the checks before decoding; nothing when it passes.
std::optional<Failure> checked(QIODevice &device, TIFF *tif, int index)
{
    device.seek(0);
    if (const QString missing = tiffpiececheck::problem(device, index); !missing.isEmpty())
        return Failure(missing);
    const uint16_t compression = compressionOf(tif);
    if (compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG)
        return std::nullopt;
    // libtiff's JPEG codecs hear only libjpeg's first warning in each piece.
    device.seek(0);
    if (const QString damage = tiffjpegcheck::damage(device, index); !damage.isEmpty())
        return Failure(damaged(damage));
    return std::nullopt;
}

// The cause of a picture refused for its size before anything is allocated, by the pixel cap alone
// or by `maxBytes` too; nothing when it fits.
std::optional<Failure> tooLarge(const Layout &layout, std::optional<qint64> maxBytes)
{
    const qint64 pixels = qint64(layout.width) * layout.height;
    if (pixels > containercheck::kMaxPixels)
        return Failure(QStringLiteral("it claims %1 x %2 pixels, more than any photo")
                           .arg(layout.width)
                           .arg(layout.height));
    if (maxBytes && QImage::toPixelFormat(layout.format).bitsPerPixel() / 8 * pixels > *maxBytes)
        return Failure(
            QStringLiteral("its picture of %1 x %2 pixels needs more memory than any photo")
                .arg(layout.width)
                .arg(layout.height));
    return std::nullopt;
}

// The cause of a file or directory libtiff cannot read, in its words.
Failure unreadable(const Messages &messages)
{
    return Failure(QStringLiteral("its picture cannot be decoded (%1)")
                       .arg(messages.error.isEmpty() ? QStringLiteral("libtiff cannot read it")
                                                     : messages.error));
}

// Whether the directory of image `index` (from 0) of the TIFF file on the device stores the
// Photometric tag of a palette picture. libtiff calls a palette picture whose colour map it could
// not read grey, so its own value cannot tell; the stored one is read from the file's structure.
// True too when the stored value cannot be read, so that such a file stays refused.
bool storedAsPalette(QIODevice &device, int index)
{
    device.seek(0);
    const tiffstructure::Layout stored = tiffstructure::read(device);
    int page = 0;
    for (const tiffstructure::Directory &dir : stored.directories) {
        if (dir.sub || page++ != index)
            continue;
        const tiffstructure::Entry *entry = dir.find(tiffstructure::kPhotometric);
        return !entry || entry->values.empty() || entry->values.front() == PHOTOMETRIC_PALETTE;
    }
    return true;
}

// libtiff's words when it ignored a tag of the current directory, image `index` of the file on the
// device, that its picture is made with; empty when it ignored none. A palette picture whose
// colour map it could not read comes out as its indices in grey, and a YCbCr picture whose
// coefficients or reference levels it could not read is turned into RGB by default ones (new-style
// JPEG excepted, which libjpeg turns). A colour map beside samples that are no palette indices
// (some writers leave one in grey and RGB files, of any count or type) is used by no reader and
// leaves the picture whole.
QString ignoredNeededTag(TIFF *tif, QIODevice &device, int index, const Messages &messages)
{
    std::vector<uint32_t> needed{TIFFTAG_COLORMAP};
    uint16_t photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR &&
        compressionOf(tif) != COMPRESSION_JPEG)
        needed.insert(needed.end(), {TIFFTAG_YCBCRCOEFFICIENTS, TIFFTAG_REFERENCEBLACKWHITE});
    for (const uint32_t tag : needed) {
        const TIFFField *field = TIFFFieldWithTag(tif, tag);
        if (!field)
            continue;
        const QString quoted =
            QLatin1Char('"') + QLatin1String(TIFFFieldName(field)) + QLatin1Char('"');
        for (const QString &warning : messages.ignoredTags) {
            if (warning.contains(quoted) &&
                (tag != TIFFTAG_COLORMAP || storedAsPalette(device, index)))
                return warning;
        }
    }
    return {};
}

} // namespace

Description describe(QIODevice &device, int index)
{
    Description d;
    Messages messages;
    const File file(device, messages);
    TIFF *tif = file.tif();
    if (!tif) {
        d.failure = unreadable(messages).cause;
        return d;
    }
    d.pages = int(TIFFNumberOfDirectories(tif));
    Layout layout;
    if (index < 0 || !TIFFSetDirectory(tif, tdir_t(index))) {
        d.failure = unreadable(messages).cause;
        return d;
    }
    // A layout no reader here reads is refused by the decode, with its size known.
    if (const std::optional<Failure> refused = layoutOf(tif, layout); refused && !layout.width) {
        d.failure = refused->cause;
        return d;
    }
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    d.size = QSize(layout.width, layout.height);
    d.bitsPerComponent = layout.sampleBytes > 1 ? 16 : 8;
    d.hasAlpha = QImage::toPixelFormat(layout.format).alphaUsage() == QPixelFormat::UsesAlpha;
    d.grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    return d;
}

framework::Result<QImage> decode(QIODevice &device, int index, qint64 maxBytes)
{
    Messages messages;
    const File file(device, messages);
    TIFF *tif = file.tif();
    if (!tif || index < 0)
        return unreadable(messages);
    // The warnings of the first directory, read as the file opened, are only that image's.
    if (index > 0)
        messages.ignoredTags.clear();
    if (!TIFFSetDirectory(tif, tdir_t(index)))
        return unreadable(messages);
    if (const QString ignored = ignoredNeededTag(tif, device, index, messages); !ignored.isEmpty())
        return Failure(QStringLiteral("its directory is damaged (%1)").arg(ignored));
    Layout layout;
    if (const std::optional<Failure> refused = layoutOf(tif, layout))
        return *refused;
    // The size caps and the checks hold before anything is allocated.
    if (const std::optional<Failure> refused = tooLarge(layout, std::nullopt))
        return *refused;
    if (const std::optional<Failure> refused = checked(device, tif, index))
        return *refused;
    if (const std::optional<Failure> refused = tooLarge(layout, maxBytes))
        return *refused;
    // libtiff's RGBA interface takes every uncompressed tile of a file it has not mapped for
    // damage ("Invalid tile byte count for tile 0. Expected 256, got 1024"): such a file is read
    // from a copy in memory that it maps.
    QBuffer copy;
    std::optional<File> mapped;
    if (layout.rgba && TIFFIsTiled(tif) && compressionOf(tif) == COMPRESSION_NONE) {
        device.seek(0);
        copy.setData(device.readAll());
        copy.open(QIODevice::ReadOnly);
        mapped.emplace(copy, messages, &copy);
        if (!mapped->tif() || !TIFFSetDirectory(mapped->tif(), tdir_t(index)))
            return unreadable(messages);
    }
    framework::Result<QImage> read =
        picture(mapped ? mapped->tif() : tif, layout, maxBytes, messages);
    if (!read)
        return read;
    if (!messages.damage.isEmpty())
        return Failure(damaged(messages.damage));
    QImage decoded = std::move(read).value();
    uint32_t profileBytes = 0;
    void *profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char *>(profile), qsizetype(profileBytes)));
        if (space.isValid())
            decoded.setColorSpace(space);
    }
    return decoded;
}

} // namespace tiffdecoder

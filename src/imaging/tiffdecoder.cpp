#include "tiffdecoder.h"

#include "containercheck.h"
#include "tiffdevice.h"

#include <QColorSpace>
#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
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
// overruns its strip or tile. Other warnings (unknown tags, odd values, a strip not ended by LZW's
// end code) leave the pixels whole. libjpeg's warnings, which libtiff's JPEG codecs pass on only
// the first of for each piece, are not judged here: the damage check of JPEG-compressed TIFFs has
// judged every one of them, telling damage from a harmless oddity before the picture data.
bool meansLostData(const QString &text)
{
    return text.startsWith(QLatin1String("Discarding "));
}

int onWarning(TIFF *, void *user, const char *, const char *format, va_list args)
{
    auto *messages = static_cast<Messages *>(user);
    if (!messages->reading || !messages->damage.isEmpty())
        return 1;
    const QString text = formatted(format, args);
    if (meansLostData(text))
        messages->damage = text;
    return 1;
}

// Closes the file when the read ends, however it ends.
struct Closer
{
    TIFF *tif;
    ~Closer() { TIFFClose(tif); }
};

// How the samples of an image become the four channels of a picture.
struct Layout
{
    int width = 0;
    int height = 0;
    int bits = 8; // 8 or 16
    int samples = 0;
    bool separate = false; // one plane a sample
    // The picture channel (0 red ... 3 alpha) each sample fills first, and how many it fills from
    // there: a grey sample fills red, green and blue; an extra sample that is no alpha, none.
    std::vector<std::pair<int, int>> targets;
    QImage::Format format = QImage::Format_Invalid;
};

// Fills `layout` for the current directory when its samples are gathered here; leaves its format
// invalid when Qt's reader reads the image. The cause when neither reads it.
std::optional<Failure> layoutOf(TIFF *tif, Layout &layout)
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t photometric = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return std::nullopt;
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // The kind of the first sample beyond the colours: alpha, associated or not, or unspecified.
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    int alpha = EXTRASAMPLE_UNSPECIFIED;
    if (samples > colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
        extraCount > 0)
        alpha = extra[0];
    // Qt's reader gives grey with alpha in interleaved strips opaque and at 8 bits.
    if (!separate && !TIFFIsTiled(tif) &&
        !(photometric == PHOTOMETRIC_MINISBLACK &&
          (alpha == EXTRASAMPLE_ASSOCALPHA || alpha == EXTRASAMPLE_UNASSALPHA)))
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool gathered =
        (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK) &&
        samples >= colours && (bits == 8 || bits == 16) && sampleFormat == SAMPLEFORMAT_UINT;
    // Qt's reader reads 8-bit planes of other colour models through libtiff's RGBA interface, and
    // the tiles it does not read it refuses; deeper planes it would take for interleaved samples.
    if (!gathered) {
        if (!separate || (bits <= 8 && sampleFormat == SAMPLEFORMAT_UINT))
            return std::nullopt;
        return Failure(
            QStringLiteral("its samples of %1 bits lie in separate planes, a layout this "
                           "program does not read")
                .arg(bits));
    }
    // The first extra sample is alpha when it says so, and also, as libtiff reads it, when it is
    // unspecified beside three colours.
    if (alpha == EXTRASAMPLE_UNSPECIFIED && samples > 3 && extraCount > 0)
        alpha = EXTRASAMPLE_ASSOCALPHA;
    layout.width = int(width);
    layout.height = int(height);
    layout.bits = bits;
    layout.samples = samples;
    layout.separate = separate;
    layout.targets.assign(samples, {0, 0});
    for (int c = 0; c < colours; ++c)
        layout.targets[size_t(c)] = colours == 1 ? std::pair(0, 3) : std::pair(c, 1);
    const bool hasAlpha = alpha != EXTRASAMPLE_UNSPECIFIED;
    if (hasAlpha)
        layout.targets[size_t(colours)] = {3, 1};
    if (bits == 16)
        layout.format = !hasAlpha                         ? QImage::Format_RGBX64
                        : alpha == EXTRASAMPLE_ASSOCALPHA ? QImage::Format_RGBA64_Premultiplied
                                                          : QImage::Format_RGBA64;
    else
        layout.format = !hasAlpha                         ? QImage::Format_RGBX8888
                        : alpha == EXTRASAMPLE_ASSOCALPHA ? QImage::Format_RGBA8888_Premultiplied
                                                          : QImage::Format_RGBA8888;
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

// Copies the block into the picture at (x, y), into `count` channels from `channel` on.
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

// Places the samples of one decoded strip or tile, `across` pixels wide, of plane `plane` (or of
// all samples when they are interleaved) at (x, y).
void placePiece(const Layout &layout, const std::vector<unsigned char> &piece, int plane,
                int across, int columns, int rows, QImage &picture, int x, int y)
{
    const int step = layout.separate ? 1 : layout.samples;
    const int firstSample = layout.separate ? plane : 0;
    const int lastSample = layout.separate ? plane : layout.samples - 1;
    for (int s = firstSample; s <= lastSample; ++s) {
        const auto target = layout.targets[size_t(s)];
        if (target.second == 0)
            continue;
        const int offset = s - firstSample;
        const qsizetype stride = qsizetype(across) * step;
        if (layout.bits == 16) {
            const auto *values = reinterpret_cast<const quint16 *>(piece.data());
            place(Block<quint16>{values + offset, step, stride, columns, rows},
                  picture,
                  x,
                  y,
                  target);
        } else {
            place(Block<uchar>{piece.data() + offset, step, stride, columns, rows},
                  picture,
                  x,
                  y,
                  target);
        }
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
    const int sampleBytes = layout.bits / 8;
    const qint64 pictureBytes = qint64(layout.width) * layout.height * layout.samples * sampleBytes;
    if (pieceBytes <= 0 || pieceBytes > std::min(maxBytes, std::max(pictureBytes, kLargestTile)))
        return Failure(QStringLiteral("its %1 are larger than any photo needs")
                           .arg(tiled ? QStringLiteral("tiles") : QStringLiteral("strips")));
    std::vector<unsigned char> piece(size_t(pieceBytes), 0);
    const auto failed = [&] {
        return Failure(
            damaged(error.isEmpty() ? QStringLiteral("libtiff cannot decode it") : error));
    };
    const int pixelBytes = sampleBytes * (layout.separate ? 1 : layout.samples);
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

// Whether libtiff decodes every strip or tile of the current directory without an error or a
// warning of lost data; the words of the first when not. Nothing when a piece is larger than any
// photo's.
std::optional<QString> decodesWhole(TIFF *tif, Messages &messages)
{
    constexpr tmsize_t kLargestPiece = 64 << 20;
    const bool tiled = TIFFIsTiled(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (size <= 0 || size > kLargestPiece)
        return std::nullopt;
    std::vector<unsigned char> piece(static_cast<size_t>(size));
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    messages.reading = true;
    for (uint32_t i = 0; i < count && messages.damage.isEmpty(); ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, piece.data(), size)
                                   : TIFFReadEncodedStrip(tif, i, piece.data(), size);
        if (got < 0 && messages.damage.isEmpty())
            messages.damage = QStringLiteral("libtiff cannot decode it");
    }
    return messages.damage;
}

} // namespace

QString unreadLayout(QIODevice &device, int index)
{
    if (index < 0)
        return {};
    Messages messages;
    TIFF *tif = tiffdevice::openForReading(device, onError, &messages, onWarning, &messages);
    if (!tif)
        return {};
    const Closer closer{tif};
    if (!TIFFSetDirectory(tif, tdir_t(index)))
        return {};
    const std::optional<QString> damage = decodesWhole(tif, messages);
    if (!damage)
        return {};
    if (!damage->isEmpty())
        return damaged(*damage);
    return QStringLiteral("its %1, are a layout this program does not read").arg(layoutName(tif));
}

std::optional<framework::Result<QImage>> decode(QIODevice &device, int index, qint64 maxBytes)
{
    if (index < 0)
        return std::nullopt;
    Messages messages;
    TIFF *tif = tiffdevice::openForReading(device, onError, &messages, onWarning, &messages);
    if (!tif)
        return std::nullopt;
    const Closer closer{tif};
    if (!TIFFSetDirectory(tif, tdir_t(index)))
        return std::nullopt;
    Layout layout;
    if (const std::optional<Failure> refused = layoutOf(tif, layout))
        return framework::Result<QImage>(*refused);
    if (layout.format == QImage::Format_Invalid)
        return std::nullopt;
    // The size caps hold before anything is allocated.
    if (qint64(layout.width) * layout.height > containercheck::kMaxPixels)
        return framework::Result<QImage>(
            Failure(QStringLiteral("it claims %1 x %2 pixels, more than any photo")
                        .arg(layout.width)
                        .arg(layout.height)));
    if (qint64(layout.width) * layout.height * 4 * (layout.bits / 8) > maxBytes)
        return framework::Result<QImage>(
            Failure(QStringLiteral("its picture of %1 x %2 pixels needs more memory than any photo")
                        .arg(layout.width)
                        .arg(layout.height)));
    QImage picture(layout.width, layout.height, layout.format);
    if (picture.isNull())
        return framework::Result<QImage>(
            Failure(QStringLiteral("there is not enough memory for its picture")));
    // Channels no plane fills (the X of RGBX) are opaque.
    picture.fill(Qt::white);
    messages.reading = true;
    if (const framework::Status read = gather(tif, layout, maxBytes, picture, messages.error);
        !read)
        return framework::Result<QImage>(Failure(read.cause()));
    if (!messages.damage.isEmpty())
        return framework::Result<QImage>(Failure(damaged(messages.damage)));
    uint32_t profileBytes = 0;
    void *profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char *>(profile), qsizetype(profileBytes)));
        if (space.isValid())
            picture.setColorSpace(space);
    }
    return framework::Result<QImage>(std::move(picture));
}

} // namespace tiffdecoder

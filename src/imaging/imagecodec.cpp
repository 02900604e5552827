#include "imagecodec.h"

#include "containercheck.h"
#include "imagetransforms.h"
#include "jpegdecoder.h"
#include "jpegencoder.h"
#include "rawdecoder.h"
#include "tiffdecoder.h"
#include "tiffencoder.h"
#include "metadataio.h"

#include "effects/picturebuffer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <memory>

namespace imagecodec {

namespace {

struct FormatType
{
    const char *format; // Qt's format name
    const char *identifier;
};

const FormatType kFormats[] = {
    {"jpeg", "public.jpeg"},
    {"jpg", "public.jpeg"},
    {"png", "public.png"},
    {"tiff", "public.tiff"},
    {"tif", "public.tiff"},
    {"gif", "com.compuserve.gif"},
    {"bmp", "com.microsoft.bmp"},
    {"ico", "com.microsoft.ico"},
    {"cur", "com.microsoft.cur"},
    {"icns", "com.apple.icns"},
    {"tga", "com.truevision.tga-image"},
    {"webp", "org.webmproject.webp"},
    {"pbm", "public.pbm"},
    {"pgm", "public.pgm"},
    {"ppm", "public.ppm"},
    {"xbm", "public.xbitmap-image"},
    {"xpm", "public.xpixmap-image"},
    {"wbmp", "com.wap.wbmp"},
    {"mng", "org.libmng.mng"},
    {"svg", "public.svg-image"},
};

const char *formatOf(const QString &identifier)
{
    for (const FormatType &f : kFormats) {
        if (identifier == QLatin1String(f.identifier))
            return f.format;
    }
    return nullptr;
}

QString identifierOf(const QByteArray &format)
{
    for (const FormatType &f : kFormats) {
        if (format == f.format)
            return QString::fromLatin1(f.identifier);
    }
    return {};
}

// The RAW identifier by the camera maker the file names; the generic one for the rest.
QString rawIdentifier(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    const QByteArray head = path.isEmpty()                   ? bytes.left(16)
                            : file.open(QIODevice::ReadOnly) ? file.read(16)
                                                             : QByteArray();
    if (head.mid(8, 2) == "CR")
        return QStringLiteral("com.canon.cr2-raw-image");
    if (head.mid(4, 8) == "ftypcrx ")
        return QStringLiteral("com.canon.cr3-raw-image");
    if (head.mid(6, 8) == "HEAPCCDR")
        return QStringLiteral("com.canon.crw-raw-image");
    if (head.startsWith("FUJIFILM"))
        return QStringLiteral("com.fuji.raw-image");
    if (head.startsWith("IIRO") || head.startsWith("IIRS"))
        return QStringLiteral("com.olympus.raw-image");
    if (head.startsWith(QByteArray("IIU\0", 4)))
        return QStringLiteral("com.panasonic.rw2-raw-image");
    return QStringLiteral("public.camera-raw-image");
}

void configure(QImageReader &reader)
{
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMB);
}

// The type the input is said to be, for a format whose bytes carry no signature: the type bytes
// in memory were handed over as, or the one a file's name gives to an icon or a cursor (as a
// pasted icon is handed over as one). Empty when nothing says.
QString toldType(const Input &input)
{
    if (input.path.isEmpty())
        return input.typeHint;
    const QString suffix = QFileInfo(input.path).suffix().toLower();
    if (suffix == QLatin1String("ico") || suffix == QLatin1String("cur"))
        return identifierOf(suffix.toLatin1());
    return {};
}

// A reader of the input told its format by toldType(); nullptr when it names no format we read.
std::unique_ptr<QImageReader> toldReader(const Input &input, QBuffer &buffer)
{
    const char *told = formatOf(toldType(input));
    if (!told)
        return nullptr;
    std::unique_ptr<QImageReader> reader;
    if (!input.path.isEmpty()) {
        reader = std::make_unique<QImageReader>(input.path, told);
    } else {
        buffer.setData(input.bytes);
        buffer.open(QIODevice::ReadOnly);
        reader = std::make_unique<QImageReader>(&buffer, told);
    }
    reader->setDecideFormatFromContent(false);
    configure(*reader);
    return reader;
}

// A reader of the input that finds its format from its content.
std::unique_ptr<QImageReader> contentReader(const Input &input, QBuffer &buffer)
{
    std::unique_ptr<QImageReader> reader;
    if (!input.path.isEmpty()) {
        reader = std::make_unique<QImageReader>(input.path);
    } else {
        buffer.setData(input.bytes);
        buffer.open(QIODevice::ReadOnly);
        reader = std::make_unique<QImageReader>(&buffer);
    }
    reader->setDecideFormatFromContent(true);
    configure(*reader);
    return reader;
}

std::unique_ptr<QImageReader> readerFor(const Input &input, QBuffer &buffer)
{
    std::unique_ptr<QImageReader> reader = contentReader(input, buffer);
    // Bytes that no decoder takes by their content may still be of the type they are said to be.
    // The buffer is closed before it is given again.
    if (formatOf(toldType(input)) && !reader->canRead()) {
        reader.reset();
        buffer.close();
        if (std::unique_ptr<QImageReader> told = toldReader(input, buffer); told->canRead())
            return told;
        buffer.close();
        reader = contentReader(input, buffer);
    }
    return reader;
}

bool isRaw(const Input &input)
{
    if (input.raw)
        return *input.raw;
    return rawdecoder::identify(input.path, input.bytes).raw;
}

// The input's bytes as a random-access device opened for reading (unless it cannot be): `file` over
// its path, or `buffer` over its bytes.
QIODevice *openedDevice(const Input &input, QFile &file, QBuffer &buffer)
{
    QIODevice *device = &file;
    if (input.path.isEmpty()) {
        buffer.setData(input.bytes);
        device = &buffer;
    } else {
        file.setFileName(input.path);
    }
    device->open(QIODevice::ReadOnly);
    return device;
}

// The structural problem of the file, and the RAW decoder's verdict on it.
std::pair<framework::Status, rawdecoder::Identity> check(const Input &input)
{
    using framework::Failure;
    QFile file;
    QBuffer buffer;
    QIODevice *device = openedDevice(input, file, buffer);
    if (!device->isOpen())
        return {
            Failure(QStringLiteral("the file cannot be opened (%1)").arg(device->errorString())),
            {}};
    if (device->size() == 0)
        return {Failure(QStringLiteral("the file is empty")), {}};
    const framework::Status sound = containercheck::problem(*device);
    device->close();
    // Not even the RAW decoder's header parser sees a damaged file.
    if (!sound)
        return {sound, {}};
    const rawdecoder::Identity raw = rawdecoder::identify(input.path, input.bytes);
    if (!raw.problem.isEmpty())
        return {Failure(raw.problem), raw};
    return {framework::Status(), raw};
}

// Whether a picture of this size is within the pixel cap.
framework::Status withinPixelCap(QSize size)
{
    if (qint64(size.width()) * size.height() <= containercheck::kMaxPixels)
        return {};
    return framework::Failure(QStringLiteral("it claims %1 x %2 pixels, more than any photo")
                                  .arg(size.width())
                                  .arg(size.height()));
}

// The cause of a picture lost without a reason of its decoder's (no such image in the file, no
// memory left for a conversion).
framework::Failure undecodable()
{
    return framework::Failure(QStringLiteral("its picture cannot be decoded"));
}

// The cause of a refusal for damaged picture data, in its decoder's words.
framework::Failure damaged(const QString &words)
{
    return framework::Failure(QStringLiteral("its picture data is damaged (%1)").arg(words));
}

// Premultiplies a 16-bit picture with straight alpha in place. Qt's own conversion multiplies the
// alpha by itself as well (an alpha of 63003 becomes 60569), so translucent pixels of a 16-bit
// TIFF with unassociated alpha came out fainter than the file says.
void premultiply(QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
        auto *px = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            px[x] = px[x].premultiplied();
    }
    image.reinterpretAsFormat(QImage::Format_RGBA64_Premultiplied);
}

// Takes the decoded picture over, so that a conversion of the only reference happens in place
// rather than on a copy (a 16-bit 24 MP picture is 192 MB). A picture without a colour space of its
// own is in `untagged` when that is given.
framework::Result<QImage> normalised(QImage decoded, const QColorSpace &untagged = {})
{
    if (decoded.isNull())
        return undecodable();
    if (untagged.isValid() && !decoded.colorSpace().isValid())
        decoded.setColorSpace(untagged);
    QImage image = imaging::toDeviceRGB(decoded);
    decoded = QImage();
    image.setColorSpace(QColorSpace());
    const bool deep = image.depth() > 32 || image.format() == QImage::Format_Grayscale16;
    const QImage::Format wanted = imaging::bitmapFormat(image.hasAlphaChannel(), deep ? 16 : 8);
    if (image.format() == QImage::Format_RGBA64 && wanted == QImage::Format_RGBA64_Premultiplied)
        premultiply(image);
    else if (image.format() != wanted)
        image.convertTo(wanted);
    if (image.isNull())
        return undecodable();
    return image;
}

// Whether the file is a TIFF (classic or BigTIFF), which the TIFF reader reads whatever its layout.
bool isTiff(const Input &input)
{
    QFile file;
    QBuffer buffer;
    const QByteArray head = openedDevice(input, file, buffer)->read(4);
    return head == QByteArrayLiteral("II*\0") || head == QByteArrayLiteral("MM\0*") ||
           head == QByteArrayLiteral("II+\0") || head == QByteArrayLiteral("MM\0+");
}

// What the TIFF reader's one open of the file learns about image `index`.
tiffdecoder::Description tiffDescription(const Input &input, int index)
{
    QFile file;
    QBuffer buffer;
    return tiffdecoder::describe(*openedDevice(input, file, buffer), index);
}

// Image `index` of a TIFF file, as its reader gives it.
framework::Result<QImage> tiffPicture(const Input &input, int index)
{
    QFile file;
    QBuffer buffer;
    return tiffdecoder::decode(
        *openedDevice(input, file, buffer), index, qint64(kAllocationLimitMB) << 20);
}

// The cause of a picture Qt's reader could not read, in its words.
framework::Failure readFailure(const QImageReader &reader)
{
    return framework::Failure(
        QStringLiteral("its picture cannot be decoded (%1)").arg(reader.errorString()));
}

// The facts the TIFF reader describes, as every reader gives them.
Facts tiffFacts(const tiffdecoder::Description &d)
{
    Facts f;
    f.size = d.size;
    f.bitsPerComponent = d.bitsPerComponent;
    f.hasAlpha = d.hasAlpha;
    f.grey = d.grey;
    return f;
}

Facts readerFacts(QImageReader &reader)
{
    Facts f;
    f.size = reader.size();
    // A header the decoder could not read leaves its pixel format unset (any number at all, not
    // even a value of the enumeration): only a header that gave a size gave a format too.
    if (!f.size.isValid())
        return f;
    const QImage::Format format = reader.imageFormat();
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return f;
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    f.bitsPerComponent = pixel.redSize() > 8 || format == QImage::Format_Grayscale16 ? 16 : 8;
    f.hasAlpha = pixel.alphaUsage() == QPixelFormat::UsesAlpha;
    f.grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
             format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    return f;
}

// The picture without the texts its decoder attached (a PNG's text chunks, a JPEG's comment): Qt's
// encoders write them as comments and text chunks, so a JPEG saved from a PNG carried the source's
// stale EXIF as kilobytes of hex in a comment (our JPEG encoder writes none). Metadata is written
// from the properties only. The pixels are shared, not copied.
QImage withoutText(const QImage &image)
{
    if (image.textKeys().isEmpty())
        return image;
    QImage bare(
        image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorTable(image.colorTable());
    bare.setDotsPerMeterX(image.dotsPerMeterX());
    bare.setDotsPerMeterY(image.dotsPerMeterY());
    return bare;
}

// The picture's pixels, shared, with the photo's resolution as its density, so that a JPEG's JFIF
// header says what its EXIF block says rather than the screen's 96 dpi every new picture gets. A
// resolution that is no positive number, or beyond what the header holds, gives 72 dpi.
QImage withResolution(const QImage &image, const tiffencoder::Options &resolution)
{
    const auto perMetre = [&](double value) {
        const double metre = resolution.resolutionUnit == tiffencoder::kUnitCentimetre
                                 ? value * 100.
                                 : value / 0.0254;
        return std::isfinite(metre) && metre >= 1 && value <= 65535 ? qRound(metre)
                                                                    : qRound(72 / 0.0254);
    };
    QImage shared(
        image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    shared.setColorTable(image.colorTable());
    shared.setColorSpace(image.colorSpace());
    shared.setDotsPerMeterX(perMetre(resolution.xResolution));
    shared.setDotsPerMeterY(perMetre(resolution.yResolution));
    return shared;
}

// A resolution without unit as the JFIF header holds it: whole numbers from 1 to 65535; 1 x 1 when
// a value is no positive number or beyond the header's range.
QSize aspectRatio(const tiffencoder::Options &resolution)
{
    const auto fits = [](double value) {
        return value >= 0.5 && value <= 65535;
    };
    if (!fits(resolution.xResolution) || !fits(resolution.yResolution))
        return {1, 1};
    return {qRound(resolution.xResolution), qRound(resolution.yResolution)};
}

} // namespace

Input identified(Input input)
{
    if (!input.refused || !input.raw) {
        const auto [refused, raw] = check(input);
        input.refused = refused;
        input.raw = raw.raw;
    }
    return input;
}

framework::Status refusal(const Input &input)
{
    return input.refused ? *input.refused : check(input).first;
}

QString typeIdentifier(const Input &input)
{
    if (!refusal(input).ok())
        return {};
    if (isRaw(input))
        return rawIdentifier(input.path, input.bytes);
    if (isTiff(input))
        return QStringLiteral("public.tiff");
    QBuffer buffer;
    auto reader = readerFor(input, buffer);
    if (!reader->canRead())
        return {};
    return identifierOf(reader->format());
}

int count(const Input &input)
{
    if (!refusal(input).ok())
        return 0;
    if (isRaw(input))
        return 1;
    if (isTiff(input))
        return tiffDescription(input, 0).pages;
    QBuffer buffer;
    auto reader = readerFor(input, buffer);
    if (!reader->canRead())
        return 0;
    const int n = reader->imageCount();
    return n > 0 ? n : 1;
}

framework::Result<QImage> decode(const Input &input, int index, const QColorSpace &untagged)
{
    using framework::Failure;
    if (index < 0)
        return undecodable();
    if (const framework::Status refused = refusal(input); !refused)
        return Failure(refused.cause());
    if (isRaw(input)) {
        if (index > 0)
            return undecodable();
        // The RAW decoder renders into sRGB whatever the camera's setting.
        framework::Result<QImage> raw = rawdecoder::read(input.path, input.bytes);
        if (!raw)
            return Failure(raw.cause());
        return normalised(std::move(raw).value());
    }
    if (isTiff(input)) {
        framework::Result<QImage> tiff = tiffPicture(input, index);
        if (!tiff)
            return Failure(tiff.cause());
        return normalised(std::move(tiff).value(), untagged);
    }
    // Plain colour and grey JPEGs are decoded by libjpeg straight into the picture kept; the
    // others go to Qt's reader below, which gives the same pixels for the plain ones. A JPEG with
    // damaged picture data, or scans that never came, is refused: its lost rows would be grey.
    if (index == 0) {
        jpegdecoder::Refusal refused;
        QImage picture =
            jpegdecoder::decode(input.path, input.bytes, containercheck::kMaxPixels, &refused);
        if (!refused.missing.isEmpty())
            return Failure(refused.missing);
        if (!refused.damage.isEmpty())
            return damaged(refused.damage);
        if (!picture.isNull())
            return normalised(std::move(picture), untagged);
    }
    // The structure check judged an icon's first image; a later one is judged as it is read.
    if (index > 0) {
        QFile file;
        QBuffer bytes;
        const framework::Status sound =
            containercheck::iconImageProblem(*openedDevice(input, file, bytes), index);
        if (!sound)
            return Failure(sound.cause());
    }
    QBuffer buffer;
    auto reader = readerFor(input, buffer);
    if (!reader->canRead())
        return Failure(QStringLiteral("no decoder reads its format"));
    if (index > 0 && !reader->jumpToImage(index))
        return undecodable();
    if (const framework::Status allowed = withinPixelCap(reader->size()); !allowed)
        return Failure(allowed.cause());
    // The JPEG decoder decodes straight into a picture of the right size and layout that it is
    // given, writing every row even of a truncated file: a picture from the picture pool, with no
    // copy afterwards.
    QImage image;
    const QSize size = reader->size();
    if (index == 0 && reader->format() == "jpeg" && size.isValid() &&
        reader->imageFormat() == QImage::Format_RGB32)
        image = effects::uninitialisedPicture(size.width(), size.height(), QImage::Format_RGB32);
    if (!reader->read(&image))
        return readFailure(*reader);
    return normalised(std::move(image), untagged);
}

Facts facts(const Input &input, int index)
{
    Facts f;
    if (index < 0 || !refusal(input).ok())
        return f;
    if (isRaw(input)) {
        if (index == 0) {
            f.size = rawdecoder::size(input.path, input.bytes);
            f.bitsPerComponent = 16;
        }
        return f;
    }
    if (isTiff(input))
        return tiffFacts(tiffDescription(input, index));
    QBuffer buffer;
    auto reader = readerFor(input, buffer);
    if (!reader->canRead() || (index > 0 && !reader->jumpToImage(index)))
        return f;
    return readerFacts(*reader);
}

Probe probe(const Input &input)
{
    Probe p;
    if (const framework::Status refused = refusal(input); !refused) {
        p.failure = refused.cause();
        return p;
    }
    if (isRaw(input)) {
        p.first = facts(input, 0);
        if (!p.first.size.isValid()) {
            p.failure = QStringLiteral("it is no camera RAW file this program can decode");
            return p;
        }
        p.type = rawIdentifier(input.path, input.bytes);
        p.count = 1;
        return p;
    }
    if (isTiff(input)) {
        const tiffdecoder::Description d = tiffDescription(input, 0);
        p.first = tiffFacts(d);
        if (const framework::Status allowed = withinPixelCap(p.first.size); !allowed)
            p.failure = allowed.cause();
        else if (!p.first.size.isValid())
            p.failure = d.failure;
        else
            p.type = QStringLiteral("public.tiff");
        p.count = p.type.isEmpty() ? 0 : d.pages;
        return p;
    }
    QBuffer buffer;
    auto reader = readerFor(input, buffer);
    if (!reader->canRead()) {
        p.failure = QStringLiteral("no decoder reads its format");
        return p;
    }
    p.first = readerFacts(*reader);
    if (const framework::Status allowed = withinPixelCap(p.first.size); !allowed) {
        p.failure = allowed.cause();
        return p;
    }
    // A decoder that took the file by its first bytes but could not read its header no longer
    // names a format.
    QByteArray format = reader->format();
    // Some formats have no signature (an icon begins with four bytes that say little): once
    // their header is read, the bytes no longer name their format. Bytes in memory have the type
    // they were handed over as then, and an icon's file the type its name gives.
    if (format.isEmpty()) {
        QBuffer toldBuffer;
        if (auto told = toldReader(input, toldBuffer); told && told->canRead()) {
            if (readerFacts(*told).size.isValid())
                format = told->format();
        }
    }
    if (format.isEmpty()) {
        p.failure = QStringLiteral("its header is damaged");
        return p;
    }
    p.type = identifierOf(format);
    if (p.type.isEmpty()) {
        p.failure = QStringLiteral("its format (%1) is not one this program reads")
                        .arg(QString::fromLatin1(format));
        return p;
    }
    const int n = reader->imageCount();
    p.count = n > 0 ? n : 1;
    return p;
}

namespace {

// The decoded picture scaled to fit maxPixelSize and turned upright.
framework::Result<QImage> thumbnailOf(framework::Result<QImage> picture, int maxPixelSize,
                                      int orientation)
{
    if (!picture)
        return picture;
    QImage small = std::move(picture).value();
    if (std::max(small.width(), small.height()) > maxPixelSize)
        small =
            small.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage upright = imaging::orientedUpright(small, orientation, small.format());
    if (upright.isNull())
        return undecodable();
    return upright;
}

} // namespace

framework::Result<QImage> thumbnail(const Input &input, int index, int maxPixelSize,
                                    bool fromImageAlways, int orientation)
{
    using framework::Failure;
    if (maxPixelSize <= 0)
        return undecodable();
    if (const framework::Status refused = refusal(input); !refused)
        return Failure(refused.cause());
    framework::Result<QImage> picture = undecodable();
    if (!fromImageAlways && index == 0 && !input.path.isEmpty()) {
        const QByteArray preview = metadataio::previewBytes(input.path, maxPixelSize);
        if (!preview.isEmpty())
            picture = decode(Input{QString(), preview}, 0);
    }
    if (!picture) {
        // A camera RAW file and a TIFF are read whole.
        if (!isRaw(input) && !isTiff(input) && index == 0) {
            QBuffer buffer;
            auto reader = readerFor(input, buffer);
            // Decoders that can scale while decoding (JPEG) make the thumbnail far faster. A
            // failure here is the decoder's: decoding the whole picture would fail the same way.
            const QSize size = reader->size();
            if (const framework::Status allowed = withinPixelCap(size); !allowed)
                return Failure(allowed.cause());
            if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
                reader->setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
            QImage image;
            if (!reader->canRead() || !reader->read(&image))
                return readFailure(*reader);
            picture = normalised(std::move(image));
        } else {
            picture = decode(input, index);
        }
    }
    return thumbnailOf(std::move(picture), maxPixelSize, orientation);
}

framework::Result<QByteArray> encode(const QImage &image, const QString &identifier,
                                     const EncodeOptions &options)
{
    using framework::Failure;
    if (image.isNull())
        return Failure(QStringLiteral("no image"));
    if (identifier == QLatin1String("public.tiff")) {
        QByteArray bytes = tiffencoder::encode(image, options.tiff);
        if (bytes.isEmpty())
            return Failure(QStringLiteral("the TIFF encoder failed"));
        return bytes;
    }
    const char *format = formatOf(identifier);
    if (!format)
        return Failure(QStringLiteral("cannot write files of type %1").arg(identifier));
    const int quality = qBound(0, int(std::lround(options.quality * 100)), 100);
    if (qstrcmp(format, "jpeg") == 0) {
        // JPEG has no alpha and 8 bits a channel; flatten rather than let the encoder guess.
        const QImage out = image.hasAlphaChannel() || image.depth() > 32
                               ? image.convertToFormat(QImage::Format_RGB32)
                               : image;
        const QSize unitless = options.tiff.resolutionUnit == tiffencoder::kUnitNone
                                   ? aspectRatio(options.tiff)
                                   : QSize();
        return jpegencoder::encode(withResolution(out, options.tiff), {quality, 0}, unitless);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite())
        return Failure(QStringLiteral("cannot write files of type %1").arg(identifier));
    writer.setQuality(quality);
    const QImage out = withoutText(image);
    if (!writer.write(out))
        return Failure(writer.errorString());
    return bytes;
}

QStringList readableTypes()
{
    QStringList types;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        const QString identifier = identifierOf(format);
        if (!identifier.isEmpty() && !types.contains(identifier))
            types << identifier;
    }
    types << QStringLiteral("public.camera-raw-image") << QStringLiteral("com.canon.cr2-raw-image")
          << QStringLiteral("com.canon.crw-raw-image") << QStringLiteral("com.nikon.raw-image")
          << QStringLiteral("com.adobe.raw-image") << QStringLiteral("com.olympus.raw-image")
          << QStringLiteral("com.panasonic.rw2-raw-image") << QStringLiteral("com.fuji.raw-image")
          << QStringLiteral("com.sony.arw-raw-image") << QStringLiteral("com.pentax.raw-image");
    return types;
}

QStringList writableTypes()
{
    QStringList types{QStringLiteral("public.tiff"), QStringLiteral("public.jpeg")};
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        const QString identifier = identifierOf(format);
        if (!identifier.isEmpty() && !types.contains(identifier))
            types << identifier;
    }
    return types;
}

} // namespace imagecodec

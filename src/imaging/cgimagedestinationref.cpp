#include "cgimagedestinationref.h"

#include "imagecodec.h"
#include "metadataio.h"
#include "propertytree.h"

#include "framework/atomicfile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

CFTypeID destinationTypeId()
{
    static const CFTypeID id = os::registerType("CGImageDestination");
    return id;
}

ImageDestinationObject *destinationOf(CGImageDestinationRef destination)
{
    return os::mutableObjectOfType<ImageDestinationObject>(destination, destinationTypeId());
}

// Formats whose files carry EXIF, IPTC and XMP.
bool takesMetadata(const QString &type)
{
    return type == QLatin1String("public.jpeg") || type == QLatin1String("public.tiff") ||
           type == QLatin1String("public.png") || type == QLatin1String("org.webmproject.webp");
}

imagecodec::EncodeOptions encodeOptions(const QVariantMap &properties)
{
    imagecodec::EncodeOptions options;
    bool ok = false;
    const double quality =
        properties.value(QStringLiteral("kCGImageDestinationLossyCompressionQuality"))
            .toDouble(&ok);
    if (ok && std::isfinite(quality))
        options.quality = std::clamp(quality, 0.0, 1.0);
    const QVariantMap tiff = properties.value(QStringLiteral("{TIFF}")).toMap();
    options.tiff.compression =
        tiff.value(QStringLiteral("Compression"), tiffencoder::kNone).toInt();
    const bool tiffResolution = tiff.contains(QStringLiteral("XResolution")) &&
                                tiff.contains(QStringLiteral("YResolution"));
    const int unit = tiff.value(QStringLiteral("ResolutionUnit"), tiffencoder::kUnitInch).toInt();
    // Without a unit the TIFF values are only the pixels' aspect ratio, which no dots per inch
    // can say.
    if (properties.contains(QStringLiteral("DPIWidth")) &&
        properties.contains(QStringLiteral("DPIHeight")) &&
        !(tiffResolution && unit == tiffencoder::kUnitNone)) {
        options.tiff.xResolution = properties.value(QStringLiteral("DPIWidth")).toDouble();
        options.tiff.yResolution = properties.value(QStringLiteral("DPIHeight")).toDouble();
    } else if (tiffResolution) {
        options.tiff.xResolution = tiff.value(QStringLiteral("XResolution")).toDouble();
        options.tiff.yResolution = tiff.value(QStringLiteral("YResolution")).toDouble();
        options.tiff.resolutionUnit = unit;
    }
    return options;
}

// True when the properties carry any metadata group or block to write into the file.
bool hasMetadata(const QVariantMap &properties)
{
    return std::any_of(properties.keyBegin(), properties.keyEnd(), [](const QString &key) {
        return key.startsWith(QLatin1Char('{'));
    });
}

// A small JPEG of the pixels for the EXIF thumbnail: 160 pixels on the longer side, as cameras
// write, and well inside the 64 KB an EXIF segment may hold; a smaller picture is its own
// thumbnail (a thumbnail is never larger than its picture).
QByteArray thumbnailOf(const QImage &pixels)
{
    const QImage small =
        std::max(pixels.width(), pixels.height()) > 160
            ? pixels.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : pixels;
    return imagecodec::encode(small, QStringLiteral("public.jpeg"), {0.75, {}}).valueOr({});
}

// The complete file for one image.
framework::Result<QByteArray> encodeFile(const ImageDestinationObject::Entry &entry,
                                         const QString &type)
{
    const framework::Result<QByteArray> encoded =
        imagecodec::encode(entry.pixels, type, encodeOptions(entry.properties));
    const QByteArray pixels = encoded.valueOr({});
    if (pixels.isEmpty()) {
        return framework::Failure(QStringLiteral("the %1 x %2 picture could not be encoded (%3)")
                                      .arg(entry.pixels.width())
                                      .arg(entry.pixels.height())
                                      .arg(encoded.cause()));
    }
    if (!takesMetadata(type) || !hasMetadata(entry.properties))
        return pixels;
    const QByteArray thumbnail =
        type == QLatin1String("public.jpeg") ? thumbnailOf(entry.pixels) : QByteArray();
    const framework::Result<QByteArray> file =
        metadataio::write(pixels, entry.properties, entry.pixels.size(), thumbnail);
    if (file.valueOr({}).isEmpty())
        return framework::Failure(
            QStringLiteral("the metadata could not be written (%1)").arg(file.cause()));
    return file;
}

// Writes a TIFF file for one image through the atomic writer, encoding into the temporary file
// itself and writing the metadata into it there: the encoded file is never held in memory, and
// the metadata library holds it once while it rewrites it. Fails as encodeFile and the atomic
// writer do.
framework::Status writeTiffFile(const ImageDestinationObject::Entry &entry, const QString &path)
{
    QString stageFailure; // the encoder's or the metadata writer's, not the disk's
    const framework::Status written =
        framework::writeFileAtomically(path, [&](int fd, const QByteArray &) -> framework::Status {
            const std::optional<tiffencoder::WriteFailure> encoded =
                tiffencoder::writeInto(entry.pixels, fd, encodeOptions(entry.properties).tiff);
            if (encoded) {
                if (!encoded->byDisk)
                    stageFailure = QStringLiteral("the %1 x %2 picture could not be encoded (%3)")
                                       .arg(entry.pixels.width())
                                       .arg(entry.pixels.height())
                                       .arg(encoded->cause);
                return framework::Failure(encoded->cause);
            }
            if (!hasMetadata(entry.properties))
                return {};
            // By the descriptor's own name: nothing put in the temporary file's place in the
            // folder meanwhile is ever opened. A cause that names the file names it as the user
            // knows it.
            const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(fd);
            const framework::Status metadata =
                metadataio::writeInFile(byDescriptor, entry.properties, entry.pixels.size());
            if (!metadata)
                stageFailure = QStringLiteral("the metadata could not be written (%1)")
                                   .arg(QString(metadata.cause())
                                            .replace(byDescriptor, QFileInfo(path).fileName()));
            return metadata;
        });
    if (written)
        return {};
    if (!stageFailure.isEmpty())
        return framework::Failure(stageFailure);
    return framework::Failure(QStringLiteral("could not write “%1”: %2")
                                  .arg(QFileInfo(path).fileName(), written.cause()));
}

CGImageDestinationRef create(const QString &path, CFMutableDataRef data, CFStringRef type,
                             long count)
{
    if (!type || count != 1)
        return nullptr;
    const QString identifier = os::stringText(type);
    if (!imagecodec::writableTypes().contains(identifier))
        return nullptr;
    return new ImageDestinationObject(path, data, identifier);
}

} // namespace

ImageDestinationObject::ImageDestinationObject(QString target, CFMutableDataRef bytes,
                                               QString format)
    : os::Object(destinationTypeId())
    , path(std::move(target))
    , data(bytes)
    , type(std::move(format))
{
    if (data)
        CFRetain(data);
}

ImageDestinationObject::~ImageDestinationObject()
{
    if (data)
        CFRelease(data);
}

} // namespace imaging

using imaging::ImageDestinationObject;

CFTypeID CGImageDestinationGetTypeID()
{
    return imaging::destinationTypeId();
}

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, long count,
                                                      CFDictionaryRef)
{
    const QString path = os::localFilePath(url);
    if (path.isEmpty() || QFileInfo(path).isDir())
        return nullptr;
    return imaging::create(QFileInfo(path).absoluteFilePath(), nullptr, type, count);
}

CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                       long count, CFDictionaryRef)
{
    if (!data)
        return nullptr;
    return imaging::create(QString(), data, type, count);
}

void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties)
{
    ImageDestinationObject *d = imaging::destinationOf(destination);
    const QImage pixels = CGImageGetQImage(image);
    if (!d || pixels.isNull() || d->finalized)
        return;
    d->images.push_back({pixels, propertytree::tree(properties)});
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination)
{
    ImageDestinationObject *d = imaging::destinationOf(destination);
    if (!d || d->finalized || d->images.empty())
        return false;
    d->finalized = true;
    if (!d->data && d->type == QLatin1String("public.tiff")) {
        const framework::Status written = imaging::writeTiffFile(d->images.front(), d->path);
        if (!written)
            d->failure = written.cause();
        return written.ok();
    }
    const framework::Result<QByteArray> encoded = imaging::encodeFile(d->images.front(), d->type);
    if (!encoded) {
        d->failure = encoded.cause();
        return false;
    }
    const QByteArray &bytes = *encoded;
    if (d->data) {
        CFDataAppendBytes(
            d->data, reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size());
        return true;
    }
    if (const framework::Status written = framework::writeFileAtomically(d->path, bytes);
        !written) {
        d->failure = QStringLiteral("could not write “%1”: %2")
                         .arg(QFileInfo(d->path).fileName(), written.cause());
        return false;
    }
    return true;
}

QString CGImageDestinationCopyFailure(CGImageDestinationRef destination)
{
    const ImageDestinationObject *d = imaging::destinationOf(destination);
    return d ? d->failure : QString();
}

CFArrayRef CGImageDestinationCopyTypeIdentifiers()
{
    return propertytree::createStringArray(imagecodec::writableTypes());
}

#include "metadataio.h"

#include "exiv2support.h"
#include "metadatareader.h"
#include "metadatawriter.h"

#include <QFile>

namespace metadataio {

namespace {

QVariantMap readIo(Exiv2::BasicIo::AutoPtr io, const QByteArray &head)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get())
            return {};
        return readImage(*image, head);
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return {};
}

} // namespace

QVariantMap readFile(const QString &path)
{
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(256 * 1024);
    const std::string local = QFile::encodeName(path).toStdString();
    return readIo(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(local)), head);
}

QVariantMap readBytes(const QByteArray &encodedFile)
{
    return readIo(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(
                      reinterpret_cast<const Exiv2::byte *>(encodedFile.constData()),
                      long(encodedFile.size()))),
                  encodedFile.left(256 * 1024));
}

QByteArray write(const QByteArray &encodedFile, const QVariantMap &properties, QSize pixelSize,
                 QString *error, const QByteArray &thumbnail)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(encodedFile.constData()),
            long(encodedFile.size()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        return rewrite(*image, properties, pixelSize, thumbnail);
    } catch (const Exiv2::AnyError &e) {
        if (error)
            *error = QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray previewBytes(const QString &path, int maxPixelSize)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(path).toStdString())));
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
        const Exiv2::PreviewProperties *best = nullptr;
        for (const auto &p : list) {
            const uint32_t side = std::max(p.width_, p.height_);
            if (side <= uint32_t(maxPixelSize)) {
                if (!best || side > std::max(best->width_, best->height_))
                    best = &p;
            }
        }
        if (!best && !list.empty())
            best = &list.back();
        if (!best)
            return {};
        const Exiv2::PreviewImage preview = manager.getPreviewImage(*best);
        return QByteArray(reinterpret_cast<const char *>(preview.pData()), int(preview.size()));
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return {};
}

} // namespace metadataio

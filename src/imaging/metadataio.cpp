#include "metadataio.h"

#include "exiv2support.h"
#include "metadatareader.h"
#include "metadatawriter.h"

#include <QFile>

#include <stdexcept>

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

// The offset just past a JPEG's start-of-scan segment, where the compressed picture begins; -1
// when the bytes are not a JPEG whose header segments lead there cleanly.
qsizetype scanStart(const QByteArray &file)
{
    const auto *b = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype n = file.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return -1;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF)
            return -1;
        const uchar marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || marker == 0xD9 ||
            (marker >= 0xD0 && marker <= 0xD7))
            return -1; // a marker without a length has no place in the header
        const qsizetype length = qsizetype(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > n)
            return -1;
        at += 2 + length;
        if (marker == 0xDA)
            return at;
    }
    return -1;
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
    // Of a JPEG only the header goes through the library, which copies a whole file several times
    // over: it keeps everything after the start of scan as it is, so the compressed picture is
    // joined back afterwards, untouched.
    static const QByteArray kEnd("\xFF\xD9", 2);
    const qsizetype scan = scanStart(encodedFile);
    const QByteArray header = scan > 0 ? encodedFile.left(scan) + kEnd : encodedFile;
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(header.constData()), long(header.size()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        QByteArray file = rewrite(*image, properties, pixelSize, thumbnail);
        if (scan > 0 && !file.isEmpty()) {
            if (!file.endsWith(kEnd))
                throw std::runtime_error("the rewritten header does not end the file");
            file.chop(kEnd.size());
            file.append(encodedFile.constData() + scan, encodedFile.size() - scan);
        }
        return file;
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

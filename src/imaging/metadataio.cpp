/*
 * Moves metadata between encoded image files and property maps through Exiv2, each call running
 * quietLibrary and then holding libraryMutex for its whole use of the library. Reads hand a file
 * or memory stream, with the file's first 256 KiB, to readImage; writes open the bytes, let
 * rewrite change them and read the result back. A JPEG is cut at its start of scan so only its
 * header passes through the library.
 */
#include "metadataio.h"

#include "exiv2support.h"
#include "jpegsegments.h"
#include "metadatareader.h"
#include "metadatawriter.h"

#include <QFile>

#include <stdexcept>

namespace metadataio {

namespace {

// Any library or standard exception, like a stream the factory cannot identify, gives an empty
// map, so callers cannot tell a read error from a file without metadata.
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

// Reads the stream from its start in one piece; a short read throws, which write reports as a
// failure.
QByteArray fileBytes(Exiv2::BasicIo &io)
{
    io.seek(0, Exiv2::BasicIo::beg);
    const long size = long(io.size());
    QByteArray out(int(size), Qt::Uninitialized);
    if (size > 0 && io.read(reinterpret_cast<Exiv2::byte *>(out.data()), size) != size)
        throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    return out;
}

} // namespace

// The head is read apart through QFile for readImage's JFIF parsing; if the file cannot be opened
// it stays empty and the library still tries the path.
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

framework::Result<QByteArray> write(const QByteArray &encodedFile, const QVariantMap &properties,
                                    QSize pixelSize, const QByteArray &thumbnail)
{
    // Of a JPEG only the header goes through the library, which copies a whole file several times
    // over: it keeps everything after the start of scan as it is, so the compressed picture is
    // joined back afterwards, untouched.
    static const QByteArray kEnd("\xFF\xD9", 2);
    // -1 for any stream that does not begin with a JPEG start of image or whose header stops
    // before a start of scan; then the whole file goes to the library.
    const qsizetype scan = jpegsegments::scanStart(
        reinterpret_cast<const uchar *>(encodedFile.constData()), encodedFile.size());
    // Example: a JPEG whose start-of-scan segment ends at offset 20000 gives the library those
    // 20000 bytes followed by an end-of-image marker, however large the compressed picture is.
    const QByteArray header = scan > 0 ? encodedFile.left(scan) + kEnd : encodedFile;
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(header.constData()), long(header.size()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        rewrite(*image, properties, pixelSize, thumbnail);
        QByteArray file = fileBytes(image->io());
        if (scan > 0 && !file.isEmpty()) {
            // The join needs the rewritten header to end with the appended FF D9; without it there
            // is no known point to cut, so the write fails rather than guess.
            if (!file.endsWith(kEnd))
                throw std::runtime_error("the rewritten header does not end the file");
            file.chop(kEnd.size());
            // Appends everything from the start of scan on, the compressed data and the source's
            // own end marker included, byte for byte.
            file.append(encodedFile.constData() + scan, encodedFile.size() - scan);
        }
        return file;
    } catch (const Exiv2::AnyError &e) {
        return framework::Failure(QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        return framework::Failure(QString::fromUtf8(e.what()));
    }
}

framework::Status writeInFile(const QString &path, const QVariantMap &properties, QSize pixelSize)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(path).toStdString())));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        rewrite(*image, properties, pixelSize, QByteArray());
        return {};
    } catch (const Exiv2::AnyError &e) {
        return framework::Failure(QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        return framework::Failure(QString::fromUtf8(e.what()));
    }
}

// The cheap typed ColorSpace test comes first, so the raw EXIF block is decoded under the lock
// only for uncalibrated files.
bool marksAdobeRgb(const QVariantMap &properties)
{
    const QVariant space =
        properties.value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("ColorSpace"));
    if (space.toInt() != 0xFFFF)
        return false;
    const QByteArray block = properties.value(QString::fromLatin1(kRawKey))
                                 .toMap()
                                 .value(QStringLiteral("Exif"))
                                 .toByteArray();
    if (block.isEmpty())
        return false;
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(
            exif, reinterpret_cast<const Exiv2::byte *>(block.constData()), uint32_t(block.size()));
        const auto index = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
        return index != exif.end() && index->toString() == "R03";
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return false;
}

// Picks the largest preview whose longer side fits, else the last one listed; e.g. previews of 160
// x 120 and 1616 x 1080 listed in that order give the first with a limit of 1024, and the last
// with a limit of 100.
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

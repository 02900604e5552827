#include "imaging/imagecodec.h"
#include "imaging/metadataio.h"

#include "support/testenv.h"

#include <QFile>

#include <cstdint>

namespace {

// Damaged copies of a real photo: cut short, or with bytes of its first kilobytes overwritten
// (where the headers and metadata blocks are). The same copies every run.
std::vector<QByteArray> damagedCopies(const QByteArray &original, int count)
{
    std::vector<QByteArray> copies;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 1; i <= 8; ++i)
        copies.push_back(original.left(original.size() * i / 9));
    const int span = int(std::min<qsizetype>(original.size(), 8192));
    for (int i = 0; i < count; ++i) {
        QByteArray copy = original;
        const int changes = 1 + int(next() % 8);
        for (int k = 0; k < changes; ++k) {
            const int at = int(next() % uint32_t(span));
            // Extreme values make lengths, counts and offsets point far away.
            static const char kValues[] = {'\x00', '\xff', '\x7f', '\x80', '\x01'};
            copy[at] = next() % 2 ? kValues[next() % 5] : char(next());
        }
        copies.push_back(copy);
    }
    return copies;
}

TEST(CorruptInput, DamagedPhotosNeitherCrashNorThrow)
{
    const char *const photos[] = {"meta/Reagan.jpg", "meta/Reagan.tiff", "meta/ReaganSmallPng.png",
                                  "meta/tiff_16bit_RGBa.tiff", "meta/exiv2-nikon-d70.jpg"};
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QByteArray jpeg = imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.8, {}}, nullptr);
    testenv::TempHome home;
    const QString path = home.path() + QStringLiteral("/damaged");
    for (const char *photo : photos) {
        QFile source(testenv::testdata(QString::fromLatin1(photo)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << photo;
        const std::vector<QByteArray> copies = damagedCopies(source.readAll(), 60);
        for (size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(testing::Message() << photo << " copy " << i);
            const QByteArray &bytes = copies[i];
            const imagecodec::Input input{QString(), bytes};
            EXPECT_NO_THROW({
                metadataio::readBytes(bytes);
                imagecodec::facts(input, 0);
                const QImage image = imagecodec::decode(input, 0);
                if (!image.isNull()) {
                    EXPECT_GT(image.width(), 0);
                    metadataio::write(bytes, metadataio::readBytes(bytes), image.size(), nullptr);
                }
            });
            if (i % 3 == 0) { // damaged bytes as the metadata blocks a write starts from
                // A TIFF file is an Exif block itself; a JPEG's block follows its "Exif" mark.
                const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
                const QByteArray block = exif < 0 ? bytes : bytes.mid(exif + 6);
                const QVariantMap blocks{{QStringLiteral("Exif"), block},
                                         {QStringLiteral("IPTC"), block},
                                         {QStringLiteral("XMP"), block}};
                EXPECT_NO_THROW(metadataio::write(
                    jpeg, {{QString::fromLatin1(metadataio::kRawKey), blocks}}, QSize(8, 8), nullptr));
            }
            if (i % 6 == 0) { // the file paths too: preview, RAW probe, metadata from a file
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(bytes);
                file.close();
                EXPECT_NO_THROW({
                    metadataio::readFile(path);
                    imagecodec::thumbnail({path, {}}, 0, 64, false, 6);
                });
            }
        }
    }
}

TEST(CorruptInput, DamagedRawHeadersNeitherCrashNorThrow)
{
    // Only the header is probed here (type, size, metadata, preview); decoding a RAW takes long.
    QFile source(testenv::testdata(QStringLiteral("raw/IMG_5952.CR2")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.read(256 * 1024);
    testenv::TempHome home;
    const QString path = home.path() + QStringLiteral("/damaged.cr2");
    const std::vector<QByteArray> copies = damagedCopies(original, 40);
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "copy " << i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(copies[i]);
        file.close();
        const imagecodec::Input input{path, {}};
        EXPECT_NO_THROW({
            imagecodec::typeIdentifier(input);
            imagecodec::facts(input, 0);
            metadataio::readFile(path);
            metadataio::previewBytes(path, 256);
        });
    }
}

} // namespace

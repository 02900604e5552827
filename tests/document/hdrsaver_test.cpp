// The write of the saved HDR, in the memory the render's check counts for it.
#include "support/memorygroup.h"
#include "support/testenv.h"

#include "document/hdrsaver.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// The value of one tag, as the exiv2 tool reads it from the file.
QByteArray exivValue(const QString &path, const char *key)
{
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"),
                {QStringLiteral("-K"), QLatin1String(key), QStringLiteral("-Pv"), path});
    exiv2.waitForFinished(30000);
    return exiv2.readAllStandardOutput().trimmed();
}

} // namespace

TEST(HdrSaverMemory, ANoisyTiffIsWrittenWithinTheWritersShareOfTheMemoryCheck)
{
    // The check counted the TIFF writer at 6 bytes a pixel for the three copies of the encoded
    // file it held (the encoder's, the metadata library's, its rewrite); a detailed photo's LZW
    // file is 2.4-2.6 bytes a pixel, so saves the check let start were killed by the kernel. Noise
    // is the worst case: LZW makes its file larger than its samples. In a memory group of the
    // writer's share of the check and 16 MB for the encoders' fixed state (the picture is made
    // before and stays charged where it was), the camera's metadata is written into the file and
    // the kernel does not kill the writer.
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    constexpr qint64 kFixedState = qint64(16) << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.tif"));
    QImage noise(kWidth, kHeight, QImage::Format_RGB32);
    QRandomGenerator random(52);
    for (int y = 0; y < kHeight; ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        random.fillRange(row, kWidth);
        for (int x = 0; x < kWidth; ++x)
            row[x] |= 0xFF000000u;
    }
    const auto photo =
        CGImageSource::CreateWithFile(
            FolderItem::Create(testenv::testdata(QStringLiteral("brackets/kitchen_70d/6.jpg"))))
            ->Image(0);
    ASSERT_TRUE(photo);
    const auto properties = hdrsaver::fileProperties(photo, QStringLiteral("Glarvin"));
    const double share = hdrsaver::writeBytesPerPixel(path);
    EXPECT_LT(share, 4.6) << "the bound is 1.5 times the 3 bytes a pixel and a little";

    framework::Status written;
    {
        testenv::MemoryGroup group(qint64(share * kWidth * kHeight) + kFixedState);
        if (!group.unavailable().isEmpty())
            GTEST_SKIP() << group.unavailable().toStdString();
        ASSERT_TRUE(group.join());
        written = hdrsaver::write(noise, properties, path);
        std::printf("the write took %.1f MB of the group's %.1f MB (the file's pages too)\n",
                    double(group.peak()) / 1e6,
                    (share * kWidth * kHeight + double(kFixedState)) / 1e6);
    }
    ASSERT_TRUE(written.ok()) << written.cause().toStdString();

    // The file is what the bound is for: larger than the samples, within the bound.
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(size, qint64(3) * kWidth * kHeight);
    EXPECT_LE(size, qint64(share * kWidth * kHeight));
    EXPECT_EQ(exivValue(path, "Exif.Image.Model"), QByteArray("Canon EOS 70D"));
    EXPECT_EQ(exivValue(path, "Exif.Image.Compression"), QByteArray("5"));
    const QImage back = QImageReader(path).read();
    ASSERT_EQ(back.size(), QSize(kWidth, kHeight));
    for (const QPoint p : {QPoint(0, 0), QPoint(1234, 567), QPoint(kWidth - 1, kHeight - 1)})
        EXPECT_EQ(back.pixel(p), noise.pixel(p)) << p.x() << "," << p.y();
}

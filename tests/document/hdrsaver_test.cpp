// The write of the saved HDR, in the memory the render's check counts for it.
#include "support/memoryfolder.h"
#include "support/memorygroup.h"
#include "support/testenv.h"

#include "document/hdrsaver.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include <QDir>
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
    // is the worst case: LZW makes its file larger than its samples. Into a folder on a tmpfs the
    // file's own pages stay in memory as well, charged to the writer's memory group, and such
    // saves were killed too: the check left them out. A folder on an overlay whose upper layer is
    // a tmpfs (a live session's root, many containers' writable layer) was counted as a disk, and
    // saves there were killed again; so it was where that upper layer is out of view (a
    // container's root over a tmpfs of the host, or a tmpfs unmounted lazily under the overlay):
    // its path is then gone, or leads to a folder on a disk.
    // The file is written into such a folder, where the kernel can drop nothing, in a memory group
    // twice the share, so that the group's peak is what the write took whatever the kernel's
    // timing (the picture is made before and stays charged where it was). That peak is within the
    // writer's share for a tmpfs, and without the file's pages within its share for a disk, where
    // the kernel writes those out and drops them. 16 MB is for the encoders' fixed state.
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    constexpr qint64 kFixedState = qint64(16) << 20;
    QTemporaryDir disk;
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
    const double diskShare = hdrsaver::writeBytesPerPixel(disk.filePath(QStringLiteral("x.tif")));
    EXPECT_LT(diskShare, 4.6) << "the bound is 1.5 times the 3 bytes a pixel and a little";
    const auto bound = [](double share) {
        return qint64(share * kWidth * kHeight) + kFixedState;
    };
    struct Case
    {
        const char *name;
        testenv::MemoryFolder::Kind kind;
        bool diskFolderAtUpperLayer; // a folder on the disk where the upper layer's path leads
    };
    const Case cases[] = {
        {"tmpfs", testenv::MemoryFolder::Kind::Tmpfs, false},
        {"overlay on a tmpfs", testenv::MemoryFolder::Kind::OverlayOnTmpfs, false},
        {"overlay on a detached tmpfs", testenv::MemoryFolder::Kind::OverlayOnDetachedTmpfs, false},
        {"overlay on a detached tmpfs, its upper layer's path on a disk",
         testenv::MemoryFolder::Kind::OverlayOnDetachedTmpfs,
         true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::MemoryFolder folder(qint64(12) * kWidth * kHeight, c.kind);
        if (!folder.unavailable().isEmpty()) {
            std::printf("%s: skipped, %s\n", c.name, qPrintable(folder.unavailable()));
            continue;
        }
        if (c.diskFolderAtUpperLayer) {
            ASSERT_TRUE(QDir().mkdir(folder.upperLayer()));
        }
        const QString path = folder.filePath(QStringLiteral("noise.tif"));
        const double memoryShare = hdrsaver::writeBytesPerPixel(path);
        EXPECT_DOUBLE_EQ(memoryShare, 2 * diskShare) << "and once more for the file's pages";

        // A picture of a few megabytes made and dropped before the save, as any session does:
        // malloc left as it comes then serves blocks up to that size from a heap that grows with
        // them (129 MB here, of a bound of 125).
        QImage(2800, 2800, QImage::Format_RGB32).fill(Qt::black);

        framework::Status written;
        qint64 peak = -1;
        {
            testenv::MemoryGroup group(2 * bound(memoryShare));
            if (!group.unavailable().isEmpty())
                GTEST_SKIP() << group.unavailable().toStdString();
            ASSERT_TRUE(group.join());
            written = hdrsaver::write(noise, properties, path);
            peak = group.peak();
        }
        ASSERT_TRUE(written.ok()) << written.cause().toStdString();
        const qint64 size = QFileInfo(path).size();
        std::printf("%s: the write took %.1f MB with the file's pages (the check counts %.1f MB "
                    "there), %.1f MB without (%.1f MB on a disk)\n",
                    c.name,
                    double(peak) / 1e6,
                    double(bound(memoryShare)) / 1e6,
                    double(peak - size) / 1e6,
                    double(bound(diskShare)) / 1e6);
        EXPECT_GT(peak, size) << "the group saw the write";
        EXPECT_LE(peak, bound(memoryShare));
        EXPECT_LE(peak - size, bound(diskShare));

        // The file is what the bound is for: larger than the samples, within the bound.
        EXPECT_GT(size, qint64(3) * kWidth * kHeight);
        EXPECT_LE(size, qint64(diskShare * kWidth * kHeight));
        EXPECT_EQ(exivValue(path, "Exif.Image.Model"), QByteArray("Canon EOS 70D"));
        EXPECT_EQ(exivValue(path, "Exif.Image.Compression"), QByteArray("5"));
        const QImage back = QImageReader(path).read();
        ASSERT_EQ(back.size(), QSize(kWidth, kHeight));
        for (const QPoint p : {QPoint(0, 0), QPoint(1234, 567), QPoint(kWidth - 1, kHeight - 1)})
            EXPECT_EQ(back.pixel(p), noise.pixel(p)) << p.x() << "," << p.y();
    }
}

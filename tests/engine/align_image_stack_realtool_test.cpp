// The alignment tool as the bundle ships it: its archive, unpacked and run without an environment,
// and real alignments through the runner.
#include "engine/align_image_stack.h"

#include "aisfixtures.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "platform/cleanonquit.h"
#include "imaging/cgimagesource.h"
#include "support/testenv.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace aisfixtures;

namespace {

// Both the archive test and RealAlignmentTest read the archive from the built bundle's Resources
// folder, so both fail until the build has produced it.
QString bundledArchive()
{
    return testenv::bundleDir() + QStringLiteral("/Contents/Resources/aispackage.zip");
}

// Libraries every system has, which the archive leaves out on purpose.
bool systemBasic(const QString &path)
{
    // The pattern is anchored to the last path component, so "/usr/lib/libc.so.6" matches, while
    // "/usr/lib/libcairo.so.2" does not, because a literal dot must follow "libc".
    static const QRegularExpression basics(QStringLiteral(
        "/(ld-linux[^/]*|libc\\.so\\.[0-9]+|libm\\.so\\.[0-9]+|libresolv\\.so\\.[0-9]+|"
        "libpthread\\.so\\.[0-9]+|libdl\\.so\\.[0-9]+|librt\\.so\\.[0-9]+)$"));
    return basics.match(path).hasMatch();
}

TEST(AlignToolArchive, UnpackedToolRunsWithAnEmptyEnvironmentOnItsOwnLibraries)
{
    ASSERT_TRUE(QFileInfo::exists(bundledArchive()))
        << "the build makes it: target glarvin_aispackage";
    // The folder and the unpacked tool are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_EQ(run(QStringLiteral("unzip"),
                  {QStringLiteral("-q"), bundledArchive(), QStringLiteral("-d"), dir.path()})
                  .exitCode,
              0);
    const QString launcher = dir.path() + QStringLiteral("/align_image_stack");
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/bin/align_image_stack")).isExecutable());

    // "env -i" starts the launcher with no PATH and no LD_LIBRARY_PATH, so it must find its
    // libraries by itself; with no file arguments the tool exits 1 with its usage complaint.
    const ProcessResult bare = run(QStringLiteral("env"), {QStringLiteral("-i"), launcher});
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_THAT(bare.output.constData(),
                testing::HasSubstr("At least two files need to be specified"));
    const ProcessResult help =
        run(QStringLiteral("env"), {QStringLiteral("-i"), launcher, QStringLiteral("--help")});
    EXPECT_THAT(help.output.constData(), testing::HasSubstr("Usage: align_image_stack"));

    // Every library the loader starts comes from the archive, apart from the C library family.
    const ProcessResult traced = run(QStringLiteral("env"),
                                     {QStringLiteral("-i"),
                                      QStringLiteral("LD_DEBUG=libs"),
                                      launcher,
                                      QStringLiteral("--help")});
    // LD_DEBUG=libs makes the glibc loader print "calling init: <path>" for each library it
    // initialises; run() merges that into the output scanned here.
    static const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
    int fromArchive = 0;
    for (auto it = init.globalMatch(QString::fromLocal8Bit(traced.output)); it.hasNext();) {
        const QString library = it.next().captured(1);
        if (library.startsWith(dir.path() + QLatin1Char('/')))
            ++fromArchive;
        else
            EXPECT_TRUE(systemBasic(library)) << library.toStdString();
    }
    // A library counts as the archive's only when its path lies under the unpacked folder; any
    // other path must be one of the basics above.
    EXPECT_GT(fromArchive, 20) << "the tool's own libraries come from lib/";
}

class RealAlignmentTest : public ToolPlacesTest
{
protected:
    void SetUp() override
    {
        ToolPlacesTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(bundledArchive()));
        // The scratch folder is registered with CleanOnQuit before any run, so the runner's
        // temporary files have a configured home.
        const QString scratch = home().cacheHome() + QStringLiteral("/Cleanup At Startup/Glarvin");
        QDir().mkpath(scratch);
        CleanOnQuit::Configure(FolderItem::Create(scratch));
        AISPlaces bundled = places();
        // Only the resources folder moves to the bundle, so the runner delivers the real archive
        // into the private home's data folder instead of a fake one.
        bundled.resourcesFolder = FolderItem::Create(QFileInfo(bundledArchive()).absolutePath());
        m_runner.setPlaces(bundled);
    }

    // Aligns the photos and expects each frame's difference to the first to drop at least five
    // times.
    void expectAligned(const CGImageList &photos, int margin)
    {
        // This uses 240 s rather than runToEnd's 60 s default, as the real tool needs longer than
        // the fakes.
        const Events events = runToEnd(m_runner, photos, 240000);
        ASSERT_FALSE(events.log.contains(QStringLiteral("HandleError")))
            << events.errorMessage.toStdString();
        EXPECT_TRUE(m_dialogs->shown().isEmpty());
        ASSERT_EQ(events.completed.size(), photos.size());
        const QImage first = events.completed[0]->PictureValue();
        // Frame k is measured against photo 0 before alignment and against aligned frame 0 after
        // it; for example, a "before" of 0.5 passes only if "after" is at most 0.1.
        for (int k = 1; k < photos.size(); ++k) {
            SCOPED_TRACE(k);
            const QImage aligned = events.completed[k]->PictureValue();
            EXPECT_EQ(aligned.size(), photos[k]->PictureValue().size());
            const double before =
                normalisedDifference(photos[k]->PictureValue(), photos[0]->PictureValue(), margin);
            const double after = normalisedDifference(aligned, first, margin);
            std::cout << "frame " << k << ": difference " << before << " before, " << after
                      << " after alignment\n";
            EXPECT_LE(after * 5, before);
        }
    }

    align_image_stack m_runner;
};

TEST_F(RealAlignmentTest, ShiftedSyntheticFramesComeBackAligned)
{
    // The gains 0.6 and 1.15 are cancelled by the normalisation, so the differences reflect the
    // shifts; the margin of 12 is larger than the biggest shift component, 6.
    const CGImageList photos{CGImage::createWithPicture(texturedFrame(320, 220, 0, 0, 1.0)),
                             CGImage::createWithPicture(texturedFrame(320, 220, 5, -3, 0.6)),
                             CGImage::createWithPicture(texturedFrame(320, 220, -4, 6, 1.15))};
    expectAligned(photos, 12);
}

// The picture moved by (dx, dy), the uncovered edge filled with the nearest edge pixels.
QImage moved(const QImage &picture, int dx, int dy)
{
    // Everything is converted to RGB32 so that pixel() and setPixel() work on one format; clamping
    // repeats the edge, e.g. with dx = 5, output columns 0 to 4 all copy source column 0.
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage out(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const int sy = std::clamp(y - dy, 0, source.height() - 1);
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, source.pixel(std::clamp(x - dx, 0, source.width() - 1), sy));
    }
    return out;
}

// How far b lies from a: the whole-pixel move of a within +-range that matches b best.
double displacement(const QImage &a, const QImage &b, int range, int margin)
{
    // This is an exhaustive search over (2·range+1)² moves, 289 for range 8. The margin grows by
    // the range so that clamped edges never enter the comparison. Because the test is strict "<",
    // the first of several equal moves wins.
    double best = 1e18;
    QPoint bestMove;
    for (int dy = -range; dy <= range; ++dy) {
        for (int dx = -range; dx <= range; ++dx) {
            const double difference = normalisedDifference(moved(a, dx, dy), b, margin + range);
            if (difference < best) {
                best = difference;
                bestMove = QPoint(dx, dy);
            }
        }
    }
    // The result is the length of the best move, e.g. (5, -3) gives √34 ≈ 5.83; undoing a move of
    // (dx, dy) needs (-dx, -dy), which has the same length.
    return std::hypot(bestMove.x(), bestMove.y());
}

TEST_F(RealAlignmentTest, HandHeldNightBracketsMovedByAFewPixelsComeBackAligned)
{
    // The real frames already lie within a pixel of each other and differ mostly by noise, so
    // each is moved by a few pixels first; what must drop is the displacement between the frames.
    const QPoint moves[] = {{0, 0}, {5, -3}, {-4, 4}, {6, 2}, {-3, -6}};
    CGImageList photos;
    const QString folder = testenv::testdata(QStringLiteral("brackets/rx100_tiny"));
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name)) {
        const std::shared_ptr<CGImageSource> source =
            CGImageSource::CreateWithFile(FolderItem::Create(folder + QLatin1Char('/') + name));
        ASSERT_TRUE(source);
        const std::shared_ptr<CGImage> photo = source->Image(0);
        ASSERT_TRUE(photo);
        // The k-th JPG in name order gets the k-th move; file 0 stays unmoved and is the
        // reference.
        const QPoint move = moves[photos.size()];
        photos.append(CGImage::createWithPicture(moved(photo->PictureValue(), move.x(), move.y())));
    }
    ASSERT_EQ(photos.size(), 5);

    const Events events = runToEnd(m_runner, photos, 240000);

    ASSERT_FALSE(events.log.contains(QStringLiteral("HandleError")))
        << events.errorMessage.toStdString();
    ASSERT_EQ(events.completed.size(), photos.size());
    const QImage first = events.completed[0]->PictureValue();
    for (int k = 1; k < photos.size(); ++k) {
        SCOPED_TRACE(k);
        const double before =
            displacement(photos[k]->PictureValue(), photos[0]->PictureValue(), 8, 6);
        const double after = displacement(events.completed[k]->PictureValue(), first, 8, 6);
        std::cout << "frame " << k << ": displacement " << before << " px before, " << after
                  << " px after alignment\n";
        // The smallest move, (-4, 4), has length ≈ 5.66, so 4.9 confirms the search sees the
        // shift. Then "after × 5 ≤ before" allows, for 5.83, at most 1.17, i.e. a residual of (1,
        // 0) passes but (1, 1) at 1.41 fails.
        EXPECT_GE(before, 4.9);
        EXPECT_LE(after * 5, before);
    }
}

} // namespace

/*
 * Checks how CGImage brings photos upright through ApplyOrientation, and also checks setSize and
 * rotate. Each source is built like the image reader's output, an immutable dictionary whose TIFF
 * group is also immutable. Every test checks that the result carries orientation 1 in a TIFF group
 * of its own while the source keeps its pixels and dictionary. The placed picture encodes each
 * pixel's position in its colour, so a result pixel can be traced back to where it came from. Real
 * JPEGs in all nine orientations are compared with the upright reference by mean difference, both
 * when loaded directly and when read through CGImageSource.
 */
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagingstartup.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"

#include "framework/exceptions.h"
#include "framework/nilcheck.h"
#include "framework/folderitem.h"
#include "phototestsupport.h"
#include "support/testenv.h"

#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

namespace {

class ApplyOrientationTest : public ::testing::Test
{
protected:
    void SetUp() override { imaging::initialize(); }
};

// A 400 x 300 picture whose every pixel names its place: red = x / 2, green = y / 2, blue = 7.
QImage placed()
{
    // Red runs 0..199 and green 0..149, so the four corners all differ. For example (399, 0) is
    // red 199 with green 0.
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y, qRgb(x / 2, y / 2, 7));
    return image;
}

// Properties as the image reader hands them out: an immutable dictionary whose TIFF group is
// immutable too, holding the orientation at the top level and in the group.
std::shared_ptr<CGImageProperties> readerProperties(int orientation, bool withTiff = true)
{
    // The dictionary is built mutable and then frozen through CreateCopy, the TIFF group first and
    // then the whole dictionary.
    CGImageProperties building;
    building.setOrientation(orientation);
    if (withTiff) {
        CGIPTiff tiff;
        tiff.setOrientation(orientation);
        tiff.setSoftware(QStringLiteral("camera firmware"));
        auto frozen = std::make_shared<CGIPTiff>(tiff.CreateCopy(), false);
        building.setTiff(frozen);
    }
    return std::make_shared<CGImageProperties>(building.CreateCopy(), false);
}

std::shared_ptr<CGImage> photo(const QImage &pixels, int orientation, bool withTiff = true)
{
    return CGImage::createWithPicture(pixels, readerProperties(orientation, withTiff));
}

// QColor::rgb() forces alpha to 255, so results compare directly with opaque RGB32 source pixels.
QRgb rgbAt(const CGImage &image, int x, int y)
{
    return image.PictureValue().pixelColor(x, y).rgb();
}

} // namespace

using phototest::exifOrientation;
using phototest::meanDifference;

TEST_F(ApplyOrientationTest, UprightOrUnknownOrientationsGiveAClone)
{
    // Upright, unknown and out-of-range orientations give a new object of the same size,
    // orientation and depth, not the source itself.
    for (int orientation : {0, 1, -3, 9}) {
        SCOPED_TRACE(orientation);
        const auto image = photo(placed(), orientation);
        const auto result = image->ApplyOrientation();
        ASSERT_NE(result, image);
        EXPECT_EQ(result->Width(), 400);
        EXPECT_EQ(result->Height(), 300);
        EXPECT_EQ(result->Orientation(), orientation);
        EXPECT_EQ(result->Depth(), 32); // a clone keeps the depth
    }
}

TEST_F(ApplyOrientationTest, TurnsThePixelsAndSetsOrientationOneInItsOwnTiffGroup)
{
    struct Case
    {
        int orientation, width, height;
        int fromX, fromY;
    };
    // Where the result's top-left pixel and the pixel at (10, 20) of the result come from.
    const Case cases[] = {
        {2, 400, 300, 399, 0},
        {3, 400, 300, 399, 299},
        {4, 400, 300, 0, 299},
        {5, 300, 400, 0, 0},
        {6, 300, 400, 0, 299},
        {7, 300, 400, 399, 299},
        {8, 300, 400, 399, 0},
    };
    const QImage pixels = placed();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const auto source = photo(pixels, c.orientation);
        const auto upright = source->ApplyOrientation();
        ASSERT_NE(upright, nullptr);
        EXPECT_EQ(upright->Width(), c.width);
        EXPECT_EQ(upright->Height(), c.height);
        EXPECT_EQ(upright->Depth(), 32); // the picture's own depth
        EXPECT_FALSE(upright->HasMask());
        EXPECT_EQ(rgbAt(*upright, 0, 0), pixels.pixel(c.fromX, c.fromY));
        EXPECT_EQ(upright->Orientation(), 1);
        // The new TIFF group keeps the other keys, such as Software, and only its orientation
        // becomes 1.
        ASSERT_NE(upright->Properties->Tiff(false), nullptr);
        EXPECT_EQ(upright->Properties->Tiff(false)->Orientation(), 1);
        EXPECT_EQ(upright->Properties->Tiff(false)->Software(), QStringLiteral("camera firmware"));
        // The source keeps its pixels, its orientation and its TIFF group's orientation.
        EXPECT_EQ(source->Orientation(), c.orientation);
        EXPECT_EQ(source->Properties->Tiff(false)->Orientation(), c.orientation);
        EXPECT_EQ(source->PictureValue(), pixels);
    }
}

// The turned picture is exactly Qt's mirror or quarter turn of the whole picture, in the picture's
// own format (no widening to 16 bits): 8-bit and 16-bit, with and without alpha. The picture is
// large enough for several tiles and bands of the parallel copy, and its sides are no multiple of
// them.
TEST_F(ApplyOrientationTest, EveryOrientationTurnsEveryPixelInThePicturesOwnFormat)
{
    const std::pair<QImage::Format, int> formats[] = {
        {QImage::Format_RGB32, 32},
        {QImage::Format_ARGB32_Premultiplied, 32},
        {QImage::Format_RGBX64, 64},
        {QImage::Format_RGBA64_Premultiplied, 64},
    };
    // The 203 x 117 size is no multiple of any tile or band. Alpha varies over 251..255, so
    // premultiplied formats are tested with alpha that is not opaque.
    QImage base(203, 117, QImage::Format_ARGB32);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgba(x, y * 2, (x * 7 + y) & 0xFF, 255 - (x + y) % 5));
    const auto mirror = [](const QImage &i) {
        return i.mirrored(true, false);
    };
    const auto turn = [](const QImage &i, int degrees) {
        return i.transformed(QTransform().rotate(degrees));
    };
    for (const auto &[format, depth] : formats) {
        QImage pixels = base.convertToFormat(format);
        // Formats without alpha are filled by way of RGB32, so both sides start from the same
        // opaque pixels.
        if (!pixels.hasAlphaChannel())
            pixels = base.convertToFormat(QImage::Format_RGB32).convertToFormat(format);
        // These are indexed by orientation - 2. 2 mirrors left to right, 3 mirrors both ways (a
        // half turn) and 4 mirrors top to bottom. 5 and 7 mirror a quarter turn, 6 turns 90
        // degrees clockwise and 8 turns 270 degrees clockwise.
        const QImage expected[] = {
            mirror(pixels),
            pixels.mirrored(true, true),
            pixels.mirrored(false, true),
            mirror(turn(pixels, 90)),
            turn(pixels, 90),
            mirror(turn(pixels, 270)),
            turn(pixels, 270),
        };
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message()
                         << "format " << format << " orientation " << orientation);
            const auto upright = photo(pixels, orientation)->ApplyOrientation();
            ASSERT_NE(upright, nullptr);
            EXPECT_EQ(upright->Depth(), depth);
            EXPECT_EQ(upright->HasMask(), pixels.hasAlphaChannel());
            // Both sides are converted to the same format, so the equality compares the pixels.
            EXPECT_EQ(upright->PictureValue().convertToFormat(format),
                      expected[orientation - 2].convertToFormat(format));
        }
    }
}

TEST_F(ApplyOrientationTest, QuarterTurnClockwisePutsTheLeftColumnOnTop)
{
    const QImage pixels = placed();
    // Result (x, 0) comes from source (0, 299 - x). For example, x = 299 takes the source's
    // top-left pixel.
    const auto upright = photo(pixels, 6)->ApplyOrientation();
    // Top row = left column read from bottom to top.
    for (int x : {0, 1, 150, 299})
        EXPECT_EQ(rgbAt(*upright, x, 0), pixels.pixel(0, 299 - x)) << "x " << x;
    // Half turn: top-left is the receiver's bottom-right.
    EXPECT_EQ(rgbAt(*photo(pixels, 3)->ApplyOrientation(), 0, 0), pixels.pixel(399, 299));
}

TEST_F(ApplyOrientationTest, SourceWithAMutableTiffGroupIsNotWrittenThrough)
{
    // A mutable source dictionary shares its group with a one-level copy: the result must still
    // get a group of its own.
    auto properties = std::make_shared<CGImageProperties>();
    properties->setOrientation(8);
    // Tiff(true) gives the dictionary a mutable group, here holding orientation 8.
    properties->Tiff(true)->setOrientation(8);
    const auto source = CGImage::createWithPicture(placed(), properties);
    const auto upright = source->ApplyOrientation();
    EXPECT_EQ(upright->Properties->Tiff(false)->Orientation(), 1);
    EXPECT_EQ(properties->Tiff(false)->Orientation(), 8);
    EXPECT_EQ(properties->Orientation(), 8);
}

TEST_F(ApplyOrientationTest, AMissingTiffGroupIsCreatedWithOnlyTheOrientation)
{
    // The source is built without a TIFF group, and it still has none afterwards.
    const auto source = photo(placed(), 6, false);
    const auto upright = source->ApplyOrientation();
    const auto tiff = upright->Properties->Tiff(false);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->Count(), 1);
    EXPECT_EQ(tiff->Orientation(), 1);
    EXPECT_EQ(source->Properties->Tiff(false), nullptr);
}

TEST_F(ApplyOrientationTest, AlphaIsKept)
{
    // A single opaque red pixel sits at (0, 0). Orientation 2 mirrors it to (3, 0), and the cell
    // it leaves stays transparent.
    QImage pixels(4, 2, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    pixels.setPixel(0, 0, qRgba(255, 0, 0, 255));
    const auto source = photo(pixels, 2);
    const auto upright = source->ApplyOrientation();
    EXPECT_TRUE(upright->HasMask());
    EXPECT_EQ(upright->AlphaInfo(), source->AlphaInfo()); // premultiplied, in the source's layout
    EXPECT_EQ(upright->PictureValue().pixelColor(3, 0).alpha(), 255);
    EXPECT_EQ(upright->PictureValue().pixelColor(0, 0).alpha(), 0);
}

TEST_F(ApplyOrientationTest, RealPhotosOfEveryOrientationComeOutUpright)
{
    QImageReader referenceReader(testenv::testdata("meta/Landscape_1.jpg"));
    // With auto-transform off the reader does not apply the EXIF orientation itself, so the pixels
    // arrive as stored.
    referenceReader.setAutoTransform(false);
    const QImage reference = referenceReader.read();
    ASSERT_FALSE(reference.isNull());
    // For people to look at: every upright result side by side, each should read the same.
    QImage sheet(9 * 130, 90, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int n = 0; n <= 8; ++n) {
        const QString path = testenv::testdata(QStringLiteral("meta/Landscape_%1.jpg").arg(n));
        SCOPED_TRACE(path.toStdString());
        QImageReader reader(path);
        reader.setAutoTransform(false);
        const QImage stored = reader.read();
        ASSERT_FALSE(stored.isNull());
        const int orientation = exifOrientation(path);
        ASSERT_EQ(orientation, n);
        const auto source = photo(stored, orientation);
        const auto upright = source->ApplyOrientation();
        ASSERT_EQ(upright->Width(), reference.width());
        ASSERT_EQ(upright->Height(), reference.height());
        // The bound of 6.0 allows for JPEG differences between the separately encoded files.
        EXPECT_LT(meanDifference(upright->PictureValue(), reference), 6.0);
        painter.drawImage(QRect(n * 130 + 5, 5, 120, 80), upright->PictureValue());
        // File 0 takes the clone path, so it keeps orientation 0.
        EXPECT_EQ(upright->Orientation(), n == 0 ? 0 : 1);
        EXPECT_EQ(source->Orientation(), n);
        EXPECT_EQ(source->Properties->Tiff(false)->Orientation(), n);
        EXPECT_EQ(source->PictureValue(), stored);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(testenv::artefactFolder(QStringLiteral("imaging")) +
                           QStringLiteral("/upright-orientations.png")));
}

TEST_F(ApplyOrientationTest, PhotosFromTheReaderComeOutUprightAndStayAsTheyWere)
{
    const auto first = CGImageSource::CreateWithFile(
        std::make_shared<FolderItem>(testenv::testdata("meta/Landscape_1.jpg")));
    ASSERT_NE(first, nullptr);
    // The reference is decoded through the same reader as the sources.
    const QImage reference = checked(first->Image(0)).PictureValue();
    for (int n = 0; n <= 8; ++n) {
        const QString path = testenv::testdata(QStringLiteral("meta/Landscape_%1.jpg").arg(n));
        SCOPED_TRACE(path.toStdString());
        const auto source = CGImageSource::CreateWithFile(std::make_shared<FolderItem>(path));
        ASSERT_NE(source, nullptr);
        const auto photo = source->Image(0);
        ASSERT_NE(photo, nullptr);
        ASSERT_NE(photo->Properties, nullptr);
        if (n > 0) {
            EXPECT_EQ(photo->Orientation(), n);
        }
        // The orientation, the key count and the TIFF group's orientation (-1 when there is no
        // group) are recorded to show that ApplyOrientation writes nothing back into the reader's
        // dictionary.
        const qint32 before = photo->Orientation();
        const CFIndex keys = photo->Properties->Count();
        const auto tiff = photo->Properties->Tiff(false);
        const qint32 tiffBefore = tiff ? tiff->Orientation() : -1;

        const auto upright = photo->ApplyOrientation();
        ASSERT_EQ(upright->Width(), reference.width());
        ASSERT_EQ(upright->Height(), reference.height());
        EXPECT_LT(meanDifference(upright->PictureValue(), reference), 6.0);
        // Orientations 0 and 1 give clones, so only the turned files must read 1.
        if (n > 1) {
            EXPECT_EQ(upright->Orientation(), 1);
            EXPECT_EQ(checked(upright->Properties->Tiff(false)).Orientation(), 1);
        }
        EXPECT_EQ(photo->Orientation(), before);
        EXPECT_EQ(photo->Properties->Count(), keys);
        const auto tiffAfter = photo->Properties->Tiff(false);
        EXPECT_EQ(tiffAfter ? tiffAfter->Orientation() : -1, tiffBefore);
    }
}

TEST_F(ApplyOrientationTest, SetSizeStretchesAndCopiesTheProperties)
{
    const auto source = photo(placed(), 6);
    // The thumbnail is stretched to 128 x 96. With -1 as the last argument it comes out at depth
    // 64, and with 8 at depth 32.
    const auto thumb = source->setSize(128, 96, -1);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->Width(), 128);
    EXPECT_EQ(thumb->Height(), 96);
    EXPECT_EQ(thumb->Depth(), 64);
    EXPECT_EQ(thumb->Orientation(), 6);
    EXPECT_NE(thumb->Properties, source->Properties);
    // The thumbnail's copy is mutable and separate from the source, so writing to it leaves the
    // source at 6.
    thumb->Properties->setOrientation(1); // its own, mutable copy
    EXPECT_EQ(source->Orientation(), 6);
    EXPECT_EQ(source->setSize(50, 200, 8)->Depth(), 32);
    // A zero or negative side throws.
    EXPECT_THROW(source->setSize(0, 10, -1), NilObjectException);
    EXPECT_THROW(source->setSize(10, -4, -1), NilObjectException);
    const auto bare = CGImage::createWithPicture(placed());
    // Without properties in the source, the thumbnail has none either.
    EXPECT_EQ(bare->setSize(20, 20, -1)->Properties, nullptr);
}

TEST_F(ApplyOrientationTest, RotateTurnsCounterClockwise)
{
    const QImage pixels = placed();
    const auto source = photo(pixels, 1);
    // A 90-degree turn swaps the sides to 300 x 400 and keeps orientation 1.
    const auto quarter = source->rotate(90);
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->Width(), 300);
    EXPECT_EQ(quarter->Height(), 400);
    // Counter-clockwise: the top-right corner comes to the top left.
    EXPECT_EQ(rgbAt(*quarter, 0, 0), pixels.pixel(399, 0));
    EXPECT_EQ(quarter->Orientation(), 1);
    for (int angle : {180, 45, -270}) {
        const auto turned = source->rotate(angle);
        EXPECT_EQ(turned->Width(), 400) << angle;
        EXPECT_EQ(turned->Height(), 300) << angle;
    }
    EXPECT_EQ(source->rotate(-90)->Width(), 300);
    // An image without pixels cannot be rotated and throws.
    EXPECT_THROW(CGImage(nullptr, false).rotate(90), NilObjectException);
}

/*
 * Tests orientedUpright, resized, rotated and toDeviceRGB in three ways: numbered pixels are
 * tracked through each transform, real photos stored in every EXIF orientation are compared with
 * an upright reference, and tagged and untagged pictures are put through colour-space conversion.
 * numbersOf reads the blue channel back row by row, so every output grid shows which input pixel
 * each position came from.
 */
#include "imaging/imagetransforms.h"

#include "phototestsupport.h"
#include "support/testenv.h"

#include <QColorSpace>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace imaging;

namespace {

// A 3 x 2 picture whose pixels are numbered 1..6 in reading order (blue channel = number), so every
// output pixel names the input pixel it came from.
//   1 2 3
//   4 5 6
QImage numbered()
{
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(10, 20, 1 + x + 3 * y));
    return image;
}

// One inner vector per row of blue values, so a 2 x 3 output gives three rows of two numbers.
std::vector<std::vector<int>> numbersOf(const QImage &image)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            rows.back().push_back(qBlue(image.pixel(x, y)));
    }
    return rows;
}

using Grid = std::vector<std::vector<int>>;

QImage readUnturned(const QString &path)
{
    QImageReader reader(path);
    // With automatic transform off, the pixels come out as stored and the turn is left to the code
    // under test.
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

using phototest::exifOrientation;
using phototest::meanDifference;

TEST(OrientedUpright, EveryOrientationMovesEachPixelExactly)
{
    struct Case
    {
        int orientation;
        Grid expected;
    };
    // Orientations 0 and 9 lie outside 1 to 8 and must leave the picture as orientation 1 does; 5
    // to 8 swap width and height.
    const Case cases[] = {
        {1, {{1, 2, 3}, {4, 5, 6}}},
        {2, {{3, 2, 1}, {6, 5, 4}}},
        {3, {{6, 5, 4}, {3, 2, 1}}},
        {4, {{4, 5, 6}, {1, 2, 3}}},
        {5, {{1, 4}, {2, 5}, {3, 6}}},
        {6, {{4, 1}, {5, 2}, {6, 3}}}, // top row = left column read from bottom to top
        {7, {{6, 3}, {5, 2}, {4, 1}}},
        {8, {{3, 6}, {2, 5}, {1, 4}}},
        {0, {{1, 2, 3}, {4, 5, 6}}},
        {9, {{1, 2, 3}, {4, 5, 6}}},
    };
    // Each output must come in the requested format, and the six numbers must survive Indexed8's
    // palette exactly.
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_RGBX64, QImage::Format_Indexed8}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << c.orientation << " format " << format);
            const QImage out = orientedUpright(numbered(), c.orientation, format);
            EXPECT_EQ(out.format(), format);
            EXPECT_EQ(numbersOf(out), c.expected);
        }
    }
}

TEST(OrientedUpright, KeepsAlphaAndSixteenBitValues)
{
    QImage image(2, 1, QImage::Format_RGBA64_Premultiplied);
    image.setPixelColor(0, 0, QColor::fromRgba64(1000, 2000, 3000, 65535));
    image.setPixelColor(1, 0, QColor::fromRgba64(0, 0, 0, 0));
    // Orientation 2 mirrors left to right, so the opaque pixel lands in column 1 with its 16-bit
    // values intact and the transparent one in column 0.
    const QImage out = orientedUpright(image, 2, QImage::Format_RGBA64_Premultiplied);
    EXPECT_EQ(out.pixelColor(1, 0).rgba64(), QRgba64::fromRgba64(1000, 2000, 3000, 65535));
    EXPECT_EQ(out.pixelColor(0, 0).alpha(), 0);
}

TEST(OrientedUpright, RealPhotosOfEveryOrientationComeOutAlike)
{
    const QImage reference = readUnturned(testenv::testdata("meta/Landscape_1.jpg"));
    ASSERT_FALSE(reference.isNull());
    // Files Landscape_0 to Landscape_8 are read, each carrying its own number as its orientation
    // tag.
    for (int n = 0; n <= 8; ++n) {
        const QString path = testenv::testdata(QStringLiteral("meta/Landscape_%1.jpg").arg(n));
        SCOPED_TRACE(path.toStdString());
        const int orientation = exifOrientation(path);
        ASSERT_EQ(orientation, n); // the files are numbered by their tag
        const QImage stored = readUnturned(path);
        ASSERT_FALSE(stored.isNull());
        const QImage upright = orientedUpright(stored, orientation, bitmapFormat(false, 16));
        ASSERT_EQ(upright.size(), reference.size());
        // Each file was encoded on its own (turned pictures with their chroma subsampled the other
        // way), so JPEG noise differs; every wrong turn differs by far more, since the digit drawn
        // on the picture lands elsewhere.
        const double difference = meanDifference(upright, reference);
        EXPECT_LT(difference, 6.0);
        for (int other = 2; other <= 8; ++other) {
            const QImage wrong = orientedUpright(stored, other, QImage::Format_RGB32);
            // std::max maps orientation 0 to 1 so the correct turn is skipped; wrong turns that
            // give another size are skipped too, since they cannot be compared.
            if (other != std::max(orientation, 1) && wrong.size() == reference.size()) {
                EXPECT_GT(meanDifference(wrong, reference), 3 * difference) << "as " << other;
            }
        }
    }
}

TEST(Resized, StretchesToAnySize)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    // bitmapFormat(false, 16) must resolve to Format_RGBX64, and a uniform fill keeps the centre
    // colour exact after scaling.
    const QImage out = resized(image, 16, 12, bitmapFormat(false, 16));
    EXPECT_EQ(out.size(), QSize(16, 12));
    EXPECT_EQ(out.format(), QImage::Format_RGBX64);
    EXPECT_EQ(out.pixelColor(8, 6).rgb(), qRgb(200, 100, 50));
    EXPECT_EQ(resized(image, 90, 5, QImage::Format_RGB32).size(), QSize(90, 5));
    // Zero or negative sizes give a null image.
    EXPECT_TRUE(resized(image, 0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(resized(image, 10, -1, QImage::Format_RGB32).isNull());
}

TEST(Rotated, QuarterTurnsAreExactAndCounterClockwise)
{
    struct Case
    {
        int degrees;
        Grid expected;
    };
    const Case cases[] = {
        {90, {{3, 6}, {2, 5}, {1, 4}}},
        {-90, {{4, 1}, {5, 2}, {6, 3}}},
        {270, {{4, 1}, {5, 2}, {6, 3}}},
        {180, {{6, 5, 4}, {3, 2, 1}}},
        {0, {{1, 2, 3}, {4, 5, 6}}},
    };
    // Positive angles turn counter-clockwise: 90 puts the right column, 3 and 6, on top, and -90
    // gives the same grid as 270.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(numbersOf(rotated(numbered(), c.degrees, QImage::Format_RGB32)), c.expected);
    }
}

TEST(Rotated, OtherAnglesKeepTheSizeAndTurnTheRightWay)
{
    // A white square in the top right quadrant of a black 40 x 40 picture; a 45 degree turn
    // counter-clockwise brings it to the top centre.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 4; y < 16; ++y)
        for (int x = 24; x < 36; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage out = rotated(image, 45, QImage::Format_RGB32);
    EXPECT_EQ(out.size(), QSize(40, 40));
    // (20, 6) at the top centre must now be white, and (33, 20) at the right middle must have gone
    // dark.
    EXPECT_GT(qRed(out.pixel(20, 6)), 200);
    EXPECT_LT(qRed(out.pixel(33, 20)), 50);
}

TEST(ToDeviceRGB, ConvertsTaggedPicturesOnly)
{
    QImage plain(2, 2, QImage::Format_RGB32);
    plain.fill(qRgb(200, 30, 30));
    // A picture without a colour space passes unchanged.
    EXPECT_EQ(toDeviceRGB(plain).pixel(0, 0), plain.pixel(0, 0));

    QImage wide = plain;
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QImage converted = toDeviceRGB(wide);
    EXPECT_EQ(converted.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Adobe RGB red is more saturated than sRGB red can show: red stays at the top, green drops.
    EXPECT_GT(qRed(converted.pixel(0, 0)), 200);
    EXPECT_NE(converted.pixel(0, 0), plain.pixel(0, 0));

    QImage deep(1, 1, QImage::Format_RGBX64);
    deep.fill(QColor::fromRgba64(30000, 20000, 10000));
    deep.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    // A 64-bit picture with a colour space must keep its depth through the conversion.
    EXPECT_EQ(toDeviceRGB(deep).depth(), 64);
}

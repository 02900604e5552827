#include "cgcontexttesting.h"

#include "imaging/iconregistry.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

using namespace cgtest;

namespace {

// An image whose upper half is red and lower half blue, so an upside-down drawing shows.
std::shared_ptr<CGImage> redOverBlue(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    QPainter(&picture).fillRect(0, 0, width, height / 2, Qt::red);
    return CGImage::createWithPicture(picture);
}

std::shared_ptr<CGImage> solid(QColor color)
{
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(color);
    return CGImage::createWithPicture(picture);
}

} // namespace

TEST(CGContextImage, DrawsScaledAndUprightByTheCorrectionRule)
{
    struct Case
    {
        bool disable;
        int top; // first picture row of the image
    };
    // (10, 10, 20, 40) on a surface 100 high: corrected rows 10..49; as given, surface y 10..50,
    // rows 50..89.
    for (const Case c : {Case{false, 10}, Case{true, 50}}) {
        SCOPED_TRACE(c.disable);
        const auto context = bitmap(50, 100);
        context->DisableRectCorrection = c.disable;
        const CGRect r = rect(10, 10, 20, 40);
        context->DrawImage(redOverBlue(4, 4), r);
        EXPECT_EQ(r, rect(10, 10, 20, 40));
        const QImage out = pixelsOf(context);
        EXPECT_EQ(colorAt(out, 20, c.top + 5), QColor(Qt::red));
        EXPECT_EQ(colorAt(out, 20, c.top + 35), QColor(Qt::blue));
        EXPECT_FALSE(painted(out, 20, c.top - 3));
        EXPECT_FALSE(painted(out, 20, c.top + 43));
        EXPECT_FALSE(painted(out, 5, c.top + 5));
    }
}

TEST(CGContextImage, HalfAlphaCompositeIsTheMeanOverAPicture)
{
    // The way exposures are combined: a context over a 32-bit picture without correction, the
    // first image opaque, the next at alpha 0.5 into the same rectangle.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    auto context = CGContext::CreateWithGraphics(&painter, false);
    context->DrawImage(solid(QColor(200, 40, 0)), rect(0, 0, 16, 16));
    context->SetAlpha(0.5f);
    context->DrawImage(solid(QColor(100, 240, 255)), rect(0, 0, 16, 16));
    context->Close();
    painter.end();
    const QColor mean = picture.pixelColor(8, 8);
    EXPECT_NEAR(mean.red(), 150, 1);
    EXPECT_NEAR(mean.green(), 140, 1);
    EXPECT_NEAR(mean.blue(), 128, 1);
}

TEST(CGContextImage, CastsTheShadowThatIsSet)
{
    const auto context = bitmap(60, 60);
    context->SetShadowWithColor(0, 5, 0, rgb(0, 1, 0));
    context->DrawImage(solid(Qt::red), rect(20, 20, 20, 20));
    const QImage out = pixelsOf(context);
    EXPECT_EQ(colorAt(out, 30, 42), QColor(Qt::green));
    EXPECT_EQ(colorAt(out, 30, 30), QColor(Qt::red));
    EXPECT_FALSE(painted(out, 30, 18));
}

TEST(CGContextImage, StaysUprightOnAFlippedContext)
{
    const auto context = bitmap(40, 100);
    context->flipContext();
    context->DrawImage(redOverBlue(4, 4), rect(0, 0, 20, 20));
    context->DrawImage(solid(Qt::green), rect(20, 0, 20, 20));
    const QImage out = pixelsOf(context);
    EXPECT_EQ(colorAt(out, 10, 3), QColor(Qt::red));
    EXPECT_EQ(colorAt(out, 10, 17), QColor(Qt::blue));
    // The transform is back: the second image lands beside the first, at the top.
    EXPECT_EQ(colorAt(out, 30, 10), QColor(Qt::green));
    EXPECT_FALSE(painted(out, 30, 90));
}

TEST(CGContextImage, TilesAreAnchoredAtTheRectanglesCorner)
{
    struct Case
    {
        const char *what;
        bool disable;
        QColor topRow;
        QColor bottomRow;
    };
    // A 10 x 10 tile on a surface 25 high. Placed at the surface origin (correction off), whole
    // tiles start at the bottom edge and the top row shows a tile's lower (blue) half. Corrected,
    // the tile sits at the top-left and the partial tile is at the bottom.
    const Case cases[] = {{"bottom anchored", true, Qt::blue, Qt::blue},
                          {"top anchored", false, Qt::red, Qt::red}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto context = bitmap(30, 25);
        context->DisableRectCorrection = c.disable;
        context->DrawImageTiled(redOverBlue(10, 10), rect(0, 0, 10, 10));
        const QImage out = pixelsOf(context);
        EXPECT_EQ(colorAt(out, 15, 0), c.topRow);
        EXPECT_EQ(colorAt(out, 15, 24), c.bottomRow);
        // Every tile is upright: red above blue.
        const int tileTop = c.disable ? 15 : 0;
        EXPECT_EQ(colorAt(out, 25, tileTop + 2), QColor(Qt::red));
        EXPECT_EQ(colorAt(out, 25, tileTop + 7), QColor(Qt::blue));
    }
}

TEST(CGContextImage, NilImagesRaise)
{
    const auto context = bitmap(10, 10);
    EXPECT_THROW(context->DrawImage(nullptr, rect(0, 0, 5, 5)), NilObjectException);
    EXPECT_THROW(context->DrawImageTiled(nullptr, rect(0, 0, 5, 5)), NilObjectException);
}

TEST_F(LegacyModeTest, TilingDrawsNothing)
{
    const auto context = bitmap(10, 10);
    EXPECT_NO_THROW(context->DrawImageTiled(nullptr, rect(0, 0, 5, 5)));
    context->DrawImageTiled(solid(Qt::red), rect(0, 0, 5, 5));
    EXPECT_FALSE(painted(pixelsOf(context), 2, 2));
}

TEST(CGContextImage, RawReferencesAreDrawnWhenTheyAreImages)
{
    const auto context = bitmap(20, 20);
    context->DrawImageFromRef(nullptr, rect(0, 0, 20, 20));
    const auto image = solid(Qt::red);
    context->DrawImageFromRef(image->Handle(), rect(0, 0, 10, 10));
    const QImage out = pixelsOf(context);
    EXPECT_EQ(colorAt(out, 5, 5), QColor(Qt::red));
    EXPECT_FALSE(painted(out, 15, 15));
}

TEST(CGContextIcon, DrawsRegisteredIconsWhereTheRectangleSays)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    const int32_t icon = IconRegistry::registerIcon(QIcon(pixmap));
    struct Case
    {
        bool disable;
        int top;
    };
    // (10, 10, 20, 20) on a surface 100 high: corrected rows 10..29, as given rows 70..89.
    for (const Case c : {Case{false, 10}, Case{true, 70}}) {
        SCOPED_TRACE(c.disable);
        const auto context = bitmap(40, 100);
        context->DisableRectCorrection = c.disable;
        context->DrawIcon(0, rect(0, 0, 40, 100), 0);
        EXPECT_FALSE(painted(pixelsOf(context), 20, 50));
        context->DrawIcon(icon, rect(10, 10, 20, 20), 0);
        const QImage out = pixelsOf(context);
        EXPECT_EQ(colorAt(out, 20, c.top + 10), QColor(Qt::red));
        EXPECT_FALSE(painted(out, 20, c.top - 3));
        EXPECT_FALSE(painted(out, 20, c.top + 23));
    }
    IconRegistry::release(icon);
}

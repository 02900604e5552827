#include "effectstestutil.h"

#include "effects/blendeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

QRgb blendOne(int mode, QRgb a, QRgb b, double opacity, const QImage &mask = QImage())
{
    BlendEffect blender;
    blender.BlendMode = mode;
    const QImage out = blender.Apply(solid(3, 2, a), solid(3, 2, b), opacity, mask);
    EXPECT_EQ(out.size(), QSize(3, 2));
    return out.pixel(1, 1);
}

TEST(BlendEffect, ModeFormulasPerChannel)
{
    struct Case
    {
        int mode;
        int a, b;
        double opacity;
        int expected;
    };
    const Case cases[] = {
        {0, 40, 200, 0.0, 40},  // opacity 0 is the source: the Strength scale is continuous
        {0, 40, 200, 1.0, 200}, // opacity 1 is the fill
        {0, 40, 200, 0.5, 120},
        {0, 40, 200, -3.0, 40}, // out-of-range opacities are clamped
        {0, 40, 200, 7.0, 200},
        {3, 64, 64, 1.0, 32},    // overlay, dark source: 2ab
        {3, 192, 128, 1.0, 192}, // overlay, light source: 1 - 2(1-a)(1-b)
        {3, 200, 0, 1.0, 145},
        {6, 128, 128, 1.0, 255}, // colour dodge: a / (1 - b), clipped
        {6, 0, 250, 1.0, 0},
        {6, 100, 0, 1.0, 100},
        {6, 100, 255, 1.0, 255},
        {8, 128, 255, 1.0, 181}, // soft light with white lifts: sqrt(a)
        {8, 128, 0, 1.0, 64},    // soft light with black darkens: a^2
        {8, 40, 255, 1.0, 100},  // dark source uses the polynomial branch
        {8, 77, 128, 1.0, 77},   // mid-grey fill leaves the source (within rounding)
        {8, 128, 255, 0.5, 155},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " a " << c.a << " b " << c.b
                                        << " opacity " << c.opacity);
        const QRgb out = blendOne(c.mode, qRgb(c.a, c.a, c.a), qRgb(c.b, c.b, c.b), c.opacity);
        EXPECT_NEAR(qRed(out), c.expected, 1);
        EXPECT_EQ(qRed(out), qGreen(out));
        EXPECT_EQ(qRed(out), qBlue(out));
    }
}

TEST(BlendEffect, LuminosityTakesTheFillsLuminanceAndKeepsTheSourcesHue)
{
    // Grey source: the result is grey at the fill's luminance.
    const QRgb fromGrey = blendOne(21, qRgb(50, 50, 50), qRgb(200, 100, 40), 1.0);
    const int fillY = int(std::lround(0.299 * 200 + 0.587 * 100 + 0.114 * 40));
    EXPECT_NEAR(qRed(fromGrey), fillY, 1);
    EXPECT_NEAR(qGreen(fromGrey), fillY, 1);
    EXPECT_NEAR(qBlue(fromGrey), fillY, 1);

    // Coloured source, brighter grey fill: the channel differences (hue and chroma) are kept.
    const QRgb lifted = blendOne(21, qRgb(120, 60, 30), qRgb(140, 140, 140), 1.0);
    EXPECT_NEAR(qRed(lifted) - qGreen(lifted), 60, 1);
    EXPECT_NEAR(qGreen(lifted) - qBlue(lifted), 30, 1);
    EXPECT_NEAR(0.299 * qRed(lifted) + 0.587 * qGreen(lifted) + 0.114 * qBlue(lifted), 140, 1);

    // A target that would push a channel past white is clipped towards the luminance, not cut.
    const QRgb clipped = blendOne(21, qRgb(250, 20, 20), qRgb(230, 230, 230), 1.0);
    EXPECT_LE(qRed(clipped), 255);
    EXPECT_GT(qRed(clipped), qGreen(clipped));
    EXPECT_NEAR(0.299 * qRed(clipped) + 0.587 * qGreen(clipped) + 0.114 * qBlue(clipped), 230, 2);
}

TEST(BlendEffect, FillMaskBlackIsFullEffectWhiteIsNone)
{
    struct Case
    {
        int maskLevel;
        double opacity;
        int expected;
    };
    const Case cases[] = {
        {0, 1.0, 200}, {255, 1.0, 40}, {128, 1.0, 120}, {0, 0.5, 120}, {128, 0.5, 80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.maskLevel << " opacity " << c.opacity);
        const QRgb out =
            blendOne(0, qRgb(40, 40, 40), qRgb(200, 200, 200), c.opacity, grey(3, 2, c.maskLevel));
        EXPECT_NEAR(qRed(out), c.expected, 1);
    }
}

TEST(BlendEffect, MaskWeighsByLuminanceNotByRedAlone)
{
    // A pure-blue mask is dark (luminance 29): nearly the full effect.
    const QRgb out =
        blendOne(0, qRgb(0, 0, 0), qRgb(255, 255, 255), 1.0, solid(3, 2, qRgb(0, 0, 255)));
    EXPECT_NEAR(qRed(out), 255 - 29, 1);
}

TEST(BlendEffect, LeavesInputsAloneAndKeepsSourceAlpha)
{
    const QImage source = solid(4, 4, qRgba(10, 20, 30, 255));
    const QImage fill = solid(4, 4, qRgba(200, 100, 0, 255));
    const QImage sourceBefore = source.copy();
    const QImage fillBefore = fill.copy();
    BlendEffect blender;
    blender.BlendMode = 8;
    const QImage out = blender.Apply(source, fill, 1.0);
    EXPECT_EQ(source, sourceBefore);
    EXPECT_EQ(fill, fillBefore);
    EXPECT_EQ(qAlpha(out.pixel(2, 2)), 255);
    EXPECT_NE(out.constBits(), source.constBits());
}

TEST(BlendEffect, FillOfAnotherSizeIsScaledToTheSource)
{
    BlendEffect blender;
    const QImage out = blender.Apply(grey(8, 6, 0), grey(2, 2, 90), 1.0);
    ASSERT_EQ(out.size(), QSize(8, 6));
    EXPECT_EQ(qRed(out.pixel(7, 5)), 90);
}

TEST(BlendEffect, NullInputsGiveNullAndUnknownModesRaise)
{
    BlendEffect blender;
    EXPECT_TRUE(blender.Apply(QImage(), grey(2, 2, 1), 1.0).isNull());
    EXPECT_TRUE(blender.Apply(grey(2, 2, 1), QImage(), 1.0).isNull());
    blender.BlendMode = 5;
    EXPECT_THROW(blender.Apply(grey(2, 2, 1), grey(2, 2, 1), 1.0), std::invalid_argument);
}

TEST(BlendEffect, LargePictureMatchesPixelByPixelAcrossBands)
{
    // Rows are split among threads; every row must get the same formula as a small picture.
    QImage a(301, 257, QImage::Format_RGB32), b(301, 257, QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            a.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
            b.setPixel(x, y, qRgb(y % 256, (x * 3) % 256, 128));
        }
    BlendEffect blender;
    blender.BlendMode = 3;
    const QImage out = blender.Apply(a, b, 0.6);
    for (int y = 0; y < a.height(); y += 37)
        for (int x = 0; x < a.width(); x += 41) {
            const QImage one =
                blender.Apply(solid(1, 1, a.pixel(x, y)), solid(1, 1, b.pixel(x, y)), 0.6);
            ASSERT_EQ(out.pixel(x, y), one.pixel(0, 0)) << x << "," << y;
        }
}

} // namespace

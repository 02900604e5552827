/*
 * Tests the context's shadows and gradients by drawing into small transparent bitmaps and probing
 * single pixels. Every shadow case goes through squareWithShadow, which runs the case's own shadow
 * setup on a fresh context and then fills the same black square, so the setup is the only thing
 * that differs. Gradient cases compare the rows a band covers with rect correction on and off, and
 * check that nil colours raise NilObjectException. The LegacyModeTest fixture turns on the
 * class-wide legacy mode for its tests. In that mode linear gradients draw nothing, and vertical
 * and radial gradients come out in steps.
 */
#include "cgcontexttesting.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cgtest;

namespace {

// Compares red, green and blue only and ignores alpha; each channel must be within the tolerance.
// For example, (120, 0, 130) is near (128, 0, 128) at the default 8, because the largest gap is 8.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A 100 x 100 bitmap with a black 20 x 20 square in the middle (40..59) casting a red shadow.
QImage squareWithShadow(const std::function<void(CGContext &)> &setShadow)
{
    const auto context = bitmap(100, 100);
    // The setup runs before the fill so its shadow state is in force when FillRect draws. Running
    // it afterwards would leave the square with no shadow.
    setShadow(*context);
    context->SetFillColor(rgb(0, 0, 0));
    // The square is centred (100 - 40 - 20 = 40), so it covers rows 40..59 whether or not the
    // rectangle is flipped. The probes therefore do not depend on correction.
    context->FillRect(rect(40, 40, 20, 20));
    return pixelsOf(context);
}

} // namespace

TEST(CGContextShadow, AngleTurnsTheOffsetRoundTheShape)
{
    struct Case
    {
        // In degrees, as handed to SetShadowWithColor.
        float angle;
        // A pixel just outside the square on the side where the shadow must fall; oppositeSide is
        // the matching pixel on the far side.
        QPoint shadowSide;
        QPoint oppositeSide;
    };
    // Angle 0 below, 90 right, 180 above, 270 left, as seen on the picture.
    const Case cases[] = {{0, {50, 63}, {50, 36}},
                          {90, {63, 50}, {36, 50}},
                          {180, {50, 36}, {50, 63}},
                          {270, {36, 50}, {63, 50}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        const QImage out = squareWithShadow(
            [&](CGContext &cg) { cg.SetShadowWithColor(c.angle, 6, 0, rgb(1, 0, 0)); });
        // With offset 6 at angle 0, the shadow of rows 40..59 covers rows 46..65. Row 63 lies in
        // the shadow but past the square's last row, 59.
        EXPECT_EQ(colorAt(out, c.shadowSide.x(), c.shadowSide.y()), QColor(Qt::red));
        EXPECT_FALSE(painted(out, c.oppositeSide.x(), c.oppositeSide.y()));
        // The centre stays black because the square is painted over its own shadow.
        EXPECT_EQ(colorAt(out, 50, 50), QColor(Qt::black));
    }
}

TEST(CGContextShadow, OffsetAt270DegreesOfTheYUpSpaceFallsBelowWhateverTheTransform)
{
    // SetShadow adds 270 degrees to its angle; an offset pointing at 270 degrees in the y-up
    // surface is straight down on the picture, also when the drawing is scaled and turned.
    const QImage out = squareWithShadow([](CGContext &cg) {
        // 270 degrees in radians: cos is about 0 and sin is -1, so the offset below is about (0,
        // -6). In the y-up surface that points down the picture.
        const double a = 270.0 * M_PI / 180.0;
        CGContextSetShadowWithColor(
            cg.Handle, QPointF(6 * std::cos(a), 6 * std::sin(a)), 0, Qt::red);
        // These three calls turn the drawing 90 degrees about (50, 50). The square is symmetric
        // about that point, so it stays in place and only the transform changes, yet the shadow
        // must still fall below.
        cg.Translate(50, 50);
        cg.Rotate(90);
        cg.Translate(-50, -50);
    });
    EXPECT_EQ(colorAt(out, 50, 63), QColor(Qt::red));
    EXPECT_FALSE(painted(out, 50, 36));
}

TEST(CGContextShadow, DefaultColourIsATranslucentBlack)
{
    const QImage out = squareWithShadow([](CGContext &cg) { cg.SetShadow(0, 10, 0); });
    // 85 is a third of 255. Offset 10 moves the shadow to rows 50..69, so (50, 65) is shadow only.
    EXPECT_NEAR(qAlpha(out.pixel(50, 65)), 85, 2);
    EXPECT_EQ(qRed(out.pixel(50, 65)), 0);
}

TEST(CGContextShadow, BlurSpreadsTheShadowAndZeroEndsIt)
{
    const QImage blurred =
        squareWithShadow([](CGContext &cg) { cg.SetShadowWithColor(0, 0, 8, rgb(0, 0, 0)); });
    // A soft halo just outside the square, fading out within a few blur radii.
    EXPECT_GT(qAlpha(blurred.pixel(50, 62)), 0);
    EXPECT_LT(qAlpha(blurred.pixel(50, 62)), 255);
    // Row 62 is closer to the square's edge (59) than row 66, so its alpha must be higher.
    EXPECT_GT(qAlpha(blurred.pixel(50, 62)), qAlpha(blurred.pixel(50, 66)));
    EXPECT_FALSE(painted(blurred, 50, 90));

    const QImage ended = squareWithShadow([](CGContext &cg) {
        // A shadow with offset and blur is set first, so the test shows that the zero call below
        // ends it rather than there never having been one.
        cg.SetShadowWithColor(0, 5, 8, rgb(0, 0, 0));
        cg.SetShadow(0, 0, 0);
    });
    // Both probes lie one pixel outside the square, below it and to its right.
    EXPECT_FALSE(painted(ended, 50, 61));
    EXPECT_FALSE(painted(ended, 61, 50));
}

TEST(CGContextShadow, BlurThatIsNoNumberOrEndlessStillPaintsTheShape)
{
    // NaN and infinity must not reach the integer layer margin; the shape is drawn as before.
    for (float blur : {std::nanf(""), INFINITY}) {
        SCOPED_TRACE(blur);
        const QImage out = squareWithShadow([&](CGContext &cg) {
            // The offset (0, -6) points down the picture, as in the 270-degree case above.
            CGContextSetShadowWithColor(cg.Handle, QPointF(0, -6), blur, Qt::red);
        });
        EXPECT_EQ(colorAt(out, 50, 50), QColor(Qt::black));
    }
}

TEST(CGContextShadow, RestoreStateEndsTheShadowAndNilColourRaises)
{
    const QImage out = squareWithShadow([](CGContext &cg) {
        // The shadow is set between save and restore, so the restore drops it before the square is
        // filled.
        cg.SaveState();
        cg.SetShadowWithColor(0, 6, 0, rgb(1, 0, 0));
        cg.RestoreState();
    });
    // Row 63 would fall in a 6-point shadow (rows 46..65) if the shadow had survived the restore.
    EXPECT_FALSE(painted(out, 50, 63));
    EXPECT_THROW(bitmap(4, 4)->SetShadowWithColor(0, 1, 1, nullptr), NilObjectException);
}

TEST(CGContextGradient, LinearGradientStopsAtItsEndPoints)
{
    struct Case
    {
        bool disable;
        // Inclusive range, checked row by row below.
        int firstRow, lastRow; // rows the band covers on the picture
        int startRow;          // the row holding the start colour
        // A row well away from the band that must stay bare.
        int outsideRow;
    };
    // (0, 0) to (0, 9) on a surface 100 high: corrected, surface y 100 down to 91 (rows 0..8);
    // as given, surface y 0 up to 9 (rows 91..99).
    const Case cases[] = {{false, 0, 8, 0, 12}, {true, 91, 99, 99, 85}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.disable);
        const auto context = bitmap(20, 100);
        context->DisableRectCorrection = c.disable;
        context->DrawLinearGradient(CGPoint{0, 0}, rgb(1, 0, 0), CGPoint{0, 9}, rgb(0, 0, 1));
        const QImage out = pixelsOf(context);
        for (int row = c.firstRow; row <= c.lastRow; ++row)
            EXPECT_TRUE(painted(out, 10, row)) << "row " << row;
        // Probes the row just past the band: above it when a row exists there, else below it. That
        // is row 9 for the corrected case and row 90 for the other.
        EXPECT_FALSE(painted(out, 10, c.firstRow - 1 >= 0 ? c.firstRow - 1 : c.lastRow + 1));
        EXPECT_FALSE(painted(out, 10, c.outsideRow));
        EXPECT_TRUE(near(colorAt(out, 10, c.startRow), QColor(Qt::red), 30));
    }
}

TEST(CGContextGradient, VerticalGradientRunsFromTopToBottomOfItsRectangle)
{
    const auto context = bitmap(40, 60);
    // Kind 0 is vertical. The corrected rectangle spans rows 10..49 and columns 10..29 of the
    // 60-high picture.
    context->DrawGradient(rect(10, 10, 20, 40), rgb(1, 0, 0), rgb(0, 0, 1), 0);
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(near(colorAt(out, 20, 10), QColor(Qt::red), 12));
    EXPECT_TRUE(near(colorAt(out, 20, 49), QColor(Qt::blue), 12));
    // Row 30 is about half-way down the band, so red and blue are each near 128.
    EXPECT_TRUE(near(colorAt(out, 20, 30), QColor(128, 0, 128), 12));
    // Rows 52 and 7 lie beyond the band's ends, and columns 5 and 35 lie beside it.
    EXPECT_FALSE(painted(out, 20, 52));
    EXPECT_FALSE(painted(out, 20, 7));
    EXPECT_FALSE(painted(out, 5, 30));
    EXPECT_FALSE(painted(out, 35, 30));
}

TEST(CGContextGradient, RadialGradientFillsItsCircleOnly)
{
    const auto context = bitmap(40, 40);
    // Kind 1 is radial: white at the centre of the 40 x 40 square, black at its inscribed circle.
    context->DrawGradient(rect(0, 0, 40, 40), rgb(1, 1, 1), rgb(0, 0, 0), 1);
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(near(colorAt(out, 20, 20), QColor(Qt::white), 20));
    EXPECT_TRUE(near(colorAt(out, 20, 1), QColor(Qt::black), 30));
    // (2, 2) is about 25.5 from the centre (20, 20), outside the radius of 20, so the square's
    // corners stay bare.
    EXPECT_FALSE(painted(out, 2, 2));
}

TEST(CGContextGradient, UnknownKindDrawsNothingAndNilColoursRaise)
{
    const auto context = bitmap(20, 20);
    // Kind 2 is neither vertical nor radial.
    context->DrawGradient(rect(0, 0, 20, 20), rgb(1, 0, 0), rgb(0, 0, 1), 2);
    EXPECT_FALSE(painted(pixelsOf(context), 10, 10));
    EXPECT_THROW(context->DrawGradient(rect(0, 0, 20, 20), nullptr, rgb(0, 0, 1), 0),
                 NilObjectException);
    EXPECT_THROW(context->DrawLinearGradient(CGPoint{0, 0}, rgb(1, 0, 0), CGPoint{0, 5}, nullptr),
                 NilObjectException);
}

TEST_F(LegacyModeTest, LinearGradientDrawsNothingEvenWithNilColours)
{
    const auto context = bitmap(20, 20);
    // In legacy mode even nil colours do not raise, since nothing is drawn.
    EXPECT_NO_THROW(context->DrawLinearGradient(CGPoint{0, 0}, nullptr, CGPoint{0, 20}, nullptr));
    context->DrawLinearGradient(CGPoint{0, 0}, rgb(1, 0, 0), CGPoint{0, 20}, rgb(0, 0, 1));
    EXPECT_FALSE(painted(pixelsOf(context), 10, 10));
}

TEST_F(LegacyModeTest, SteppedVerticalGradientDrawsOneLinePerRow)
{
    const auto context = bitmap(20, 20);
    context->DrawGradient(rect(0, 0, 10, 4), rgb(1, 0, 0), rgb(0, 0, 1), 0);
    const QImage out = pixelsOf(context);
    // Lines at top-left rows 0..4 (surface y 20..16), each one point wide about its row line.
    EXPECT_FALSE(context->Handle->gs.antialias);
    EXPECT_TRUE(painted(out, 5, 2));
    EXPECT_FALSE(painted(out, 5, 8));
    EXPECT_FALSE(painted(out, 15, 2));
    const QColor top = colorAt(out, 5, 0);
    const QColor bottom = colorAt(out, 5, 3);
    // The steps run from red at the top towards blue at the bottom, so red falls and blue rises
    // between rows 0 and 3.
    EXPECT_GT(top.red(), bottom.red());
    EXPECT_LT(top.blue(), bottom.blue());
}

TEST_F(LegacyModeTest, SteppedRadialGradientShrinksToTheFirstColour)
{
    const auto context = bitmap(20, 20);
    context->DrawGradient(rect(0, 0, 10, 10), rgb(1, 1, 1), rgb(0, 0, 0), 1);
    const QImage out = pixelsOf(context);
    // The tolerance of 60 allows for the coarse steps between the colours.
    EXPECT_TRUE(near(colorAt(out, 5, 5), QColor(Qt::white), 60));
    EXPECT_TRUE(near(colorAt(out, 5, 1), QColor(Qt::black), 60));
    EXPECT_FALSE(painted(out, 15, 15));
}

TEST_F(LegacyModeTest, SteppedGradientTooLowForAStepUsesTheFirstColour)
{
    const auto context = bitmap(20, 20);
    // A height of 0.5 gives no full step, so only the first colour, green, is used.
    context->DrawGradient(rect(0, 10, 10, 0.5f), rgb(0, 1, 0), rgb(0, 0, 1), 0);
    // The stroke colour is left at the last (only) step's colour.
    context->SetLineWidth(4);
    // No stroke colour has been set, so the 4-point line at row 15 shows whatever colour the
    // gradient left behind.
    context->DrawLine(0, 15, 20, 15);
    EXPECT_EQ(colorAt(pixelsOf(context), 10, 15), QColor(Qt::green));
}

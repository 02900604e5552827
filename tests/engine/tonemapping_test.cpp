/*
 * Tests the tone-mapping engine and its shared picture helpers. The helpers covered are level
 * clipping, the two curve tables, blur plans by size and the inverted grey mask. The tests also
 * cover final renders as cross-fades between the preview stages and progress steps counted through
 * the setProgressStep callback. Out-of-range strengths, mask caching, null input and cancellation
 * are checked too. A ToneMapping instance keeps its mask and actual blur size between calls, so
 * several tests reuse one instance on purpose and others build a fresh one per case.
 */
#include "enginetestutil.h"

#include "engine/sharedpictureeffects.h"
#include "engine/tonemapping.h"

#include "effects/blendeffect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

// A solid picture with all three channels at the same level, so any single pixel tells the result.
QImage greyPicture(int w, int h, int level)
{
    return solidPicture(w, h, qRgb(level, level, level));
}

TEST(ClipColors, KeepsLevelsNearTheCentreOnly)
{
    struct Case
    {
        int centre, range, replacement, level, expected;
    };
    // Only levels strictly closer than range to centre are kept. With centre 0 and range 35, level
    // 34 is kept and 35 becomes 255. With centre 255, level 220 is exactly 35 away and becomes 0,
    // while 221 is kept. Level 0 against centre 0 is at distance 0 and stays.
    const Case cases[] = {
        {0, 35, 255, 34, 34},
        {0, 35, 255, 35, 255},
        {255, 35, 0, 220, 0},
        {255, 35, 0, 221, 221},
        {0, 50, 255, 49, 49},
        {0, 50, 255, 50, 255},
        {255, 50, 0, 205, 0},
        {255, 50, 0, 206, 206},
        {0, 35, 255, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "centre " << c.centre << " range " << c.range << " level " << c.level);
        const QImage out =
            ToneMapping::ClipColors(greyPicture(4, 4, c.level), c.centre, c.range, c.replacement);
        EXPECT_EQ(out.pixel(1, 1), qRgb(c.expected, c.expected, c.expected));
        // The clipped copy has no alpha channel, whatever the level.
        EXPECT_FALSE(out.hasAlphaChannel());
    }
    // Channels are clipped each on its own.
    const QImage mixed =
        ToneMapping::ClipColors(solidPicture(2, 2, qRgb(10, 100, 240)), 0, 35, 255);
    // Red 10 lies within 35 of centre 0 and is kept; green 100 and blue 240 do not, so each
    // becomes 255.
    EXPECT_EQ(mixed.pixel(0, 0), qRgb(10, 255, 255));
}

TEST(OverProcessedCurves, MatchTheTableAndItsBoundaries)
{
    struct Case
    {
        int level, dark, bright;
    };
    // Whole-number parts of the curve values.
    const Case cases[] = {{0, 0, 0},
                          {16, 0, 67},
                          {32, 0, 111},
                          {64, 21, 164},
                          {128, 65, 234},
                          {192, 124, 255},
                          {240, 211, 255},
                          {255, 255, 255}};
    const effects::LevelMap &dark = ToneMapping::darkCurve();
    const effects::LevelMap &bright = ToneMapping::brightCurve();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(dark[size_t(c.level)], c.dark);
        EXPECT_EQ(bright[size_t(c.level)], c.bright);
    }
    // Pins where each curve starts and stops moving. Dark stays 0 through level 30 and reaches 255
    // only from 252. Bright leaves 0 at level 3 and saturates from 150. Each bound is also checked
    // one level past its edge.
    for (int level = 0; level <= 30; ++level)
        EXPECT_EQ(dark[size_t(level)], 0) << level;
    for (int level = 252; level <= 255; ++level)
        EXPECT_EQ(dark[size_t(level)], 255) << level;
    EXPECT_LT(dark[251], 255);
    for (int level = 0; level <= 2; ++level)
        EXPECT_EQ(bright[size_t(level)], 0) << level;
    EXPECT_GT(bright[3], 0);
    for (int level = 150; level <= 255; ++level)
        EXPECT_EQ(bright[size_t(level)], 255) << level;
    EXPECT_LT(bright[149], 255);
}

TEST(SharedPictureEffectsBlur, FactorAndRadiusBySize)
{
    struct Case
    {
        int size, width, height;
        int radius;
        double factor;
        int w, h;
        bool reduced;
    };
    // Sizes up to 1 keep radius 1 and no reduction; 2 to 8 use radius 2 and factor size/2; above
    // 8, radius 8 and factor size/8. For size 9 the factor is 1.125, and 400/1.125 = 355.6 and
    // 300/1.125 = 266.7 truncate to 355×266. Size 2 has factor 1 yet still counts as reduced.
    const Case cases[] = {
        {1, 400, 300, 1, 1.0, 400, 300, false},
        {0, 400, 300, 1, 1.0, 400, 300, false},
        {-5, 400, 300, 1, 1.0, 400, 300, false},
        {2, 400, 300, 2, 1.0, 400, 300, true},
        {8, 400, 300, 2, 4.0, 100, 75, true},
        {9, 400, 300, 8, 1.125, 355, 266, true},
        {800, 4000, 3000, 8, 100.0, 40, 30, true},
        {800, 6000, 4000, 8, 100.0, 60, 40, true},
        // A side smaller than the factor still gives a copy of at least one pixel.
        {800, 50, 120, 8, 100.0, 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << " on " << c.width << "x" << c.height);
        const SharedPictureEffects::BlurPlan plan =
            SharedPictureEffects::blurPlan(c.size, c.width, c.height);
        EXPECT_EQ(plan.radius, c.radius);
        EXPECT_DOUBLE_EQ(plan.factor, c.factor);
        EXPECT_EQ(plan.reducedWidth, c.w);
        EXPECT_EQ(plan.reducedHeight, c.h);
        EXPECT_EQ(plan.reduced, c.reduced);
    }
}

TEST(SharedPictureEffectsBlur, BlursAtFullSizeAndSurvivesTinyPictures)
{
    const QImage pic = scene(120, 80);
    // Size 800 on 120×80 gives factor 100, so both reduced sides fall below one pixel and are held
    // at 1. The output must still come back at full size.
    for (int size : {0, 1, 2, 8, 9, 40, 800}) {
        SCOPED_TRACE(size);
        const QImage out = SharedPictureEffects::GaussianBlur(pic, size);
        ASSERT_EQ(out.size(), pic.size());
    }
    // A large blur flattens the scene towards its mean; a small one keeps it close.
    const QImage wide = SharedPictureEffects::GaussianBlur(pic, 800);
    const QImage narrow = SharedPictureEffects::GaussianBlur(pic, 2);
    // With the whole scene squeezed into one reduced pixel, opposite corners end up within 3 red
    // levels of each other.
    EXPECT_LT(std::abs(qRed(wide.pixel(5, 5)) - qRed(wide.pixel(110, 70))), 3);
    EXPECT_GT(difference(wide, pic, 10).mean, difference(narrow, pic, 10).mean);
}

TEST(ToneMapping, MaskIsTheInvertedBlurredGreyOfThePicture)
{
    ToneMapping toneMapping;
    // Flat mid-dark grey: the mask is the flat inverse.
    const ReducedMask mask = toneMapping.makeMask(greyPicture(200, 100, 60), 800.0f);
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.width(), 200);
    EXPECT_EQ(mask.height(), 100);
    // The mask reports the full picture size and expands back to it even though it was blurred on
    // a reduced copy.
    const QImage full = mask.toPicture();
    ASSERT_EQ(full.size(), QSize(200, 100));
    EXPECT_EQ(full.pixel(0, 0), qRgb(195, 195, 195));
    EXPECT_EQ(full.pixel(199, 99), qRgb(195, 195, 195));
    // A colour picture gives a grey mask.
    const QImage colour =
        toneMapping.makeMask(solidPicture(64, 64, qRgb(255, 0, 0)), 4.0f).toPicture();
    // Pure red inverts to no red with full green and blue, and the desaturated result is grey 178.
    EXPECT_EQ(colour.pixel(10, 10), qRgb(178, 178, 178));
}

TEST(ToneMapping, FinalModeStepsAndStagesByStrength)
{
    struct Case
    {
        double strength;
        int steps;
    };
    const Case cases[] = {
        {0.5, 2}, {1.0, 2}, {1.5, 5}, {2.0, 5}, {2.000001, 6}, {2.5, 6}, {3.0, 6}};
    const QImage pic = scene(160, 120);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        ToneMapping toneMapping;
        int steps = 0;
        toneMapping.setProgressStep([&] { ++steps; });
        const QImage out = toneMapping.PostProcess(pic, c.strength, 160);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(ToneMapping::finalSteps(c.strength), c.steps);
        ASSERT_EQ(out.size(), pic.size());
        // PostProcess must leave the input picture untouched.
        EXPECT_EQ(pic, scene(160, 120)) << "the input must be left alone";
    }
}

TEST(ToneMapping, FinalRenderMatchesThePreviewStagesAtTheRangeEnds)
{
    // Final mode at 1, 2 and 3 is exactly stage p, q and r of preview mode; between, a cross-fade.
    const QImage pic = scene(160, 120);
    ToneMapping preview;
    ToneMapping::Stages stages;
    int steps = 0;
    preview.setProgressStep([&] { ++steps; });
    stages = preview.PreviewStages(pic, 160);
    // Building the preview stages sends no progress steps.
    EXPECT_EQ(steps, 0);
    ASSERT_FALSE(stages.p.isNull());
    ASSERT_FALSE(stages.q.isNull());
    ASSERT_FALSE(stages.r.isNull());

    struct Case
    {
        double strength;
        const QImage *lower;
        const QImage *upper;
        double opacity;
    };
    // Each strength s fades lower to upper at an opacity taken from its band: s itself up to 1, s
    // − 1 up to 2, s − 2 above. For example, 2.5 fades q into r at 0.5, and 0 gives the picture
    // itself.
    const Case cases[] = {{0.0, &pic, &stages.p, 0.0},
                          {0.5, &pic, &stages.p, 0.5},
                          {1.0, &pic, &stages.p, 1.0},
                          {1.5, &stages.p, &stages.q, 0.5},
                          {2.0, &stages.p, &stages.q, 1.0},
                          {2.5, &stages.q, &stages.r, 0.5},
                          {3.0, &stages.q, &stages.r, 1.0}};
    BlendEffect fade;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        ToneMapping final;
        const QImage out = final.PostProcess(pic, c.strength, 160);
        const QImage expected = fade.Apply(*c.lower, *c.upper, c.opacity);
        const Difference d = difference(out, expected, 1);
        EXPECT_EQ(d.farShare, 0.0) << "mean " << d.mean;
    }
}

TEST(ToneMapping, StrengthsOffTheScaleRenderAsItsNearestEnd)
{
    // A strength that is not a number once crossed-faded from a picture already handed on and
    // crashed; one beyond the scale renders as its end.
    const QImage pic = scene(96, 64);
    struct Case
    {
        double strength, same;
        int steps;
    };
    // NaN and every value at or below 0 render as strength 0 with 2 steps. Infinity and 4.5 render
    // as strength 3 with 6 steps. Each output must equal that end's render byte for byte.
    const Case cases[] = {{std::nan(""), 0.0, 2},
                          {INFINITY, 3.0, 6},
                          {-INFINITY, 0.0, 2},
                          {4.5, 3.0, 6},
                          {-1.0, 0.0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        ToneMapping toneMapping;
        int steps = 0;
        toneMapping.setProgressStep([&] { ++steps; });
        const QImage out = toneMapping.PostProcess(pic, c.strength, 96);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(ToneMapping::finalSteps(c.strength), c.steps);
        EXPECT_EQ(out, ToneMapping().PostProcess(pic, c.same, 96));
    }
}

TEST(ToneMapping, PreviewStagesAreTheStepsRunOneByOne)
{
    // The preview gathers the masks of one stage while it writes the stage before; the bytes must
    // be those of the steps run on their own.
    const QImage pic = scene(120, 80);
    ToneMapping toneMapping;
    const ToneMapping::Stages stages = toneMapping.PreviewStages(pic, 120);
    ASSERT_FALSE(stages.r.isNull());
    // r comes from the soft-light pass on p used as both picture and overlay, before the overlay
    // with its own mask that turns it into q.
    const QImage q0 = toneMapping.SoftLightIT(stages.p, 35, true);
    EXPECT_EQ(stages.r, toneMapping.OverProcessed(q0, q0));
}

TEST(ToneMapping, BlurSizeFollowsTheWorkingWidthAndNilChangesNothing)
{
    ToneMapping toneMapping;
    toneMapping.PostProcess(scene(400, 300), 1.0, 400);
    // Both cases fit 800 × picture width ÷ working width: 400 of 400 gives 800, and 100 of 400
    // gives 200.
    EXPECT_FLOAT_EQ(toneMapping.actualBlurSize(), 800.0f);
    toneMapping.PostProcess(scene(100, 75), 1.0, 400);
    EXPECT_FLOAT_EQ(toneMapping.actualBlurSize(), 200.0f);
    const ReducedMask before = toneMapping.mask();

    int steps = 0;
    toneMapping.setProgressStep([&] { ++steps; });
    // A null picture returns null after one progress step and keeps the previous blur size and
    // mask.
    EXPECT_TRUE(toneMapping.PostProcess(QImage(), 2.5, 400).isNull());
    EXPECT_EQ(steps, 1);
    EXPECT_FLOAT_EQ(toneMapping.actualBlurSize(), 200.0f);
    EXPECT_EQ(toneMapping.mask().plane(), before.plane());
}

TEST(ToneMapping, MaskIsCachedBySizeAndRebuiltForAnother)
{
    ToneMapping toneMapping;
    ToneMapping::Stages stages;
    stages = toneMapping.PreviewStages(scene(160, 120), 160);
    const QImage firstPlane = toneMapping.mask().plane();
    // Same size, other content: the cached mask is kept (the engine clears it when its images
    // change); another size rebuilds it.
    stages = toneMapping.PreviewStages(greyPicture(160, 120, 20), 160);
    // A picture of the same size reuses the cached mask even though its content differs.
    EXPECT_EQ(toneMapping.mask().plane(), firstPlane);
    stages = toneMapping.PreviewStages(scene(80, 60), 160);
    EXPECT_EQ(toneMapping.mask().width(), 80);
    EXPECT_NE(toneMapping.mask().plane(), firstPlane);
}

TEST(ToneMapping, LiftsShadowsAndHoldsHighlightsWithoutBanding)
{
    // A smooth horizontal ramp from black to white.
    QImage ramp(512, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x)
            ramp.setPixel(x, y, qRgb(x / 2, x / 2, x / 2));
    for (double strength : {0.5, 1.5, 2.5}) {
        SCOPED_TRACE(strength);
        ToneMapping toneMapping;
        const QImage out = toneMapping.PostProcess(ramp, strength, 512);
        // Dark quarter lifted, top kept bright.
        EXPECT_GT(qRed(out.pixel(100, 32)), qRed(ramp.pixel(100, 32)));
        EXPECT_GE(qRed(out.pixel(505, 32)), 235);
        // No steps: above the deepest blacks (where the brightening curve is steepest on
        // purpose) neighbours never jump by more than a few levels.
        int worst = 0;
        // Starting at column 32 skips levels below 16, where the curve is allowed its steepest
        // slope.
        for (int x = 32; x < 512; ++x)
            worst =
                std::max(worst, std::abs(qGreen(out.pixel(x, 32)) - qGreen(out.pixel(x - 1, 32))));
        EXPECT_LE(worst, 6);
    }
}

TEST(ToneMapping, SetCancelFlagStopsTheRun)
{
    std::atomic<bool> cancel{true};
    ToneMapping toneMapping;
    toneMapping.setCancelFlag(&cancel);
    // The flag is already set before the run, so PostProcess throws ToneMappingCancelled instead
    // of returning. The atomic must outlive the call because the engine keeps only its address.
    EXPECT_THROW(toneMapping.PostProcess(scene(64, 48), 2.5, 64), ToneMappingCancelled);
}

} // namespace

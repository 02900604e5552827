#include "enginetestutil.h"

#include "engine/compositing.h"
#include "engine/tonemapping.h"

#include "effects/blendeffect.h"
#include "effects/lookup.h"
#include "effects/pixelmath.h"
#include "effects/vectorcode.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// A photo-like picture: the scene with grain, so every level and every table entry is reached.
QImage grainy(int w, int h, quint32 seed)
{
    QImage picture = scene(w, h);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto *px = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const auto g = [&](int v) {
                return std::clamp(v + int(random.bounded(61u)) - 30, 0, 255);
            };
            px[x] = qRgb(g(qRed(px[x])), g(qGreen(px[x])), g(qBlue(px[x])));
        }
    }
    return picture;
}

// An aligned exposure: premultiplied, with a transparent border and a soft edge.
QImage withBorder(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < 12 && x < out.width(); ++x)
            out.setPixel(x, y, (out.pixel(x, y) & 0x00ffffffu) | (uint(x * 21) << 24));
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every kernel of the render and the preview on the same inputs; odd sizes leave loop tails.
std::vector<QImage> everything()
{
    const QImage a = grainy(203, 117, 1);
    const QImage b = grainy(203, 117, 2);
    std::vector<QImage> out;
    for (double strength : {0.6, 1.5, 2.5, 3.0})
        out.push_back(ToneMapping().PostProcess(a, strength, 203));
    const ToneMapping::Stages stages = ToneMapping().PreviewStages(b, 203);
    out.insert(out.end(), {stages.p, stages.q, stages.r});
    out.push_back(combinePictures({a, b, withBorder(b)}, 203, 117));
    for (int mode : {effects::kBlendNormal,
                     effects::kBlendOverlay,
                     effects::kBlendSoftLight,
                     effects::kBlendLuminosity}) {
        BlendEffect blend;
        blend.BlendMode = mode;
        out.push_back(blend.Apply(stages.p, stages.q, 0.37));
        out.push_back(blend.Apply(a, b, 1.0, stages.r));
    }
    return out;
}

TEST(VectorCode, TheVectorKernelsGiveTheBytesOfTheBaselineOnes)
{
    if (!effects::cpuHasAvx2())
        GTEST_SKIP() << "this CPU has no AVX2: only the baseline kernels run here";
    struct Restore
    {
        ~Restore() { effects::setVectorCode(std::nullopt); }
    } restore;
    ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Baseline));
    const std::vector<QImage> baseline = everything();
    std::vector<effects::VectorCode> variants{effects::VectorCode::Avx2};
    if (effects::cpuHasAvx512Vbmi())
        variants.push_back(effects::VectorCode::Avx512Vbmi);
    else
        std::printf("this CPU has no AVX-512 byte permutes: their lookups are not checked here\n");
    for (const effects::VectorCode variant : variants) {
        SCOPED_TRACE(int(variant));
        ASSERT_TRUE(effects::setVectorCode(variant));
        const std::vector<QImage> vector = everything();
        ASSERT_EQ(baseline.size(), vector.size());
        for (size_t i = 0; i < baseline.size(); ++i) {
            ASSERT_FALSE(baseline[i].isNull()) << i;
            EXPECT_EQ(baseline[i], vector[i]) << "output " << i;
        }
    }
}

// The row lookups on every level and at every length around their 16- and 64-wide steps, in place
// and not.
TEST(VectorCode, RowLookupsGiveTheBytesOfThePlainLoop)
{
    if (!effects::cpuHasAvx512Vbmi())
        GTEST_SKIP() << "this CPU has no AVX-512 byte permutes";
    struct Restore
    {
        ~Restore() { effects::setVectorCode(std::nullopt); }
    } restore;
    effects::LevelMap map{};
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = uint8_t((i * 167 + 13) % 256);
    // Full weight is 4096: the high bytes reach 16.
    const effects::MaskWeights weights(effects::kAlphaOne);
    const effects::MaskWeights inverted(effects::alphaFromOpacity(0.4), true);
    std::vector<QRgb> pixels(300);
    std::vector<uint8_t> levels(300);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = qRgba(int(i % 256), int((i * 7) % 256), int(255 - i % 256), int((i * 3) % 256));
        levels[i] = uint8_t((i * 5 + 1) % 256);
    }
    for (int n : {0, 1, 15, 16, 17, 63, 64, 65, 255, 256, 300}) {
        SCOPED_TRACE(n);
        std::vector<QRgb> plainPixels(pixels.size()), vectorPixels(pixels.size());
        std::vector<uint8_t> plainLevels(levels.size()), vectorLevels(levels.size());
        std::vector<int32_t> plainWeights(levels.size()), vectorWeights(levels.size());
        std::vector<int32_t> plainInverted(levels.size()), vectorInverted(levels.size());
        ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Baseline));
        effects::mapRow(pixels.data(), plainPixels.data(), n, map);
        effects::mapLevels(levels.data(), plainLevels.data(), n, map);
        effects::weightRow(levels.data(), plainWeights.data(), n, weights);
        effects::weightRow(levels.data(), plainInverted.data(), n, inverted);
        ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Avx512Vbmi));
        effects::mapRow(pixels.data(), vectorPixels.data(), n, map);
        effects::mapLevels(levels.data(), vectorLevels.data(), n, map);
        effects::weightRow(levels.data(), vectorWeights.data(), n, weights);
        effects::weightRow(levels.data(), vectorInverted.data(), n, inverted);
        EXPECT_EQ(plainPixels, vectorPixels);
        EXPECT_EQ(plainLevels, vectorLevels);
        EXPECT_EQ(plainWeights, vectorWeights);
        EXPECT_EQ(plainInverted, vectorInverted);
        // Nothing past n is written; in place gives the same.
        EXPECT_TRUE(std::all_of(
            vectorPixels.begin() + n, vectorPixels.end(), [](QRgb p) { return p == 0; }));
        std::vector<QRgb> inPlace = pixels;
        effects::mapRow(inPlace.data(), inPlace.data(), n, map);
        EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + n, plainPixels.begin()));
        EXPECT_TRUE(std::equal(inPlace.begin() + n, inPlace.end(), pixels.begin() + n));
    }
    // What both compute: each colour level through the map, alpha kept; a black mask level gives
    // the full weight, or none when inverted.
    std::vector<int32_t> levelWeights(2);
    const uint8_t ends[2] = {0, 255};
    effects::weightRow(ends, levelWeights.data(), 2, weights);
    EXPECT_EQ(levelWeights, (std::vector<int32_t>{effects::kAlphaOne, 0}));
    effects::weightRow(ends, levelWeights.data(), 2, inverted);
    EXPECT_EQ(levelWeights, (std::vector<int32_t>{0, effects::alphaFromOpacity(0.4)}));
    std::vector<QRgb> mapped(pixels.size());
    effects::mapRow(pixels.data(), mapped.data(), int(pixels.size()), map);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const QRgb p = pixels[i];
        ASSERT_EQ(mapped[i], qRgba(map[qRed(p)], map[qGreen(p)], map[qBlue(p)], qAlpha(p))) << i;
    }
}

TEST(Compositing, OpaqueLayersTakeTheShortWayToTheSameBytes)
{
    // RGB32 layers use the byte-mean fast path; the same layers as premultiplied pictures with
    // full alpha go through the general formula.
    const std::vector<QImage> opaque{grainy(61, 33, 3), grainy(61, 33, 4), grainy(61, 33, 5)};
    std::vector<QImage> general;
    for (const QImage &layer : opaque)
        general.push_back(layer.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    for (size_t n = 1; n <= opaque.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<QImage> fast(opaque.begin(), opaque.begin() + long(n));
        const std::vector<QImage> slow(general.begin(), general.begin() + long(n));
        EXPECT_EQ(combinePictures(fast, 61, 33), combinePictures(slow, 61, 33));
    }
    // A mix of both kinds, an aligned layer with a transparent border last.
    EXPECT_EQ(combinePictures({opaque[0], general[1], withBorder(opaque[2])}, 61, 33),
              combinePictures({general[0], opaque[1], withBorder(opaque[2])}, 61, 33));
}

} // namespace

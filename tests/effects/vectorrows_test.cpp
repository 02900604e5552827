#include "effects/lookup.h"
#include "effects/resample.h"
#include "effects/vectorcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Restores the CPU's own choice of kernels when a test ends.
struct RestoreVectorCode
{
    ~RestoreVectorCode() { effects::setVectorCode(std::nullopt); }
};

// The row lookups on every level and at every length around their 16- and 64-wide steps, in place
// and not.
TEST(VectorRows, LookupsGiveTheBytesOfThePlainLoop)
{
    if (!effects::cpuHasAvx512Vbmi())
        GTEST_SKIP() << "this CPU has no AVX-512 byte permutes";
    const RestoreVectorCode restore;
    effects::LevelMap map{};
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = uint8_t((i * 167 + 13) % 256);
    // Full weight is 4096: the high bytes reach 16.
    const effects::MaskWeights weights(effects::kAlphaOne);
    const effects::MaskWeights inverted(effects::alphaFromOpacity(0.4), true);
    std::vector<QRgb> pixels(300);
    std::vector<uint8_t> levels(300), smooth(300);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = qRgba(int(i % 256), int((i * 7) % 256), int(255 - i % 256), int((i * 3) % 256));
        levels[i] = uint8_t((i * 5 + 1) % 256);
        smooth[i] = uint8_t(40 + i / 7);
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

        // Blends with a fill level per pixel: a level for every pixel, and a smooth mask whose runs
        // of one level start anywhere in a 16-pixel step.
        for (int mode : {effects::kBlendOverlay, effects::kBlendSoftLight}) {
            const uint8_t *table = effects::blendTable(mode);
            const uint8_t *byFill = effects::blendTableByFill(mode);
            for (const std::vector<uint8_t> &fill : {levels, smooth}) {
                std::vector<QRgb> plain(pixels.size()), vector(pixels.size());
                ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Baseline));
                effects::blendRowWithLevels(
                    pixels.data(), fill.data(), plain.data(), n, table, byFill);
                ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Avx512Vbmi));
                effects::blendRowWithLevels(
                    pixels.data(), fill.data(), vector.data(), n, table, byFill);
                EXPECT_EQ(plain, vector) << "mode " << mode;
            }
        }
    }
    // The blend itself: each colour level through the mode's table with the pixel's fill level.
    const uint8_t *overlay = effects::blendTable(effects::kBlendOverlay);
    std::vector<QRgb> blended(pixels.size());
    effects::blendRowWithLevels(pixels.data(),
                                smooth.data(),
                                blended.data(),
                                int(pixels.size()),
                                overlay,
                                effects::blendTableByFill(effects::kBlendOverlay));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const QRgb p = pixels[i];
        const int f = smooth[i];
        ASSERT_EQ(blended[i],
                  qRgba(overlay[qRed(p) << 8 | f],
                        overlay[qGreen(p) << 8 | f],
                        overlay[qBlue(p) << 8 | f],
                        qAlpha(p)))
            << i;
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

// Enlarged grey rows, the vector way and the plain way: source widths from one sample up, target
// widths around the 16-pixel steps, rows at the top, middle and bottom edge; also the same size and
// a reduction, whose 16-pixel steps reach too far for one register.
TEST(VectorRows, EnlargedGreyRowsGiveTheBytesOfThePlainLoop)
{
    if (!effects::cpuHasAvx512Vbmi())
        GTEST_SKIP() << "this CPU has no AVX-512 byte permutes";
    const RestoreVectorCode restore;
    const struct
    {
        int srcW, srcH, w, h;
    } cases[] = {{1, 1, 17, 3},
                 {2, 3, 16, 9},
                 {7, 5, 33, 40},
                 {13, 11, 200, 97},
                 {300, 200, 6000, 31},
                 {40, 5, 40, 5},
                 {100, 4, 37, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h);
        std::vector<uint8_t> plane(size_t(c.srcW) * size_t(c.srcH));
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t((i * 97 + 31) % 256);
        const effects::BilinearSampler sampler(c.srcW, c.srcH, c.w, c.h);
        for (int y : {0, c.h / 2, c.h - 1}) {
            std::vector<uint8_t> plain(size_t(c.w) + 1, 0xab), vector(size_t(c.w) + 1, 0xab);
            std::vector<uint16_t> scratch(size_t(c.srcW) + 1);
            ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Baseline));
            sampler.row<1>(plane.data(), c.srcW, y, plain.data(), scratch.data());
            ASSERT_TRUE(effects::setVectorCode(effects::VectorCode::Avx512Vbmi));
            sampler.row<1>(plane.data(), c.srcW, y, vector.data(), scratch.data());
            EXPECT_EQ(plain, vector) << "row " << y;
        }
    }
    // A flat source stays flat at every size.
    const std::vector<uint8_t> flat(12, 77);
    const effects::BilinearSampler sampler(4, 3, 45, 20);
    std::vector<uint8_t> row(45);
    std::vector<uint16_t> scratch(5);
    sampler.row<1>(flat.data(), 4, 7, row.data(), scratch.data());
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t v) { return v == 77; }));
}

} // namespace

namespace {

// The computed overlay is the table's, for every pair of levels.
TEST(VectorRows, ComputedOverlayIsTheTablesForEveryPair)
{
    const uint8_t *table = effects::blendTable(effects::kBlendOverlay);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(effects::overlayLevel(a, b), table[a << 8 | b]) << a << ", " << b;
    EXPECT_EQ(effects::overlayPixel(qRgba(10, 128, 250, 77), qRgba(200, 3, 128, 9)),
              qRgba(table[10 << 8 | 200], table[128 << 8 | 3], table[250 << 8 | 128], 77));
}

} // namespace

#include "enginetestutil.h"

#include "engine/compositing.h"
#include "engine/tonemapping.h"

#include "effects/blendeffect.h"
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

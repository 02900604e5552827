#include "tonemapping.h"

#include "sharedpictureeffects.h"

#include "effects/blur.h"
#include "effects/lookup.h"
#include "effects/parallelrows.h"
#include "effects/vectorcode.h"
#include "effects/picturebuffer.h"
#include "effects/pixelmath.h"
#include "effects/resample.h"
#include "effects/scaleeffect.h"

#include <QPainter>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <optional>
#include <vector>

using namespace effects;

namespace {

using SharedPictureEffects::BlurPlan;

// The blend opacities of the stages.
constexpr double kSoftLightOpacity = 0.75;
constexpr double kLuminosityPullOpacity = 0.55;
constexpr double kShadowOverlayOpacity = 0.4;
constexpr int kToneMaskSize = 800;
constexpr int kFirstPassLevel = 35;
constexpr int kOverProcessedLevel = 50;

// Reduces a grey value computed for every pixel of a width x height picture to the reduced size
// of a blur plan, by area. Passes add whole rows in any order and from any thread (each row has its
// own slot); finish() sums the rows of each box. The slots are a 32-bit plane from the picture
// pool: a render makes several reducers of one size, and fresh memory is slow to touch.
class GreyReducer
{
public:
    GreyReducer(int width, int height, const BlurPlan &plan)
        : m_width(width)
        , m_height(height)
        , m_plan(plan)
        , m_xs(areaBoxes(width, plan.reducedWidth))
        , m_plane(uninitialisedPicture(plan.reducedWidth, height, QImage::Format_RGB32))
    {
        if (m_plane.isNull())
            throw std::bad_alloc();
        m_sums = m_plane.bits();
        m_stride = m_plane.bytesPerLine();
    }

    void addRow(int y, const uint8_t *values)
    {
        const int w = m_plan.reducedWidth;
        uint32_t *out = sumsOf(y);
        for (int tx = 0; tx < w; ++tx) {
            uint32_t acc = 0;
            for (int x = m_xs[size_t(tx)]; x < m_xs[size_t(tx) + 1]; ++x)
                acc += values[x];
            out[tx] = acc;
        }
    }

    // The reduced copy, blurred with the plan's radius, inverted when asked.
    ReducedMask finish(bool invert) const
    {
        const int w = m_plan.reducedWidth;
        const int h = m_plan.reducedHeight;
        QImage plane(w, h, QImage::Format_Grayscale8);
        const std::vector<int> ys = areaBoxes(m_height, h);
        for (int ty = 0; ty < h; ++ty) {
            uint8_t *out = plane.scanLine(ty);
            const uint32_t rows = uint32_t(ys[size_t(ty) + 1] - ys[size_t(ty)]);
            for (int tx = 0; tx < w; ++tx) {
                uint64_t acc = 0;
                for (int y = ys[size_t(ty)]; y < ys[size_t(ty) + 1]; ++y)
                    acc += sumsOf(y)[tx];
                const uint64_t n =
                    uint64_t(rows) * uint64_t(m_xs[size_t(tx) + 1] - m_xs[size_t(tx)]);
                out[tx] = uint8_t((acc + n / 2) / n);
            }
        }
        blurPlane<1>(plane.constBits(),
                     w,
                     h,
                     plane.bytesPerLine(),
                     plane.bits(),
                     plane.bytesPerLine(),
                     m_plan.radius);
        if (invert) {
            for (int ty = 0; ty < h; ++ty) {
                uint8_t *row = plane.scanLine(ty);
                for (int tx = 0; tx < w; ++tx)
                    row[tx] = uint8_t(255 - row[tx]);
            }
        }
        return ReducedMask(plane, m_width, m_height);
    }

private:
    uint32_t *sumsOf(int y) const { return reinterpret_cast<uint32_t *>(m_sums + y * m_stride); }

    int m_width;
    int m_height;
    BlurPlan m_plan;
    std::vector<int> m_xs;
    QImage m_plane;
    uchar *m_sums = nullptr;
    qsizetype m_stride = 0;
};

// Reads a reduced mask enlarged to its picture's size, one row at a time; one per pass, shared by
// its bands, each band with its own Rows.
class MaskView
{
public:
    explicit MaskView(const ReducedMask &mask)
        : m_mask(mask)
        , m_sampler(mask.plane().width(), mask.plane().height(), mask.width(), mask.height())
    {}

    class Rows
    {
    public:
        explicit Rows(const MaskView &view)
            : m_view(view)
            , m_row(size_t(view.m_mask.width()))
            , m_scratch(size_t(view.m_sampler.sourceWidth()) + 1)
        {}
        const uint8_t *at(int y)
        {
            const QImage &plane = m_view.m_mask.plane();
            m_view.m_sampler.row<1>(
                plane.constBits(), plane.bytesPerLine(), y, m_row.data(), m_scratch.data());
            return m_row.data();
        }

    private:
        const MaskView &m_view;
        std::vector<uint8_t> m_row;
        std::vector<uint16_t> m_scratch;
    };

private:
    const ReducedMask &m_mask;
    BilinearSampler m_sampler;
};

// The picture a pass writes into: the input's own pixels when the caller handed over the only
// reference, else a new picture. `in` is left null in the first case.
QImage passOutput(QImage &in)
{
    if (in.isDetached())
        return std::move(in);
    QImage out = uninitialisedPicture(in.width(), in.height(), in.format());
    if (out.isNull())
        throw std::bad_alloc();
    return out;
}

inline const QRgb *rowOf(const QImage &picture, int y)
{
    return reinterpret_cast<const QRgb *>(picture.constScanLine(y));
}

inline QRgb mixPixel(QRgb a, QRgb b, int alpha)
{
    return qRgba(mix(qRed(a), qRed(b), alpha),
                 mix(qGreen(a), qGreen(b), alpha),
                 mix(qBlue(a), qBlue(b), alpha),
                 qAlpha(a));
}

// The curve of OverProcessed: brightens the mid-tones of a level in percent and raises contrast
// about mid-grey; f(0) = 0 and f(100) = 100.
double curveLevel(double percent)
{
    const double y = percent * (5.0 - percent / (0.22 * percent + 3.0)) * 2.55;
    const double z = ((y / 255.0 - 0.5) * 1.1442 + 0.5) * 255.0;
    return std::clamp(z, 0.0, 255.0);
}

int blurRadius(float size)
{
    return int(size);
}

int thirdRadius(float blurSize)
{
    return int(std::max(blurSize / 3.0f, 1.0f));
}

// Scratch rows for the gatherers of one band of a pass: two rows of grey levels and one of pixels.
class GatherScratch
{
public:
    explicit GatherScratch(int width)
        : m_grey(size_t(width) * 2)
        , m_pixels(size_t(width))
    {}
    uint8_t *grey() { return m_grey.data(); }
    QRgb *pixels() { return m_pixels.data(); }

private:
    std::vector<uint8_t> m_grey;
    std::vector<QRgb> m_pixels;
};

// One tone mask gathered from the rows a pass writes, so that the pass that makes a picture also
// reads it for its mask instead of a second pass over it. The grey level is the luminance of the
// pixel, or of the pixel through the brightening curve (the fusion mask of OverProcessed).
class RowGatherer
{
public:
    enum class Grey { Luma, BrightLuma };

    RowGatherer(int width, int height, float blurSize, Grey grey)
        : m_width(width)
        , m_grey(grey)
        , m_reducer(width, height,
                    SharedPictureEffects::blurPlan(blurRadius(blurSize), width, height))
    {}

    void addRow(int y, const QRgb *px, GatherScratch &scratch)
    {
        uint8_t *grey = scratch.grey();
        const int n = m_width;
        if (m_grey == Grey::BrightLuma) {
            mapRow(px, scratch.pixels(), n, ToneMapping::brightCurve());
            px = scratch.pixels();
        }
        for (int x = 0; x < n; ++x)
            grey[x] = uint8_t(luma(px[x]));
        m_reducer.addRow(y, grey);
    }

    // The tone mask: blurred and inverted.
    ReducedMask finish() const { return m_reducer.finish(true); }

private:
    int m_width;
    Grey m_grey;
    GreyReducer m_reducer;
};

// The masks of SoftLightIT, gathered from the rows of the picture it lifts: the deep shadows
// (levels below `level` kept, the rest white) and, for the second pass, the brightest highlights
// (levels above 255 - level kept, the rest black, inverted), both blurred by a third of the blur
// size.
class LiftMasks
{
public:
    struct Masks
    {
        ReducedMask shadows, highlights;
    };

    LiftMasks(int width, int height, float blurSize, int level, bool secondPass)
        : m_width(width)
        , m_shadows(clipMap(0, level, 255))
        , m_highlights(clipMap(255, level, 0))
        , m_shadowReducer(width, height, plan(width, height, blurSize))
    {
        if (secondPass)
            m_highlightReducer.emplace(width, height, plan(width, height, blurSize));
    }

    void addRow(int y, const QRgb *px, GatherScratch &scratch)
    {
        uint8_t *grey = scratch.grey();
        uint8_t *kept = scratch.grey() + m_width;
        const int n = m_width;
        for (int x = 0; x < n; ++x)
            grey[x] = uint8_t(luma(px[x]));
        mapLevels(grey, kept, n, m_shadows);
        m_shadowReducer.addRow(y, kept);
        if (m_highlightReducer) {
            mapLevels(grey, kept, n, m_highlights);
            m_highlightReducer->addRow(y, kept);
        }
    }

    Masks finish() const
    {
        return {m_shadowReducer.finish(false),
                m_highlightReducer ? m_highlightReducer->finish(true) : ReducedMask()};
    }

private:
    static BlurPlan plan(int width, int height, float blurSize)
    {
        return SharedPictureEffects::blurPlan(thirdRadius(blurSize), width, height);
    }

    int m_width;
    LevelMap m_shadows;
    LevelMap m_highlights;
    GreyReducer m_shadowReducer;
    std::optional<GreyReducer> m_highlightReducer;
};

// Feeds a written row to the gatherers that are there.
void gatherRow(int y, const QRgb *row, GatherScratch &scratch, LiftMasks *lift,
               std::initializer_list<RowGatherer *> gatherers)
{
    if (lift)
        lift->addRow(y, row, scratch);
    for (RowGatherer *gatherer : gatherers) {
        if (gatherer)
            gatherer->addRow(y, row, scratch);
    }
}

// A strength that is not a number is taken as 0; the scale ends at 0 and 3.
double finiteStrength(double strength)
{
    if (std::isnan(strength))
        return 0.0;
    return std::clamp(strength, 0.0, 3.0);
}

// out = a moved towards b by a weight per pixel (mixPixel of each). The rows may not overlap, so
// the loop runs in the vector units without a check.
__attribute__((always_inline)) inline void mixRows(const QRgb *__restrict a,
                                                   const QRgb *__restrict b,
                                                   const int32_t *__restrict weight,
                                                   QRgb *__restrict out, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = mixPixel(a[x], b[x], weight[x]);
}

// out = a moved towards b by one weight (mixPixel of each); the rows may not overlap.
__attribute__((always_inline)) inline void
mixRows(const QRgb *__restrict a, const QRgb *__restrict b, int weight, QRgb *__restrict out, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = mixPixel(a[x], b[x], weight);
}

// Rows of one band of a lift: the fill looked up for each pixel, its weight and the mixed result.
struct LiftRows
{
    explicit LiftRows(int width)
        : fill(size_t(width))
        , mixed(size_t(width))
        , weight(size_t(width))
    {}
    std::vector<QRgb> fill, mixed;
    std::vector<int32_t> weight;
};

// Rows of one band of an OverProcessed pass: looked-up and intermediate pixels and two weights.
struct PassRows
{
    explicit PassRows(int width)
        : a(size_t(width))
        , b(size_t(width))
        , c(size_t(width))
        , d(size_t(width))
        , weight1(size_t(width))
        , weight2(size_t(width))
    {}
    std::vector<QRgb> a, b, c, d;
    std::vector<int32_t> weight1, weight2;
};

// Mode 8 of a picture with its tone mask as the fill picture, at an opacity. The rows written feed
// the lift masks when given.
QImage softLightWithMask(QImage pic, const ReducedMask &mask, double opacity, LiftMasks *lift)
{
    const int w = pic.width();
    QImage out = passOutput(pic);
    const QImage &src = pic.isNull() ? out : pic;
    const MaskView view(mask);
    const uint8_t *table = blendTable(kBlendSoftLight);
    const uint8_t *byFill = blendTableByFill(kBlendSoftLight);
    const int alpha = alphaFromOpacity(opacity);
    const WritableRows outRows(out);
    vectorRows(out.height(), [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows rows(view);
        GatherScratch scratch(w);
        PassRows buffers(w);
        QRgb *fill = buffers.a.data();
        QRgb *mixed = buffers.b.data();
        const int n = w;
        for (int y = y0; y < y1; ++y) {
            const QRgb *in = rowOf(src, y);
            const uint8_t *m = rows.at(y);
            QRgb *o = outRows.pixels(y);
            // The lookups, then the mix in the vector units (into a buffer: in may be o).
            blendRowWithLevels(in, m, fill, n, table, byFill);
            mixRows(in, fill, alpha, mixed, n);
            std::copy_n(mixed, n, o);
            gatherRow(y, o, scratch, lift, {});
        }
    });
    return out;
}

// The lift of SoftLightIT from its masks: soft light with white where the shadow mask is dark, at
// 75 %, then (with a highlight mask) soft light with black where the highlight mask is dark. Writes
// into the input's pixels when the caller handed over the only reference. The rows written feed
// the gatherers given.
QImage applyLift(QImage pic, const LiftMasks::Masks &masks, LiftMasks *nextLift,
                 std::initializer_list<RowGatherer *> gatherers)
{
    const int w = pic.width();
    QImage out = passOutput(pic);
    const QImage &src = pic.isNull() ? out : pic;
    const MaskView shadowView(masks.shadows);
    const std::optional<MaskView> highlightView =
        masks.highlights.isNull() ? std::nullopt
                                  : std::optional<MaskView>(std::in_place, masks.highlights);
    const MaskWeights liftWeights(alphaFromOpacity(kSoftLightOpacity));
    const MaskWeights holdWeights(kAlphaOne);
    const LevelMap &white = softLightWithWhite();
    const LevelMap &black = softLightWithBlack();
    const WritableRows outRows(out);
    vectorRows(out.height(), [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows shadowRows(shadowView);
        std::optional<MaskView::Rows> highlightRows;
        if (highlightView)
            highlightRows.emplace(*highlightView);
        GatherScratch scratch(w);
        LiftRows rows(w);
        const int n = w;
        for (int y = y0; y < y1; ++y) {
            const QRgb *in = rowOf(src, y);
            QRgb *o = outRows.pixels(y);
            const uint8_t *m1 = shadowRows.at(y);
            // The lookups in loops of their own, so that the mixes run in the vector units.
            mapRow(in, rows.fill.data(), n, white);
            weightRow(m1, rows.weight.data(), n, liftWeights);
            mixRows(in, rows.fill.data(), rows.weight.data(), rows.mixed.data(), n);
            if (highlightRows) {
                const uint8_t *m2 = highlightRows->at(y);
                mapRow(rows.mixed.data(), rows.fill.data(), n, black);
                weightRow(m2, rows.weight.data(), n, holdWeights);
                mixRows(rows.mixed.data(), rows.fill.data(), rows.weight.data(), o, n);
            } else {
                std::copy_n(rows.mixed.data(), n, o);
            }
            gatherRow(y, o, scratch, nextLift, gatherers);
        }
    });
    return out;
}

// The steps of OverProcessed. Per pixel of its picture: the fused copy L (the bright and dark curve
// copies mixed by the fusion mask) and L's colour-dodged self-blend.

// Step 1: D, the luminosity blend of L's dodged self-blend with L, into out; gathers D's deep
// shadows (levels below 50 kept, the rest white) as a tone mask at half the blur size.
ReducedMask luminosityPass(const QImage &pic, const ReducedMask &fusionMask, float blurSize,
                           QImage &out)
{
    const int w = pic.width();
    const int h = pic.height();
    const MaskView fusionView(fusionMask);
    const MaskWeights full(kAlphaOne);
    const LevelMap &dark = ToneMapping::darkCurve();
    const LevelMap &bright = ToneMapping::brightCurve();
    const LevelMap shadows50 = clipMap(0, kOverProcessedLevel, 255);
    // The colour-dodge self-blend (mode 6 of a picture with itself, opacity 1).
    const LevelMap &dodge = colorDodgeWithSelf();
    GreyReducer shadowReducer(
        w, h, SharedPictureEffects::blurPlan(blurRadius(blurSize / 2.0f), w, h));
    const WritableRows outRows(out);
    vectorRows(h, [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows fusionRows(fusionView);
        std::vector<uint8_t> grey(static_cast<size_t>(w));
        std::vector<QRgb> dodged(static_cast<size_t>(w));
        PassRows rows(w);
        for (int y = y0; y < y1; ++y) {
            const QRgb *px = rowOf(pic, y);
            const uint8_t *mf = fusionRows.at(y);
            QRgb *o = outRows.pixels(y);
            // The table lookups in loops of their own, so that the mix and the luminosity blend run
            // in the vector units (the count is a local, which no store can change).
            const int n = w;
            QRgb *dodgedRow = dodged.data();
            QRgb *a = rows.a.data();
            QRgb *b = rows.b.data();
            int32_t *w1 = rows.weight1.data();
            mapRow(px, a, n, bright);
            mapRow(px, b, n, dark);
            weightRow(mf, w1, n, full);
            mixRows(a, b, w1, o, n);
            mapRow(o, dodgedRow, n, dodge);
            for (int x = 0; x < n; ++x)
                o[x] = luminosityBlend(dodgedRow[x], o[x]);
            mapRow(o, a, n, shadows50);
            for (int x = 0; x < n; ++x)
                grey[size_t(x)] = uint8_t(luma(a[x]));
            shadowReducer.addRow(y, grey.data());
        }
    });
    return shadowReducer.finish(true);
}

// Step 2: s, the dodged copy with D's luminance at 55 % outside the deep shadows, overlaid with L
// at 40 % inside them, over D in out; gathers s's highlights (levels above 205 kept, inverted).
ReducedMask pullPass(const QImage &pic, const ReducedMask &fusionMask,
                     const ReducedMask &shadowMask, float blurSize, QImage &out)
{
    const int w = pic.width();
    const int h = pic.height();
    const MaskView fusionView(fusionMask);
    const MaskView shadowView(shadowMask);
    const MaskWeights full(kAlphaOne);
    const MaskWeights pullWeights(alphaFromOpacity(kLuminosityPullOpacity));
    // The overlay inside the deep shadows: weighted by the inverted shadow mask.
    const MaskWeights liftWeights(alphaFromOpacity(kShadowOverlayOpacity), true);
    const LevelMap &dark = ToneMapping::darkCurve();
    const LevelMap &bright = ToneMapping::brightCurve();
    LevelMap highlightsInverted = clipMap(255, kOverProcessedLevel, 0);
    for (uint8_t &level : highlightsInverted)
        level = uint8_t(255 - level);
    const LevelMap &dodge = colorDodgeWithSelf();
    GreyReducer highlightReducer(w, h, SharedPictureEffects::blurPlan(thirdRadius(blurSize), w, h));
    const WritableRows outRows(out);
    vectorRows(h, [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows fusionRows(fusionView);
        MaskView::Rows shadowRows(shadowView);
        std::vector<uint8_t> grey(static_cast<size_t>(w));
        PassRows rows(w);
        QRgb *a = rows.a.data();
        QRgb *b = rows.b.data();
        QRgb *light = rows.c.data();
        QRgb *pulled = rows.d.data();
        int32_t *w1 = rows.weight1.data();
        int32_t *w2 = rows.weight2.data();
        const int n = w;
        for (int y = y0; y < y1; ++y) {
            const QRgb *px = rowOf(pic, y);
            const uint8_t *mf = fusionRows.at(y);
            const uint8_t *ms = shadowRows.at(y);
            QRgb *o = outRows.pixels(y);
            // The lookups in loops of their own, so that the mixes run in the vector units.
            mapRow(px, a, n, bright);
            mapRow(px, b, n, dark);
            weightRow(mf, w1, n, full);
            mixRows(a, b, w1, light, n);
            mapRow(light, a, n, dodge);
            weightRow(ms, w1, n, pullWeights);
            weightRow(ms, w2, n, liftWeights);
            mixRows(a, o, w1, pulled, n);
            for (int x = 0; x < n; ++x)
                b[x] = overlayPixel(pulled[x], light[x]);
            mixRows(pulled, b, w2, o, n);
            for (int x = 0; x < n; ++x)
                grey[size_t(x)] = uint8_t(luma(o[x]));
            mapLevels(grey.data(), grey.data(), n, highlightsInverted);
            highlightReducer.addRow(y, grey.data());
        }
    });
    return highlightReducer.finish(false);
}

// Step 3: the highlights restored from the overlay picture where the highlight mask is dark; the
// rows written feed the masks of the final shadow lift.
void restoreHighlights(const QImage &overlay, const ReducedMask &highlightMask, LiftMasks &lift,
                       QImage &out)
{
    const int w = out.width();
    const MaskView highlightView(highlightMask);
    const MaskWeights full(kAlphaOne);
    const WritableRows outRows(out);
    vectorRows(out.height(), [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows rows(highlightView);
        GatherScratch scratch(w);
        PassRows buffers(w);
        QRgb *mixed = buffers.a.data();
        int32_t *weight = buffers.weight1.data();
        const int n = w;
        for (int y = y0; y < y1; ++y) {
            const QRgb *ov = rowOf(overlay, y);
            const uint8_t *m = rows.at(y);
            QRgb *o = outRows.pixels(y);
            weightRow(m, weight, n, full);
            mixRows(o, ov, weight, mixed, n);
            std::copy_n(mixed, n, o);
            lift.addRow(y, o, scratch);
        }
    });
}

// Cross-fades two neighbouring stages of which one is q, made on the way from q0 and its mask,
// writing into target (which may be q0 itself). With a lower stage: target = lower + alpha (q -
// lower). Without: target = q + alpha (target - q), the target holding the stage above q; alpha 0
// turns target (q0 itself) into q.
void fadeWithOverlay(const QImage &q0, const ReducedMask &mask, const QImage *lower, QImage &target,
                     int alpha)
{
    const int w = q0.width();
    const MaskView view(mask);
    const uint8_t *table = blendTable(kBlendOverlay);
    const uint8_t *byFill = blendTableByFill(kBlendOverlay);
    const WritableRows targetRows(target);
    vectorRows(q0.height(), [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows rows(view);
        PassRows buffers(w);
        QRgb *q = buffers.a.data();
        QRgb *mixed = buffers.b.data();
        const int n = w;
        for (int y = y0; y < y1; ++y) {
            const QRgb *qs = rowOf(q0, y);
            const uint8_t *m = rows.at(y);
            QRgb *o = targetRows.pixels(y);
            // The lookups, then the mix in the vector units (into a buffer: the target may be q0).
            // q: the soft-light stage overlaid with its own tone mask (mode 3, opacity 1).
            blendRowWithLevels(qs, m, q, n, table, byFill);
            if (lower)
                mixRows(rowOf(*lower, y), q, alpha, mixed, n);
            else
                mixRows(q, o, alpha, mixed, n);
            std::copy_n(mixed, n, o);
        }
    });
}

} // namespace

ReducedMask::ReducedMask(QImage plane, int width, int height)
    : m_plane(std::move(plane))
    , m_width(width)
    , m_height(height)
{}

QImage ReducedMask::toPicture() const
{
    if (isNull())
        return QImage();
    QImage out = uninitialisedPicture(m_width, m_height);
    const MaskView view(*this);
    const WritableRows outRows(out);
    vectorRows(m_height, [&](int y0, int y1) PIXEL_KERNEL {
        MaskView::Rows rows(view);
        for (int y = y0; y < y1; ++y) {
            const uint8_t *m = rows.at(y);
            QRgb *o = outRows.pixels(y);
            for (int x = 0; x < m_width; ++x)
                o[x] = qRgb(m[x], m[x], m[x]);
        }
    });
    return out;
}

const LevelMap &ToneMapping::darkCurve()
{
    static const LevelMap map = [] {
        LevelMap m{};
        for (int i = 0; i < 256; ++i)
            m[size_t(i)] = uint8_t(int(255.0 - curveLevel((255 - i) / 2.55)));
        return m;
    }();
    return map;
}

const LevelMap &ToneMapping::brightCurve()
{
    static const LevelMap map = [] {
        LevelMap m{};
        for (int i = 0; i < 256; ++i)
            m[size_t(i)] = uint8_t(int(curveLevel(i / 2.55 * 1.5)));
        return m;
    }();
    return map;
}

int ToneMapping::finalSteps(double strength)
{
    strength = finiteStrength(strength);
    return strength <= 1.0 ? 2 : strength <= 2.0 ? 5 : 6;
}

double ToneMapping::effectiveStrength(double strength)
{
    return finiteStrength(strength);
}

void ToneMapping::checkCancel() const
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw ToneMappingCancelled();
}

void ToneMapping::step() const
{
    checkCancel();
    if (m_step)
        m_step();
}

ReducedMask ToneMapping::makeMask(const QImage &pic, float size) const
{
    const QImage in = as32Bit(pic);
    if (in.isNull())
        return ReducedMask();
    const int w = in.width();
    RowGatherer gatherer(w, in.height(), size, RowGatherer::Grey::Luma);
    vectorRows(in.height(), [&](int y0, int y1) PIXEL_KERNEL {
        GatherScratch scratch(w);
        for (int y = y0; y < y1; ++y)
            gatherer.addRow(y, rowOf(in, y), scratch);
    });
    return gatherer.finish();
}

QImage ToneMapping::ClipColors(const QImage &pic, int centre, int range, int replacement)
{
    if (pic.isNull())
        return QImage();
    QImage out = newPicture(pic.width(), pic.height());
    if (out.isNull())
        return out;
    {
        QPainter painter(&out);
        painter.drawImage(0, 0, pic);
    }
    transformChannels(out, clipMap(centre, range, replacement));
    return out;
}

QImage ToneMapping::SoftLightIT(QImage pic, int level, bool secondPass) const
{
    pic = as32Bit(pic);
    if (pic.isNull())
        return pic;
    const int w = pic.width();
    LiftMasks lift(w, pic.height(), m_actualBlurSize, level, secondPass);
    vectorRows(pic.height(), [&](int y0, int y1) PIXEL_KERNEL {
        GatherScratch scratch(w);
        for (int y = y0; y < y1; ++y)
            lift.addRow(y, rowOf(pic, y), scratch);
    });
    checkCancel();
    return applyLift(std::move(pic), lift.finish(), nullptr, {});
}

ReducedMask ToneMapping::fusionMask(const QImage &pic) const
{
    const int w = pic.width();
    RowGatherer gatherer(w, pic.height(), m_actualBlurSize, RowGatherer::Grey::BrightLuma);
    vectorRows(pic.height(), [&](int y0, int y1) PIXEL_KERNEL {
        GatherScratch scratch(w);
        for (int y = y0; y < y1; ++y)
            gatherer.addRow(y, rowOf(pic, y), scratch);
    });
    return gatherer.finish();
}

QImage ToneMapping::OverProcessed(const QImage &picIn, const QImage &overlayIn) const
{
    const QImage pic = as32Bit(picIn);
    if (pic.isNull())
        return QImage();
    QImage overlay = as32Bit(overlayIn);
    if (overlay.isNull())
        return QImage();
    if (overlay.size() != pic.size())
        overlay = ScaleEffect::BilinearScale(overlay, pic.width(), pic.height());
    const ReducedMask fusion = fusionMask(pic);
    checkCancel();
    return overProcessed(pic, overlay, fusion);
}

QImage ToneMapping::overProcessed(const QImage &pic, const QImage &overlay,
                                  const ReducedMask &fusion) const
{
    QImage out = uninitialisedPicture(pic.width(), pic.height(), pic.format());
    if (out.isNull())
        throw std::bad_alloc();
    const ReducedMask shadows = luminosityPass(pic, fusion, m_actualBlurSize, out);
    checkCancel();
    const ReducedMask highlights = pullPass(pic, fusion, shadows, m_actualBlurSize, out);
    checkCancel();
    LiftMasks lift(pic.width(), pic.height(), m_actualBlurSize, kOverProcessedLevel, false);
    restoreHighlights(overlay, highlights, lift, out);
    checkCancel();
    return applyLift(std::move(out), lift.finish(), nullptr, {});
}

void ToneMapping::prepare(QImage &pic, int firstImageWidth)
{
    pic = as32Bit(pic);
    m_actualBlurSize = float(double(pic.width()) / double(firstImageWidth) * kToneMaskSize);
    if (m_mask.isNull() || m_mask.width() != pic.width() || m_mask.height() != pic.height())
        m_mask = makeMask(pic, m_actualBlurSize);
}

QImage ToneMapping::PostProcess(QImage pic, double strength, int firstImageWidth)
{
    step();
    if (pic.isNull() || firstImageWidth <= 0)
        return QImage();
    strength = finiteStrength(strength);
    prepare(pic, firstImageWidth);
    step();

    const int w = pic.width();
    const int h = pic.height();
    if (strength <= 1.0)
        return softLightWithMask(std::move(pic), m_mask, strength, nullptr);

    // p, whose rows give the masks of the lift that makes q0.
    step();
    LiftMasks lift(w, h, m_actualBlurSize, kFirstPassLevel, true);
    QImage p = softLightWithMask(std::move(pic), m_mask, 1.0, &lift);
    checkCancel();

    // q0, whose rows give q's overlay mask and, above 2, the fusion mask of OverProcessed.
    const bool overProcess = strength > 2.0;
    RowGatherer qGatherer(w, h, m_actualBlurSize, RowGatherer::Grey::Luma);
    std::optional<RowGatherer> fusionGatherer;
    if (overProcess)
        fusionGatherer.emplace(w, h, m_actualBlurSize, RowGatherer::Grey::BrightLuma);
    QImage q0 = applyLift(overProcess ? std::move(p) : p,
                          lift.finish(),
                          nullptr,
                          {&qGatherer, fusionGatherer ? &*fusionGatherer : nullptr});
    QImage r;
    if (overProcess) {
        step();
        r = overProcessed(q0, q0, fusionGatherer->finish());
    }
    step();
    const ReducedMask qMask = qGatherer.finish();

    step();
    if (overProcess) {
        fadeWithOverlay(q0, qMask, nullptr, r, alphaFromOpacity(strength - 2.0));
        return r;
    }
    fadeWithOverlay(q0, qMask, &p, q0, alphaFromOpacity(strength - 1.0));
    return q0;
}

ToneMapping::Stages ToneMapping::PreviewStages(QImage pic, int firstImageWidth)
{
    if (pic.isNull() || firstImageWidth <= 0)
        return {};
    prepare(pic, firstImageWidth);
    const int w = pic.width();
    const int h = pic.height();
    Stages stages;
    LiftMasks lift(w, h, m_actualBlurSize, kFirstPassLevel, true);
    stages.p = softLightWithMask(pic, m_mask, 1.0, &lift);
    RowGatherer qGatherer(w, h, m_actualBlurSize, RowGatherer::Grey::Luma);
    RowGatherer fusionGatherer(w, h, m_actualBlurSize, RowGatherer::Grey::BrightLuma);
    QImage q0 = applyLift(stages.p, lift.finish(), nullptr, {&qGatherer, &fusionGatherer});
    stages.r = overProcessed(q0, q0, fusionGatherer.finish());
    // q replaces q0 in its own pixels: q0 is not needed any more.
    fadeWithOverlay(q0, qGatherer.finish(), nullptr, q0, 0);
    stages.q = std::move(q0);
    return stages;
}

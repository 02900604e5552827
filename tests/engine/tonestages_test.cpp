// Pins the tone-mapping stages to the operations they are made of. The engine fuses the stages
// into a few passes over the picture with masks kept at their reduced size; the reference below
// composes the same stages one documented operation after the other (blends by mode number,
// desaturation, inversion, clipping maps, curves and the reduced-copy blur), each on whole
// pictures. The two may differ by rounding only: a changed opacity, level, blend mode or curve
// shows up as a difference far beyond the bounds.

#include "enginetestutil.h"

#include "engine/tonemapping.h"

#include "effects/blendeffect.h"
#include "effects/desaturateeffect.h"
#include "effects/gaussianblur.h"
#include "effects/inverteffect.h"
#include "effects/scaleeffect.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

enum BlendMode { Normal = 0, Overlay = 3, ColourDodge = 6, SoftLight = 8, Luminosity = 21 };

QImage blend(int mode, const QImage &source, const QImage &fill, double opacity,
             const QImage &fillMask = QImage())
{
    BlendEffect blender;
    blender.BlendMode = mode;
    return blender.Apply(source, fill, opacity, fillMask);
}

QImage desaturated(const QImage &pic)
{
    return DesaturateEffect().Apply(pic);
}

QImage inverted(const QImage &pic)
{
    return InvertEffect().Apply(pic);
}

// A new 32-bit picture of pic's size with pic drawn into it.
QImage copyOf(const QImage &pic)
{
    QImage copy(pic.size(), QImage::Format_RGB32);
    copy.fill(Qt::white);
    QPainter painter(&copy);
    painter.drawImage(0, 0, pic);
    return copy;
}

QImage mapped(QImage pic, const std::array<int, 256> &map)
{
    pic = pic.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(pic.scanLine(y));
        for (int x = 0; x < pic.width(); ++x)
            px[x] = qRgb(
                map[size_t(qRed(px[x]))], map[size_t(qGreen(px[x]))], map[size_t(qBlue(px[x]))]);
    }
    return pic;
}

// Levels strictly closer than range to centre are kept, all others become replacement.
QImage clipColors(const QImage &pic, int centre, int range, int replacement)
{
    std::array<int, 256> map{};
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = std::abs(i - centre) < range ? i : replacement;
    return mapped(copyOf(pic), map);
}

// A blur of about `size` pixels: sizes up to 1 blur with radius 1; up to 8 a copy reduced by
// size / 2 is blurred with radius 2; above, a copy reduced by size / 8 with radius 8; the blurred
// copy is scaled back.
QImage gaussianBlur(const QImage &pic, int size)
{
    if (size <= 1)
        return GaussianBlur(1).ApplyEffect(pic);
    const float factor = size <= 8 ? float(size) / 2.0f : float(size) / 8.0f;
    const int radius = size <= 8 ? 2 : 8;
    const int w = std::max(1, int(float(pic.width()) / factor));
    const int h = std::max(1, int(float(pic.height()) / factor));
    const QImage small = ScaleEffect::BilinearScale(pic, w, h);
    return ScaleEffect::BilinearScale(
        GaussianBlur(radius).ApplyEffect(small), pic.width(), pic.height());
}

// The tone mask: blurred, inverted, desaturated.
QImage makeMask(const QImage &pic, float size)
{
    return desaturated(inverted(gaussianBlur(pic, int(size))));
}

QImage softLightIT(const QImage &pic, int level, bool secondPass, float blurSize)
{
    const int radius = int(std::max(blurSize / 3.0f, 1.0f));
    const QImage m = gaussianBlur(clipColors(desaturated(pic), 0, level, 255), radius);
    QImage fill(pic.size(), QImage::Format_RGB32);
    fill.fill(Qt::white); // a new picture as the framework makes it
    QImage r = blend(SoftLight, pic, fill, 0.75, m);
    if (secondPass) {
        fill.fill(Qt::black); // its default drawing colour
        const QImage m2 =
            inverted(gaussianBlur(clipColors(desaturated(pic), 255, level, 0), radius));
        r = blend(SoftLight, r, fill, 1.0, m2);
    }
    return r;
}

double curve(double x)
{
    const double y = x * (5.0 - x / (0.22 * x + 3.0)) * 2.55;
    const double z = ((y / 255.0 - 0.5) * 1.1442 + 0.5) * 255.0;
    return std::max(std::min(z, 255.0), 0.0);
}

QImage overProcessed(const QImage &pic, const QImage &overlay, float blurSize)
{
    std::array<int, 256> darkening{}, brightening{};
    for (int i = 0; i < 256; ++i) {
        darkening[size_t(i)] = int(255.0 - curve((255 - i) / 2.55));
        brightening[size_t(i)] = int(curve(i / 2.55 * 1.5));
    }
    QImage d = mapped(copyOf(pic), darkening);
    QImage l = mapped(copyOf(pic), brightening);
    l = blend(Normal, l, d, 1.0, makeMask(l, blurSize));
    QImage s = blend(ColourDodge, l, l, 1.0);
    d = blend(Luminosity, s, l, 1.0);
    QImage m = makeMask(clipColors(d, 0, 50, 255), blurSize / 2.0f);
    s = blend(Normal, s, d, 0.55, m);
    s = blend(Overlay, s, l, 0.4, inverted(m));
    m = gaussianBlur(inverted(clipColors(desaturated(s), 255, 50, 0)),
                     int(std::max(blurSize / 3.0f, 1.0f)));
    s = blend(Normal, s, overlay, 1.0, m);
    return softLightIT(s, 50, false, blurSize);
}

struct Reference
{
    QImage p, q, r;
};

// The three stages of the preview: p at opacity 1, q after its own tone mask, r from q before.
Reference referenceStages(const QImage &pic, float blurSize)
{
    Reference stages;
    stages.p = blend(SoftLight, pic, makeMask(pic, blurSize), 1.0);
    const QImage q = softLightIT(stages.p, 35, true, blurSize);
    stages.r = overProcessed(q, q, blurSize);
    stages.q = blend(Overlay, q, makeMask(q, blurSize), 1.0);
    return stages;
}

QImage referenceRender(const QImage &pic, double strength, float blurSize)
{
    const QImage p = blend(SoftLight, pic, makeMask(pic, blurSize), std::min(strength, 1.0));
    if (strength <= 1.0)
        return p;
    const QImage q0 = softLightIT(p, 35, true, blurSize);
    const QImage q = blend(Overlay, q0, makeMask(q0, blurSize), 1.0);
    if (strength > 2.0)
        return blend(Normal, q, overProcessed(q0, q0, blurSize), strength - 2.0);
    return blend(Normal, p, q, strength - 1.0);
}

// A scene with every level from black to white, in grey, warm and cool tints, with a dark corner
// around the shadow thresholds (levels 20 to 60) and a bright window near white.
QImage fixture()
{
    QImage pic(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y) {
        for (int x = 0; x < pic.width(); ++x) {
            const int v = x * 255 / (pic.width() - 1);
            QRgb c = qRgb(v, v, v);
            if (y >= 40 && y < 80)
                c = qRgb(v, v * 4 / 5, v * 11 / 20);
            else if (y >= 80)
                c = qRgb(v * 3 / 5, v * 17 / 20, v);
            if (x >= 6 && x < 76 && y >= 6 && y < 40)
                c = qRgb(2 + (x - 6) * 48 / 70, (y % 3), (x + y) % 4);
            else if (x >= 6 && x < 76 && y >= 40 && y < 76)
                c = qRgb(4 + (x * 7 + y * 3) % 56, 2 + (x * 5 + y) % 48, 8 + (x + y * 7) % 52);
            if (x >= 108 && x < 148 && y >= 72 && y < 108)
                c = qRgb(252, 246, 236);
            pic.setPixel(x, y, c);
        }
    }
    return pic;
}

struct Measure
{
    double mean = 0;
    int max = 0;
};

Measure measure(const QImage &a, const QImage &b)
{
    Measure m;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(x.size(), y.size());
    if (x.size() != y.size())
        return {255, 255};
    long long sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            for (int shift : {0, 8, 16}) {
                const int d =
                    std::abs(int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff));
                sum += d;
                m.max = std::max(m.max, d);
            }
        }
    }
    m.mean = double(sum) / (3.0 * x.width() * x.height());
    return m;
}

// The fixture is 160 pixels wide and tone-mapped as the preview of a photo 5,120 pixels wide: a
// blur size of 25, so the masks have shape at this size.
constexpr int kFirstImageWidth = 5120;
constexpr float kBlurSize = 25.0f;

TEST(ToneStages, StagesAndRendersFollowTheirOperations)
{
    const QImage pic = fixture();
    const Reference reference = referenceStages(pic, kBlurSize);
    ToneMapping preview;
    const ToneMapping::Stages stages = preview.PreviewStages(pic, kFirstImageWidth);
    ASSERT_FLOAT_EQ(preview.actualBlurSize(), kBlurSize);

    // Bounds: the rounding of the fused passes today plus one level, so a faster kernel that stays
    // within one level of today's output passes. The maximum is what a wrong operation breaks:
    // it moves some values by far more than rounding does.
    struct Case
    {
        const char *stage;
        double strength; // of the final render; 0 for a preview stage
        double meanBound;
        int maxBound;
    };
    const Case cases[] = {
        {"p", 0, 1.1, 2},
        {"q", 0, 1.2, 5},
        {"r", 0, 1.35, 11},
        {"render", 0.5, 1.05, 2},
        {"render", 1.5, 1.15, 4},
        {"render", 2.5, 1.25, 8},
        {"render", 3.0, 1.35, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage << " " << c.strength);
        QImage actual, expected;
        const std::string stage = c.stage;
        if (stage == "p") {
            actual = stages.p;
            expected = reference.p;
        } else if (stage == "q") {
            actual = stages.q;
            expected = reference.q;
        } else if (stage == "r") {
            actual = stages.r;
            expected = reference.r;
        } else {
            ToneMapping final;
            actual = final.PostProcess(pic, c.strength, kFirstImageWidth);
            expected = referenceRender(pic, c.strength, kBlurSize);
        }
        ASSERT_EQ(actual.size(), pic.size());
        const Measure m = measure(actual, expected);
        EXPECT_LE(m.mean, c.meanBound);
        EXPECT_LE(m.max, c.maxBound);
    }
}

// OverProcessed of flat pictures, by level. Every mask of the stage is flat as well, so the stage
// is the same few operations on one colour: the formulas below, each result rounded to a level as
// the picture it stands for would be.
namespace flat {

using Colour = std::array<int, 3>;

int level(double v)
{
    return std::clamp(int(std::floor(v + 0.5)), 0, 255);
}

double luminance(const std::array<double, 3> &c)
{
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

int grey(const Colour &c)
{
    return level(luminance({double(c[0]), double(c[1]), double(c[2])}));
}

// The blend modes on levels, source a and fill b.
double overlay(int a, int b)
{
    const double s = a / 255.0, f = b / 255.0;
    return 255.0 * (s <= 0.5 ? 2.0 * s * f : 1.0 - 2.0 * (1.0 - s) * (1.0 - f));
}

double softLight(int a, int b)
{
    const double s = a / 255.0, f = b / 255.0;
    if (f <= 0.5)
        return 255.0 * (s - (1.0 - 2.0 * f) * s * (1.0 - s));
    const double lifted = s <= 0.25 ? ((16.0 * s - 12.0) * s + 4.0) * s : std::sqrt(s);
    return 255.0 * (s + (2.0 * f - 1.0) * (lifted - s));
}

double colourDodge(int a, int b)
{
    if (a == 0)
        return 0.0;
    if (b == 255)
        return 255.0;
    return std::min(255.0, 255.0 * a / (255.0 - b));
}

// The source's hue and chroma with the fill's luminance, clipped towards that luminance.
Colour luminosity(const Colour &source, const Colour &fill)
{
    const std::array<double, 3> s{double(source[0]), double(source[1]), double(source[2])};
    const double target = luminance({double(fill[0]), double(fill[1]), double(fill[2])});
    const double shift = target - luminance(s);
    std::array<double, 3> c{s[0] + shift, s[1] + shift, s[2] + shift};
    const double lo = std::min({c[0], c[1], c[2]});
    const double hi = std::max({c[0], c[1], c[2]});
    for (double &v : c) {
        if (lo < 0.0)
            v = target + (v - target) * target / (target - lo);
    }
    for (double &v : c) {
        if (hi > 255.0)
            v = target + (v - target) * (255.0 - target) / (hi - target);
    }
    return {level(c[0]), level(c[1]), level(c[2])};
}

// a moved towards b by an opacity under a fill-mask level (black: the full opacity).
int blendLevel(int a, double b, double opacity, int maskLevel = 0)
{
    return level(a + (b - a) * opacity * (255 - maskLevel) / 255.0);
}

Colour overProcessed(const Colour &pic, const Colour &overlayColour)
{
    Colour brightened{}, darkened{};
    for (int i = 0; i < 3; ++i) {
        brightened[i] = int(curve(pic[i] / 2.55 * 1.5));
        darkened[i] = int(255.0 - curve((255 - pic[i]) / 2.55));
    }
    // L: the darkened copy over the brightened one through the brightened copy's tone mask.
    const int fusionMask = 255 - grey(brightened);
    Colour l{};
    for (int i = 0; i < 3; ++i)
        l[i] = blendLevel(brightened[i], darkened[i], 1.0, fusionMask);
    Colour dodged{};
    for (int i = 0; i < 3; ++i)
        dodged[i] = level(colourDodge(l[i], l[i]));
    const Colour d = luminosity(dodged, l);
    // The tone mask of D's deep shadows (levels below 50 kept, the rest white).
    Colour shadows{};
    for (int i = 0; i < 3; ++i)
        shadows[i] = d[i] < 50 ? d[i] : 255;
    const int shadowMask = 255 - grey(shadows);
    Colour s{};
    for (int i = 0; i < 3; ++i) {
        const int pulled = blendLevel(dodged[i], d[i], 0.55, shadowMask);
        s[i] = blendLevel(pulled, overlay(pulled, l[i]), 0.4, 255 - shadowMask);
    }
    // Highlights (grey above 205) restored from the overlay picture.
    const int sGrey = grey(s);
    const int highlightMask = 255 - (sGrey > 205 ? sGrey : 0);
    for (int i = 0; i < 3; ++i)
        s[i] = blendLevel(s[i], overlayColour[i], 1.0, highlightMask);
    // The final lift: soft light with white through the deep shadows (grey below 50), at 75 %.
    const int liftGrey = grey(s);
    const int liftMask = liftGrey < 50 ? liftGrey : 255;
    Colour out{};
    for (int i = 0; i < 3; ++i)
        out[i] = blendLevel(s[i], softLight(s[i], 255), 0.75, liftMask);
    return out;
}

} // namespace flat

// The overlay at 40 % inside OverProcessed takes the colour-dodged copy of its fill as source, so
// overlay and soft light there differ by 9 levels at most (22 levels of the mode, at 40 %), and
// less after the final lift: within what the fused-scene test above must allow for rounding. On
// flat colours the engine stays within a level of the formulas, while another mode, opacity,
// operand order or step order there moves a channel by 2 to 5 levels.
TEST(ToneStages, OverProcessedOfFlatColoursFollowsItsBlendsLevelByLevel)
{
    struct Case
    {
        const char *what;
        flat::Colour pic;
    };
    const Case cases[] = {
        {"deep blue shadow: the 40 % overlay decides the blue", {0, 0, 21}},
        {"deep shadow in every channel", {9, 9, 24}},
        {"deep shadow, warm", {12, 9, 30}},
        {"deep shadow under a blue past the overlay's middle", {16, 15, 52}},
        {"mid-tone: D's luminance pulled in at 55 %", {120, 100, 60}},
        {"light tone, pulled", {200, 210, 190}},
        {"highlight restored from the overlay picture", {240, 240, 240}},
    };
    const flat::Colour overlayColour{40, 90, 200};
    ToneMapping toneMapping;
    toneMapping.setActualBlurSize(12.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage pic(enginetest::solidPicture(48, 32, qRgb(c.pic[0], c.pic[1], c.pic[2])));
        const QImage overlay(enginetest::solidPicture(
            48, 32, qRgb(overlayColour[0], overlayColour[1], overlayColour[2])));
        const QImage out = toneMapping.OverProcessed(pic, overlay);
        ASSERT_EQ(out.size(), pic.size());
        const flat::Colour expected = flat::overProcessed(c.pic, overlayColour);
        // The worst channel over the whole picture: the blurred masks must stay flat as well.
        int worst = -1;
        QPoint worstAt;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb px = out.pixel(x, y);
                const int d = std::max({std::abs(qRed(px) - expected[0]),
                                        std::abs(qGreen(px) - expected[1]),
                                        std::abs(qBlue(px) - expected[2])});
                if (d > worst) {
                    worst = d;
                    worstAt = QPoint(x, y);
                }
            }
        }
        const QRgb px = out.pixel(worstAt);
        EXPECT_LE(worst, 1) << "expected " << expected[0] << "," << expected[1] << ","
                            << expected[2] << ", got " << qRed(px) << "," << qGreen(px) << ","
                            << qBlue(px) << " at " << worstAt.x() << "," << worstAt.y();
    }
}

} // namespace

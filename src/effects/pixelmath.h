#pragma once

#include <QtGui/qrgb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// The per-pixel arithmetic shared by every kernel of the effects library and by the fused passes of
// the tone mapper, so that a fused pass gives exactly the bytes of the separate operations.
//
// Pictures are 8-bit encoded RGB; levels are used as they are stored (no linearisation), which is
// what the tone-mapping stages were tuned on.
namespace effects {

// Blend mode numbers understood by BlendEffect.
enum BlendModeNumber : int {
    kBlendNormal = 0,
    kBlendOverlay = 3,
    kBlendColorDodge = 6,
    kBlendSoftLight = 8,
    kBlendLuminosity = 21,
};

bool isBlendModeSupported(int mode);

// Luminance with Rec. 601 weights, rounded; a grey level maps to itself.
inline int luma(int r, int g, int b)
{
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

inline int luma(QRgb p)
{
    return luma(qRed(p), qGreen(p), qBlue(p));
}

// Blend weights are fixed point with kAlphaOne as full effect.
constexpr int kAlphaShift = 12;
constexpr int kAlphaOne = 1 << kAlphaShift;

// The opacity of a blend as a fixed-point weight; out-of-range opacities are clamped to [0, 1].
inline int alphaFromOpacity(double opacity)
{
    if (!(opacity > 0.0))
        return 0;
    if (opacity >= 1.0)
        return kAlphaOne;
    return int(std::lround(opacity * kAlphaOne));
}

// a moved towards b by alpha: a at 0, exactly b at kAlphaOne, rounded half up in between.
inline int mix(int a, int b, int alpha)
{
    return a + (((b - a) * alpha + (kAlphaOne >> 1)) >> kAlphaShift);
}

// The blend weight for each fill-mask level at one opacity: a black mask gives the full opacity, a
// white one none (or the other way round for an inverted mask).
class MaskWeights
{
public:
    explicit MaskWeights(int alpha, bool inverted = false)
    {
        for (int v = 0; v < 256; ++v) {
            m_weight[v] = uint16_t((alpha * (inverted ? v : 255 - v) + 127) / 255);
            m_low[v] = uint8_t(m_weight[v]);
            m_high[v] = uint8_t(m_weight[v] >> 8);
        }
    }
    int operator[](int level) const { return m_weight[level]; }
    // The weights split into their low and high bytes, for lookups in byte-wide vector lanes.
    const std::array<uint8_t, 256> &lowBytes() const { return m_low; }
    const std::array<uint8_t, 256> &highBytes() const { return m_high; }

private:
    std::array<uint16_t, 256> m_weight;
    std::array<uint8_t, 256> m_low, m_high;
};

// The 256 x 256 result table of a separable mode (3, 6 or 8), indexed [source << 8 | fill];
// nullptr for modes 0 and 21, which are computed. Built once, on first use, thread-safely.
const uint8_t *blendTable(int mode);

// The same table indexed [fill << 8 | source]: the 256 results of one fill level lie together.
const uint8_t *blendTableByFill(int mode);

// Mode 3 of one level with a fill level, computed: exactly blendTable(kBlendOverlay)'s entry (the
// products over 255 never fall halfway, and the float error stays far below the distance to the
// rounding edge), but in the vector units, where a table would be read one byte at a time.
inline int overlayLevel(int source, int fill)
{
    constexpr float kOver255 = 1.0f / 255.0f;
    const int low = int(float(2 * source * fill) * kOver255 + 0.5f);
    const int high = 255 - int(float(2 * (255 - source) * (255 - fill)) * kOver255 + 0.5f);
    return source <= 127 ? low : high;
}

inline QRgb overlayPixel(QRgb source, QRgb fill)
{
    return qRgba(overlayLevel(qRed(source), qRed(fill)),
                 overlayLevel(qGreen(source), qGreen(fill)),
                 overlayLevel(qBlue(source), qBlue(fill)),
                 qAlpha(source));
}

// Mode 8 with a plain white or black fill: one level in, one level out.
const std::array<uint8_t, 256> &softLightWithWhite();
const std::array<uint8_t, 256> &softLightWithBlack();

// Mode 6 of a picture with itself.
const std::array<uint8_t, 256> &colorDodgeWithSelf();

// Mode 21: the source's hue and chroma with the fill's luminance (set-luminosity with clipping
// towards the luminance). Alpha is the source's.
// Always inlined, so the kernels that call it for every pixel can be vectorised.
__attribute__((always_inline)) inline QRgb luminosityBlend(QRgb source, QRgb fill)
{
    constexpr float wr = 0.299f, wg = 0.587f, wb = 0.114f;
    float r = float(qRed(source)), g = float(qGreen(source)), b = float(qBlue(source));
    const float target =
        wr * float(qRed(fill)) + wg * float(qGreen(fill)) + wb * float(qBlue(fill));
    const float d = target - (wr * r + wg * g + wb * b);
    r += d;
    g += d;
    b += d;
    const float l = wr * r + wg * g + wb * b;
    const float lo = std::min(r, std::min(g, b));
    const float hi = std::max(r, std::max(g, b));
    // Both clips are computed and taken by selection, not by branches, so that a loop of blends
    // runs in the vector lanes; a clip not taken leaves the levels exactly as they were.
    const bool under = (lo < 0.0f) & (l - lo > 1e-6f);
    const float ku = l / (l - lo);
    r = under ? l + (r - l) * ku : r;
    g = under ? l + (g - l) * ku : g;
    b = under ? l + (b - l) * ku : b;
    const bool over = (hi > 255.0f) & (hi - l > 1e-6f);
    const float ko = (255.0f - l) / (hi - l);
    r = over ? l + (r - l) * ko : r;
    g = over ? l + (g - l) * ko : g;
    b = over ? l + (b - l) * ko : b;
    auto level = [](float v) {
        return std::clamp(int(v + 0.5f), 0, 255);
    };
    return qRgba(level(r), level(g), level(b), qAlpha(source));
}

// Per-channel blend of one pixel: source moved towards mode(source, fill) by alpha. The table is
// blendTable(mode) for modes 3, 6 and 8, unused otherwise.
inline QRgb blendPixel(int mode, const uint8_t *table, QRgb a, QRgb b, int alpha)
{
    int br, bg, bb;
    if (mode == kBlendNormal) {
        br = qRed(b);
        bg = qGreen(b);
        bb = qBlue(b);
    } else if (mode == kBlendLuminosity) {
        const QRgb l = luminosityBlend(a, b);
        br = qRed(l);
        bg = qGreen(l);
        bb = qBlue(l);
    } else {
        br = table[qRed(a) << 8 | qRed(b)];
        bg = table[qGreen(a) << 8 | qGreen(b)];
        bb = table[qBlue(a) << 8 | qBlue(b)];
    }
    return qRgba(
        mix(qRed(a), br, alpha), mix(qGreen(a), bg, alpha), mix(qBlue(a), bb, alpha), qAlpha(a));
}

// The level map that keeps levels strictly closer than range to centre and replaces the others.
std::array<uint8_t, 256> clipMap(int centre, int range, int replacement);

} // namespace effects

/*
 * Builds the 256 x 256 byte tables of the three separable blend modes from their formulas on
 * levels scaled to [0, 1], each built once on first use. blendTable is the source the other
 * functions read: its transposed copy and the single-fill level maps call it, so it is built first
 * if needed. Also holds the support check for mode numbers and the clip level map.
 */
#include "pixelmath.h"

#include <vector>

namespace effects {

namespace {

double overlay(double a, double b)
{
    return a <= 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}

double colorDodge(double a, double b)
{
    // A black source stays black, even against a white fill, so this test comes before the fill's.
    if (a <= 0.0)
        return 0.0;
    // Stops the division by zero at b = 1; otherwise a = 0.5, b = 0.75 gives min(1, 0.5 / 0.25) =
    // 1.
    if (b >= 1.0)
        return 1.0;
    return std::min(1.0, a / (1.0 - b));
}

double softLight(double a, double b)
{
    if (b <= 0.5)
        return a - (1.0 - 2.0 * b) * a * (1.0 - a);
    // The cubic is used for dark sources at or below 0.25, the square root above.
    const double d = a <= 0.25 ? ((16.0 * a - 12.0) * a + 4.0) * a : std::sqrt(a);
    return a + (2.0 * b - 1.0) * (d - a);
}

uint8_t toLevel(double v)
{
    // Rounds to the nearest of 256 levels; the clamp keeps results outside [0, 1] in range.
    return uint8_t(std::clamp(int(std::lround(v * 255.0)), 0, 255));
}

std::vector<uint8_t> makeTable(double (*f)(double, double))
{
    // The source level is the high byte of the index, e.g. source 128 with fill 64 sits at 32832.
    std::vector<uint8_t> table(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            table[a << 8 | b] = toLevel(f(a / 255.0, b / 255.0));
    return table;
}

} // namespace

bool isBlendModeSupported(int mode)
{
    switch (mode) {
    case kBlendNormal:
    case kBlendOverlay:
    case kBlendColorDodge:
    case kBlendSoftLight:
    case kBlendLuminosity:
        return true;
    default:
        return false;
    }
}

namespace {

// The tables of the separable modes, one layout.
struct ModeTables
{
    std::vector<uint8_t> overlay, dodge, softLight;

    const uint8_t *of(int mode) const
    {
        switch (mode) {
        case kBlendOverlay:
            return overlay.data();
        case kBlendColorDodge:
            return dodge.data();
        case kBlendSoftLight:
            return softLight.data();
        default:
            return nullptr;
        }
    }
};

std::vector<uint8_t> transposed(const uint8_t *table)
{
    std::vector<uint8_t> out(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            out[b << 8 | a] = table[a << 8 | b];
    return out;
}

} // namespace

const uint8_t *blendTable(int mode)
{
    // A function-local static, so it is built once even when several threads ask first.
    static const ModeTables tables{makeTable(overlay), makeTable(colorDodge), makeTable(softLight)};
    return tables.of(mode);
}

const uint8_t *blendTableByFill(int mode)
{
    // Reads blendTable, so building these also builds the source-major tables.
    static const ModeTables tables{transposed(blendTable(kBlendOverlay)),
                                   transposed(blendTable(kBlendColorDodge)),
                                   transposed(blendTable(kBlendSoftLight))};
    return tables.of(mode);
}

namespace {

// One row of a mode's table: the result for every source level with a fill chosen from it.
template<typename Fill> std::array<uint8_t, 256> tableRow(int mode, Fill fill)
{
    std::array<uint8_t, 256> m{};
    const uint8_t *t = blendTable(mode);
    for (int a = 0; a < 256; ++a)
        m[size_t(a)] = t[a << 8 | fill(a)];
    return m;
}

} // namespace

const std::array<uint8_t, 256> &softLightWithWhite()
{
    static const std::array<uint8_t, 256> map = tableRow(kBlendSoftLight, [](int) { return 255; });
    return map;
}

const std::array<uint8_t, 256> &softLightWithBlack()
{
    static const std::array<uint8_t, 256> map = tableRow(kBlendSoftLight, [](int) { return 0; });
    return map;
}

const std::array<uint8_t, 256> &colorDodgeWithSelf()
{
    static const std::array<uint8_t, 256> map = tableRow(kBlendColorDodge, [](int a) { return a; });
    return map;
}

std::array<uint8_t, 256> clipMap(int centre, int range, int replacement)
{
    std::array<uint8_t, 256> map{};
    const uint8_t other = uint8_t(std::clamp(replacement, 0, 255));
    for (int i = 0; i < 256; ++i)
        map[i] =
            std::abs(qint64(i) - centre) < range ? uint8_t(i) : other; // no overflow at INT_MIN
    return map;
}

} // namespace effects

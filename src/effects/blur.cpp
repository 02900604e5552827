/*
 * Fixed-point separable Gaussian blur. gaussianKernel builds integer weights, and blurPlane runs a
 * horizontal pass into a 16-bit buffer, then a vertical pass from that buffer into dst. Each pass
 * is spread over rows by parallelRows. The whole horizontal pass finishes before the vertical one
 * reads tmp, which is why dst may be the same memory as src.
 */
#include "blur.h"

#include "parallelrows.h"

#include <algorithm>
#include <cmath>

namespace effects {

namespace {
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
// The horizontal pass keeps 8 fractional bits in its 16-bit results.
constexpr int kHorizontalShift = kWeightBits - 8;
} // namespace

std::vector<int> gaussianKernel(int radius)
{
    if (radius <= 0)
        return {kWeightOne};
    const double sigma = radius / 2.0;
    // The taps sum to about 2.5 sigma before scaling: from sigma 13240 on, even the centre weight
    // is below half a unit, every tap rounds to zero and the kernel is the identity. Returning it
    // directly gives the same blur without allocating (or overflowing) millions of empty taps.
    if (sigma * 2.5 > 33100.0)
        return {kWeightOne};
    // Example: radius 4 gives sigma 2 and taps 6, a kernel of 13 weights.
    const int taps = int(std::ceil(3.0 * sigma));
    std::vector<double> g(size_t(2 * taps + 1));
    double sum = 0.0;
    for (int i = -taps; i <= taps; ++i) {
        g[size_t(i + taps)] = std::exp(-double(i) * double(i) / (2.0 * sigma * sigma));
        sum += g[size_t(i + taps)];
    }
    std::vector<int> k(g.size());
    int total = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        k[i] = int(std::lround(g[i] / sum * kWeightOne));
        total += k[i];
    }
    // Rounding can leave the sum a few units off kWeightOne; the remainder goes on the centre tap
    // so a flat area keeps its exact level.
    k[size_t(taps)] += kWeightOne - total;
    return k;
}

template<int C>
void blurPlane(const uint8_t *src, int w, int h, qsizetype srcStride, uint8_t *dst,
               qsizetype dstStride, int radius)
{
    if (w <= 0 || h <= 0)
        return;
    const std::vector<int> k = gaussianKernel(radius);
    const int taps = int(k.size() / 2);
    const qsizetype rowValues = qsizetype(w) * C;
    std::vector<uint16_t> tmp(size_t(rowValues) * size_t(h));

    // Aims for about 16384 tap products per band as a minimum band height: width 100 with 13 taps
    // gives 16384 / 1300 = 12 rows, while wide pictures fall to 1 row.
    const int grain = int(std::max<qsizetype>(1, 16384 / (qsizetype(w) * qsizetype(k.size()))));
    parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t *in = src + y * srcStride;
                uint16_t *out = tmp.data() + y * rowValues;
                for (int x = 0; x < w; ++x) {
                    uint32_t acc[C] = {};
                    for (int t = -taps; t <= taps; ++t) {
                        const int sx = std::clamp(x + t, 0, w - 1);
                        const uint32_t wt = uint32_t(k[size_t(t + taps)]);
                        for (int c = 0; c < C; ++c)
                            acc[c] += wt * in[sx * C + c];
                    }
                    // The weighted sum is at most 255 * 16384. Shifting by 6 with rounding keeps 8
                    // fraction bits, so the largest result, 65280, fits in 16 bits.
                    for (int c = 0; c < C; ++c)
                        out[x * C + c] =
                            uint16_t((acc[c] + (1u << (kHorizontalShift - 1))) >> kHorizontalShift);
                }
            }
        },
        grain);

    parallelRows(
        h,
        [&](int y0, int y1) {
            // One accumulator row per band, allocated once and cleared for each row.
            std::vector<uint32_t> acc(static_cast<size_t>(rowValues));
            for (int y = y0; y < y1; ++y) {
                std::fill(acc.begin(), acc.end(), 0u);
                for (int t = -taps; t <= taps; ++t) {
                    const int sy = std::clamp(y + t, 0, h - 1);
                    const uint16_t *in = tmp.data() + sy * rowValues;
                    const uint32_t wt = uint32_t(k[size_t(t + taps)]);
                    for (qsizetype i = 0; i < rowValues; ++i)
                        acc[size_t(i)] += wt * in[i];
                }
                uint8_t *out = dst + y * dstStride;
                // The vertical sum is at most 65280 * 16384, below 2^32. Shifting by 22 removes
                // the weight bits and the 8 fraction bits with rounding, and min caps the result
                // at 255.
                constexpr int shift = kWeightBits + 8;
                for (qsizetype i = 0; i < rowValues; ++i)
                    out[i] = uint8_t(
                        std::min<uint32_t>(255u, (acc[size_t(i)] + (1u << (shift - 1))) >> shift));
            }
        },
        grain);
}

// Instantiations for the two channel counts the header declares.
template void blurPlane<1>(const uint8_t *, int, int, qsizetype, uint8_t *, qsizetype, int);
template void blurPlane<4>(const uint8_t *, int, int, qsizetype, uint8_t *, qsizetype, int);

} // namespace effects

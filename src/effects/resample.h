#pragma once

#include "effects/vectorcode.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

// Resampling of interleaved 8-bit pixel rows (C channels per pixel: 4 for 32-bit pictures, 1 for
// grey planes). Reduction averages areas; enlargement interpolates bilinearly with pixel centres
// aligned and edges clamped. Enlarging to the same size returns the source exactly.
namespace effects {

// The first source sample of each of `to` boxes that an area reduction of `from` samples uses,
// followed by `from`; box i covers [result[i], result[i + 1]). Requires 1 <= to <= from.
std::vector<int> areaBoxes(int from, int to);

// Averages each box of the source into one target pixel; w <= srcW and h <= srcH. Runs in
// parallel over target rows.
template<int C>
void areaReduce(const uint8_t *src, int srcW, int srcH, qsizetype srcStride, uint8_t *dst, int w,
                int h, qsizetype dstStride);

// Samples a small picture at every pixel of a larger one, a row at a time, so that a pass over the
// large picture can read an enlarged copy without the copy ever being made.
class BilinearSampler
{
public:
    BilinearSampler(int srcW, int srcH, int dstW, int dstH);

    int sourceWidth() const { return m_srcW; }
    int width() const { return int(m_x0.size()); }

    // Writes target row y (width() pixels of C channels). scratch holds sourceWidth() * C + 1
    // values.
    template<int C>
    void row(const uint8_t *src, qsizetype srcStride, int y, uint8_t *out, uint16_t *scratch) const;

private:
    // row<1> in the AVX-512 units, 16 pixels a step.
    void greyRowAvx512(const uint16_t *scratch, uint8_t *out) const;

    static void axis(int from, int to, std::vector<int> &i0, std::vector<int> &i1,
                     std::vector<uint16_t> &f);

    int m_srcW;
    std::vector<int> m_x0, m_x1, m_y0, m_y1;
    std::vector<uint16_t> m_fx, m_fy;
};

template<int C>
void BilinearSampler::row(const uint8_t *src, qsizetype srcStride, int y, uint8_t *out,
                          uint16_t *scratch) const
{
    const uint8_t *r0 = src + m_y0[y] * srcStride;
    const uint8_t *r1 = src + m_y1[y] * srcStride;
    const int fy = m_fy[y];
    const int n = m_srcW * C;
    for (int i = 0; i < n; ++i)
        scratch[i] = uint16_t(r0[i] * (256 - fy) + r1[i] * fy);
    if constexpr (C == 1) {
        if (vectorCode() == VectorCode::Avx512Vbmi) {
            greyRowAvx512(scratch, out);
            return;
        }
    }
    const int w = width();
    for (int x = 0; x < w; ++x) {
        const uint16_t *a = scratch + m_x0[x] * C;
        const uint16_t *b = scratch + m_x1[x] * C;
        const unsigned fx = m_fx[x];
        for (int c = 0; c < C; ++c)
            out[x * C + c] = uint8_t((a[c] * (256u - fx) + b[c] * fx + 32768u) >> 16);
    }
}

} // namespace effects

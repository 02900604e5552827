/*
 * Shrinks pictures by averaging boxes of source pixels, and prepares and runs bilinear sampling in
 * 8-bit fixed-point weights. areaReduce splits each axis into near-equal boxes and hands bands of
 * target rows to parallelRows. Each band sums its boxes into 64-bit totals and writes their
 * rounded means. BilinearSampler's constructor fills, for every target column and row, the two
 * neighbouring source indexes and the weight of the second. greyRowAvx512 uses those column tables
 * to interpolate a row of 16-bit values into bytes, 16 pixels at a time.
 */
#include "resample.h"

#include "parallelrows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace effects {

// starts[i] is floor(i * from / to), so box i covers [starts[i], starts[i + 1]) and sizes differ
// by at most one; from 10 to 4 gives 0, 2, 5, 7, 10. The product is taken in 64 bits.
std::vector<int> areaBoxes(int from, int to)
{
    Q_ASSERT(to >= 1 && to <= from);
    std::vector<int> starts(size_t(to) + 1);
    for (int i = 0; i <= to; ++i)
        starts[size_t(i)] = int((long long)i * from / to);
    return starts;
}

template<int C>
void areaReduce(const uint8_t *src, int srcW, int srcH, qsizetype srcStride, uint8_t *dst, int w,
                int h, qsizetype dstStride)
{
    Q_ASSERT(w >= 1 && h >= 1 && w <= srcW && h <= srcH);
    const std::vector<int> xs = areaBoxes(srcW, w);
    const std::vector<int> ys = areaBoxes(srcH, h);
    // Rows of cheap target pixels are handed out in groups big enough to cover many source rows.
    const long long costPerRow = (long long)srcW * std::max(1, srcH / h);
    const int grain = int(std::max(1LL, 65536 / costPerRow));
    parallelRows(
        h,
        [&](int ty0, int ty1) {
            // A box of more than 2^24 pixels sums past 32 bits (a whole photo reduced to a few
            // pixels).
            std::vector<uint64_t> sums(size_t(w) * C);
            for (int ty = ty0; ty < ty1; ++ty) {
                std::fill(sums.begin(), sums.end(), 0u);
                for (int y = ys[size_t(ty)]; y < ys[size_t(ty) + 1]; ++y) {
                    const uint8_t *row = src + y * srcStride;
#if defined(__SSE2__)
                    if constexpr (C == 4) {
                        // Four channels of a pixel widened to four 32-bit lanes and summed at once.
                        const __m128i zero = _mm_setzero_si128();
                        for (int tx = 0; tx < w; ++tx) {
                            __m128i acc = zero;
                            for (int x = xs[size_t(tx)]; x < xs[size_t(tx) + 1]; ++x) {
                                uint32_t pixel;
                                std::memcpy(&pixel, row + x * 4, 4);
                                // The pixel's four bytes go into the low lane and are widened
                                // twice, to one 32-bit lane per channel.
                                const __m128i bytes = _mm_cvtsi32_si128(int(pixel));
                                acc = _mm_add_epi32(
                                    acc, _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
                            }
                            // The four 32-bit lanes are widened to 64 bits and added to the box's
                            // totals, two channels per store.
                            uint64_t *total = sums.data() + size_t(tx) * 4;
                            __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(total));
                            _mm_storeu_si128(reinterpret_cast<__m128i *>(total),
                                             _mm_add_epi64(t, _mm_unpacklo_epi32(acc, zero)));
                            t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(total + 2));
                            _mm_storeu_si128(reinterpret_cast<__m128i *>(total + 2),
                                             _mm_add_epi64(t, _mm_unpackhi_epi32(acc, zero)));
                        }
                        // Skips the scalar loop, which would add this row a second time.
                        continue;
                    }
#endif
                    for (int tx = 0; tx < w; ++tx) {
                        // A per-row partial in 32 bits, added into the 64-bit totals after each
                        // source row.
                        uint32_t acc[C] = {};
                        for (int x = xs[size_t(tx)]; x < xs[size_t(tx) + 1]; ++x)
                            for (int c = 0; c < C; ++c)
                                acc[c] += row[x * C + c];
                        for (int c = 0; c < C; ++c)
                            sums[size_t(tx) * C + c] += acc[c];
                    }
                }
                uint8_t *out = dst + ty * dstStride;
                const uint32_t rows = uint32_t(ys[size_t(ty) + 1] - ys[size_t(ty)]);
                for (int tx = 0; tx < w; ++tx) {
                    // n is the box's pixel count; adding n / 2 rounds half up, e.g. a total of
                    // 1000 over a 2 x 3 box gives (1000 + 3) / 6 = 167.
                    const uint64_t n =
                        uint64_t(rows) * uint32_t(xs[size_t(tx) + 1] - xs[size_t(tx)]);
                    for (int c = 0; c < C; ++c)
                        out[tx * C + c] = uint8_t((sums[size_t(tx) * C + c] + n / 2) / n);
                }
            }
        },
        grain);
}

// The grey and four-channel layouts are the ones built here.
template void areaReduce<1>(const uint8_t *, int, int, qsizetype, uint8_t *, int, int, qsizetype);
template void areaReduce<4>(const uint8_t *, int, int, qsizetype, uint8_t *, int, int, qsizetype);

BilinearSampler::BilinearSampler(int srcW, int srcH, int dstW, int dstH)
    : m_srcW(srcW)
{
    Q_ASSERT(srcW >= 1 && srcH >= 1 && dstW >= 1 && dstH >= 1);
    axis(srcW, dstW, m_x0, m_x1, m_fx);
    axis(srcH, dstH, m_y0, m_y1, m_fy);
}

void BilinearSampler::axis(int from, int to, std::vector<int> &i0, std::vector<int> &i1,
                           std::vector<uint16_t> &f)
{
    i0.resize(size_t(to));
    i1.resize(size_t(to));
    f.resize(size_t(to));
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        // The target pixel's centre mapped to source coordinates, clamped to the outer samples.
        // From 4 to 8, i = 3 gives 1.25: index 1, weight 64.
        const double s = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(from - 1));
        int a = int(std::floor(s));
        int frac = int(std::lround((s - a) * 256.0));
        // A fraction that rounds up to 256 moves to the next index with weight 0.
        if (frac >= 256) {
            ++a;
            frac = 0;
        }
        i0[size_t(i)] = a;
        // Clamped at the last sample, where s was clamped, so the weight there is 0.
        i1[size_t(i)] = std::min(a + 1, from - 1);
        f[size_t(i)] = uint16_t(frac);
    }
}

#if defined(__x86_64__)
// Each pair of neighbouring source values taken as one 32-bit lane: the second value of the pair is
// the one after the first wherever its weight is not zero (at the right edge the weight is zero,
// and the value taken there is the spare one past the end of scratch). Where 16 target pixels use
// at most 31 neighbouring source values (any enlargement), the pairs are permuted out of one
// register holding them; otherwise they are gathered.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
BilinearSampler::greyRowAvx512(const uint16_t *scratch, uint8_t *out) const
{
    const int w = width();
    const int readable = m_srcW + 1;
    const __m512i lowHalf = _mm512_set1_epi32(0xffff);
    const __m512i full = _mm512_set1_epi32(256);
    const __m512i half = _mm512_set1_epi32(32768);
    const __m512i one = _mm512_set1_epi32(1);
    for (int x = 0; x < w; x += 16) {
        const int count = std::min(16, w - x);
        // Only the valid lanes of the last, partial group are loaded and stored.
        const __mmask16 lanes = __mmask16((1u << count) - 1u);
        const __m512i index = _mm512_maskz_loadu_epi32(lanes, m_x0.data() + x);
        const __m512i fx =
            _mm512_maskz_cvtepu16_epi32(lanes, _mm256_maskz_loadu_epi16(lanes, m_fx.data() + x));
        const int first = m_x0[size_t(x)];
        __m512i pair;
        // When the group's indexes span at most 30, every value and its neighbour lie within 32
        // words. The load is limited to the readable words, so it stops at the spare value.
        if (m_x0[size_t(x + count - 1)] - first <= 30) {
            const int inWindow = std::min(32, readable - first);
            const __mmask32 words =
                inWindow >= 32 ? ~__mmask32(0) : __mmask32((1u << inWindow) - 1u);
            const __m512i window = _mm512_maskz_loadu_epi16(words, scratch + first);
            const __m512i local = _mm512_sub_epi32(index, _mm512_set1_epi32(first));
            // The low half of each lane picks the value and the high half picks the one after it.
            // Lanes outside the mask get 0 in the high half.
            const __m512i wordIndex = _mm512_or_si512(
                local, _mm512_maskz_slli_epi32(lanes, _mm512_add_epi32(local, one), 16));
            pair = _mm512_permutexvar_epi16(wordIndex, window);
        } else {
            // A 32-bit gather at byte offset index * 2 reads the two neighbouring 16-bit values at
            // once.
            pair = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, index, scratch, 2);
        }
        const __m512i a = _mm512_and_si512(pair, lowHalf);
        const __m512i b = _mm512_maskz_srli_epi32(lanes, pair, 16);
        // The two weights add up to 256, so shifting by 16 with 32768 added gives the value / 256,
        // rounded. With 25600 and 51200 at weight 128, this gives 150.
        const __m512i sum =
            _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(a, _mm512_sub_epi32(full, fx)),
                                              _mm512_mullo_epi32(b, fx)),
                             half);
        _mm_mask_storeu_epi8(
            out + x,
            lanes,
            _mm512_maskz_cvtepi32_epi8(lanes, _mm512_maskz_srli_epi32(lanes, sum, 16)));
    }
}
#endif

} // namespace effects

/*
 * Table lookups on rows of pixels, rows of levels and rows of mask weights. Each public row
 * function checks vectorCode(). On x86-64 with AVX-512 VBMI, it runs a variant that holds a
 * 256-byte map in four 512-bit registers and maps 64 bytes per lookup; otherwise a scalar loop
 * indexes the map directly. transformChannels converts a picture to 32-bit if needed and runs its
 * rows in parallel, the single-map form through mapRow.
 */
#include "lookup.h"

#include "parallelrows.h"
#include "picturebuffer.h"
#include "vectorcode.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace effects {

namespace {

#if defined(__x86_64__)
// The helpers are forced inline so they compile under the AVX-512 target of their callers. Those
// callers carry the target attribute themselves and are reached only after vectorCode reports the
// feature.
#define VBMI_CODE                                                                                  \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

// 64 levels looked up at once in a 256-entry map held in four registers: two 128-entry permutes,
// chosen by each level's top bit.
VBMI_CODE __m512i lookupVbmi(const __m512i (&map)[4], __m512i levels)
{
    // permutex2var indexes 128 bytes across two registers with the low 7 bits of each byte, so low
    // holds entries from the map's first half and high from its second. Each byte's top bit, read
    // by movepi8_mask, picks high for levels 128 and up.
    const __m512i low = _mm512_permutex2var_epi8(map[0], levels, map[1]);
    const __m512i high = _mm512_permutex2var_epi8(map[2], levels, map[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), low, high);
}

VBMI_CODE void loadMapVbmi(const uint8_t *map, __m512i (&out)[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = _mm512_loadu_si512(map + 64 * i);
}

// 16 pixels a step, the alpha bytes taken back from the input.
VBMI_CODE __m512i mapPixelsVbmi(const __m512i (&map)[4], __m512i pixels)
{
    constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;
    return _mm512_mask_blend_epi8(kAlphaBytes, lookupVbmi(map, pixels), pixels);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void
mapRowVbmi(const QRgb *in, QRgb *out, int n, const uint8_t *levelMap)
{
    __m512i map[4];
    loadMapVbmi(levelMap, map);
    int x = 0;
    for (; x + 16 <= n; x += 16)
        _mm512_storeu_si512(out + x, mapPixelsVbmi(map, _mm512_loadu_si512(in + x)));
    if (x < n) {
        // The last n - x pixels (fewer than 16) load under a mask: lanes outside it read as zero
        // and are not stored, so no memory past the row is touched.
        const __mmask16 tail = __mmask16((1u << (n - x)) - 1u);
        _mm512_mask_storeu_epi32(
            out + x, tail, mapPixelsVbmi(map, _mm512_maskz_loadu_epi32(tail, in + x)));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void
mapLevelsVbmi(const uint8_t *in, uint8_t *out, int n, const uint8_t *levelMap)
{
    __m512i map[4];
    loadMapVbmi(levelMap, map);
    int x = 0;
    for (; x + 64 <= n; x += 64)
        _mm512_storeu_si512(out + x, lookupVbmi(map, _mm512_loadu_si512(in + x)));
    if (x < n) {
        // Here n - x is below 64, so the shift stays within the 64-bit mask.
        const __mmask64 tail = (1ull << (n - x)) - 1ull;
        _mm512_mask_storeu_epi8(
            out + x, tail, lookupVbmi(map, _mm512_maskz_loadu_epi8(tail, in + x)));
    }
}

// 16 pixels a step: each fill level of the step looked up once for all the pixels that have it.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void
blendRowWithLevelsVbmi(const QRgb *in, const uint8_t *fill, QRgb *out, int n, const uint8_t *byFill)
{
    constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;
    for (int x = 0; x < n; x += 16) {
        // The final step of a row masks off the lanes past n; masked lanes never enter left, so
        // they are never looked up or stored.
        const __mmask16 lanes = n - x >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - x)) - 1u);
        const __m512i pixels = _mm512_maskz_loadu_epi32(lanes, in + x);
        const __m512i levels =
            _mm512_maskz_cvtepu8_epi32(lanes, _mm_maskz_loadu_epi8(lanes, fill + x));
        __m512i result = pixels;
        __mmask16 left = lanes;
        while (left) {
            // The fill level of the lowest pixel not yet handled selects that level's 256-entry
            // slice of byFill. All remaining lanes with the same level take the lookup result. A
            // step with k distinct fill levels costs k lookups, so a uniform mask costs one.
            const int level = fill[x + __builtin_ctz(left)];
            const __mmask16 same =
                _mm512_mask_cmpeq_epi32_mask(left, levels, _mm512_set1_epi32(level));
            __m512i map[4];
            loadMapVbmi(byFill + (level << 8), map);
            result = _mm512_mask_mov_epi32(result, same, lookupVbmi(map, pixels));
            left = __mmask16(left & ~same);
        }
        _mm512_mask_storeu_epi32(
            out + x, lanes, _mm512_mask_blend_epi8(kAlphaBytes, result, pixels));
    }
}

// 16 weights a step: each level widened to a 32-bit lane and repeated in its second byte, the low
// byte of the weight looked up by the first, the high byte by the second.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void
weightRowVbmi(const uint8_t *levels, int32_t *out, int n, const uint8_t *lowMap,
              const uint8_t *highMap)
{
    __m512i low[4], high[4];
    loadMapVbmi(lowMap, low);
    loadMapVbmi(highMap, high);
    constexpr __mmask64 kSecondBytes = 0x2222222222222222ull;
    constexpr __mmask64 kLowHalves = 0x3333333333333333ull;
    int x = 0;
    for (; x < n; x += 16) {
        const __mmask16 lanes = n - x >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - x)) - 1u);
        const __m512i wide =
            _mm512_maskz_cvtepu8_epi32(lanes, _mm_maskz_loadu_epi8(lanes, levels + x));
        // The index puts the level in bytes 0 and 1 of each lane, so one pass through each map
        // fetches both weight bytes. kSecondBytes takes byte 1 from the high lookup, and
        // kLowHalves clears bytes 2 and 3. The stored weight is therefore the low byte plus 256
        // times the high byte for that level.
        const __m512i index = _mm512_or_si512(wide, _mm512_maskz_slli_epi32(lanes, wide, 8));
        const __m512i weight = _mm512_maskz_mov_epi8(
            kLowHalves,
            _mm512_mask_blend_epi8(kSecondBytes, lookupVbmi(low, index), lookupVbmi(high, index)));
        _mm512_mask_storeu_epi32(out + x, lanes, weight);
    }
}
#endif

} // namespace

void transformChannels(QImage &picture, const LevelMap &red, const LevelMap &green,
                       const LevelMap &blue)
{
    if (picture.isNull())
        return;
    // A picture of another format is replaced by its 32-bit conversion, so the caller's picture
    // changes format.
    if (!is32Bit(picture))
        picture = as32Bit(picture);
    const int w = picture.width();
    // bits() is taken once before the threads start, so any detach of a shared picture happens
    // here rather than in the workers.
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    parallelRows(picture.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *px = reinterpret_cast<QRgb *>(bits + y * stride);
            // With three different maps this loop stays scalar; only the single-map overload
            // reaches the vector path.
            for (int x = 0; x < w; ++x)
                px[x] = qRgba(
                    red[qRed(px[x])], green[qGreen(px[x])], blue[qBlue(px[x])], qAlpha(px[x]));
        }
    });
}

void transformChannels(QImage &picture, const LevelMap &map)
{
    if (picture.isNull())
        return;
    if (!is32Bit(picture))
        picture = as32Bit(picture);
    const int w = picture.width();
    const WritableRows rows(picture);
    parallelRows(picture.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            mapRow(rows.pixels(y), rows.pixels(y), w, map);
    });
}

void mapRow(const QRgb *in, QRgb *out, int n, const LevelMap &map)
{
#if defined(__x86_64__)
    // The vector path is chosen per call, so callers need no feature check of their own.
    if (vectorCode() == VectorCode::Avx512Vbmi) {
        mapRowVbmi(in, out, n, map.data());
        return;
    }
#endif
    for (int x = 0; x < n; ++x)
        out[x] = qRgba(map[qRed(in[x])], map[qGreen(in[x])], map[qBlue(in[x])], qAlpha(in[x]));
}

void mapLevels(const uint8_t *in, uint8_t *out, int n, const LevelMap &map)
{
#if defined(__x86_64__)
    if (vectorCode() == VectorCode::Avx512Vbmi) {
        mapLevelsVbmi(in, out, n, map.data());
        return;
    }
#endif
    for (int x = 0; x < n; ++x)
        out[x] = map[in[x]];
}

void blendRowWithLevels(const QRgb *in, const uint8_t *fill, QRgb *out, int n, const uint8_t *table,
                        const uint8_t *byFill)
{
#if defined(__x86_64__)
    if (vectorCode() == VectorCode::Avx512Vbmi) {
        blendRowWithLevelsVbmi(in, fill, out, n, byFill);
        return;
    }
#endif
    for (int x = 0; x < n; ++x) {
        const QRgb p = in[x];
        const int f = fill[x];
        // The table is indexed by colour level times 256 plus fill level: red 200 with fill 64
        // reads entry 51264.
        out[x] = qRgba(table[qRed(p) << 8 | f],
                       table[qGreen(p) << 8 | f],
                       table[qBlue(p) << 8 | f],
                       qAlpha(p));
    }
}

void weightRow(const uint8_t *levels, int32_t *out, int n, const MaskWeights &weights)
{
#if defined(__x86_64__)
    if (vectorCode() == VectorCode::Avx512Vbmi) {
        weightRowVbmi(levels, out, n, weights.lowBytes().data(), weights.highBytes().data());
        return;
    }
#endif
    // The scalar path reads the full weight for each level straight from weights.
    for (int x = 0; x < n; ++x)
        out[x] = weights[levels[x]];
}

} // namespace effects

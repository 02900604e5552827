#pragma once

#include "effects/parallelrows.h"

#include <optional>

// Kernels built three times, for the x86-64 baseline every such CPU runs, for AVX2 and for AVX-512
// with byte permutes (VBMI), the choice made at run time by the CPU: the program runs on any x86-64
// and uses the widest units there are. On the last, the level lookups of the kernels (lookup.h) and
// the enlarged mask rows (resample.h) also run in the vector units.
//
// A kernel is a band lambda marked PIXEL_KERNEL (so it is compiled into each variant) handed to
// vectorRows instead of parallelRows:
//
//     vectorRows(h, [&](int y0, int y1) PIXEL_KERNEL { ... });
//
// All variants compute the same integer and float operations in the same order (no fused
// multiply-add, which the pixel code is built without, no reassociation), so they give the same
// bytes.
#define PIXEL_KERNEL __attribute__((always_inline))

namespace effects {

enum class VectorCode { Baseline, Avx2, Avx512Vbmi };

// The variant the kernels run: the widest the CPU has.
VectorCode vectorCode();
bool cpuHasAvx2();
bool cpuHasAvx512Vbmi();
// For tests and measurements: forces a variant (only one the CPU has; false otherwise); nullopt
// restores the choice by the CPU. Takes effect for the next band.
bool setVectorCode(std::optional<VectorCode> code);

#if defined(__x86_64__)
template<typename Band> __attribute__((target("avx2"))) void runBandAvx2(Band &band, int y0, int y1)
{
    band(y0, y1);
}
template<typename Band>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=512"))) void
runBandAvx512(Band &band, int y0, int y1)
{
    band(y0, y1);
}
#endif

// parallelRows with the band run in the variant the CPU was chosen for.
template<typename Band> void vectorRows(int rows, Band band, int minRowsPerBand = 8)
{
    parallelRows(
        rows,
        [&](int y0, int y1) {
#if defined(__x86_64__)
            if (vectorCode() == VectorCode::Avx512Vbmi) {
                runBandAvx512(band, y0, y1);
                return;
            }
            if (vectorCode() == VectorCode::Avx2) {
                runBandAvx2(band, y0, y1);
                return;
            }
#endif
            band(y0, y1);
        },
        minRowsPerBand);
}

} // namespace effects

#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace effects {

// The Gaussian of a blur radius: sigma = radius / 2, taps out to ceil(3 sigma) on each side,
// 14-bit fixed-point weights that sum to exactly 1. Radius 0 or below is the identity, and so are
// radii so wide (sigma above about 13000) that every tap's weight rounds to zero.
std::vector<int> gaussianKernel(int radius);

// Separable Gaussian blur of an interleaved 8-bit image with C channels (4 or 1), edges clamped.
// dst may be src. Runs in parallel over rows.
template<int C>
void blurPlane(const uint8_t *src, int w, int h, qsizetype srcStride, uint8_t *dst,
               qsizetype dstStride, int radius);

} // namespace effects

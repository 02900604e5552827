#pragma once

#include "pixelmath.h"

#include <QImage>

#include <array>
#include <cstdint>

namespace effects {

using LevelMap = std::array<uint8_t, 256>;

// Replaces every red, green and blue level of a 32-bit picture through its channel's map, in
// place; alpha is kept.
void transformChannels(QImage &picture, const LevelMap &red, const LevelMap &green,
                       const LevelMap &blue);

// The same map for all three channels.
void transformChannels(QImage &picture, const LevelMap &map);

// One row of 32-bit pixels through a map: out[x] is in[x] with its red, green and blue levels
// replaced, alpha kept. in may be out. For the kernels' inner loops: in the vector units where the
// CPU has byte permutes (see vectorcode.h).
void mapRow(const QRgb *in, QRgb *out, int n, const LevelMap &map);

// One row of levels through a map: out[x] = map[in[x]]. in may be out. Like mapRow.
void mapLevels(const uint8_t *in, uint8_t *out, int n, const LevelMap &map);

// One row of 32-bit pixels blended with one fill level per pixel in a separable mode: out[x] is
// in[x] with each colour level c replaced by table[c << 8 | fill[x]], alpha kept (table is
// blendTable(mode), byFill blendTableByFill(mode)). in may be out. Like mapRow: the vector units
// look up each run of pixels with one fill level at once, which is most pixels when the fill is a
// smooth mask.
void blendRowWithLevels(const QRgb *in, const uint8_t *fill, QRgb *out, int n, const uint8_t *table,
                        const uint8_t *byFill);

// The weights of a row of mask levels: out[x] = weights[levels[x]]. Like mapRow.
void weightRow(const uint8_t *levels, int32_t *out, int n, const MaskWeights &weights);

} // namespace effects

#pragma once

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

} // namespace effects

// The simulated camera's picture: a fixed colour pattern with a bright band
// that moves down by 8 rows a frame and the frame number stamped in large
// digits at the top left. The pattern of each size is computed once, so a
// frame costs one copy (row bands on a few threads) plus the band and the
// digits.
#pragma once

#include <cstdint>

#include "platform/av/SampleBuffer.h"

namespace platform::av {

// Value maps of the blue, green and red channels of a BGRA picture (alpha is kept).
struct ChannelMaps {
    std::uint8_t value[3][256];
};

// Fills `pb` (BGRA, x422 or x420) with frame `frameNumber` of the pattern; a
// BGRA frame with `maps` comes out as the plain frame with every pixel mapped.
void renderTestPattern(PixelBuffer& pb, std::int64_t frameNumber, const ChannelMaps* maps = nullptr);

// The first row of the moving band in frame `frameNumber` of a picture `height` rows high.
int testPatternBandRow(std::int64_t frameNumber, int height);
inline constexpr int kTestPatternBandRows = 16;

}  // namespace platform::av

// The simulated camera's picture: a fixed colour pattern with a bright band
// that moves down by 8 rows a frame and the frame number stamped in large
// digits at the top left. The pattern of each size is computed once, so a
// frame costs one copy plus the band and the digits.
#pragma once

#include <cstdint>

#include "platform/av/SampleBuffer.h"

namespace platform::av {

// Fills `pb` (BGRA, x422 or x420) with frame `frameNumber` of the pattern.
void renderTestPattern(PixelBuffer& pb, std::int64_t frameNumber);

// The first row of the moving band in frame `frameNumber` of a picture `height` rows high.
int testPatternBandRow(std::int64_t frameNumber, int height);
inline constexpr int kTestPatternBandRows = 16;

}  // namespace platform::av

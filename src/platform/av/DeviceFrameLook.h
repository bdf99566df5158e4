// How the capture device's settings show in the simulated camera's frames:
// values scale by (duration x ISO) / (1/60 s x ISO 100) (times 2^bias under
// automatic exposure), each channel by its white-balance gain over the
// scene's, the zoom factor crops the centre, and a lens position away from
// 0.5 blurs.
#pragma once

#include "platform/av/CaptureDevice.h"
#include "platform/av/SampleBuffer.h"
#include "platform/av/TestPattern.h"

namespace platform::av {

struct FrameLook {
    double exposureScale = 1.0;
    float redScale = 1.0f, greenScale = 1.0f, blueScale = 1.0f;
    double zoom = 1.0;
    int blurRadius = 0;  // pixels of a box blur
    bool isIdentity() const {
        return exposureScale == 1.0 && redScale == 1.0f && greenScale == 1.0f && blueScale == 1.0f &&
               zoom <= 1.0 && blurRadius == 0;
    }
};

FrameLook frameLookOf(const CaptureDevice& device);
// Applies `look` to a BGRA buffer; other layouts are left as they are.
void applyFrameLook(PixelBuffer& pb, const FrameLook& look);
// The look's exposure and white balance as per-channel maps; false when they change nothing.
bool channelMapsOf(const FrameLook& look, ChannelMaps& maps);
// Frame `frameNumber` of the test pattern with `look` applied: the same pixels as
// renderTestPattern then applyFrameLook, in one pass when only the colours change.
void renderTestPatternWithLook(PixelBuffer& pb, std::int64_t frameNumber, const FrameLook& look);

}  // namespace platform::av

// The steps of the frame handler that belong to a capture run (the shutter's
// volume-button rule, the top-shot window, storing armed frames, the end of
// a run, the camera fail-safe and the audio path). The engine calls them at
// their places in each frame; the default does nothing.
#pragma once

#include "platform/av/SampleBuffer.h"

namespace vd {

class CaptureEngine;

class CaptureRunSteps {
  public:
    virtual ~CaptureRunSteps() = default;
    // An audio buffer (ends the frame handler's call afterwards).
    virtual void audioPath(CaptureEngine&, const platform::av::SampleBufferRef&) {}
    // Volume-button shutter and long-press roll; true ends the call.
    virtual bool volumeShutterStep(CaptureEngine&, const platform::av::SampleBufferRef&,
                                   double /*cycleTimeMs*/) {
        return false;
    }
    // Top-shot window; true ends the call.
    virtual bool topShotWindowStep(CaptureEngine&, const platform::av::SampleBufferRef&, double /*cycleMs*/) {
        return false;
    }
    // Capture steps, metadata, storing the frame, end of the run.
    virtual void captureSteps(CaptureEngine&, const platform::av::SampleBufferRef&, double /*cycleTimeMs*/,
                              bool /*armed*/) {}
    // The camera fail-safe check.
    virtual void failSafeCheck(CaptureEngine&) {}
};

}  // namespace vd

// The run's audio in the application: audio capture, the shared audio
// session and the simulated microphone, whose buffers reach the capture
// engine's audio path on "AudioDataOutputQueue". It is the capture runner's
// audio source. The microphone runs from the camera's audio set-up until the
// camera is left.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "camera/audio/AudioCapture.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SimulatedMicrophone.h"

namespace vd {

class CameraAudioPath : public RunAudioSource {
  public:
    CameraAudioPath();
    ~CameraAudioPath() override;

    // configForAudioCapture: with mode 0..3; on success the microphone runs
    // and its buffers go to `engine` as the audio connection's.
    bool configForAudioCapture(std::int32_t mode, platform::av::VideoDataOutputDelegate* engine);
    // The camera is left (or the capture session goes): the microphone stops.
    void stopMicrophone();

    AudioCapture& capture() { return capture_; }
    platform::av::SimulatedMicrophone& microphone() { return microphone_; }

    // RunAudioSource
    void processCapturedAudioSample(const platform::av::SampleBufferRef& sb, std::int32_t captureCntr,
                                    std::int32_t longPressCaptureCntr, std::int32_t maxVizodCaptureLimit,
                                    float audioCycleTimeMs) override;
    std::optional<RunAudio> takeRunAudio() override;
    void dropRunAudio() override { capture_.dropRecording(); }

  private:
    AudioCapture capture_;
    platform::av::SimulatedMicrophone microphone_;
    platform::av::CaptureConnection connection_{nullptr, platform::av::MediaType::Audio};
};

}  // namespace vd

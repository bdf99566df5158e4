/*
 * Connects the microphone to the capture engine and keeps the run's recording. Microphone buffers
 * go to the engine together with connection_, and those handed to processCapturedAudioSample are
 * stored by capture_ until takeRunAudio moves them out. Every new set-up stops the microphone
 * first.
 */
#include "camera/audio/CameraAudioPath.h"

#include "platform/av/AudioSession.h"

namespace vd {

namespace av = platform::av;

CameraAudioPath::CameraAudioPath() = default;

// The delegate uses this object's members, so the microphone has to be quiet before they are
// destroyed.
CameraAudioPath::~CameraAudioPath() { stopMicrophone(); }

bool CameraAudioPath::configForAudioCapture(std::int32_t mode, av::VideoDataOutputDelegate* engine) {
    // Done even when the engine is null, so no buffer from the old set-up arrives while capture_
    // is being configured.
    stopMicrophone();
    if (!engine) return false;
    const bool ok = capture_.configForAudioCapture(mode, av::AudioSession::shared(), microphone_,
                                                   [this, engine](const av::SampleBufferRef& sb) {
                                                       engine->captureOutputDidOutputSampleBuffer(sb, connection_);
                                                   });
    if (ok) microphone_.startRunning();
    return ok;
}

void CameraAudioPath::stopMicrophone() {
    if (!microphone_.isRunning()) return;
    // Stop, drain, then clear: the delegate stays in place until buffers already queued have been
    // delivered.
    microphone_.stopRunning();
    microphone_.drain();  // no buffer reaches the engine after this
    microphone_.setDelegate(nullptr);
}

void CameraAudioPath::processCapturedAudioSample(const av::SampleBufferRef& sb, std::int32_t captureCntr,
                                                 std::int32_t longPressCaptureCntr, std::int32_t maxVizodCaptureLimit,
                                                 float audioCycleTimeMs) {
    capture_.processCapturedAudioSample(sb, captureCntr, longPressCaptureCntr, maxVizodCaptureLimit, audioCycleTimeMs);
}

std::optional<RunAudio> CameraAudioPath::takeRunAudio() {
    auto rec = capture_.takeRecording();
    if (!rec) return std::nullopt;
    RunAudio a;
    a.audioHdr = std::move(rec->audioHdr);
    a.audioData = std::move(rec->audioData);
    a.audioCaptureSequenceNum = rec->audioCaptureSequenceNum;
    a.firstAudioSampleTimestamp = rec->firstAudioSampleTimestamp;
    return a;
}

}  // namespace vd

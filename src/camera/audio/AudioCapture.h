// Audio capture of a run: the microphone set-up (configForAudioCapture) and
// the recording of each microphone buffer into the run's AudioChunkRecords
// and PCM bytes, which the post-capture worker writes as the run's ".zlta" file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/av/AudioSession.h"
#include "platform/av/SampleBuffer.h"
#include "platform/av/SimulatedMicrophone.h"
#include "platform/foundation/Value.h"

namespace vd {

// One recorded microphone buffer: 20 bytes, unsigned, big-endian; a value
// wider than its field keeps its low-order bits.
struct AudioChunkRecord {
    static constexpr std::size_t kSize = 20;
    std::uint16_t sequenceNumber = 0;  // from 1
    std::uint8_t captureCntr = 0;      // photos captured when the buffer arrived
    std::uint8_t maxVizodCaptureLimit = 0;
    std::uint16_t longPressCaptureCntr = 0;
    std::uint16_t numBytes = 0;            // PCM bytes of the buffer
    std::uint8_t cycleTimeMs = 0;          // "%0.2f" of the cycle time: whole milliseconds
    std::uint8_t cycleTimeHundredths = 0;  // ... and the two-digit fraction
    std::uint16_t numSamples = 0;
    std::uint32_t ptsSeconds = 0;      // "%0.9f" of the presentation time: whole seconds
    std::uint32_t ptsNanoseconds = 0;  // ... and the nine-digit fraction

    static AudioChunkRecord make(std::int64_t sequenceNumber, std::int32_t captureCntr,
                                 std::int32_t longPressCaptureCntr, std::int32_t maxVizodCaptureLimit,
                                 std::int64_t numBytes, float cycleTimeMs, std::int64_t numSamples,
                                 double presentationSeconds);
    std::array<std::uint8_t, kSize> encode() const;
    static std::optional<AudioChunkRecord> decode(const std::uint8_t* bytes, std::size_t size);
    bool operator==(const AudioChunkRecord&) const = default;
};

// The stream format the readers of the ".zlta" file assume: 48 kHz, mono, signed 16-bit little-endian.
bool isZltaPcmFormat(const platform::av::AudioStreamFormat& f);

// cleanupAudioFolder: when the sets directory holds no entry, removes every
// file of the audio directory; otherwise removes nothing. Returns the files removed.
std::size_t cleanupAudioFolder(const std::filesystem::path& setsDir, const std::filesystem::path& audioDir);

class AudioCapture {
  public:
    static constexpr std::size_t kMaxRecords = 65535;  // the file's record count is 16 bits

    // `wallClock`: seconds since 1970 (firstAudioSampleTimestamp); default the system clock.
    explicit AudioCapture(std::function<double()> wallClock = {});
    // Replaces the wall clock; a run's next first buffer reads the new one.
    void setWallClock(std::function<double()> wallClock);

    // configForAudioCapture: mode 0 "Front", 1 "Back", 2 "Bottom" built-in
    // data source, 3 the headset microphone. Needs the record permission and a
    // microphone delivering the readers' PCM format; on success the
    // microphone's buffers go to `deliver` on "AudioDataOutputQueue".
    bool configForAudioCapture(std::int32_t mode, platform::av::AudioSession& session,
                               platform::av::SimulatedMicrophone& microphone,
                               platform::av::SimulatedMicrophone::Delegate deliver);
    std::int32_t audioSessionCategoryMode() const;  // 0 Ambient, 1 Record, 2 Playback
    bool microphoneUseIsAuthorized() const;
    // requestMicrophoneUse: asks for the record permission unless it is known
    // (a denied permission returns at once, without asking). The simulated
    // session answers at once, so nothing waits.
    void requestMicrophoneUse(platform::av::AudioSession& session);

    // processCapturedAudioSample:captureCntr:longPressCaptureCntr:maxVizodCaptureLimit:audioCycleTime:
    // Records one buffer (on "AudioDataOutputQueue"). A buffer that is no
    // audio, whose format the readers would misread, whose sizes do not fit
    // the record, or that comes after 65,535 records, is skipped.
    void processCapturedAudioSample(const platform::av::SampleBufferRef& sb, std::int32_t captureCntr,
                                    std::int32_t longPressCaptureCntr, std::int32_t maxVizodCaptureLimit,
                                    float audioCycleTimeMs);

    struct Recording {
        platform::Data audioHdr;
        platform::Data audioData;
        std::uint16_t audioCaptureSequenceNum = 0;
        double firstAudioSampleTimestamp = 0;
    };
    // The run's recording, taken out (the next buffer starts a new run); nullopt when no buffer was recorded.
    std::optional<Recording> takeRecording();
    // Drops the recording (camera start, re-arm).
    void dropRecording();
    std::size_t recordedBuffers() const;
    std::size_t skippedBuffers() const;

  private:
    std::function<double()> wallClock_;
    mutable std::mutex mu_;
    std::optional<Recording> rec_;
    std::size_t skipped_ = 0;
    bool formatOk_ = true;
    std::int32_t categoryMode_ = 0;
    bool authorized_ = false;
};

}  // namespace vd

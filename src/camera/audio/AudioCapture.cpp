/*
 * Turns microphone buffers into two parallel byte strings held in rec_: one 20-byte header per
 * accepted buffer, and the PCM of those buffers end to end. configForAudioCapture drops any old
 * recording, prepares the session and hands the microphone its delegate last.
 * processCapturedAudioSample opens rec_ at the first buffer and appends to it until takeRecording
 * moves it out or dropRecording discards it. mu_ guards the recording, the flags and the skip
 * count, while calls into the session and the microphone are made without holding it.
 */
#include "camera/audio/AudioCapture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd {
namespace av = platform::av;
namespace fs = std::filesystem;

namespace {

// Splits the text of a non-negative number at its decimal point.
std::pair<std::uint64_t, std::uint64_t> splitAtPoint(const std::string& text) {
    // from_chars leaves its target alone when it finds no digits, so both parts start at zero. The
    // fraction is read as a plain integer, so the caller must fix its digit count: "16.67" gives
    // 16 and 67, while "16.05" gives 16 and 5.
    std::uint64_t whole = 0, frac = 0;
    const auto dot = text.find('.');
    const char* b = text.data();
    std::from_chars(b, b + (dot == std::string::npos ? text.size() : dot), whole);
    if (dot != std::string::npos) std::from_chars(b + dot + 1, b + text.size(), frac);
    return {whole, frac};
}

// Fills from the last byte backwards, so high bits that do not fit are dropped: 0x12345 in two
// bytes becomes 23 45 (hex).
void putBe(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v & 0xFF);
}

std::uint64_t getBe(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

AudioChunkRecord AudioChunkRecord::make(std::int64_t seq, std::int32_t captureCntr, std::int32_t longPress,
                                        std::int32_t limit, std::int64_t bytes, float cycleMs,
                                        std::int64_t samples, double pts) {
    AudioChunkRecord r;
    // The narrowing casts wrap rather than clamp: a photo count of 300 is stored as 44.
    r.sequenceNumber = static_cast<std::uint16_t>(seq);
    r.captureCntr = static_cast<std::uint8_t>(captureCntr);
    r.maxVizodCaptureLimit = static_cast<std::uint8_t>(limit);
    r.longPressCaptureCntr = static_cast<std::uint16_t>(longPress);
    r.numBytes = static_cast<std::uint16_t>(bytes);
    r.numSamples = static_cast<std::uint16_t>(samples);
    // NaN, infinity and negative times become zero, since their text would have no leading digits
    // for splitAtPoint to read.
    const double c = std::isfinite(cycleMs) && cycleMs > 0 ? cycleMs : 0.0;
    // Splitting the rounded text lets a carry reach the whole part: 16.999 prints as "17.00" and
    // gives 17 and 0, where cutting the number itself would give 16 and 99.
    const auto [cw, cf] = splitAtPoint(platform::str::format("%0.2f", c));
    r.cycleTimeMs = static_cast<std::uint8_t>(cw);
    r.cycleTimeHundredths = static_cast<std::uint8_t>(cf);
    const double t = std::isfinite(pts) && pts > 0 ? pts : 0.0;
    // Nine digits are always printed, so the fraction counts nanoseconds: 12.5 becomes 12 and
    // 500000000. The largest fraction, 999999999, fits in 32 bits.
    const auto [pw, pf] = splitAtPoint(platform::str::format("%0.9f", t));
    r.ptsSeconds = static_cast<std::uint32_t>(pw);
    r.ptsNanoseconds = static_cast<std::uint32_t>(pf);
    return r;
}

std::array<std::uint8_t, AudioChunkRecord::kSize> AudioChunkRecord::encode() const {
    std::array<std::uint8_t, kSize> b{};
    // These offsets are repeated in decode and the two must change together; the fields fill all
    // 20 bytes without gaps.
    putBe(&b[0], sequenceNumber, 2);
    b[2] = captureCntr;
    b[3] = maxVizodCaptureLimit;
    putBe(&b[4], longPressCaptureCntr, 2);
    putBe(&b[6], numBytes, 2);
    b[8] = cycleTimeMs;
    b[9] = cycleTimeHundredths;
    putBe(&b[10], numSamples, 2);
    putBe(&b[12], ptsSeconds, 4);
    putBe(&b[16], ptsNanoseconds, 4);
    return b;
}

std::optional<AudioChunkRecord> AudioChunkRecord::decode(const std::uint8_t* p, std::size_t size) {
    // A longer input is accepted and just its first 20 bytes are read, so a caller can step
    // through a header string by kSize. The field values themselves are not checked.
    if (!p || size < kSize) return std::nullopt;
    AudioChunkRecord r;
    r.sequenceNumber = static_cast<std::uint16_t>(getBe(p, 2));
    r.captureCntr = p[2];
    r.maxVizodCaptureLimit = p[3];
    r.longPressCaptureCntr = static_cast<std::uint16_t>(getBe(p + 4, 2));
    r.numBytes = static_cast<std::uint16_t>(getBe(p + 6, 2));
    r.cycleTimeMs = p[8];
    r.cycleTimeHundredths = p[9];
    r.numSamples = static_cast<std::uint16_t>(getBe(p + 10, 2));
    r.ptsSeconds = static_cast<std::uint32_t>(getBe(p + 12, 4));
    r.ptsNanoseconds = static_cast<std::uint32_t>(getBe(p + 16, 4));
    return r;
}

bool isZltaPcmFormat(const av::AudioStreamFormat& f) {
    return f.sampleRate == 48000.0 && f.channels == 1 && f.bitsPerChannel == 16 && f.signedInteger &&
           f.littleEndian;
}

AudioCapture::AudioCapture(std::function<double()> wallClock) : wallClock_(std::move(wallClock)) {
    // Calling an empty std::function throws, and processCapturedAudioSample calls the clock
    // without a test, so one must be set from the start.
    if (!wallClock_)
        wallClock_ = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
}

bool AudioCapture::configForAudioCapture(std::int32_t mode, av::AudioSession& session,
                                         av::SimulatedMicrophone& mic,
                                         av::SimulatedMicrophone::Delegate deliver) {
    // Comes before every check, so even a failed set-up loses the earlier recording.
    dropRecording();
    const bool authorized = session.recordPermission() == av::RecordPermission::Granted;
    {
        // Stored before the early return, so microphoneUseIsAuthorized also reflects a refusal.
        std::lock_guard l(mu_);
        authorized_ = authorized;
    }
    if (!authorized) return false;
    session.setActive(false);
    session.setCategory(av::AudioSessionCategory::Record);
    session.setActive(true);
    {
        std::lock_guard l(mu_);
        categoryMode_ = 1;
    }
    if (mode == 3) {
        if (!session.setPreferredInput(av::kPortHeadsetMic)) return false;
    } else {
        static const char* kSources[] = {"Front", "Back", "Bottom"};
        // The range test runs first and keeps the index within 0 to 2. A failure here returns with
        // the session already active in the Record category and categoryMode_ at 1.
        if (mode < 0 || mode > 2 || !session.setPreferredDataSource(kSources[mode])) return false;
    }
    // The file's readers take the PCM as 48 kHz mono s16 LE; another stream is not recorded.
    const bool formatOk = isZltaPcmFormat(mic.format());
    {
        // processCapturedAudioSample reads this flag and skips each buffer while it is false.
        std::lock_guard l(mu_);
        formatOk_ = formatOk;
    }
    if (!formatOk) {
        VD_LOG(platform::log::kLogCamera, Warning,
               "the microphone does not deliver 48 kHz mono 16-bit PCM; no audio is recorded");
        return false;
    }
    mic.setDelegate(std::move(deliver));
    return true;
}

void AudioCapture::requestMicrophoneUse(av::AudioSession& session) {
    if (microphoneUseIsAuthorized()) return;
    const auto p = session.recordPermission();
    if (p == av::RecordPermission::Denied) return;
    bool granted = p == av::RecordPermission::Granted;
    // The callback writes a local by reference, which relies on the session answering before this
    // call returns. The lock is taken only afterwards, so the session may call back into this
    // object.
    if (!granted) session.requestRecordPermission([&](bool g) { granted = g; });
    std::lock_guard l(mu_);
    authorized_ = granted;
}

std::size_t cleanupAudioFolder(const std::filesystem::path& setsDir, const std::filesystem::path& audioDir) {
    std::error_code ec;
    // A sets directory that is missing or cannot be examined returns 0 as well: only one that
    // exists and lists as empty allows the removal.
    if (!fs::is_directory(setsDir, ec) || !platform::files::listDirectory(setsDir).empty()) return 0;
    auto names = platform::files::listDirectory(audioDir);
    std::sort(names.begin(), names.end());
    std::size_t removed = 0;
    for (const auto& n : names) {
        const fs::path p = audioDir / n;
        // symlink_status does not follow links, so symbolic links and subdirectories stay. A file
        // that cannot be removed is not counted and does not stop the loop.
        if (fs::is_regular_file(fs::symlink_status(p, ec)) && fs::remove(p, ec)) ++removed;
    }
    return removed;
}

std::int32_t AudioCapture::audioSessionCategoryMode() const {
    std::lock_guard l(mu_);
    return categoryMode_;
}

void AudioCapture::setWallClock(std::function<double()> wallClock) {
    // An empty function is ignored and the current clock kept, so wallClock_ stays callable.
    if (!wallClock) return;
    std::lock_guard l(mu_);
    wallClock_ = std::move(wallClock);
}

bool AudioCapture::microphoneUseIsAuthorized() const {
    std::lock_guard l(mu_);
    return authorized_;
}

void AudioCapture::processCapturedAudioSample(const av::SampleBufferRef& sb, std::int32_t captureCntr,
                                              std::int32_t longPressCaptureCntr,
                                              std::int32_t maxVizodCaptureLimit, float audioCycleTimeMs) {
    std::lock_guard l(mu_);
    // The recording opens before the buffer is checked, so the timestamp belongs to the first
    // buffer that arrives even if it is skipped. The clock runs under mu_ and must not call back
    // into this object.
    if (!rec_) {
        rec_.emplace();
        rec_->firstAudioSampleTimestamp = wallClock_();
        rec_->audioCaptureSequenceNum = 0;
    }
    const std::size_t samples = sb ? sb->audioSamples.size() : 0;
    const std::size_t bytes = samples * 2;
    // Sizes must fit the 16-bit record fields: 32767 samples make 65534 bytes and pass, 32768 make
    // 65536 and are skipped.
    if (!sb || sb->mediaType != av::MediaType::Audio || !formatOk_ || samples == 0 || bytes > 0xFFFF ||
        rec_->audioHdr.size() / AudioChunkRecord::kSize >= kMaxRecords) {
        ++skipped_;
        return;
    }
    // Skipped buffers use up no number, so the sequence has no gaps; kMaxRecords stops it at
    // 65535, before it could wrap.
    rec_->audioCaptureSequenceNum = static_cast<std::uint16_t>(rec_->audioCaptureSequenceNum + 1);
    const std::size_t at = rec_->audioData.size();
    rec_->audioData.resize(at + bytes);
    for (std::size_t i = 0; i < samples; ++i) {
        // Going through the unsigned type and writing byte by byte gives the same result on any
        // host: -2 becomes 0xFFFE, stored as FE FF.
        const auto v = static_cast<std::uint16_t>(sb->audioSamples[i]);
        rec_->audioData[at + 2 * i] = static_cast<std::uint8_t>(v & 0xFF);  // little-endian
        rec_->audioData[at + 2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const auto r =
        AudioChunkRecord::make(rec_->audioCaptureSequenceNum, captureCntr, longPressCaptureCntr,
                               maxVizodCaptureLimit, static_cast<std::int64_t>(bytes), audioCycleTimeMs,
                               static_cast<std::int64_t>(samples), sb->presentationTimeStamp.seconds());
    const auto enc = r.encode();
    rec_->audioHdr.insert(rec_->audioHdr.end(), enc.begin(), enc.end());
}

std::optional<AudioCapture::Recording> AudioCapture::takeRecording() {
    std::lock_guard l(mu_);
    std::optional<Recording> out;
    // A run in which every buffer was skipped has no headers and yields nullopt. The reset below
    // is still needed after a move, because a moved-from optional keeps holding a value.
    if (rec_ && !rec_->audioHdr.empty()) out = std::move(rec_);
    rec_.reset();
    return out;
}

void AudioCapture::dropRecording() {
    std::lock_guard l(mu_);
    rec_.reset();
}

std::size_t AudioCapture::recordedBuffers() const {
    std::lock_guard l(mu_);
    return rec_ ? rec_->audioHdr.size() / AudioChunkRecord::kSize : 0;
}

std::size_t AudioCapture::skippedBuffers() const {
    // Counts over the life of the object; neither taking nor dropping a recording sets it back.
    std::lock_guard l(mu_);
    return skipped_;
}

}  // namespace vd

/*
 * Checks the path of recorded sound from microphone buffers to the .zlta file of a photo run.
 * AudioCapture turns each accepted buffer into a 20-byte record plus PCM, takeRecording() hands
 * both over once, toRunAudio() moves them into the form the writer takes, and writeZltaAudioFile()
 * stores a 4-byte head, the records and then the samples. The remaining tests cover what surrounds
 * this: microphone set-up and permission, the simulated microphone and session, and the emptying
 * of the audio folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "PostFixtures.h"
#include "camera/audio/AudioCapture.h"
#include "capture/post/ZltaAudioFile.h"
#include "platform/av/AudioSession.h"
#include "platform/av/MediaClock.h"
#include "platform/av/SimulatedMicrophone.h"
#include "platform/foundation/Files.h"
#include "support/TestMain.h"

namespace av = platform::av;
using namespace vd;

namespace {

// Seconds since 1970 for a local wall-clock time. File names are checked against local time, so
// building the instants through mktime keeps the tests independent of the machine's time zone;
// tm_isdst = -1 lets the library decide about summer time.
double localTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// Moves the header and sample bytes across instead of copying them. A field that the writer needs
// has to be carried over here by hand.
RunAudio toRunAudio(AudioCapture::Recording r) {
    RunAudio a;
    a.audioHdr = std::move(r.audioHdr);
    a.audioData = std::move(r.audioData);
    a.audioCaptureSequenceNum = r.audioCaptureSequenceNum;
    a.firstAudioSampleTimestamp = r.firstAudioSampleTimestamp;
    return a;
}

// Restores the real clock in the destructor, so a test that leaves early through a failed ASSERT
// does not leave the virtual one on for the tests after it.
struct VirtualClock {
    VirtualClock() { av::MediaClock::useVirtualClock(1000.0); }
    ~VirtualClock() { av::MediaClock::useRealClock(); }
};

}  // namespace

TEST(AudioChunkRecord, FieldsAreLaidOutBigEndianWithLowOrderBits) {
    // The fields keep only the low-order bits of larger values: 70000 is 0x11170 and is stored as
    // 0x1170, 300 becomes 300 - 256 = 44, and 300.5 ms becomes 44 and 50 hundredths. The time
    // stamp 12.5 s is split into 12 seconds and 500000000 = 0x1DCD6500 nanoseconds.
    const auto r = AudioChunkRecord::make(70000, 300, 513, 30, 2048, 300.5f, 1024, 12.5);
    const auto b = r.encode();
    const std::array<std::uint8_t, 20> expected = {0x11, 0x70, 44, 30, 0x02, 0x01, 0x08, 0x00, 44,   50,
                                                   0x04, 0x00, 0,  0,  0,    12,   0x1D, 0xCD, 0x65, 0x00};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(AudioChunkRecord::decode(b.data(), b.size()), r);
    // 21.999 ms is printed as 22.00.
    const auto c = AudioChunkRecord::make(1, 0, 0, 0, 0, 21.999f, 0, 0.0);
    // Rounding to hundredths has to carry into the milliseconds; taken separately, the fraction
    // 0.999 would round to 100 hundredths beside 21 ms.
    EXPECT_EQ(c.cycleTimeMs, 22);
    EXPECT_EQ(c.cycleTimeHundredths, 0);
    EXPECT_FALSE(AudioChunkRecord::decode(b.data(), 19));
}

TEST(ZltaAudioFile, RunWithAudioWritesPrefixRecordsAndPcm) {
    vdtest::TempDir dir;
    const double first = localTime(2024, 3, 5, 14, 7, 9) + 0.25;
    AudioCapture cap([first] { return first; });
    const av::MediaTime start = av::MediaTime::fromSeconds(12.5);
    const int N = 5;
    for (int k = 0; k < N; ++k)
        cap.processCapturedAudioSample(av::SimulatedMicrophone::makeBuffer(start, k * 1024), k, 0, 30,
                                       k == 0 ? 300.5f : 21.33f);
    auto rec = cap.takeRecording();
    ASSERT_TRUE(rec);
    EXPECT_FALSE(cap.takeRecording());
    const RunAudio audio = toRunAudio(std::move(*rec));
    auto path = writeZltaAudioFile(dir.path(), audio, 258, 0, 42);
    ASSERT_TRUE(path);
    // The name is the local date and time of the first buffer, yyMMddHHmmss, followed by 42 as
    // three digits; the quarter second is dropped.
    EXPECT_EQ(path->filename(), "240305140709042.zlta");
    auto bytes = platform::files::readAll(*path).value();
    ASSERT_EQ(bytes.size(), 4u + 20u * N + N * 2048u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], N);
    EXPECT_EQ(bytes[2], 2);  // 258, low 8 bits
    EXPECT_EQ(bytes[3], 0);
    for (int k = 0; k < N; ++k) {
        auto r = AudioChunkRecord::decode(bytes.data() + 4 + 20 * k, 20).value();
        EXPECT_EQ(r.sequenceNumber, k + 1);
        EXPECT_EQ(r.captureCntr, k);
        EXPECT_EQ(r.maxVizodCaptureLimit, 30);
        EXPECT_EQ(r.numBytes, 2048);
        EXPECT_EQ(r.numSamples, 1024);
        EXPECT_EQ(r.cycleTimeMs, k == 0 ? 44 : 21);
        EXPECT_EQ(r.cycleTimeHundredths, k == 0 ? 50 : 33);
        const double pts = 12.5 + k * 1024 / 48000.0;
        EXPECT_EQ(r.ptsSeconds, 12u);
        EXPECT_NEAR(r.ptsNanoseconds, (pts - 12.0) * 1e9, 1.0);
    }
    // PCM: the samples as little-endian s16, record by record.
    const auto sb = av::SimulatedMicrophone::makeBuffer(start, 1024);
    // All records come before all samples, so the second buffer's PCM starts at 4 + 20 * 5 + 2048
    // = 2152. Bytes 2 and 3 from there are its sample 1, low byte first.
    const std::size_t at = 4 + 20 * N + 2048;
    EXPECT_EQ(static_cast<std::int16_t>(bytes[at + 2] | bytes[at + 3] << 8), sb->audioSamples[1]);
    // No temporary file is left.
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), 1u);
}

TEST(ZltaAudioFile, NoAudioNoFileAndNamesUseTwoDigitYears) {
    vdtest::TempDir dir;
    AudioCapture cap;
    EXPECT_FALSE(cap.takeRecording());
    EXPECT_FALSE(writeZltaAudioFile(dir.path(), RunAudio{}, 0, 0, 1));
    EXPECT_TRUE(platform::files::listDirectory(dir.path()).empty());
    EXPECT_EQ(zltaAudioFileName(localTime(2031, 12, 31, 23, 59, 58), 7), "311231235958007.zlta");
    // The first photo's date-time names the file whether the first buffer
    // was handled before or after it; a date-time of another form leaves the
    // buffer's.
    const double buffer = localTime(2031, 12, 31, 23, 59, 58) + 0.02;
    for (const auto& [photo, name] : std::vector<std::pair<std::string, std::string>>{
             {"2031:12:31 23:59:57", "311231235957007.zlta"},
             {"2031:12:31 23:59:58", "311231235958007.zlta"},
             {"2032:01:01 00:00:01", "320101000001007.zlta"},
             {"2031:12:31 23:59", "311231235958007.zlta"},
             {"2031-12-31 23:59:57", "311231235958007.zlta"},
             {"2031:12:31 23:5x:57", "311231235958007.zlta"}})
        EXPECT_EQ(zltaAudioFileName(buffer, 7, photo), name) << photo;
    EXPECT_EQ(subsecTimeOriginalOf(posttest::frameMeta(45)), 45);
    // Records whose byte counts do not match the PCM are not written as a file.
    RunAudio broken;
    // One record whose byte-count field (bytes 6 and 7, big-endian) says 4 while there is no PCM
    // at all.
    broken.audioHdr.assign(20, 0);
    broken.audioHdr[7] = 4;
    EXPECT_FALSE(zltaAudioFileContent(broken, 0, 0));
}

TEST(AudioCapture, StopsAtTheLargestRecordCount) {
    AudioCapture cap;
    const av::MediaTime start = av::MediaTime::fromSeconds(1.0);
    // Three buffers more than the limit, of one sample each to keep the recording small. The
    // file's record count has two bytes, so 65535 (0xFF 0xFF) is the largest number it can state.
    const std::size_t total = AudioCapture::kMaxRecords + 3;
    for (std::size_t k = 0; k < total; ++k)
        cap.processCapturedAudioSample(
            av::SimulatedMicrophone::makeBuffer(start, static_cast<std::int64_t>(k), 1), 1, 0, 30, 21.3f);
    EXPECT_EQ(cap.recordedBuffers(), AudioCapture::kMaxRecords);
    EXPECT_EQ(cap.skippedBuffers(), 3u);
    auto rec = cap.takeRecording().value();
    EXPECT_EQ(rec.audioCaptureSequenceNum, 65535);
    auto content = zltaAudioFileContent(toRunAudio(std::move(rec)), 0, 0);
    ASSERT_TRUE(content);
    EXPECT_EQ((*content)[0], 0xFF);
    EXPECT_EQ((*content)[1], 0xFF);
    // A buffer that is no audio is skipped without advancing the sequence.
    AudioCapture other;
    auto video = std::make_shared<av::SampleBuffer>();
    other.processCapturedAudioSample(video, 0, 0, 30, 1.0f);
    EXPECT_EQ(other.recordedBuffers(), 0u);
}

TEST(AudioCapture, SetUpNeedsPermissionTheSourceAndTheReadersFormat) {
    av::AudioSession session;
    av::SimulatedMicrophone mic;
    AudioCapture cap;
    EXPECT_TRUE(cap.configForAudioCapture(1, session, mic, {}));
    EXPECT_EQ(session.category(), av::AudioSessionCategory::Record);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.preferredDataSource(), "Back");
    EXPECT_EQ(cap.audioSessionCategoryMode(), 1);
    EXPECT_FALSE(cap.configForAudioCapture(3, session, mic, {}));  // no headset microphone
    session.setHeadsetMicrophoneConnected(true);
    EXPECT_TRUE(cap.configForAudioCapture(3, session, mic, {}));
    EXPECT_FALSE(cap.configForAudioCapture(5, session, mic, {}));
    av::AudioStreamFormat f;
    f.sampleRate = 44100;
    mic.setFormat(f);
    EXPECT_FALSE(cap.configForAudioCapture(0, session, mic, {}));
    session.setRecordPermission(av::RecordPermission::Denied);
    // The default format is put back, so the refusal that follows comes from the denied permission
    // and not from the 44100 Hz format refused above.
    mic.setFormat({});
    EXPECT_FALSE(cap.configForAudioCapture(0, session, mic, {}));
    EXPECT_FALSE(cap.microphoneUseIsAuthorized());
}

TEST(SimulatedMicrophone, DeliversBuffersOnTheAudioQueueOnTheMediaClock) {
    // Declared first so that the clock already stands at 1000 s when the microphone starts, and is
    // still virtual while the microphone is destroyed.
    VirtualClock clock;
    av::SimulatedMicrophone mic;
    EXPECT_EQ(mic.queue().name(), "AudioDataOutputQueue");
    std::mutex mu;
    std::vector<av::SampleBufferRef> got;
    std::atomic<bool> onQueue{true};
    mic.setDelegate([&](const av::SampleBufferRef& sb) {
        if (!mic.queue().isCurrent()) onQueue = false;
        std::lock_guard l(mu);
        got.push_back(sb);
    });
    mic.startRunning();
    mic.deliverBuffers(3);
    mic.drain();
    mic.stopRunning();
    // The list is read without the mutex: the queue has been drained and the microphone stopped,
    // so no callback is adding to it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(onQueue.load());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k]->mediaType, av::MediaType::Audio);
        EXPECT_EQ(got[k]->audioSamples.size(), 1024u);
        EXPECT_NEAR(got[k]->presentationTimeStamp.seconds(), 1000.0 + k * 1024 / 48000.0, 1e-9);
    }
    EXPECT_TRUE(isZltaPcmFormat(mic.format()));
}

TEST(AudioSession, VolumeButtonsMoveTheOutputVolume) {
    av::AudioSession s;
    s.setOutputVolume(0.5f);
    // One step is a sixteenth: 0.5 + 0.0625 = 0.5625. A volume set above 1 is clamped to 1.
    s.volumeUp();
    EXPECT_FLOAT_EQ(s.outputVolume(), 0.5625f);
    s.setOutputVolume(2.0f);
    EXPECT_FLOAT_EQ(s.outputVolume(), 1.0f);
    s.setRecordPermission(av::RecordPermission::Undetermined);
    s.setSimulatedAnswer(false);
    bool granted = true;
    s.requestRecordPermission([&](bool g) { granted = g; });
    EXPECT_FALSE(granted);
    EXPECT_EQ(s.recordPermission(), av::RecordPermission::Denied);
}

TEST(AudioCapture, AudioFolderIsEmptiedOnlyWhenNoSetRemains) {
    vdtest::TempDir dir;
    const auto sets = dir.path() / "Vududadoro", audio = dir.path() / "Audio";
    std::filesystem::create_directories(sets / "bl_001");
    std::filesystem::create_directories(audio);
    std::ofstream(audio / "240305140709042.zlta") << "x";
    // The set folder bl_001 is empty, yet its presence alone keeps the audio files.
    EXPECT_EQ(cleanupAudioFolder(sets, audio), 0u);
    std::filesystem::remove(sets / "bl_001");
    EXPECT_EQ(cleanupAudioFolder(sets, audio), 1u);
    EXPECT_TRUE(platform::files::listDirectory(audio).empty());
}

TEST(AudioCapture, DeniedPermissionIsNotAskedAgain) {
    av::AudioSession session;
    AudioCapture cap;
    session.setRecordPermission(av::RecordPermission::Denied);
    // Had the user been asked, the answer would have been yes; staying unauthorized therefore
    // shows that a denied permission is not put to the user again. Once it is undetermined, the
    // same request is granted.
    session.setSimulatedAnswer(true);
    cap.requestMicrophoneUse(session);
    EXPECT_FALSE(cap.microphoneUseIsAuthorized());
    session.setRecordPermission(av::RecordPermission::Undetermined);
    cap.requestMicrophoneUse(session);
    EXPECT_TRUE(cap.microphoneUseIsAuthorized());
    EXPECT_EQ(session.recordPermission(), av::RecordPermission::Granted);
}

// The controller with its own camera and video maker, recording sound: with
// "audioCaptureIntMicSegMode" 2 ("Back") a run of 30 photos leaves its set
// and its ".zlta" file, whose records span the run's photos, and its
// on-the-fly video carries the sound; with "OFF" no file is written.
#include <chrono>
#include <cmath>
#include <regex>

#include "../video/AudioProbe.h"
#include "../video/VideoProbe.h"
#include "AppTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "camera/Camera.h"
#include "app/ContainerVideoMaker.h"
#include "camera/screen/CameraScreen.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/UiDriver.h"
#include "store/SetLists.h"
#include "video/CapturedAudio.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

constexpr double kBuffer = 1024 / 48000.0;

class RunAudioFlowTest : public AppTest {
  protected:
    RunAudioFlowTest() {
        auto p = platform::Device::loadProfile("iPhone16,1");  // the default device
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        av::AudioSession::shared().resetForTesting();
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", true);  // single-tap shutter
        d.setInteger("captureLimitSegMode", 2);
        d.setInteger("onTheFlyVideoMakerSegMode", 2);  // "HEVC"
    }
    ~RunAudioFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
        av::AudioSession::shared().resetForTesting();
    }
    vd::Camera& camera() { return *vc().camera(); }
    vd::CaptureEngine& engine() { return camera().engine(); }
    vd::CaptureRunner& runner() { return camera().run(); }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }

    // One frame, then every microphone buffer recorded by the media clock's
    // time (a buffer arrives once its last sample is in).
    void frameWithSound() {
        auto session = engine().session();
        ASSERT_TRUE(session);
        session->deliverFramesForTesting(1, true);
        auto& mic = camera().audio().microphone();
        if (mic.isRunning()) {
            const double start = mic.streamStart().seconds();
            const auto due = static_cast<std::int64_t>(std::floor((av::MediaClock::now() - start) / kBuffer));
            const std::int64_t delivered = mic.buffersDelivered();
            if (due > delivered) mic.deliverBuffers(static_cast<int>(due - delivered));
            mic.drain();
        }
        loop().runPending();
    }
    bool framesUntil(const std::function<bool()>& pred, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            frameWithSound();
        }
        return pred();
    }
    // A run of 30 photos with the camera's microphone setting `micMode`; the
    // on-the-fly video in `videoMode` (0 none) unless one is stored.
    void shootOneRun(int micMode, const std::function<void()>& beforeShutter = {}, int videoMode = 2) {
        platform::UserDefaults::standard().setInteger("audioCaptureIntMicSegMode", micMode);
        launchInWindowWithOwnCamera(true);
        vc().vizodCameraButtonAction();
        loop().runPending();
        auto& st = camera().screen().state().choices;
        ASSERT_TRUE(driver().tap("30"));
        if (st.onTheFlyVideoMakerSegMode == 0) st.onTheFlyVideoMakerSegMode = videoMode;
        st.intelligentCameraStartupSwitchEn = false;
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = engine().session();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().primeThePump; }, 400));
        const std::int64_t before = runner().runsWritten();
        if (beforeShutter) beforeShutter();
        if (auto b = AppTest::startButton(camera()))
            driver().tap(*b);
        else
            runner().vizodCameraStartButtonAction();
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().enableVizodCapture; }, 60));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        // The run's end, with its on-the-fly video, as the camera goes on after it
        // (bounded as the camera bounds its wait: a busy machine makes the video slowly).
        ASSERT_TRUE(runUntil([&] {
            return !engine().state().run.onTheFlyVideoMakerIsActive.load() && !video().videoMakerIsActive();
        }, 600.0));
        loop().runPending();
    }
    std::vector<fs::path> audioFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(docs() / "Audio", ec)) out.push_back(e.path());
        return out;
    }
    static double photoTime(const fs::path& photo) {
        auto props = platform::imageio::copyProperties(photo);
        EXPECT_TRUE(props && props->userComment);
        auto t = props && props->userComment ? vd::photoTimeOfUserComment(*props->userComment) : std::nullopt;
        EXPECT_TRUE(t);
        return t.value_or(0);
    }

};

TEST_F(RunAudioFlowTest, ARunWithTheBackMicrophoneLeavesItsAudioFileAndAVideoWithSound) {
    shootOneRun(2);
    // The camera shows the microphone labels.
    EXPECT_TRUE(camera().screen().state().choices.cameraIntMicEn);
    auto label = camera().screen().state().audioCaptureInputDataSourceLabel;
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->superview());
    EXPECT_EQ(vc().audioSessionCategoryMode(), 1);

    const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    const auto files = audioFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{15}\\.zlta"))) << name;
    auto bytes = platform::files::readAll(files[0]);
    ASSERT_TRUE(bytes);
    const std::size_t n = (std::size_t{(*bytes)[0]} << 8) | (*bytes)[1];
    ASSERT_GT(n, 0u);
    const auto chunks = vd::readZltaChunks(bytes->data(), bytes->size());
    ASSERT_EQ(chunks.size(), n);
    std::size_t pcm = 0;
    for (const auto& c : chunks) pcm += c.length;
    EXPECT_EQ(bytes->size(), 4 + 20 * n + pcm);
    EXPECT_EQ(bytes->at(4 + 1), 1);  // sequence number 1 first
    // The records span the run's photos: the buffers arrive here at the
    // frames' ticks, so within a frame and a buffer at either end (and the
    // buffer of photo 30's time arrives after the run). The set keeps photos
    // 1 to 10 after its video: photo 30 is 29 frame steps on.
    const double first = photoTime(docs() / "Vududadoro" / "bl_001" / "zlt_01_001.jpg");
    const double tenth = photoTime(docs() / "Vududadoro" / "bl_001" / "zlt_01_010.jpg");
    const double last = first + (tenth - first) / 9 * 29;
    const double slack = (tenth - first) / 9 + kBuffer + 1e-6;
    EXPECT_NEAR(chunks.front().time, first, slack);
    EXPECT_LE(chunks.front().time, first);
    EXPECT_NEAR(chunks.back().time, last - kBuffer, slack);

    // The on-the-fly video carries the run's sound from its start.
    const fs::path file = docs() / "Videos_OTF" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    const auto r = video().runner().lastResult();
    EXPECT_EQ(r.sceneAudioMatchList, std::vector<std::string>{name});
    EXPECT_EQ(r.records.size(), 5u);
    EXPECT_TRUE(probeVideo(file).audio);
    const auto a = probeAudio(file);
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.profile, "LC");
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.startTime, 0.0);
    EXPECT_GT(a.rms(0.1, 0.9), 0.01);  // the microphone's tone
}

// The run's first audio buffer handled seconds after its first photo was
// taken: the file is named by the photo's second, and the run's video still
// finds it and has sound.
TEST_F(RunAudioFlowTest, AFirstBufferHandledLateStillGivesTheVideoItsSound) {
    shootOneRun(2, [&] {
        camera().audio().capture().setWallClock([] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 3.0;
        });
    });
    const auto files = audioFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    auto props = platform::imageio::copyProperties(docs() / "Vududadoro" / "bl_001" / "zlt_01_001.jpg");
    ASSERT_TRUE(props && props->dateTimeOriginal);
    const std::string& d = *props->dateTimeOriginal;  // "YYYY:MM:DD HH:MM:SS"
    EXPECT_EQ(name.substr(0, 12), d.substr(2, 2) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) +
                                      d.substr(14, 2) + d.substr(17, 2));
    const fs::path file = docs() / "Videos_OTF" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0));
    EXPECT_EQ(video().runner().lastResult().sceneAudioMatchList, std::vector<std::string>{name});
    EXPECT_TRUE(probeVideo(file).audio);
}

// Every photo's date and time to the millisecond comes from one clock
// reading: through a run the times rise strictly, photo by photo, and the
// audio file is named by the first photo's time.
TEST_F(RunAudioFlowTest, PhotoTimesRiseStrictlyThroughTheRunAndNameTheAudioFile) {
    platform::UserDefaults::standard().setInteger("onTheFlyVideoMakerSegMode", 0);  // the set keeps every photo
    shootOneRun(2, {}, 0);
    const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    ASSERT_EQ(photos.size(), 30u);
    std::vector<std::string> times;
    for (const auto& p : photos) {
        auto props = platform::imageio::copyProperties(p);
        ASSERT_TRUE(props && props->dateTimeOriginal && props->subsecTimeOriginal) << p;
        ASSERT_EQ(props->subsecTimeOriginal->size(), 3u) << p;
        times.push_back(*props->dateTimeOriginal + "." + *props->subsecTimeOriginal);  // sorts as it runs
    }
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]) << "photo " << i + 1 << " is dated before photo " << i;
    const auto files = audioFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string& d = times.front();  // "YYYY:MM:DD HH:MM:SS.mmm"
    EXPECT_EQ(files[0].filename().string(), d.substr(2, 2) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) +
                                                d.substr(14, 2) + d.substr(17, 2) + d.substr(20, 3) + ".zlta");
}

TEST_F(RunAudioFlowTest, ARunWithTheMicrophoneOffWritesNoAudioFile) {
    shootOneRun(0);
    EXPECT_FALSE(camera().screen().state().choices.cameraIntMicEn);
    EXPECT_FALSE(camera().audio().microphone().isRunning());
    EXPECT_FALSE(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001").empty());
    EXPECT_TRUE(audioFiles().empty());
}

}  // namespace
}  // namespace vdtest

// "ALog" on a phone with a 10-bit 4:2:2 camera format, through the
// controller with its own camera on the virtual clock: the shutter records a
// three-second ProRes 422 HQ movie into Documents/Videos_ALog while a bar runs
// across the preview, then the start button comes back. ffprobe reads the
// movie back. A writer that fails leaves no file and says why; a camera
// without the format takes bursts and says so.
#include <filesystem>

#include "AppTestSupport.h"
#include "camera/Camera.h"
#include "camera/movie/ProResMovieCapture.h"
#include "capture/CaptureEngine.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/av/MovieFileOutput.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "support/platform/media/FailingProResWriter.h"
#include "support/platform/media/FfprobeReport.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class ProResMovieFlowTest : public AppTest {
  protected:
    ProResMovieFlowTest() {
        auto p = platform::Device::loadProfile("iPhone16,1");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);  // the phone's own cameras
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        av::AudioSession::shared().setRecordPermission(av::RecordPermission::Granted);
    }
    ~ProResMovieFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MovieFileOutput::setWriterFactoryForTesting(nullptr);
        av::AudioSession::shared().setRecordPermission(av::RecordPermission::Granted);
        av::setCameraCatalogueOverride(std::nullopt);
        av::resetDevicesForTesting();
        av::MediaClock::useRealClock();
    }
    vd::Camera& camera() { return *vc().camera(); }
    vd::ProResMovieCapture& movie() { return camera().movie(); }
    vd::CaptureRunState run() { return camera().engine().runState(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    ui::ViewPtr startButton() { return AppTest::startButton(camera()); }
    fs::path moviesDir() const { return docs() / "Videos_ALog"; }

    // The toolbar's camera button, "ALog" in the settings dialog's fifth row, Proceed.
    void enterALogThroughTheDialog() {
        launchInWindowWithOwnCamera();
        vc().vizodCameraButtonAction();
        loop().runPending();
        auto seg = driver().findAs<ui::SegmentedControl>("onTheFlyVideoMakerSeg");
        ASSERT_TRUE(seg);
        ASSERT_TRUE(seg->isEnabledForSegment(3));
        const ui::Point c = ui::UiDriver::centerOf(*seg);
        driver().tapAt({c.x + 0.375 * seg->bounds().size.width, c.y});
        ASSERT_EQ(seg->selectedSegmentIndex(), 3);
        ASSERT_TRUE(driver().tap("Proceed"));
        waitForTheSession();
    }
    // "ALog" chosen earlier: the dialog opens with it, Proceed.
    void enterWithALogStored() {
        platform::UserDefaults::standard().setInteger("onTheFlyVideoMakerSegMode", 3);
        launchInWindowWithOwnCamera();
        vc().vizodCameraButtonAction();
        loop().runPending();
        ASSERT_TRUE(driver().tap("Proceed"));
        waitForTheSession();
    }
    void waitForTheSession() {
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = camera().engine().session();
                return s && s->isRunning();
            },
            20));
    }
    // Frames at 30 a second and the main loop's time with them, until `pred` holds.
    bool tickUntil(const std::function<bool()>& pred, int maxFrames) {
        auto session = camera().engine().session();
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            session->deliverFramesForTesting(1, true);
            driver().advance(1.0 / 30);
        }
        return pred();
    }
    // Taps the start button and lets the movie run until the button is back.
    void recordOneMovie(const std::function<void(int frame)>& during = {}) {
        ASSERT_TRUE(startButton()) << "no start button in ALog mode";
        driver().tap(*startButton());
        loop().runPending();
        int frame = 0;
        // Until the stop (or the failure) ...
        ASSERT_TRUE(tickUntil(
            [&] {
                if (during) during(frame++);
                return !movie().proResCapturePV || !movie().isRecording();
            },
            200));
        // ... and while the writer puts the movie in place.
        ASSERT_TRUE(runUntil([&] { return startButton() && !movie().isRecording(); }, 60));
    }
};

TEST_F(ProResMovieFlowTest, ALogRecordsAThreeSecondProResMovieWithSoundInPortrait) {
    enterALogThroughTheDialog();
    EXPECT_TRUE(run().proResMatchEn);
    EXPECT_FALSE(camera().engine().videoDataOutput());  // no burst frames in this mode
    // The camera shows its picture while it waits and while it records: the session's own
    // preview frames, a 1280 x 720 picture of the 4K format at every frame time.
    auto& latest = camera().screen().latestFrame();
    const std::uint64_t waiting = latest.sequence();
    (void)tickUntil([] { return false; }, 3);  // three frames of the waiting camera
    EXPECT_EQ(latest.sequence() - waiting, 3u);
    EXPECT_NEAR(previewGreenMean(camera()), 0.5, 0.1);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_prores_waiting_preview.png").string(), 1.0));
    bool sawBar = false;
    std::uint64_t recordingStart = 0;
    recordOneMovie([&](int frame) {
        if (frame == 0) recordingStart = latest.sequence();
        if (frame != 45) return;
        EXPECT_EQ(latest.sequence() - recordingStart, 45u);
        std::uint64_t seen = 0;
        auto shown = latest.takeIfNewer(seen);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width(), 1280);
        EXPECT_EQ(shown->height(), 720);
        EXPECT_NEAR(previewGreenMean(camera()), 0.5, 0.1);
        // Half way: the start button is gone and the bar is half full.
        EXPECT_FALSE(startButton());
        auto bar = movie().proResCapturePV;
        ASSERT_TRUE(bar && bar->superview());
        EXPECT_NEAR(bar->progress(), 0.5, 0.05);
        EXPECT_NEAR(ui::UiDriver::centerOf(*bar).x, 393.0 / 2, 0.5);
        EXPECT_NEAR(bar->bounds().size.width, 0.9 * 393, 0.5);  // a narrow phone: 0.9 of the width
        sawBar = true;
        EXPECT_TRUE(driver().savePng((screenshotDir() / "app_prores_bar.png").string(), 1.0));
    });
    EXPECT_TRUE(sawBar);
    EXPECT_FALSE(movie().proResCapturePV);
    EXPECT_TRUE(window().presentedViewControllers().empty());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("movieNameCntr"), 1);

    const fs::path mov = moviesDir() / "pr_1.MOV";
    ASSERT_TRUE(fs::exists(mov));
    EXPECT_EQ(entries(moviesDir()), std::set<std::string>{"pr_1.MOV"});  // no temporary
    const auto p = ffprobe(mov);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.stream(0, "codec_name"), "prores");
    EXPECT_EQ(p.stream(0, "profile"), "HQ");
    EXPECT_EQ(p.stream(0, "codec_tag_string"), "apch");
    EXPECT_EQ(p.stream(0, "pix_fmt"), "yuv422p10le");
    EXPECT_EQ(p.stream(0, "width"), "3840");
    EXPECT_EQ(p.stream(0, "height"), "2160");
    EXPECT_EQ(p.stream(0, "r_frame_rate"), "30/1");
    EXPECT_EQ(p.stream(0, "nb_read_frames"), "90");
    EXPECT_EQ(p.stream(0, "duration"), "3.000000");
    EXPECT_EQ(p.rotation(0).value_or(0), -90);
    ASSERT_EQ(p.get("format.nb_streams"), "2");
    EXPECT_EQ(p.stream(1, "codec_name"), "pcm_s16le");
    EXPECT_EQ(p.stream(1, "sample_rate"), "48000");
    EXPECT_EQ(p.stream(1, "channels"), "1");
}

TEST_F(ProResMovieFlowTest, WithoutTheMicrophoneTheMovieHasNoSoundAndTheNextTakesTheNextNumber) {
    av::AudioSession::shared().setRecordPermission(av::RecordPermission::Denied);
    platform::UserDefaults::standard().setInteger("movieNameCntr", 6);
    enterWithALogStored();
    recordOneMovie();
    const auto p = ffprobe(moviesDir() / "pr_7.MOV");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.get("format.nb_streams"), "1");
    EXPECT_EQ(p.stream(0, "nb_read_frames"), "90");
}

TEST_F(ProResMovieFlowTest, AWriterFailingAtFrameFortyLeavesNoMovieAndSaysWhy) {
    av::MovieFileOutput::setWriterFactoryForTesting(FailingProResWriter::factory(40));
    enterWithALogStored();
    recordOneMovie();
    // No movie and no temporary; the counter's number is spent.
    EXPECT_TRUE(entries(moviesDir()).empty());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("movieNameCntr"), 1);
    EXPECT_FALSE(movie().proResCapturePV);
    const auto presented = window().presentedViewControllers();
    ASSERT_EQ(presented.size(), 1u);
    auto ac = std::dynamic_pointer_cast<ui::AlertController>(presented[0]);
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->title(), "\nMovie Not Recorded");
    EXPECT_EQ(ac->message(), "pr_1.MOV was not recorded: frame 40: No space left on device.");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_prores_movie_not_recorded.png").string(), 1.0));
    // OK closes it; the start button records the next movie.
    ASSERT_TRUE(driver().tap("OK"));
    EXPECT_TRUE(window().presentedViewControllers().empty());
    av::MovieFileOutput::setWriterFactoryForTesting(nullptr);
    recordOneMovie();
    EXPECT_EQ(entries(moviesDir()), std::set<std::string>{"pr_2.MOV"});
}

// A camera that takes its time to start: the shutter is not offered before
// the session runs, and the first tap once it is records the first movie.
TEST_F(ProResMovieFlowTest, TheShutterComesWithTheRunningSessionAndItsFirstTapRecords) {
    struct Gate {
        Gate() { av::CaptureSession::holdStartsForTesting(true); }
        ~Gate() { av::CaptureSession::holdStartsForTesting(false); }
    } gate;
    platform::UserDefaults::standard().setInteger("onTheFlyVideoMakerSegMode", 3);
    launchInWindowWithOwnCamera();
    vc().vizodCameraButtonAction();
    loop().runPending();
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    driver().advance(0.5);
    ASSERT_TRUE(run().proResMatchEn);
    auto session = camera().engine().session();
    ASSERT_TRUE(session && !session->isRunning());
    EXPECT_FALSE(startButton()) << "the shutter is offered before the session runs";
    av::CaptureSession::holdStartsForTesting(false);
    ASSERT_TRUE(runUntil([&] { return session->isRunning() && startButton(); }, 20));
    recordOneMovie();
    EXPECT_EQ(movie().movieAC, nullptr);
    EXPECT_EQ(entries(moviesDir()), std::set<std::string>{"pr_1.MOV"});
}

TEST_F(ProResMovieFlowTest, AMovieOutputWithoutARunningSessionRecordsNothingAndSaysWhy) {
    enterWithALogStored();
    // The output is no longer fed by a running session, as when the session did not take it.
    camera().engine().session()->stopRunning();
    driver().tap(*startButton());
    ASSERT_TRUE(runUntil([&] { return movie().movieAC && startButton(); }, 20));
    EXPECT_EQ(movie().movieAC->message(),
              "pr_1.MOV was not recorded: no running capture session holds the movie output.");
    EXPECT_TRUE(entries(moviesDir()).empty());
    EXPECT_FALSE(movie().isRecording());
}

TEST_F(ProResMovieFlowTest, ACameraWithoutATenBitFormatStartsAsABurstCameraAndSaysSo) {
    // The phone's own cameras without their 10-bit 4:2:2 formats.
    av::CameraCatalogue cat = av::cameraCatalogueForCurrentDevice();
    for (auto& d : cat.devices) {
        std::erase_if(d.formats, [](const av::CameraFormat& f) { return f.mediaSubtype == av::kPixelFormatx422; });
        d.defaultActiveFormatIndex = d.formats.empty() ? -1 : 0;
    }
    av::setCameraCatalogueOverride(cat);
    av::resetDevicesForTesting();
    enterWithALogStored();
    EXPECT_FALSE(run().proResMatchEn);
    EXPECT_TRUE(camera().engine().videoDataOutput());
    ASSERT_TRUE(movie().movieAC);
    const auto presented = window().presentedViewControllers();
    ASSERT_EQ(presented.size(), 1u);
    auto ac = std::dynamic_pointer_cast<ui::AlertController>(presented[0]);
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->title(), "\nProRes Not Available");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_prores_not_available.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("OK"));
    // The burst camera warms up to its start button.
    ASSERT_TRUE(AppTest::framesUntil(camera(), [&] { return !run().primeThePump && startButton(); }, 400));
    EXPECT_FALSE(camera().engine().movieFileOutput());
}

}  // namespace
}  // namespace vdtest

// The controller with its own video maker and sharing: a story made with
// captured audio opens in the player, paused on its first frame; Play runs
// it from the beginning on the main loop's clock, Share hands over the file
// alone, "A/V STATs" shows the statistics and concerns, Home goes back, and
// a size transition stops it.
#include <cmath>

#include "AppTestSupport.h"
#include "app/ContainerVideoMaker.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/UiDriver.h"
#include "store/UserCommentRecord.h"
#include "support/platform/media/RecordingAudioSink.h"
#include "support/platform/ui/RecordingActivityPresenter.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class VideoPlayerFlowTest : public AppTest {
  protected:
    VideoPlayerFlowTest() {
        auto p = platform::Device::loadProfile("iPhone16,1");  // the default device, 393 points wide
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        av::AudioSession::shared().resetForTesting();
    }
    ~VideoPlayerFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
        av::AudioSession::shared().resetForTesting();
    }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }
    vd::VideoPlayerScreen& screen() { return video().playerScreen(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }

    // A set of `n` photos of one colour at 30 fps, the first taken at media
    // time `t` and wall clock `dateTime`.
    fs::path makeSet(int number, int n, std::array<std::uint8_t, 3> rgb, double t, const std::string& dateTime) {
        const fs::path dir = docs() / "Vududadoro" / platform::str::format("bl_%03d", number);
        fs::create_directories(dir);
        std::vector<std::uint8_t> px(64 * 48 * 3);
        for (std::size_t i = 0; i < px.size(); i += 3) std::copy(rgb.begin(), rgb.end(), px.begin() + i);
        for (int k = 1; k <= n; ++k) {
            platform::imageio::EncodeOptions o;
            vd::UserCommentCaptureFields f;
            f.captureCntr = k;
            f.vizodCameraPhotoCaptureRate = 30;
            f.presentationTime = t + (k - 1) / 30.0;
            o.exif["UserComment"] = vd::makeUserCommentRecord(f);
            o.exif["DateTimeOriginal"] = dateTime;
            platform::imageio::ImageView v{px.data(), 64, 48, 0, platform::imageio::PixelLayout::RGB};
            auto bytes = platform::imageio::encodeJpeg(v, o);
            EXPECT_TRUE(bytes);
            EXPECT_TRUE(platform::files::writeAtomically(dir / platform::str::format("zlt_%02d_0%02d.jpg", number, k),
                                                         bytes->data(), bytes->size()));
        }
        return dir;
    }
    // A run's audio file: 1024-sample chunks of a tone from media time `t` for `seconds`.
    void writeZlta(const std::string& name, double t, double seconds) {
        std::vector<std::uint8_t> recs, pcm;
        int n = 0;
        for (double c = t; c < t + seconds; c += 1024 / 48000.0, ++n) {
            std::uint8_t r[20] = {};
            const auto secs = static_cast<std::uint32_t>(c);
            const auto ns = static_cast<std::uint32_t>(std::llround((c - secs) * 1e9));
            r[6] = 2048 >> 8, r[10] = 1024 >> 8;
            for (int k = 0; k < 4; ++k) r[12 + k] = std::uint8_t(secs >> (24 - 8 * k)), r[16 + k] = std::uint8_t(ns >> (24 - 8 * k));
            recs.insert(recs.end(), r, r + 20);
            for (int s = 0; s < 1024; ++s) {
                const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * (n * 1024 + s) / 48000.0));
                pcm.push_back(std::uint8_t(v & 0xFF)), pcm.push_back(std::uint8_t((v >> 8) & 0xFF));
            }
        }
        std::vector<std::uint8_t> file = {std::uint8_t(n >> 8), std::uint8_t(n), 0, 0};
        file.insert(file.end(), recs.begin(), recs.end());
        file.insert(file.end(), pcm.begin(), pcm.end());
        fs::create_directories(docs() / "Audio");
        EXPECT_TRUE(platform::files::writeAtomically(docs() / "Audio" / name, file.data(), file.size()));
    }
    // Two scenes, red (6 photos) with audio and blue (20 photos) without:
    // 0.2 s of red, 0.667 s of blue.
    fs::path makeStory() {
        auto s1 = makeSet(1, 6, {255, 0, 0}, 100.0, "2024:01:05 12:00:30");
        auto s2 = makeSet(2, 20, {0, 0, 255}, 200.0, "2024:01:05 13:00:00");
        writeZlta("240105120030000.zlta", 100.0, 0.3);
        std::vector<fs::path> photos;
        for (const auto& s : {s1, s2})
            for (const auto& p : vd::listVideoPhotosOfSet(s, false)) photos.push_back(p);
        vd::VideoStorySettings settings;
        settings.inputDisplayP3 = false;
        settings.hevc = false;
        settings.capturedAudio = true;
        EXPECT_TRUE(video().craftVideoStory(photos, {s1, s2}, "DuVo_9", settings));
        EXPECT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && screen().videoPlayerIsActive(); }, 60.0));
        return docs() / "Videos" / "DuVo_9.mp4";
    }
    // Taps item `i` of the player's segment where it is on screen.
    void tapItem(int i) {
        auto seg = screen().videoPlayerSegment();
        ASSERT_TRUE(seg);
        const ui::Rect r = seg->segmentRect(i);
        driver().tapAt(seg->convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr));
        loop().runPending();
    }
    // The launch with the controller's own video maker and sharing.
    void launchPlayerApp() {
        platform::DeviceProfile p = platform::Device::current();
        host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p.screenWidth, p.screenHeight));
        vd::ContainerServices services = rec.servicesWithOwnScreens();
        services.video = nullptr;
        app = std::make_unique<vd::AppDelegate>(services, nullptr, host);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        app->applicationDidBecomeActive();
        app->viewDidAppear();
        loop().runPending();
        video().audioSinkFactory = [log = sound] { return std::make_unique<platform::media::RecordingAudioSink>(log); };
    }
    // `seconds` of display ticks, each once the frame due at it is decoded.
    void playFor(double seconds) {
        const int ticks = static_cast<int>(std::lround(seconds * 60));
        for (int k = 0; k < ticks; ++k) {
            if (auto* p = screen().player()) {
                EXPECT_TRUE(p->waitForFrame(p->currentTime(platform::dispatch::mainNow()) + 1 / 60.0, 20.0));
            }
            loop().advance(1 / 60.0);
        }
    }
    // The middle pixel of the frame on screen.
    ui::Color shown() {
        auto iv = screen().playerLayer();
        if (!iv || iv->image().isNull()) return ui::Color::clear();
        return iv->image().pixel(iv->image().pixelWidth() / 2, iv->image().pixelHeight() / 2);
    }
    static bool isRed(ui::Color c) { return c.r > 0.8 && c.b < 0.2; }
    static bool isBlue(ui::Color c) { return c.b > 0.8 && c.r < 0.2; }

    std::shared_ptr<platform::media::RecordingAudioSink::Log> sound =
        std::make_shared<platform::media::RecordingAudioSink::Log>();
};

TEST_F(VideoPlayerFlowTest, AStoryOpensPausedAndPlaysFromTheBeginningWithItsSound) {
    launchPlayerApp();
    const fs::path file = makeStory();
    ASSERT_TRUE(fs::exists(file));
    // With sound: the session plays back.
    auto& session = av::AudioSession::shared();
    EXPECT_EQ(session.category(), av::AudioSessionCategory::Playback);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(vc().audioSessionCategoryMode(), 2);
    EXPECT_EQ(screen().videoURL(), file);

    // Paused on the first frame, bar 0; items 83 wide at 393 points.
    auto* player = screen().player();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->info().tracks, 2);
    const double duration = player->info().duration;
    EXPECT_NEAR(duration, 26 / 30.0, 1e-3);
    playFor(0.5);
    EXPECT_TRUE(isRed(shown()));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(screen().videoPlayerPV()->progress(), 0.0f);
    EXPECT_EQ(screen().videoPlayerSegment()->widthForSegment(0), 83);
    EXPECT_EQ(sound->opens.load(), 0);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "video_player_first_frame.png").string(), 1.0));

    // Play twice quickly: from the beginning; 0.5 s later the bar reads 0.5 / duration.
    tapItem(3);
    loop().advance(0.1);
    tapItem(3);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime(platform::dispatch::mainNow()), 0.0);
    playFor(0.5);
    EXPECT_TRUE(isBlue(shown()));
    EXPECT_NEAR(player->currentTime(platform::dispatch::mainNow()), 0.5, 1e-9);
    EXPECT_NEAR(screen().videoPlayerPV()->progress(), 0.5 / duration, 1 / 30.0 / duration + 1e-6);
    EXPECT_GE(sound->opens.load(), 1);

    // The end: the last frame stays, the bar is full, playback stops.
    playFor(1.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(screen().videoPlayerPV()->progress(), 1.0f);
    EXPECT_TRUE(isBlue(shown()));
    EXPECT_EQ(player->framesShown() + player->framesSkipped(), 26);
    {
        std::lock_guard lock(sound->mu);
        EXPECT_GT(sound->samples.size(), 9000u);  // the first scene's 0.2 s at least
    }

    // Home: the flag clears, the session is only deactivated.
    tapItem(0);
    EXPECT_FALSE(screen().videoPlayerIsActive());
    EXPECT_FALSE(screen().player());
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.category(), av::AudioSessionCategory::Playback);
    EXPECT_EQ(vc().audioSessionCategoryMode(), 2);
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(VideoPlayerFlowTest, AVideoWithoutSoundLeavesTheAudioSessionAlone) {
    launchPlayerApp();
    auto& session = av::AudioSession::shared();
    session.setCategory(av::AudioSessionCategory::Record);
    session.setActive(true);
    // The mode as it stands before the video plays; a video without sound leaves it.
    const std::int32_t modeBefore = vc().audioSessionCategoryMode();
    ASSERT_NE(modeBefore, 2);
    // One track: a story made without its captured audio.
    auto s1 = makeSet(1, 6, {255, 0, 0}, 100.0, "2024:01:05 12:00:30");
    writeZlta("240105120030000.zlta", 100.0, 0.3);
    vd::VideoStorySettings settings;
    settings.inputDisplayP3 = false;
    settings.hevc = false;
    settings.capturedAudio = false;
    ASSERT_TRUE(video().craftVideoStory(vd::listVideoPhotosOfSet(s1, false), {s1}, "DuVo_8", settings));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && screen().videoPlayerIsActive(); }, 60.0));
    ASSERT_TRUE(screen().player());
    EXPECT_EQ(screen().player()->info().tracks, 1);
    tapItem(3);
    playFor(0.1);
    EXPECT_EQ(session.category(), av::AudioSessionCategory::Record);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(vc().audioSessionCategoryMode(), modeBefore);
    // Home: still untouched.
    tapItem(0);
    EXPECT_FALSE(screen().videoPlayerIsActive());
    EXPECT_EQ(session.category(), av::AudioSessionCategory::Record);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(vc().audioSessionCategoryMode(), modeBefore);
}

TEST_F(VideoPlayerFlowTest, ShareAndStatisticsPauseTheVideoAndAResizeStopsIt) {
    launchPlayerApp();
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    const fs::path file = makeStory();
    auto* player = screen().player();
    ASSERT_TRUE(player);

    // Share while playing: paused, the file alone.
    tapItem(3);
    playFor(0.2);
    tapItem(1);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].items, std::vector<fs::path>{file});
    EXPECT_TRUE(screen().videoPlayerIsActive());

    // "A/V STATs": paused, the statistics over the player.
    tapItem(3);
    playFor(0.1);
    tapItem(2);
    EXPECT_FALSE(player->isPlaying());
    auto& stats = video().stats();
    ASSERT_TRUE(stats.isPresented());
    const std::string text = stats.videoMakerStatsLabel()->text();
    EXPECT_EQ(text.rfind("A/V Timing STATs\n\nFormat:\nVideo Scene # : Burstling #\nFirst Video\nFirst Audio\nLast Audio\n"
                         "Last Video\n\n1 : 1\n{0/60000 = 0.000}\n{0/60000 = 0.000}\n", 0),
              0u)
        << text;
    EXPECT_EQ(stats.videoMakerStatsSeg()->numberOfSegments(), 2);
    EXPECT_EQ(stats.videoMakerStatsSeg()->widthForSegment(0), 176);  // 393 x 0.9 x 0.5
    EXPECT_TRUE(driver().savePng((screenshotDir() / "video_player_av_stats.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Concerns"));
    loop().runPending();
    EXPECT_TRUE(stats.videoMakerAvTimingConcernsArePresented());
    EXPECT_NE(stats.videoMakerStatsLabel()->text().find("First Audio Starts Later than Expected\n\n2 : 2"), std::string::npos);
    EXPECT_EQ(stats.videoMakerStatsSeg()->numberOfSegments(), 1);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "video_player_av_concerns.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    ASSERT_TRUE(stats.isPresented());
    EXPECT_FALSE(stats.videoMakerAvTimingConcernsArePresented());
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    EXPECT_FALSE(stats.isPresented());
    EXPECT_TRUE(screen().playerLayer());

    // A resize while playing: playback stops, the flag clears, home comes back.
    tapItem(3);
    playFor(0.1);
    const int closes = sound->closes.load();
    window().transitionToSize({844, 393});
    loop().runPending();
    EXPECT_FALSE(screen().videoPlayerIsActive());
    EXPECT_FALSE(screen().player());
    EXPECT_GT(sound->closes.load(), closes);
    EXPECT_FALSE(av::AudioSession::shared().isActive());
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
}

// However the player goes after a story, what the story and the player freed
// goes back to the system, once the home screen is back.
TEST_F(VideoPlayerFlowTest, LeavingTheStoryGivesTheFreedMemoryBack) {
    launchPlayerApp();
    const std::function<void()> ways[] = {[&] { tapItem(0); },
                                          [&] {
                                              window().transitionToSize({844, 393});
                                              loop().runPending();
                                          }};
    for (const auto& leave : ways) {
        makeStory();
        ASSERT_TRUE(screen().player());
        platform::dispatch::drainGlobalQueue();
        const std::uint64_t before = platform::memory::timesFreedMemoryGivenBack();
        leave();
        platform::dispatch::drainGlobalQueue();
        EXPECT_FALSE(screen().player());
        EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
        EXPECT_GT(platform::memory::timesFreedMemoryGivenBack(), before);
    }
}

}  // namespace
}  // namespace vdtest

// The ProRes movie capture on the virtual main loop with a movie output that
// belongs to no session: the bar's width (0.9 of a narrow screen, at most 362
// points), its 90 ticks, and a recording that cannot start.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/movie/ProResMovieCapture.h"
#include "platform/ui/ViewController.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

// Stands in for the camera screen. It counts how often the start button is taken away and brought
// back, and its output stays null unless a test sets one.
struct Host : vd::ProResMovieHost {
    std::shared_ptr<ui::ScrollView> container = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 393, 852));
    ui::Size size{393, 852};
    ui::ViewController presenterVC;
    std::shared_ptr<av::MovieFileOutput> output;
    int removed = 0, restored = 0;
    std::shared_ptr<ui::ScrollView> containerView2() override { return container; }
    ui::Size cameraScreenSize() const override { return size; }
    ui::Color customColorAppIcon() const override { return ui::Color::red(); }
    ui::ViewController& presenter() override { return presenterVC; }
    std::shared_ptr<av::MovieFileOutput> movieFileOutput() override { return output; }
    bool inTheCamera() const override { return true; }
    void removeVizodCameraStartButton() override { ++removed; }
    void restoreVizodCameraStartButton() override { ++restored; }
};

TEST(ProResMovieCapture, TheBarIsNineTenthsOfANarrowScreenAndAtMost362PointsAndTicks90Times) {
    vdtest::ManualLoopScope loop;
    // 0.9 x 393 gives 353.7 points, under the limit; 0.9 x 852 would give 766.8, so the bar is cut
    // to 362.
    for (const auto& [w, expected] : {std::pair{393.0, 0.9 * 393}, std::pair{852.0, 362.0}}) {
        // The host is declared before the capture, so it outlives the object that calls back into
        // it, and its counters start at zero for each width.
        Host host;
        host.size = {w, 300};
        vd::ProResMovieCapture movie(host);
        // The start callback is called directly, so the bar and its ticks are tested without a
        // movie output.
        movie.captureOutputDidStartRecording("pr_1.MOV");
        ASSERT_TRUE(movie.proResCapturePV);
        EXPECT_NEAR(movie.proResCapturePV->bounds().size.width, expected, 1e-9);
        EXPECT_EQ(movie.proResCapturePV->center(), ui::Point(w / 2, 150));
        EXPECT_EQ(host.removed, 1);
        loop.loop().advance(1.5);
        // 90 ticks in 3 s are 30 a second, so 1.5 s is 45 of 90. The tolerance allows for one tick
        // of 1/90.
        EXPECT_NEAR(movie.proResCapturePV->progress(), 0.5f, 0.02f);
        loop.loop().advance(1.45);
        // At 2.95 s, 88.5 tick intervals have passed, which makes 88 whole ticks.
        EXPECT_EQ(movie.proResCaptureProgressCntr, 88);
        loop.loop().advance(0.1);
        // The stop at 3 s takes the bar away; the ticks stop at 90.
        EXPECT_FALSE(movie.proResCapturePV);
        EXPECT_EQ(movie.proResCaptureProgressCntr, 90);
        loop.loop().advance(1.0);
        // One more second would add 30 ticks if the timer were still running.
        EXPECT_EQ(movie.proResCaptureProgressCntr, 90);
    }
}

TEST(ProResMovieCapture, ARecordingThatCannotStartBringsTheButtonBackAndSaysWhy) {
    vdtest::ManualLoopScope loop;
    Host host;
    host.output = std::make_shared<av::MovieFileOutput>();  // in no session
    vd::ProResMovieCapture movie(host);
    // The process number keeps test runs at the same time out of each other's directory.
    const fs::path dir = fs::path(::testing::TempDir()) / ("movie_capture_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    movie.startProResRecording(dir / "Videos_ALog" / "pr_1.MOV");
    // The failure arrives through the main loop, so the capture still counts as recording until
    // the pending work has run.
    EXPECT_TRUE(movie.isRecording());
    loop.loop().runPending();
    EXPECT_FALSE(movie.isRecording());
    // The button goes away when a recording starts, which did not happen here; the restore still
    // runs once.
    EXPECT_EQ(host.removed, 0);
    EXPECT_EQ(host.restored, 1);
    ASSERT_TRUE(movie.movieAC);
    EXPECT_EQ(movie.movieAC->title(), "\nMovie Not Recorded");
    // is_empty throws on a missing path, so this also shows that the directory was made, with no
    // movie file left in it.
    EXPECT_TRUE(fs::is_empty(dir / "Videos_ALog"));
    fs::remove_all(dir);
}

}  // namespace

// The shutter in ProRes mode: the engine arms no run and tells its
// subscribers which movie to record, one new name a press.

#include <filesystem>
#include <vector>

#include "EngineFixture.h"
#include "capture/CaptureRunner.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

class MovieShutterTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        vd::CaptureRunner::Options o;
        o.dirs.documents = container.documents();
        runner = std::make_unique<vd::CaptureRunner>(*engine, o);
        // Keeps the path from each movie event, in the order of the presses.
        engine->events().subscribe([this](const vd::CaptureEvent& e) {
            if (e.kind == vd::CaptureEventKind::movieShutter) movies.push_back(e.movie);
        });
    }
    void TearDown() override {
        runner.reset();
        EngineTest::TearDown();
    }
    void press() {
        runner->vizodCameraStartButtonAction();
        // Hands out the queued events at once, so the movie list is up to date when press()
        // returns.
        engine->events().deliverPending();
    }

    std::unique_ptr<vd::CaptureRunner> runner;
    std::vector<fs::path> movies;
};

TEST_F(MovieShutterTest, EachPressNamesTheNextMovieAndArmsNoRun) {
    // Set directly here, in place of a format search that found a ProRes format.
    st().choices.proResMatchEn = true;
    press();
    press();
    const fs::path dir = container.documents() / "Videos_ALog";
    // The test records nothing between the presses, yet the second one must already get pr_2, so a
    // name is used up by the press itself.
    EXPECT_EQ(movies, (std::vector<fs::path>{dir / "pr_1.MOV", dir / "pr_2.MOV"}));
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    EXPECT_FALSE(host.contains("event runArmed"));
}

TEST_F(MovieShutterTest, OutsideProResModeThePressArmsARunAndNamesNoMovie) {
    // A finished warm-up over tiny frames, then the shutter.
    armWarmUp(8, 4, 50, 100);
    // The warm-up has to be over before the press, since this test expects the shutter to arm a
    // run.
    st().counters.maxVizodCaptureLimit = 30;
    for (int i = 0; i < 20 && st().run.primeThePump.load(); ++i) feed(bgraFrame(8, 4));
    ASSERT_FALSE(st().run.primeThePump.load());
    loop.loop().runPending();
    st().choices.userDefinedVizodCaptureLimit = 30;
    press();
    // The reverse of the ProRes case: exactly one of the two, a movie name or an armed run, comes
    // from a press.
    EXPECT_TRUE(movies.empty());
    EXPECT_TRUE(st().run.enableVizodCapture.load());
}

}  // namespace

// What the camera screen's run widgets show for the run states that matter:
// the map from the engine's snapshot to the bars, the counter and the
// indicators, without a window.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "camera/screen/RunPresentation.h"
#include "common/Palette.h"

using namespace vd;
namespace ui = platform::ui;

// Each row changes a default CaptureRunState, passes it through presentationOf and compares the
// result with Expect. The defaults of Expect describe an idle screen, so a row names only what
// differs from that, and a new widget needs a default that holds for idle.
TEST(RunPresentation, TheWidgetsOfEachRunState) {
    const ui::Color appIcon = CustomColors::customColorAppIcon();
    const ui::Color failed = CustomColors::customColorDuVo();
    struct Expect {
        bool prepBar = false;
        // An empty optional means that no value is given, which differs from 0: in the first
        // running row writeOps must be 0.0 while captureRegion must be absent.
        std::optional<float> prepProgress{};
        bool stallKept = false;
        std::optional<ui::Color> stallColor{};
        bool runShown = false;
        std::optional<float> captureOps{}, captureRegion{}, writeOps{};
        // Compared only when runShown is set, so rows without run bars can leave both tints alone.
        ui::Color captureTint{}, writeTint{};
        RunCounterShown counter = RunCounterShown::untouched;
        const char* counterText = "";
    };
    struct Case {
        const char* name;
        std::function<void(CaptureRunState&)> facts;
        // With 0 there is no separate capture region, and captureRegion is expected to stay empty.
        std::int32_t regionStart;
        Expect want;
    };
    const Case cases[] = {
        {"idle: nothing to show", [](CaptureRunState&) {}, 0, {}},
        {"warm-up: its bar, clamped",
         [](CaptureRunState& s) {
             s.inTheCamera = s.primeThePump = true;
             s.phase = RunPhase::warmingUp;
             // Deliberately above the range of a bar; 1.4 has to come out as 1.0.
             s.cameraPrepProgress = 1.4f;
         },
         0, {.prepBar = true, .prepProgress = 1.0f}},
        {"running: the capture bar and the photos counted",
         [](CaptureRunState& s) {
             s.inTheCamera = s.enableVizodCapture = true;
             s.phase = RunPhase::counting;
             s.captureCntr = 12;
             // Passed on unchanged as the bar's progress, while writeOps is 0 because nothing has
             // been written yet.
             s.captureProgress = 0.4f;
             s.runCounter = RunCounter::photos;
             s.runCounterPhotos = 12;
         },
         0,
         {.runShown = true, .captureOps = 0.4f, .writeOps = 0.0f, .captureTint = appIcon, .writeTint = appIcon,
          .counter = RunCounterShown::shown, .counterText = "12"}},
        {"running, first photo: the counter goes",
         [](CaptureRunState& s) {
             s.inTheCamera = s.enableVizodCapture = true;
             s.phase = RunPhase::counting;
             s.captureCntr = 1;
             // The counter is switched on but runCounterPhotos keeps its default, so the widget is
             // to be removed instead of showing a number.
             s.runCounter = RunCounter::photos;
         },
         0,
         {.runShown = true, .captureOps = 0.0f, .writeOps = 0.0f, .captureTint = appIcon, .writeTint = appIcon,
          .counter = RunCounterShown::removed}},
        {"running past the capture region's start: the first bar stops there",
         [](CaptureRunState& s) {
             s.inTheCamera = s.enableVizodCapture = true;
             s.phase = RunPhase::counting;
             s.captureCntr = 20;
             // With the region starting at 15 of 30, the first bar is held at 15 / 30 = 0.5. The
             // region bar takes the whole 0.66, not just the part beyond the start, and the
             // capture tint turns blue.
             s.maxVizodCaptureLimit = 30;
             s.captureProgress = 0.66f;
         },
         15,
         {.runShown = true, .captureOps = 0.5f, .captureRegion = 0.66f, .writeOps = 0.0f,
          .captureTint = ui::Color::blue(), .writeTint = appIcon}},
        {"stall: the monitor's dot turns yellow",
         [](CaptureRunState& s) {
             s.inTheCamera = s.frameStallMonitorEn = true;
             s.phase = RunPhase::ready;
             // Only the monitor's facts are set, so the dot is kept and coloured while the run's
             // bars stay hidden.
             s.frameStall = FrameStallMark::notMonitored;
         },
         0, {.stallKept = true, .stallColor = ui::Color::yellow()}},
        {"failure: the bars stay with the failure tint",
         [](CaptureRunState& s) {
             s.inTheCamera = true;
             s.phase = RunPhase::failed;
             s.captureCntr = 10;
             s.captureProgress = 1;
             // Four written out of ten gives a write bar of 0.4. It keeps that length and takes
             // the failure tint, while the finished capture bar keeps the app icon colour.
             s.numWritten = 4;
             s.photosNotWritten = 6;
             s.writeFailure = WriteFailure::diskFull;
             s.runCounter = RunCounter::photos;
             // Differs from captureCntr, which is 10, so the text "4" shows that the counter
             // follows runCounterPhotos and not the number captured.
             s.runCounterPhotos = 4;
         },
         0,
         {.runShown = true, .captureOps = 1.0f, .writeOps = 0.4f, .captureTint = appIcon, .writeTint = failed,
          .counter = RunCounterShown::shown, .counterText = "4"}},
        {"a back-to-back series that goes on: the bars wait for the next run",
         [](CaptureRunState& s) {
             s.inTheCamera = true;
             s.phase = RunPhase::written;
             // One of three runs is done, so even in the written phase the bars are hidden between
             // runs.
             s.numOfBackToBackCaptureRunsAct = 1;
             s.numOfBackToBackCaptureRunsExp = 3;
         },
         0, {}},
        {"camera not started: nothing of a run",
         [](CaptureRunState& s) {
             s.inTheCamera = true;
             // A reason for not starting is not a failed run: unlike the failure row, no bar and
             // no counter may appear.
             s.cameraNotStartedReason = CameraNotStarted::noRawPhotos;
         },
         0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRunState s;
        // Works on a fresh state for each row, so no fact carries over into the next one.
        c.facts(s);
        const RunPresentation p = presentationOf(s, {.captureRegionStart = c.regionStart});
        const Expect& w = c.want;
        // Worked out from the row's own state instead of Expect; only the warm-up row sets
        // primeThePump and so expects green.
        EXPECT_EQ(p.primeThePumpColor,
                  s.primeThePump ? ui::Color::green() : CustomColors::customColorDarkModeLighter());
        EXPECT_EQ(p.prepBarShown, w.prepBar);
        // A hidden bar's progress has no effect on the screen, so it is left unchecked.
        if (w.prepBar) {
            EXPECT_EQ(p.prepProgress, w.prepProgress);
        }
        EXPECT_EQ(p.stallMonitorKept, w.stallKept);
        EXPECT_EQ(p.stallColor, w.stallColor);
        // No row here sets up a top-shot run, so that bar must stay hidden throughout.
        EXPECT_FALSE(p.topShotBarShown);
        EXPECT_EQ(p.runShown, w.runShown);
        EXPECT_EQ(p.captureOps.progress, w.captureOps);
        EXPECT_EQ(p.captureRegion.progress, w.captureRegion);
        EXPECT_EQ(p.writeOps.progress, w.writeOps);
        if (w.runShown) {
            EXPECT_EQ(p.captureOps.tint, w.captureTint);
            EXPECT_EQ(p.writeOps.tint, w.writeTint);
        }
        EXPECT_EQ(p.counter, w.counter);
        EXPECT_EQ(p.counterText, w.counterText);
    }
}

// The series flag reaches presentationOf through its options, not through the state. The same
// counting phase without the flag gives the app icon colour in the table above, so the blue here
// comes from the flag alone. The postOps tint, which the table does not compare, is checked here
// too.
TEST(RunPresentation, TheBackToBackSeriesTintsTheBarsBlue) {
    CaptureRunState s;
    s.inTheCamera = s.enableVizodCapture = true;
    s.phase = RunPhase::counting;
    s.captureCntr = 3;
    const RunPresentation p = presentationOf(s, {.backToBackSeries = true});
    EXPECT_EQ(p.captureOps.tint, ui::Color::blue());
    EXPECT_EQ(p.postOps.tint, ui::Color::blue());
    EXPECT_EQ(p.writeOps.tint, ui::Color::blue());
}

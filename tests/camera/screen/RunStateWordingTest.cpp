// The camera screen's wording of the engine's run facts: the exact texts and
// colours of the run's counter, the ISO and exposure-time labels and the
// photos-per-set figure.
#include <gtest/gtest.h>

#include <functional>

#include "camera/screen/RunStateWording.h"

using namespace vd;
namespace ui = platform::ui;

// Each row pairs a change to a default state with the wording function to call, so one loop covers
// four functions. The rows with an empty setter pin that a fact not yet known reads as empty text,
// not as a zero.
TEST(RunStateWording, TheLabelsTexts) {
    struct Case {
        const char* name;
        std::function<void(CaptureRunState&)> facts;
        std::function<std::string(const CaptureRunState&)> word;
        const char* expect;
    };
    // Exposure times become 1/n with n rounded up: 1 / 0.0083 is about 120.5 and gives "1/121",
    // while 1/60 s stays "1/60".
    const Case cases[] = {
        {"counter hidden", [](CaptureRunState&) {}, runCounterText, ""},
        {"counter: photos",
         [](CaptureRunState& d) {
             d.runCounter = RunCounter::photos;
             d.runCounterPhotos = 17;
         },
         runCounterText, "17"},
        {"counter: the top-shot window",
         [](CaptureRunState& d) {
             d.runCounter = RunCounter::topShotWindow;
             d.runCounterPhotos = 5;
             // Shown with one decimal, so 33.3333 reads 33.3; the two spaces after the colon are
             // part of the expected text.
             d.runCounterMs = 33.3333;
         },
         runCounterText, "5:  33.3 ms"},
        {"counter: a lossless run's storing time",
         [](CaptureRunState& d) {
             d.runCounter = RunCounter::storedSeconds;
             // Rounded to one decimal, not cut: 2.36 gives 2.4.
             d.runCounterSeconds = 2.36;
         },
         runCounterText, "2.4  SEC"},
        {"no ISO yet", [](CaptureRunState&) {}, isoText, ""},
        {"ISO", [](CaptureRunState& d) { d.iso = 640; }, isoText, "640"},
        {"no exposure time yet", [](CaptureRunState&) {}, exposureTimeText, ""},
        {"exposure time of a whole fraction", [](CaptureRunState& d) { d.exposureTimeSeconds = 1.0 / 60; },
         exposureTimeText, "1/60"},
        {"exposure time rounded up", [](CaptureRunState& d) { d.exposureTimeSeconds = 0.0083; }, exposureTimeText,
         "1/121"},
        {"no photos-per-set figure yet", [](CaptureRunState&) {}, numOfPhotosText, ""},
        {"no photo fits",
         [](CaptureRunState& d) {
             // The basis is what tells a real 0 from a figure not known yet: with noneFit the text
             // is "0", with the default state it is empty.
             d.numOfPhotosBasis = PhotosPerSet::noneFit;
             d.numOfPhotos = 0;
         },
         numOfPhotosText, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRunState rs;
        c.facts(rs);
        EXPECT_EQ(c.word(rs), c.expect);
    }
}

TEST(RunStateWording, TheLabelsColours) {
    CaptureRunState rs;
    // The two values sit on either side of the limit: 100 is still green and 101 is already
    // yellow.
    for (auto [iso, colour] : {std::pair{100, ui::Color::green()}, {101, ui::Color::yellow()}}) {
        rs.iso = iso;
        EXPECT_EQ(isoColor(rs), colour) << iso;
    }
    for (auto [basis, colour] : {std::pair{PhotosPerSet::limit, ui::Color::green()},
                                 {PhotosPerSet::memoryBound, ui::Color::yellow()},
                                 {PhotosPerSet::captured, ui::Color::white()},
                                 {PhotosPerSet::noneFit, ui::Color::red()}}) {
        // Only the basis changes and numOfPhotos is never set, so the colour has to follow from
        // the basis alone.
        rs.numOfPhotosBasis = basis;
        EXPECT_EQ(numOfPhotosColor(rs), colour) << static_cast<int>(basis);
    }
    // No mark gives no colour at all, an empty result that callers must check before using it.
    EXPECT_FALSE(frameStallColor(FrameStallMark::none));
    EXPECT_EQ(frameStallColor(FrameStallMark::monitored), ui::Color::blue());
    EXPECT_EQ(frameStallColor(FrameStallMark::notMonitored), ui::Color::yellow());
}

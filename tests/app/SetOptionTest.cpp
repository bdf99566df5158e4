// --set KEY=VALUE: the command line's stand-in for the system's Settings
// application stores settings of the settings bundle, typed by the catalogue.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/SetOption.h"

namespace {

// Checks the two steps a setting takes from the command line to the store. Parsing gathers
// KEY=VALUE texts in order, from both spellings of the option, and refuses a missing or malformed
// pair; applying then checks key and value type before storing.
TEST(SetOption, TheCommandLineCollectsEverySetting) {
    auto r = vd::parseCommandLine({"--set", "cameraShutterAngle=8", "--set=avCapturePhotoOutputEn=YES"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->settings, (std::vector<std::string>{"cameraShutterAngle=8", "avCapturePhotoOutputEn=YES"}));
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--set"}, {"--set", "noEquals"}, {"--set", "=5"}})
        EXPECT_FALSE(vd::parseCommandLine(bad).options) << bad.back();
}

TEST(SetOption, BundleSettingsAreStoredByTheirTypeAndAnythingElseIsRefused) {
    platform::UserDefaults d;
    struct Case {
        const char* kv;
        bool ok;
    };
    const Case cases[] = {
        {"cameraShutterAngle=8", true},
        {"avCapturePhotoOutputEn=YES", true},
        {"numOfCameraBackToBackCaptureRuns=3", true},
        {"customB2BEn=NO", true},
        {"cameraShutterAngle=wide", false},
        {"avCapturePhotoOutputEn=maybe", false},
        {"numOfCameraBackToBackCaptureRuns=2.5", false},
        {"7PlusVizodMode=1", false},  // a setting, but not one of the bundle's
        {"noSuchSetting=1", false},
        {"=1", false},
    };
    // applySetOption returns nothing on success and a value on refusal, hence the negation. The
    // cases share one store, so the checks below also show that a refused value leaves the earlier
    // one alone: "wide" comes after 8, which stays.
    for (const Case& c : cases) EXPECT_EQ(!vd::applySetOption(c.kv, d).has_value(), c.ok) << c.kv;
    EXPECT_DOUBLE_EQ(d.doubleForKey("cameraShutterAngle"), 8.0);
    EXPECT_TRUE(d.boolForKey("avCapturePhotoOutputEn"));
    EXPECT_EQ(d.integerForKey("numOfCameraBackToBackCaptureRuns"), 3);
    EXPECT_FALSE(d.hasKey("7PlusVizodMode"));
}

}  // namespace

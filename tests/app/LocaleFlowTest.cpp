// The application under a decimal-comma locale (German, French), as a user
// there runs it: the shipped device profiles and camera catalogues read as in
// the C locale, the camera starts with the shipped cameras, a run is written,
// and after a restart every stored setting is what was stored.
#include <clocale>
#include <locale>

#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
using platform::Value;

// Switches the whole process (C and C++ locales) to `name` while it lives.
class ProcessLocale {
  public:
    explicit ProcessLocale(const char* name) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        saved_ = old ? old : "C";
        active_ = std::setlocale(LC_ALL, name) != nullptr;
        if (active_) previous_ = std::locale::global(std::locale(name));
    }
    ~ProcessLocale() {
        if (active_) std::locale::global(previous_);
        std::setlocale(LC_ALL, saved_.c_str());
    }
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
    std::locale previous_;
};

class LocaleFlowTest : public CameraAppTest, public ::testing::WithParamInterface<const char*> {
  protected:
    LocaleFlowTest() : CameraAppTest(nullptr) {}  // each test picks its device
};

TEST_P(LocaleFlowTest, ShippedProfilesAndCataloguesReadAsInTheCLocale) {
    // What every shipped file reads as in the C locale.
    std::vector<std::pair<std::string, Value>> expected;
    for (const std::string& name : platform::Device::availableProfiles()) {
        auto p = platform::Device::loadProfile(name);
        ASSERT_TRUE(p) << name;
        platform::Device::setCurrent(*p);
        av::CameraCatalogue c = av::cameraCatalogueForCurrentDevice();
        // A Mac mini has no camera; every other profile has its cameras.
        if (!p->cameraCatalogue.empty()) {
            ASSERT_FALSE(c.devices.empty()) << name;
        }
        expected.emplace_back(name, av::cameraCatalogueToValue(c));
    }
    ASSERT_FALSE(expected.empty());

    ProcessLocale locale(GetParam());
    if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed";
    for (const auto& [name, catalogue] : expected) {
        SCOPED_TRACE(name);
        auto p = platform::Device::loadProfile(name);
        ASSERT_TRUE(p);
        platform::Device::setCurrent(*p);
        EXPECT_EQ(av::cameraCatalogueToValue(av::cameraCatalogueForCurrentDevice()), catalogue);
    }
    // The numbers of a log line, too.
    platform::log::setCapturing(true);
    VD_LOG(platform::log::kLogApp, Info, "ratio %.2f", 0.75);
    const auto lines = platform::log::takeCapturedLines();
    platform::log::setCapturing(false);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("ratio 0.75"), std::string::npos) << lines.back();
}

TEST_P(LocaleFlowTest, TheShippedCameraWritesARunAndARestartKeepsEveryStoredSetting) {
    ProcessLocale locale(GetParam());
    if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed";
    auto p = platform::Device::loadProfile(platform::Device::defaultPlatform());
    ASSERT_TRUE(p);
    platform::Device::setCurrent(*p);

    auto& d = platform::UserDefaults::standard();
    d.setBool("proCaptureEn", true);  // single-tap shutter
    d.setDouble(vd::settings::kJpegCompFactor.name, 0.75);
    d.setDouble(vd::settings::kHeicCompFactor.name, 0.65);
    d.setDouble(vd::settings::kDeltaTimeUserOkToWillResignActiveToDidBecomeActive.name, 2.5);
    d.synchronize();
    launchInWindowWithOwnCamera();
    ASSERT_TRUE(vc().camera());

    // Into the camera through the toolbar's camera button and the settings dialog, warmed up.
    vc().vizodCameraButtonAction();
    loop().runPending();
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(run().inTheCamera) << "the way in did not start the camera";
    ASSERT_TRUE(sessionRunsWithin(20))
        << "no camera session runs with the shipped cameras";
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(camera()); }, 400));

    // One run, written.
    driver().tap(*startButton(camera()));
    ASSERT_TRUE(run().enableVizodCapture);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    const std::int64_t before = camera().run().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, limit + 20));
    ASSERT_TRUE(camera().run().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_EQ(static_cast<std::int32_t>(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001").size()), limit);
    driver().swipe(*vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    loop().runPending();
    d.synchronize();

    const fs::path file = platform::sandbox::preferencesFile();
    const auto stored = platform::plist::readFile(file);
    ASSERT_TRUE(stored && stored->dict());
    EXPECT_EQ(stored->dict()->at(vd::settings::kJpegCompFactor.name), Value(0.75));
    EXPECT_EQ(stored->dict()->at(vd::settings::kHeicCompFactor.name), Value(0.65));

    // A restart: a new process reads the file back.
    app.reset();
    host.reset();
    loop().runPending();
    d.attach(file);
    rec = Recorders();
    launchInWindowWithOwnCamera();
    loop().runPending();
    d.synchronize();
    const auto after = platform::plist::readFile(file);
    ASSERT_TRUE(after && after->dict());
    for (const auto& [key, value] : *stored->dict()) {
        SCOPED_TRACE(key);
        auto it = after->dict()->find(key);
        ASSERT_NE(it, after->dict()->end());
        EXPECT_EQ(it->second, value);
        EXPECT_EQ(d.objectForKey(key), std::optional<Value>(value));
    }
}

INSTANTIATE_TEST_SUITE_P(DecimalComma, LocaleFlowTest, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
}  // namespace vdtest

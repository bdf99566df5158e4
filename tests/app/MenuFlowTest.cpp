// The main menu and settings through the application as shipped, in a
// toolkit window on the virtual clock: the gear's menu and the held gear's
// More menu, the settings dialogs and their controls (written at once, shown
// again by a new controller), the information screens and the rating request.
#include <unistd.h>

#include <array>
#include <cmath>

#include "AppTestSupport.h"
#include "platform/foundation/Strings.h"
#include "app/ContainerVideoMaker.h"
#include "camera/Camera.h"
#include "app/ContainerMenu.h"
#include "app/ContainerMultiView.h"
#include "multiview/MultiViewController.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "common/Palette.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/dispatch/Dispatch.h"
#include "common/SettingsCatalogue.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"
#include "settings/SettingsMenu.h"
#include "settings/info/InfoScreens.h"
#include "platform/pdf/PdfView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/Font.h"
#include "store/PhotoNames.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

// Plays a user at the application's window: it launches, opens a menu from the gear by a tap or a
// hold, taps entries by title and controls by identifier, and checks the alert on top, the
// settings file and the toolbar. The helpers run the loop's pending work after a touch, so that
// checks see the finished result. The tests share the fixture's app, window host and container; a
// restart releases the app before the host and then launches on the same container. Later fixtures
// add a camera on a virtual media clock and photo sets with chosen dates.
std::vector<std::string> actionTitles(const ui::AlertController& a) {
    std::vector<std::string> out;
    for (const auto& x : a.actions()) out.push_back(x->title());
    return out;
}

// Takes the place of the system's opener and keeps the opened addresses in order, so that a test
// can compare the whole list and notice a second opening. Whether an address can be opened is
// still decided by the platform's scheme check, while the opening itself succeeds without leaving
// the process.
class RecordingOpener : public platform::UrlOpener {
  public:
    bool canOpenURL(const std::string& url) const override { return platform::isOpenableScheme(url); }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Diagnostics that measure a set directory (the storage text's port).
class MeasuringDiagnostics : public vd::RecordingDiagnostics {
  public:
    bool offersStorageSnapshot() const override { return true; }
    // Adds up the files directly inside the directory, without descending, and cuts the sum to
    // whole megabytes, so a 5 MB photo beside a tiny one gives 5. A directory that cannot be
    // opened yields no entries and so 0.
    std::int32_t getStorageSnapshot(const fs::path& dir) override {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir, ec)) bytes += e.file_size(ec);
        return std::int32_t(bytes / 1048576);
    }
};

class MenuFlowTest : public AppTest {
  protected:
    // The opener is set for the whole process and outlives the fixture, so it is taken back here.
    // Otherwise a test's recorder would go on receiving the addresses opened by later tests.
    ~MenuFlowTest() override { platform::setUrlOpener(nullptr); }
    // Call it before the launch, so that the application is built for this model. A profile that
    // fails to load ends this helper but not the calling test, which then goes on with the
    // previous device.
    void useDevice(const std::string& platform) {
        auto p = platform::Device::loadProfile(platform);
        ASSERT_TRUE(p.has_value()) << platform;
        platform::Device::setCurrent(*p);
    }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    // Null when nothing is presented and also when the topmost controller is not an alert. A false
    // result therefore means that no alert is on top, not that the window presents nothing.
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    std::shared_ptr<ui::Button> gear() { return vc().homeScreen()->views.toolbarMenuButton; }
    // The toolbar counts as shown while it has a superview. The object can outlive its place on
    // the screen, so the pointer alone would not tell whether a dialog has taken the toolbar off.
    bool toolbarShown() {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    }
    // The cast to a reference throws if the menu service is of another class. The result belongs
    // to the running application, so fetch it again after a relaunch instead of keeping it.
    vd::menu::SettingsMenu& menu() { return dynamic_cast<vd::ContainerMenu&>(*vc().services().menu).menu(); }
    void png(const std::string& name) {
        EXPECT_TRUE(driver().savePng((screenshotDir() / (name + ".png")).string(), 1.0)) << name;
    }
    // The settings as a new reader of the settings file sees them.
    platform::UserDefaults onDisk() { return platform::UserDefaults(vc().container().preferencesFile()); }
    // A new process on the same container, in a window.
    void relaunchInWindow() {
        // The order matters: the application goes before the window host it uses, and work still
        // queued is run before the new launch. The standard defaults are then attached to the file
        // again, so that the launch starts from what was stored. References into the old
        // application are dead afterwards.
        app.reset();
        host.reset();
        loop().runPending();
        platform::UserDefaults::standard().attach(platform::sandbox::preferencesFile());
        launchInWindowAsShipped();
    }
    // Needs the gear on the home screen, so an open dialog has to be dismissed first. The title
    // check at the end tells this menu from the one that the same button opens when held.
    void openMainMenu() {
        ASSERT_TRUE(gear());
        driver().tap(*gear());
        loop().runPending();
        ASSERT_TRUE(shown());
        ASSERT_EQ(shown()->title(), "\nMain Menu");
    }
    void openMoreMenu() {
        ASSERT_TRUE(gear());
        // The hold of 0.8 s is what separates this from openMainMenu, which taps the same button.
        // The title confirms that the hold was taken as a hold.
        driver().longPress(*gear(), 0.8);
        loop().runPending();
        ASSERT_TRUE(shown());
        ASSERT_EQ(shown()->title(), "\nMore");
    }
    void openFromMore(const std::string& title) {
        openMoreMenu();
        tapAction(title);
    }
    void tapControl(const std::string& id) {
        // A missing control ends the helper with its identifier in the message. A tap on a switch
        // toggles it, so a caller that needs a definite state has to look at the switch first.
        auto v = driver().find(id);
        ASSERT_TRUE(v) << id;
        driver().tap(*v);
        loop().runPending();
    }
    void tapSegment(const std::string& id, int index) {
        auto seg = driver().findAs<ui::SegmentedControl>(id);
        ASSERT_TRUE(seg) << id;
        // The touch lands in the middle of the segment, converted to window coordinates, so it
        // takes the path of a real tap. The index counts from 0 and is often not the value stored:
        // segment 2 of the capture delay stores 3.
        ui::Rect r = seg->segmentRect(index);
        driver().tapAt(seg->convertPointToView({r.midX(), r.midY()}, nullptr));
        loop().runPending();
    }
};

TEST_F(MenuFlowTest, TheGearOpensTheMainMenuWithWhatIsStored) {
    launchInWindowAsShipped();
    openMainMenu();
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"In App Settings", "Key STATs", "Dismiss"}));
    EXPECT_FALSE(toolbarShown());
    png("menu_main_empty");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());

    // Sets, RAW files and an Rgb folder holding one empty folder.
    makeSet(1, 3);
    fs::create_directories(docs() / "RAW");
    writeFile(docs() / "RAW" / "zlt_01_101.dng", "dng");
    // This folder holds no photo, yet the list expected below includes "Manage Lossless".
    fs::create_directories(docs() / "Rgb" / "empty");
    openMainMenu();
    EXPECT_EQ(actionTitles(*shown()),
              (std::vector<std::string>{"Manage Lossless", "Manage RAW", "AirDrop by Date", "Delete by Date",
                                        "In App Settings", "Key STATs", "Dismiss"}));
    png("menu_main");
    // "Key STATs" opens the diagnostics' dialog; its Dismiss brings the toolbar back.
    tapAction("Key STATs");
    EXPECT_FALSE(vc().featureNotAvailableAC());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nKey STATs");
    EXPECT_FALSE(toolbarShown());
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());

    // A rotation removes the menu.
    openMainMenu();
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    // Both ends are checked: the alert has left the window, and the menu has dropped its own
    // pointer to it.
    EXPECT_FALSE(shown());
    EXPECT_FALSE(menu().menuAC());
}

TEST_F(MenuFlowTest, OnAMacTheMenuOffersDeletingEverySet) {
    useDevice("MacBookPro18,3");
    launchInWindowAsShipped();
    openMainMenu();
    // No set exists here and the entry is offered all the same. The phone's entries, such as the
    // settings and "Key STATs", are absent from the list.
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"Delete ALL Photo Sets", "Dismiss"}));
}

TEST_F(MenuFlowTest, HoldingTheGearOpensTheMoreMenuAndATapNeverDoes) {
    launchInWindowAsShipped();
    openMoreMenu();
    auto more = shown();
    // The count includes the closing "Dismiss". Adding or removing an entry means changing this
    // number, while the first and last titles pin the two ends of the list.
    EXPECT_EQ(more->actions().size(), 25u);
    EXPECT_EQ(more->actions().front()->title(), "Guided Tour by Date");
    EXPECT_EQ(more->actions().back()->title(), "Dismiss");
    EXPECT_FALSE(toolbarShown());
    // Taller than the screen: its list scrolls, and the panel stays on the screen.
    EXPECT_LE(more->view()->frame().height(), 852.0);
    png("menu_more");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    // A tap is the main menu, held or not only once.
    openMainMenu();
    // The title check in openMainMenu sees the topmost alert alone. Counting the presented
    // controllers also catches a More menu lying underneath.
    EXPECT_EQ(window().presentedViewControllers().size(), 1u);
}

TEST_F(MenuFlowTest, InAppSettingsOfferAudioCaptureOnProDevicesOnly) {
    struct Case {
        const char* device;
        std::vector<std::string> actions;
        double cap;
    };
    // "Audio Capture" comes with the two Pro models and with a dialog that may be 100 points
    // taller: 645 against 545. The third model has neither.
    const Case cases[] = {
        {"iPhone16,1", {"Audio Capture", "Multi View Capture", "Dismiss"}, 645},
        {"iPad16,3", {"Audio Capture", "Multi View Capture", "Dismiss"}, 645},
        {"iPhone15,4", {"Multi View Capture", "Dismiss"}, 545},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        launchInWindowAsShipped();
        openMainMenu();
        tapAction("In App Settings");
        auto dlg = shown();
        ASSERT_TRUE(dlg);
        EXPECT_EQ(actionTitles(*dlg), c.actions);
        EXPECT_EQ(dlg->maximumHeight(), c.cap);
        if (std::string(c.device) == "iPhone16,1") png("settings_in_app");
        tapAction("Dismiss");
        EXPECT_TRUE(toolbarShown());
        // The next pass launches for another model, so this application and its window are taken
        // down first, the application before the host.
        app.reset();
        host.reset();
    }
}

TEST_F(MenuFlowTest, MultiViewCaptureLeadsToTheLinksSettingsWhoseDismissBringsTheToolbarBack) {
    useDevice("iPad16,3");
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("In App Settings");
    tapAction("Multi View Capture");
    // The settings dialog has to be gone before the link's own dialog takes its place. The
    // comparison below then makes sure that the alert on top is the link controller's and not some
    // other one.
    EXPECT_FALSE(menu().inAppSettingsAC());
    auto* link = dynamic_cast<vd::ContainerMultiView*>(vc().services().multiview.get());
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->controller().settingsAC());
    EXPECT_EQ(shown(), link->controller().settingsAC());
    EXPECT_FALSE(toolbarShown());
    // The role switch writes its key at once.
    auto master = link->controller().masterSwitch();
    ASSERT_TRUE(master);
    driver().tap(*master);
    loop().runPending();
    // The link's dialog is still open at this point, so the key has been written by the tap itself
    // and not by the later "Dismiss".
    EXPECT_TRUE(onDisk().boolForKey("mvcMasterEn"));
    png("settings_multi_view_capture");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, EverySettingsControlWritesItsKeyAtOnceAndANewControllerShowsIt) {
    // The gates open: 12 Mpx at 30 fps on the back wide camera, 8 GB, video HDR.
    launchInWindowAsShipped();
    vd::Settings s = vc().userSettings();
    // With the back-to-back runs OFF, the delay indicator's switch flips back. Two runs open that
    // gate, without which its row in the table would fail.
    s.set(vd::settings::kNumOfCameraBackToBackCaptureRuns, 2);  // the delay indicator may be on
    s.synchronize();
    struct Case {
        const char* dialog;  // "In App Settings" from the menu, else a More menu entry
        const char* id;
        const char* key;
    };
    // Two keys, video HDR and fireworks, can be switched from two dialogs and so appear twice. The
    // rows share one container and are not reset, so the second visit turns the value back.
    const Case switches[] = {
        {"In App Settings", "deleteAllJpegHeicPhotosSwitch", "deleteAllVududadoroAtNextLaunch"},
        {"In App Settings", "darkModeSwitch", "enDarkModeUI"},
        {"In App Settings", "useZltxWithAirDropSwitch", "useZltxWithAirDropEn"},
        {"In App Settings", "proCaptureSwitch", "proCaptureEn"},
        {"In App Settings", "remoteCameraShutterSwitch", "remoteCameraShutterEn"},
        {"In App Settings", "fireworksModeSwitch", "fireworksModeEn"},
        {"In App Settings", "videoHdrEnSwitch", "userEnablesVideoHDR"},
        {"More Settings", "powerUserSwitch", "powerUserEn"},
        {"More Settings", "intelligentCameraStartupSwitch", "intelligentCameraStartupSwitchEn"},
        {"More Settings", "deleteAllRgbPhotosSwitch", "deleteAllRgbPhotos"},
        {"More Settings", "resetSetCounterSwitch", "resetBurstlingCounter"},
        {"More Settings", "delayIndicatorSwitch", "cameraDelayIndicatorEn"},
        {"More Settings", "startupInTheCameraSwitch", "startupInTheCamera"},
        {"Advanced Tools", "videoHdrEnSwitch", "userEnablesVideoHDR"},
        {"Advanced Tools", "fireworksModeSwitch", "fireworksModeEn"},
    };
    auto open = [&](const std::string& dialog) {
        if (dialog == "In App Settings") {
            openMainMenu();
            tapAction("In App Settings");
        } else {
            openFromMore(dialog);
        }
    };
    for (const Case& c : switches) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.id);
        // What the application reads (registered defaults included).
        const bool before = vc().userSettings().store().boolForKey(c.key);
        open(c.dialog);
        tapControl(c.id);
        // A key that was never written reads as false too. Without this check, a switch going from
        // on to off would pass although nothing had reached the file.
        ASSERT_TRUE(onDisk().hasKey(c.key));
        EXPECT_EQ(onDisk().boolForKey(c.key), !before);
        auto sw = driver().findAs<ui::Switch>(c.id);
        ASSERT_TRUE(sw);
        // The switch is looked up again after the tap, because what counts is the one now on
        // screen. It has to agree with the value in the file, or a refused change would go
        // unnoticed.
        EXPECT_EQ(sw->isOn(), !before);
        if (std::string(c.id) == "deleteAllJpegHeicPhotosSwitch") {
            tapControl(c.id);  // back off, so that Dismiss only closes
            EXPECT_FALSE(onDisk().boolForKey(c.key));
        }
        tapAction("Dismiss");
        EXPECT_TRUE(toolbarShown());
    }
    struct SegCase {
        const char* dialog;
        const char* id;
        int index;
        const char* key;
        std::int64_t value;
    };
    // Index and stored value are given separately because they differ in several rows. Delay
    // segment 2 stores 3, runs segment 2 stores 3, and startup camera segment 3 stores 5, while
    // the resolution stores its index as it is.
    const SegCase segments[] = {
        {"In App Settings", "srgbP3d65HlgApplelogSeg", 2, "srgbP3d65HlgApplelogSegMode", 2},
        {"More Settings", "shutterCaptureDelaySeg", 2, "cameraShutterCaptureDelay", 3},
        {"More Settings", "backToBackCaptureRunsSeg", 2, "numOfCameraBackToBackCaptureRuns", 3},
        {"More Settings", "cameraStartupCameraSeg", 3, "cameraStartupCamera", 5},
        {"More Settings", "backCameraStartupResolutionSeg", 1, "backCameraStartupResolution", 1},
        {"Advanced Tools", "rgb2Rgb3Seg", 2, "rgb2Rgb3SegMode", 2},
    };
    for (const SegCase& c : segments) {
        SCOPED_TRACE(c.id);
        open(c.dialog);
        if (std::string(c.id) == "shutterCaptureDelaySeg") png("settings_more");
        tapSegment(c.id, c.index);
        // Read while the dialog is still open, so the tap has done the writing. Dismissing the
        // dialog afterwards adds nothing to what is checked here.
        EXPECT_EQ(onDisk().integerForKey(c.key), c.value);
        tapAction("Dismiss");
    }
    // Advanced Tools' format row shows the format in use and changes nothing.
    openFromMore("Advanced Tools");
    png("settings_advanced_tools");
    auto format = driver().findAs<ui::SegmentedControl>("jpegHeicRawProRawSeg");
    ASSERT_TRUE(format);
    EXPECT_EQ(format->selectedSegmentIndex(), 0);
    // All four segments are greyed, so the row can report the format but not change it. The
    // selected index 0 is the format in use at this point.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(format->isEnabledForSegment(i)) << i;
    const vd::CaptureChoices& cam = vc().camera()->screen().state().choices;
    // Opening the dialog must not move the camera's own choice to the RAW mode as a side effect.
    // The camera state is read directly, since the greyed row would not show such a change.
    EXPECT_NE(cam.portRawMultiExpSegMode, 2);
    auto kind = driver().findAs<ui::SegmentedControl>("rgb2Rgb3Seg");
    ASSERT_TRUE(kind);
    EXPECT_FALSE(kind->isEnabledForSegment(0));
    EXPECT_FALSE(kind->isEnabledForSegment(1));
    // The camera's state already holds the kind tapped in the table above, 2, without a restart.
    // Segments 0 and 1 are greyed here, so 2 is also the one of the three checked that the row can
    // still offer.
    EXPECT_EQ(cam.rgb2Rgb3AvifSegMode, 2);
    tapAction("Dismiss");

    // A new controller on the same container shows what was written. Without camera use the
    // launch stays on the home screen although "Startup in the Camera" is now on.
    struct NoCameraUse {
        NoCameraUse() { platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Denied); }
        // The simulated permission is not part of the application and would outlast this test.
        // Giving it back in a destructor covers the early returns of a failed assertion as well.
        ~NoCameraUse() { platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized); }
    } noCameraUse;
    relaunchInWindow();
    openFromMore("More Settings");
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("shutterCaptureDelaySeg")->selectedSegmentIndex(), 2);
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("cameraStartupCameraSeg")->selectedSegmentIndex(), 3);
    // Segment 2 is greyed on this device although its neighbour 3 can be chosen and is shown as
    // stored. The rebuilt dialog therefore has to restore both the selection and the segments on
    // offer.
    EXPECT_FALSE(driver().findAs<ui::SegmentedControl>("cameraStartupCameraSeg")->isEnabledForSegment(2));
    EXPECT_TRUE(driver().findAs<ui::Switch>("startupInTheCameraSwitch")->isOn());
    tapAction("Dismiss");
    openFromMore("Advanced Tools");
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("rgb2Rgb3Seg")->selectedSegmentIndex(), 2);
    tapAction("Dismiss");
}

// The camera screen follows the series chosen in "More Settings" as they are
// written, and the next camera start takes them.
TEST_F(MenuFlowTest, TheCameraFollowsTheSeriesChosenInMoreSettings) {
    useDevice("iPhone16,1");
    launchInWindowAsShipped();
    // A reference to the live state, not a copy. The checks after the two taps, made with the
    // dialog still open, see the changes as soon as the screen takes them.
    const vd::CameraScreenState& cs = vc().camera()->screen().state();
    // The series starts at its default values. The 3 and 3 seen later can therefore come from
    // nowhere but the taps.
    ASSERT_EQ(cs.choices.series, vd::CaptureSeries{});
    openFromMore("More Settings");
    tapSegment("shutterCaptureDelaySeg", 2);
    tapSegment("backToBackCaptureRunsSeg", 2);
    EXPECT_EQ(cs.choices.series.cameraShutterCaptureDelay, 3);
    EXPECT_EQ(cs.choices.series.numOfCameraBackToBackCaptureRuns, 3);
    tapAction("Dismiss");

    tapControl("vizodCameraButton");
    tapAction("Proceed");
    // The engine has its own copy of the choices, which is read once the camera has been entered.
    // Waiting for that flag comes first, as the entry takes several turns of the loop.
    ASSERT_TRUE(runUntil([&] { return vc().camera()->engine().state().run.inTheCamera.load(); }, 20));
    const vd::CaptureState& engine = vc().camera()->engine().state();
    EXPECT_EQ(engine.choices.cameraShutterCaptureDelay.load(), 3);
    EXPECT_EQ(engine.choices.numOfCameraBackToBackCaptureRuns.load(), 3);
}

TEST_F(MenuFlowTest, RefusedSwitchesFlipBackAndSegmentsShowOnlyTheirValues) {
    useDevice("iPhone11,8");  // 2899 MB, no video HDR
    launchInWindowAsShipped();
    vd::Settings s = vc().userSettings();
    // Starting values for the refusals below. Zero runs means OFF, which makes the delay indicator
    // refuse, and a delay of 3 belongs to the third segment. Writing them out at once lets the
    // file checks start from known contents.
    s.set(vd::settings::kUserEnablesVideoHDR, false);
    s.set(vd::settings::kCameraShutterCaptureDelay, 3);
    s.set(vd::settings::kNumOfCameraBackToBackCaptureRuns, 0);
    s.synchronize();
    openFromMore("More Settings");
    tapControl("powerUserSwitch");
    EXPECT_FALSE(driver().findAs<ui::Switch>("powerUserSwitch")->isOn());
    // This refusal leaves a trace: the key is written, with false. The video HDR switch further
    // down behaves differently, so the two are checked in different ways.
    ASSERT_TRUE(onDisk().hasKey("powerUserEn"));
    EXPECT_FALSE(onDisk().boolForKey("powerUserEn"));
    tapControl("delayIndicatorSwitch");  // the back-to-back runs are OFF
    EXPECT_FALSE(driver().findAs<ui::Switch>("delayIndicatorSwitch")->isOn());
    EXPECT_FALSE(onDisk().boolForKey("cameraDelayIndicatorEn"));
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("shutterCaptureDelaySeg")->selectedSegmentIndex(), 2);
    tapAction("Dismiss");

    // A delay of 2 s and a single run are values that no segment stands for. Both rows then have
    // to show no selection, -1, instead of the nearest one, which would misreport what is stored.
    s.set(vd::settings::kCameraShutterCaptureDelay, 2);
    s.set(vd::settings::kNumOfCameraBackToBackCaptureRuns, 1);
    s.synchronize();
    openFromMore("More Settings");
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("shutterCaptureDelaySeg")->selectedSegmentIndex(), -1);
    EXPECT_EQ(driver().findAs<ui::SegmentedControl>("backToBackCaptureRunsSeg")->selectedSegmentIndex(), -1);
    tapAction("Dismiss");

    openMainMenu();
    tapAction("In App Settings");
    // Remembers whether the key is in the file before the refused tap. The check afterwards asks
    // for the same answer, so this refusal may neither add the key nor remove it.
    const auto written = onDisk().hasKey("userEnablesVideoHDR");
    tapControl("videoHdrEnSwitch");
    EXPECT_FALSE(driver().findAs<ui::Switch>("videoHdrEnSwitch")->isOn());
    EXPECT_EQ(onDisk().hasKey("userEnablesVideoHDR"), written);
    EXPECT_FALSE(onDisk().boolForKey("userEnablesVideoHDR"));
    tapAction("Dismiss");

    // Not a Pro model: the format row shows the format in use, greyed.
    openFromMore("Advanced Tools");
    auto format = driver().findAs<ui::SegmentedControl>("jpegHeicRawProRawSeg");
    ASSERT_TRUE(format);
    EXPECT_EQ(format->selectedSegmentIndex(), 0);
    EXPECT_FALSE(format->isEnabledForSegment(2));
    tapAction("Dismiss");
}

TEST_F(MenuFlowTest, OpeningAdvancedToolsLeavesTheChosenHeicAsItWas) {
    useDevice("iPhone16,1");
    launchInWindowAsShipped();
    vd::CameraScreen& cs = vc().camera()->screen();
    // HEIC chosen in the camera's settings dialog, which is then dismissed.
    vc().vizodCameraButtonAction();
    loop().runPending();
    auto seg = driver().findAs<ui::SegmentedControl>("jpegHeicLosslessSeg");
    ASSERT_TRUE(seg);
    ASSERT_TRUE(seg->isEnabledForSegment(1));
    // The control has three equal segments, so its centre lies in the one with index 1. The
    // assertion after the tap would show at once if the layout no longer agreed with that.
    const ui::Point c = ui::UiDriver::centerOf(*seg);  // "HEIC" is the middle of three
    driver().tapAt(c);
    ASSERT_EQ(seg->selectedSegmentIndex(), 1);
    tapAction("Dismiss");
    ASSERT_TRUE(cs.state().choices.userEnablesHeicPhotoCapture);
    ASSERT_TRUE(toolbarShown());

    openFromMore("Advanced Tools");
    auto format = driver().findAs<ui::SegmentedControl>("jpegHeicRawProRawSeg");
    ASSERT_TRUE(format);
    // Index 1 here stands for the same HEIC choice as index 1 in the camera's dialog, although the
    // two rows list different formats. The row must take it from the camera's state.
    EXPECT_EQ(format->selectedSegmentIndex(), 1);
    tapAction("Dismiss");
    EXPECT_TRUE(cs.state().choices.userEnablesHeicPhotoCapture);
    // A row that acted on its own selection while being set up could switch the camera to RAW or
    // drop HEIC. Both values are read after the dialog has closed, when such an effect would have
    // arrived.
    EXPECT_NE(cs.state().choices.portRawMultiExpSegMode, 2);

    // The camera's dialog still offers HEIC as chosen.
    vc().vizodCameraButtonAction();
    loop().runPending();
    // The camera's dialog is built anew when it opens, so the earlier pointer belongs to the
    // dismissed one. The new control has to get its selection from the stored choice.
    seg = driver().findAs<ui::SegmentedControl>("jpegHeicLosslessSeg");
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    tapAction("Dismiss");
}

TEST_F(MenuFlowTest, DarkModeRecoloursHomeBehindTheDialogWhichKeepsTheToolbarOff) {
    makeSet(1, 2);
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("In App Settings");
    tapControl("darkModeSwitch");
    // The colour is checked with the settings dialog still open. Redrawing the home screen behind
    // it is the moment at which the toolbar could slip back in, which the next check rules out.
    EXPECT_EQ(vc().containerView2()->backgroundColor(), vd::CustomColors::customColorDarkModeDark());
    EXPECT_FALSE(toolbarShown());
    EXPECT_TRUE(shown());  // the dialog is still open
    png("settings_dark_mode");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    png("home_dark_mode");
}

TEST_F(MenuFlowTest, DeleteAllPhotosAsksOnDismissWhenSetsExistAndIsClearedWhenNone) {
    makeSet(1, 2);
    makeSet(2, 2);
    makeSet(3, 2);
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("In App Settings");
    tapControl("deleteAllJpegHeicPhotosSwitch");
    // The switch only records the wish. The question comes with "Dismiss", and its message counts
    // the sets: three were made above, so it has to say 3.
    EXPECT_TRUE(onDisk().boolForKey("deleteAllVududadoroAtNextLaunch"));
    tapAction("Dismiss");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nConfirm Delete");
    EXPECT_EQ(shown()->message(), "\n3 Vududadoro\nwill be Deleted\n");
    // The application is closed with the confirmation still unanswered. The sets are then removed
    // by hand, leaving an empty folder for the second half of the test.
    app.reset();
    host.reset();
    fs::remove_all(docs() / "Vududadoro");
    fs::create_directories(docs() / "Vududadoro");
    launchInWindowAsShipped();
    vd::Settings s = vc().userSettings();
    // Back to off, so that the tap below turns the switch on. A tap toggles, and with the wish
    // still stored from the first half it would switch it off instead.
    s.set(vd::settings::kDeleteAllVududadoroAtNextLaunch, false);
    openMainMenu();
    tapAction("In App Settings");
    tapControl("deleteAllJpegHeicPhotosSwitch");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    // With no set to delete, "Dismiss" asks nothing and withdraws the wish itself. Left on, it
    // would hit sets taken later.
    EXPECT_FALSE(onDisk().boolForKey("deleteAllVududadoroAtNextLaunch"));
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, AudioCaptureOpensTheCamerasAudioDialogOverHome) {
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("In App Settings");
    tapAction("Audio Capture");
    ASSERT_TRUE(shown());
    // The dialog is the camera's, but it is reached without entering the camera. Closing it
    // therefore has to give the toolbar back to the home screen, just as the menu's own dialogs
    // do.
    EXPECT_EQ(shown()->title(), "\nAudio Capture\n(Ext overrides Int)");
    png("settings_audio_capture");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, TheInformationDialogsAndTheTextViewsCloseBackToTheToolbar) {
    launchInWindowAsShipped();
    openFromMore("Information");
    png("info_menu");
    tapAction("Tips");
    EXPECT_EQ(shown()->title(), "\nTips");
    EXPECT_FALSE(shown()->message().empty());
    png("info_tips");
    tapAction("Next Tip");
    // The tips are numbered from 1, so the first "Next Tip" gives 2. The same dialog goes on with
    // a new content: tip 1 carried message text, tip 2 has an empty message.
    EXPECT_EQ(menu().info().tipNum(), 2);
    EXPECT_TRUE(shown()->message().empty());
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());

    struct Case {
        const char* entry;
        const char* title;
        const char* button;
        const char* png;
    };
    // The closing button differs from dialog to dialog, so it stands in the table. Each row is
    // opened from the home screen again, which works only if the row before gave the toolbar and
    // its gear back.
    const Case cases[] = {
        {"Low Memory Notice", "\niOS\n\"Low Memory Warning\"\nNotification Received !", "Dismiss", "info_low_memory"},
        {"Capture Performance Tip", "\nImportant Tip", "Roger That", "info_capture_tip"},
        {"iTunes Backup Warning", "\niTunes Backup Warning", "Dismiss", "info_backup_warning"},
        {"App Preview Videos", "\nApp Preview Videos", "Dismiss", "info_preview_videos"},
        {"Social Network", "\nUpload to the\nVududadoro Social Network", "Cancel", "info_social_network"},
        {"Invite Only", "Public Availability of the \"Vududadoro Social Network\" Kicks-Off the week of August 20th !",
         "OK", "info_invite_only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        openFromMore("Information");
        tapAction(c.entry);
        ASSERT_TRUE(shown());
        EXPECT_EQ(shown()->title(), c.title);
        png(c.png);
        tapAction(c.button);
        EXPECT_FALSE(shown());
        EXPECT_TRUE(toolbarShown());
    }
    // The social network's "Continue" leads on to the servers announcement, whose "OK" gives the home screen back.
    openFromMore("Information");
    tapAction("Social Network");
    tapAction("Continue");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nRegistration Servers NOT Yet Live to the General Public ...");
    tapAction("OK");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    // The preview videos' other buttons close it the same way.
    for (const char* button : {"Camera", "Editor", "Video Maker"}) {
        SCOPED_TRACE(button);
        openFromMore("Information");
        tapAction("App Preview Videos");
        tapAction(button);
        EXPECT_FALSE(shown());
        EXPECT_TRUE(toolbarShown());
    }
    // The capture-performance tip in mode 2 writes nothing.
    EXPECT_FALSE(onDisk().hasKey("doNotPresentDramDisclaimerDialog"));

    openFromMore("Hire an Expert");
    png("info_hire_an_expert");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());

    openFromMore("App Navigation");
    // The view is held by this pointer after it has left the screen. That makes it possible to ask
    // below whether it still has a superview, instead of merely finding nothing.
    auto tv = menu().info().appStoreDescriptionTextView();
    ASSERT_TRUE(tv && tv->superview());
    EXPECT_NE(tv->text().find("App Navigation"), std::string::npos);
    png("info_navigation_text");
    driver().tap(*tv);
    // The tap closes the text, and half a second on the virtual clock is allowed for that before
    // the view is checked.
    driver().advance(0.5);
    EXPECT_FALSE(tv->superview());
    EXPECT_TRUE(toolbarShown());
}

// The notice sets the memory the process may still take against the
// device's own: on a 2,899 MB phone the machine's free gigabytes are bounded
// by the phone's memory, and the share is a possible one.
TEST_F(MenuFlowTest, TheLowMemoryNoticeShowsFiguresTheDeviceCanHave) {
    useDevice("iPhone11,8");
    // With the override removed, the figure depends on the machine running the test. That is why
    // the checks below are bounds and not exact values, except for the total, which is the phone's
    // 2899 MB.
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);  // the machine's own reading
    launchInWindowAsShipped();
    openFromMore("Information");
    tapAction("Low Memory Notice");
    ASSERT_TRUE(shown());
    const std::string m = shown()->message();
    // Reads the number that follows a label in the message. A label that is missing fails with the
    // whole message shown, and the -1 then returned cannot pass for an amount of free memory.
    auto number = [&](const std::string& label) {
        const auto at = m.find(label);
        EXPECT_NE(at, std::string::npos) << label << " in " << m;
        return at == std::string::npos ? -1.0 : platform::str::doubleValue(m.substr(at + label.size()));
    };
    const double avail = number("Avail. DRAM: "), total = number("Total DRAM: "), pct = number("% Avail.: ");
    EXPECT_EQ(total, 2899);
    EXPECT_GE(avail, 0);
    EXPECT_LE(avail, total) << m;
    EXPECT_LE(pct, 100.0) << m;
    tapAction("Dismiss");
}

// On a host with less memory than the device, the total is the host's, and
// the test's figure for the host's free memory still meets the device's bound.
TEST_F(MenuFlowTest, TheLowMemoryNoticeIsBoundedByTheHostsMemory) {
    // The smaller of device and host sets the total, 3000 MB. The 6000 MB said to be free are cut
    // to that same total, so the share comes out at 100.0 % and not 200.
    platform::SystemMemory::overrideHostTotalBytes(3000 * kMB);  // an 8,192 MB phone on a 3,000 MB host
    platform::SystemMemory::overrideAvailableBytes(6000 * kMB);
    launchInWindowAsShipped();
    openFromMore("Information");
    tapAction("Low Memory Notice");
    ASSERT_TRUE(shown());
    const std::string m = shown()->message();
    EXPECT_NE(m.find("\n\n\u2022 Total DRAM: 3000 MB"), std::string::npos) << m;
    EXPECT_NE(m.find("\n\u2022 Avail. DRAM: 3000 MB"), std::string::npos) << m;
    EXPECT_NE(m.find("\u2022 % Avail.: 100.0 %"), std::string::npos) << m;
    tapAction("Dismiss");
}

TEST_F(MenuFlowTest, TheStorageTextRanksTheSetsByTheirSize) {
    // The sizes add up to 101 MB, and the largest, 30, has index 7 and so belongs to set 8. Sets 2
    // and 4 are equal at 9 MB, which puts a tie into the ranking.
    const int mib[] = {5, 9, 3, 9, 12, 1, 7, 30, 2, 8, 11, 4};
    for (int i = 0; i < 12; ++i) {
        fs::path set = makeSet(i + 1, 2);
        char photo[32];
        // Only the first photo of each set is enlarged. The second stays far below a megabyte and
        // vanishes when the size is cut to whole megabytes, so it does not disturb the sum.
        std::snprintf(photo, sizeof photo, "zlt_%02d_001.jpg", i + 1);
        // Sparse: the size without the bytes.
        fs::resize_file(set / photo, std::uintmax_t(mib[i]) * 1048576);
    }
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p.screenWidth, p.screenHeight));
    // Launched step by step here, because the measuring diagnostics have to be handed in when the
    // application is created. The window takes its size from the current device, and the calls
    // that follow go through launch, activation and appearance in that order.
    vd::ContainerServices services;
    services.diagnostics = std::make_shared<MeasuringDiagnostics>();
    app = std::make_unique<vd::AppDelegate>(services, nullptr, host);
    ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    openFromMore("Get Storage Snapshot");
    auto tv = menu().info().appStoreDescriptionTextView();
    ASSERT_TRUE(tv);
    EXPECT_NE(tv->text().find("ALL Photo Sets : 101 MB"), std::string::npos) << tv->text();
    EXPECT_NE(tv->text().find("Set #8 : 30 MB"), std::string::npos) << tv->text();
    png("info_storage_text");
    driver().tap(*tv);
    driver().advance(0.5);
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, RateInAppStoreOpensTheConfiguredAddressOrSaysThereIsNone) {
    auto opener = std::make_shared<RecordingOpener>();
    platform::setUrlOpener(opener);
    launchInWindowAsShipped();
    openFromMore("Rate in App Store");
    ASSERT_TRUE(shown());
    // Nothing has been stored as the review address yet, so the entry explains itself in a dialog
    // and the opener stays untouched. The exact list compared further down would show an opening
    // made here.
    EXPECT_NE(shown()->message().find("No review address"), std::string::npos);
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    vd::Settings s = vc().userSettings();
    // The running application sees the new address without a relaunch. This time no dialog comes
    // up: the address goes to the opener once, and the toolbar is back straight away.
    s.set(vd::settings::kStoreReviewAddress, "https://example.org/review");
    openFromMore("Rate in App Store");
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.org/review"}));
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, BrandingPhotoAsksBothDecisionsAndIsCraftedFromRowOneOnlyAfterYes) {
    launchInWindowAsShipped();
    openFromMore("Branding Photo");  // no set: row 1 is empty
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "Add a\nCustom Branding Photo ? ");
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"YES", "NO", "Dismiss"}));
    png("info_branding_decision");
    tapAction("YES");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "Password Protect\nthe ZLTX Container File ?");
    // No password can be set: the decision says so rather than take one it would drop.
    EXPECT_NE(shown()->message().find("No password is set"), std::string::npos) << shown()->message();
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"Share Unprotected", "Dismiss"}));
    png("info_password_decision");
    tapAction("Share Unprotected");
    EXPECT_FALSE(menu().info().passwordProtectEn());
    ASSERT_TRUE(shown());
    // Even after "YES" there is nothing to craft from when row 1 is empty. The flow ends in the
    // same dialog as after "NO", and no file may appear.
    EXPECT_EQ(shown()->title(), "\nNo Branding Photo");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    EXPECT_FALSE(fs::exists(docs() / "Misc" / "ScreenShots" / "brandingPhoto.jpg"));
    app.reset();
    host.reset();

    // This set is made with a plain green picture, which gives the crafting something to read in
    // row 1. The first half needed no set at all, so the application is restarted to find this
    // one.
    makePhotoSet(1, 3, ui::Color(0.1f, 0.7f, 0.2f));
    launchInWindowAsShipped();
    // "Dismiss" in either decision ends there: nothing crafted, the home screen back.
    openFromMore("Branding Photo");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    openFromMore("Branding Photo");
    tapAction("YES");
    // This leaves at the second decision, after a "YES" to the first. The answer alone must not
    // craft anything, as the file check after it shows.
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    EXPECT_FALSE(fs::exists(docs() / "Misc" / "ScreenShots" / "brandingPhoto.jpg"));
    // "NO": no branding photo.
    openFromMore("Branding Photo");
    tapAction("NO");
    tapAction("Share Unprotected");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nNo Branding Photo");
    tapAction("Dismiss");
    EXPECT_FALSE(fs::exists(docs() / "Misc" / "ScreenShots" / "brandingPhoto.jpg"));
    // "YES": crafted from row 1.
    openFromMore("Branding Photo");
    tapAction("YES");
    tapAction("Share Unprotected");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nBranding Photo");
    png("info_branding_photo");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    EXPECT_TRUE(fs::exists(docs() / "Misc" / "ScreenShots" / "brandingPhoto.jpg"));

    // During an AirDrop transfer the password decision shows nothing and hands on at once.
    int steered = 0;
    // The callback adds its argument, 1, to the counter, so a total of 1 means one call with that
    // value. The loop is not run in between: the hand-over has to happen inside the call itself.
    menu().info().presentPasswordProtectDecisionAC(1, [&](std::int32_t share) { steered += share; }, true);
    EXPECT_EQ(steered, 1);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(menu().info().customBrandingPhotoEn());
    EXPECT_FALSE(menu().info().passwordProtectEn());
}

TEST_F(MenuFlowTest, TechSpecsStepsThroughTheTablesAndOffersTheWebGuideOnlyWhenItOpens) {
    auto opener = std::make_shared<RecordingOpener>();
    platform::setUrlOpener(opener);
    launchInWindowAsShipped();
    openFromMore("Tech Specs");
    // No guide address is stored, so the website entry is left out rather than shown and failing.
    // Once the address is set, it appears between the tables and "Dismiss".
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"In App Tables", "Dismiss"}));
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    vc().userSettings().set(vd::settings::kUserGuideWebAddress, "https://example.org/guide");
    openFromMore("Tech Specs");
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"In App Tables", "Website User Guide", "Dismiss"}));
    png("info_tech_specs");
    tapAction("Website User Guide");
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.org/guide"}));
    EXPECT_TRUE(toolbarShown());

    openFromMore("Tech Specs");
    tapAction("In App Tables");
    vd::menu::InfoScreens& info = menu().info();
    EXPECT_EQ(info.shownTable(), 1);
    EXPECT_FALSE(toolbarShown());
    png("info_table_1");
    // The segment control's two directions are not alike. "Prev" on table 1 stays there, while
    // "Next" on table 3 goes round to 1, so the control moves among the first three.
    tapSegment("techSpecsPrevNextHomeSeg", 0);  // Prev on 1
    EXPECT_EQ(info.shownTable(), 1);
    tapSegment("techSpecsPrevNextHomeSeg", 1);
    tapSegment("techSpecsPrevNextHomeSeg", 1);
    EXPECT_EQ(info.shownTable(), 3);
    tapSegment("techSpecsPrevNextHomeSeg", 1);  // Next on 3
    EXPECT_EQ(info.shownTable(), 1);
    // Ctrl + wheel is a pinch: the table grows.
    auto iv = info.techSpecsIV();
    driver().pinch(ui::UiDriver::centerOf(*iv), 1.5);
    // The first component of the transform is the horizontal scale, 1.0 for a table at its plain
    // size.
    EXPECT_GT(iv->transform().a, 1.0);
    // The Next button: 2 -> 1, 3 -> 4.
    tapSegment("techSpecsPrevNextHomeSeg", 1);
    tapControl("nextTechSpecTableButton");
    EXPECT_EQ(info.shownTable(), 1);
    tapSegment("techSpecsPrevNextHomeSeg", 1);
    tapSegment("techSpecsPrevNextHomeSeg", 1);
    tapControl("nextTechSpecTableButton");
    EXPECT_EQ(info.shownTable(), 4);
    // Tables 8 to 14 only through the Next button, one after the other.
    for (int n = 5; n <= 14; ++n) {
        tapControl("nextTechSpecTableButton");
        EXPECT_EQ(info.shownTable(), n);
    }
    png("info_table_14");
    tapSegment("techSpecsPrevNextHomeSeg", 2);  // Home
    // "Home" has to remove the button along with the table. A button left behind would lie over
    // the home screen and still take touches.
    EXPECT_FALSE(driver().find("nextTechSpecTableButton"));
    EXPECT_FALSE(info.techSpecsIV());
    EXPECT_TRUE(toolbarShown());

    openFromMore("Overview Table");
    EXPECT_EQ(info.shownTable(), 7);
    png("info_table_7");
    tapSegment("techSpecsPrevNextHomeSeg", 2);
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, AZoomedTableFollowsADragAndGlidesOnWithinTheScreen) {
    launchInWindowAsShipped();
    openFromMore("Tech Specs");
    tapAction("In App Tables");
    vd::menu::InfoScreens& info = menu().info();
    auto iv = info.techSpecsIV();
    ASSERT_TRUE(iv);
    // The table lies inside a scrolling page, and a drag can move one or the other. Keeping both
    // starting positions lets the checks tell which of the two has followed the finger.
    auto page = std::dynamic_pointer_cast<ui::ScrollView>(iv->superview());
    ASSERT_TRUE(page);
    const ui::Point start = iv->center();
    const ui::Point pageOffset = page->contentOffset();
    // At its plain size a drag scrolls the page and leaves the table where it is.
    ui::Point c = ui::UiDriver::centerOf(*iv);
    driver().drag(c, {c.x, c.y - 100}, 10, 0.15);
    // Two seconds let the page finish any scrolling that goes on after the lift, so that the
    // offsets taken later no longer change by themselves.
    driver().advance(2.0);
    EXPECT_EQ(iv->center(), start);
    EXPECT_GT(page->contentOffset().y, pageOffset.y);

    driver().pinch(ui::UiDriver::centerOf(*iv), 1.5);
    driver().advance(0.5);
    ASSERT_GT(iv->transform().a, 1.0);
    const ui::Point zoomed = iv->center();
    const ui::Point scrolled = page->contentOffset();
    // 60 points right in 0.15 s: 400 points a second, so it glides on (400 / 200) x 0.1 x 400 = 80.
    c = ui::UiDriver::centerOf(*iv);
    driver().drag(c, {c.x + 60, c.y}, 10, 0.15);
    // The centre moves by the drag and the glide together, 60 + 80 = 140 points to the right. The
    // page's offset must be the same as before, as a zoomed table keeps the drag for itself.
    EXPECT_NEAR(iv->center().x, zoomed.x + 60 + 80, 0.5);
    EXPECT_NEAR(iv->center().y, zoomed.y, 0.5);
    EXPECT_EQ(page->contentOffset(), scrolled);
    driver().advance(1.0);
    png("info_table_panned");
    // A quick throw stops at the screen's edge; a drag that came to rest before the lift stays.
    c = ui::UiDriver::centerOf(*iv);
    // 150 points in 0.05 s are 3000 points a second. The same formula would carry the table 4500
    // points to the left, so the limit takes effect and the centre stops at x = 0.
    driver().drag(c, {c.x - 150, c.y}, 5, 0.05);
    EXPECT_DOUBLE_EQ(iv->center().x, 0.0);
    driver().advance(2.0);
    const ui::Point before = iv->center();
    c = ui::UiDriver::centerOf(*iv);
    c.x += 60;  // inside the table, away from the screen's edge
    // The touches are sent one by one because the drag helper has no pause before the lift. Five
    // moves of 10 points give 50, and the half second of rest takes the speed away, so no glide is
    // added.
    window().touchDown(c);
    for (int i = 1; i <= 5; ++i) {
        driver().advance(0.02);
        window().touchMove({c.x, c.y + 10.0 * i});
    }
    driver().advance(0.5);
    window().touchUp({c.x, c.y + 50});
    driver().settle();
    EXPECT_NEAR(iv->center().y, before.y + 50, 0.5);
    EXPECT_NEAR(iv->center().x, before.x, 0.5);
}

TEST_F(MenuFlowTest, ThePdfViewerShowsTheDocumentFromPageOneAndIsRebuiltOnRotation) {
    launchInWindowAsShipped();
    openFromMore("Whats New (Land)");
    vd::menu::InfoScreens& info = menu().info();
    ASSERT_TRUE(info.pdfView());
    // The number tells which document is open: 2 here, 1 for the user guide, 3 for the support
    // table, and 0 for none. It has to survive a rotation so that the same document can be shown
    // again.
    EXPECT_EQ(info.pdfViewIsActive(), 2);
    ASSERT_TRUE(info.pdfView()->document());
    const auto& pages = info.pdfView()->pageViews();
    ASSERT_EQ(pages.size(), 3u);
    // Page 1 at the right, in sight; fitted to the height, one zoom step in.
    EXPECT_GT(pages[0]->frame().x(), pages[1]->frame().x());
    EXPECT_NEAR(pages[0]->frame().height(), 852 * 1.25, 0.5);
    // Page 1's right edge at the view's right edge.
    EXPECT_NEAR(pages[0]->frame().maxX(), info.pdfView()->contentOffset().x + 393, 0.5);
    EXPECT_FALSE(toolbarShown());
    png("info_pdf_portrait");
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    // Asked for afresh after the rotation, since the viewer is a new object by then. References
    // taken from the old one, such as its list of pages, must not be used from here on.
    ASSERT_TRUE(info.pdfView());
    EXPECT_EQ(info.pdfViewIsActive(), 2);
    EXPECT_NEAR(info.pdfView()->pageViews()[0]->frame().height(), 393 * 1.25, 0.5);
    EXPECT_NEAR(info.pdfView()->pageViews()[0]->frame().maxX(), info.pdfView()->contentOffset().x + 852, 0.5);
    png("info_pdf_landscape");
    tapControl("backToHomeButton");
    EXPECT_FALSE(info.pdfView());
    EXPECT_EQ(info.pdfViewIsActive(), 0);
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, TheUserGuideScrollsItsTextAndDismissBringsTheToolbarBack) {
    launchInWindowAsShipped();
    openFromMore("User Guide");
    vd::menu::InfoScreens& info = menu().info();
    ASSERT_TRUE(info.userGuideView() && info.userGuideView()->superview());
    EXPECT_EQ(info.userGuideSeg()->widthForSegment(0), 176.0);  // 393 x 0.45, truncated
    png("info_user_guide");
    tapSegment("userGuideSeg", 0);
    // The guide is dropped and not just hidden: the pointer itself has to be null. The same is
    // expected of the PDF viewer after its home button.
    EXPECT_FALSE(info.userGuideView());
    EXPECT_TRUE(toolbarShown());
    // The documentation dialog leads to the first document.
    openFromMore("Information");
    tapAction("User Guide");
    EXPECT_EQ(shown()->title(), "\nUser Guide");
    tapAction("Vududadoro User Guide");
    EXPECT_EQ(info.pdfViewIsActive(), 1);
    tapControl("backToHomeButton");
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, TheGraphIsWrittenWholeOrItsFailureIsShown) {
    launchInWindowAsShipped();
    openFromMore("Our Custom Graph");
    png("info_graph_dialog");
    tapAction("Proceed");
    const fs::path graph = docs() / "Misc" / "ScreenShots" / "lineGraph_v12.PNG";
    ASSERT_TRUE(fs::exists(graph));
    EXPECT_TRUE(toolbarShown());
    std::error_code ec;
    // A copy for the screenshots folder. Its failure goes into the error code and is ignored,
    // because the picture's content is checked from the original file.
    fs::copy_file(graph, screenshotDir() / "info_graph.png", fs::copy_options::overwrite_existing, ec);
    ui::Image img = ui::Image::fromFile(graph);
    ASSERT_EQ(img.pixelWidth(), 3840);
    ASSERT_EQ(img.pixelHeight(), 2160);
    // Colour components run from 0 to 1 as floats. Rounding them to whole steps of 255 lets the
    // two sample points be compared exactly, one white and one of the dark ground.
    auto at = [&](int x, int y) {
        ui::Color c = img.pixel(x, y);
        return std::array<int, 3>{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
    };
    EXPECT_EQ(at(200, 1960), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(at(100, 2100), (std::array<int, 3>{37, 39, 50}));
    // A folder that cannot take the file (here a file in its place): the failure is shown, nothing half-written.
    const fs::path shots = docs() / "Misc" / "ScreenShots";
    // Replacing the folder by a file of the same name makes the write fail on any system, without
    // touching permissions. The text in that file must still be there at the end, which shows that
    // nothing was written over it.
    fs::remove_all(shots);
    writeFile(shots, "not a folder");
    openFromMore("Our Custom Graph");
    tapAction("Proceed");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nGraph Not Written");
    png("info_graph_not_written");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(readFile(shots), std::optional<std::string>("not a folder"));
}

TEST_F(MenuFlowTest, EveryMoreAndMainMenuEntryLeadsToItsScreenAndGivesTheToolbarBack) {
    // Prepares one set, one RAW file and one lossless file, so that the four managing entries are
    // all in the menu. With an empty store they would be missing and the taps below would find
    // nothing.
    makeSet(1, 2);
    fs::create_directories(docs() / "RAW");
    writeFile(docs() / "RAW" / "zlt_01_101.dng", "dng");
    writeFile(docs() / "RGB3" / "zlt_01_001.rgb3", "rgb3");
    launchInWindowAsShipped();
    vd::menu::InfoScreens& info = menu().info();
    // The managers of the lossless and RAW photos, and AirDrop and deletion by date,
    // which go to the video maker's by-date dialog.
    for (const char* entry : {"Manage Lossless", "Manage RAW", "AirDrop by Date", "Delete by Date"}) {
        SCOPED_TRACE(entry);
        openMainMenu();
        tapAction(entry);
        ASSERT_TRUE(shown());
        // The entry has to lead to a dialog other than the menu itself. The next check rules out
        // the notice that a feature is not available, which would also be a different dialog.
        EXPECT_NE(shown()->title(), "\nMain Menu");
        EXPECT_FALSE(vc().featureNotAvailableAC());
        if (std::string(entry) == "Delete by Date") png("menu_delete_by_date");
        tapAction("Dismiss");
        EXPECT_TRUE(toolbarShown());
    }
    // The tables and documents the More menu opens.
    struct Table {
        const char* entry;
        int table;
    };
    const Table tables[] = {{"Quick Start Table", 3}, {"Key Applications Table", 4}, {"Vuzad Photo Capture Limits", 5},
                            {"Capture Limits Table", 6}, {"Overview Table", 7}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.entry);
        openFromMore(t.entry);
        // The tables carry the same numbers as in the run through "In App Tables". An entry here
        // opens its table directly, and segment 2, the home item, leaves it.
        EXPECT_EQ(info.shownTable(), t.table);
        tapSegment("techSpecsPrevNextHomeSeg", 2);
        EXPECT_TRUE(toolbarShown());
    }
    openFromMore("Support by Tier (Land)");
    EXPECT_EQ(info.pdfViewIsActive(), 3);
    ASSERT_TRUE(info.pdfView() && info.pdfView()->document());
    EXPECT_EQ(info.pdfView()->pageViews().size(), 2u);
    tapControl("backToHomeButton");
    EXPECT_TRUE(toolbarShown());
    openFromMore("Example Video");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "Example Video");
    png("info_example_video");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    // The bundle's example video plays in the video player, whose home item hands back to home.
    openFromMore("Example Video");
    tapAction("Fireworks Show");
    EXPECT_FALSE(vc().featureNotAvailableAC());
    EXPECT_FALSE(shown());
    // The example goes to the player that belongs to the video maker, not to a screen of the
    // menu's own. The home screen's toolbar therefore comes back only through the hand-over when
    // the player closes.
    auto& player = vc().videoMaker()->playerScreen();
    ASSERT_TRUE(player.videoPlayerIsActive());
    auto seg = player.videoPlayerSegment();
    ASSERT_TRUE(seg);
    // Segment 0 is the player's way home, unlike the tables, where it is segment 2. The centre of
    // its rectangle is worked out here and converted to window coordinates.
    const ui::Rect home = seg->segmentRect(0);
    ui::UiDriver(window()).tapAt(seg->convertPointToView(
        {home.origin.x + home.size.width / 2, home.origin.y + home.size.height / 2}, nullptr));
    loop().runPending();
    EXPECT_FALSE(player.videoPlayerIsActive());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MenuFlowTest, OnAMacDeletingEverySetGoesThroughItsConfirmation) {
    useDevice("MacBookPro18,3");
    makeSet(1, 2);
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("Delete ALL Photo Sets");
    ASSERT_TRUE(shown());
    // Some alert being on top is not enough, as the menu is one too. It must be a different one,
    // so the deletion cannot have started from the menu's tap without a question.
    EXPECT_NE(shown(), menu().menuAC());
    png("menu_mac_delete_all");
}

class RatingFlowTest : public MenuFlowTest {
  protected:
    // Runs before the test body launches anything, so the application finds the device, its own
    // camera list, the virtual clock and the permission already in place. Changing them after the
    // launch would be too late for what is built from them.
    RatingFlowTest() {
        useDevice("iPhone11,8");
        platform::av::setCameraCatalogueOverride(std::nullopt);
        platform::av::MediaClock::useVirtualClock(1000.0);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
    }
    // The order matters. The application and the window go first, then the work still on the
    // global queue is run to its end, and only then does the media clock become real again, so
    // that no such work meets the wrong clock.
    ~RatingFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        platform::av::MediaClock::useRealClock();
    }
    // Into the camera by the home screen's left swipe, to its end of warm-up, and out by its home button.
    void visitTheCamera() {
        vd::Camera& camera = *vc().camera();
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(camera.engine().runState().inTheCamera);
        // Entering the camera does not mean that it runs yet. The session has to be running before
        // frames are asked for, and the warm-up ends after a number of frames, not after a time.
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = camera.engine().session();
                return s && s->isRunning();
            },
            20));
        // Two conditions end the warm-up: the priming flag is off, and the start button exists.
        // The limit of 400 turns a camera that never gets ready into a failure instead of an
        // endless wait.
        ASSERT_TRUE(framesUntil(camera, [&] { return !camera.engine().runState().primeThePump && startButton(camera); },
                                400));
        auto home = camera.screen().state().cameraHomeButton;
        ASSERT_TRUE(home && home->superview());
        driver().tap(*home);
        // Waits until the home screen is the current view and then runs what is still queued. A
        // rating request that follows the return is therefore on screen when the helper ends.
        ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
        loop().runPending();
    }
};

TEST_F(RatingFlowTest, LeavingTheCameraWithASetNumberedThreeAsksUntilYesAlsoAfterARestart) {
    // A single set, but numbered 3. The request depends on the number and not on how many sets
    // there are, as this one set is enough.
    makeSet(3, 2);
    launchInWindowAsShipped();
    visitTheCamera();
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nEnjoying\n Vududadoro ?");
    EXPECT_EQ(shown()->message(), "\nIs Now a Good Time\n to Ask for a Rating ?\n\n");
    EXPECT_EQ(actionTitles(*shown()), (std::vector<std::string>{"NO, Thanks", "YES, I'll Help"}));
    EXPECT_FALSE(toolbarShown());
    png("rating_request");
    tapAction("NO, Thanks");
    EXPECT_TRUE(toolbarShown());
    // Declining leaves the counter at 0, so the next visit to the camera asks again. "YES" raises
    // it to 1 and notes the time, and from then on the request stays away.
    EXPECT_EQ(onDisk().integerForKey("requestReviewCntrFor_v10_27"), 0);

    visitTheCamera();
    ASSERT_TRUE(shown());
    tapAction("YES, I'll Help");
    EXPECT_EQ(onDisk().integerForKey("requestReviewCntrFor_v10_27"), 1);
    EXPECT_TRUE(onDisk().objectForKey("userOkTimestamp").has_value());
    EXPECT_TRUE(menu().userOkTimestamp().has_value());
    // Our review prompt, seen by the observer at once.
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "Rate Vududadoro");
    EXPECT_TRUE(onDisk().boolForKey("appStoreRatingsDialogWasPresented"));
    EXPECT_TRUE(toolbarShown());
    png("rating_prompt");
    // The mask lies over the stars: a star's tap passes through and marks the mask view.
    const auto& mask = menu().info().rateAndReviewMask();
    ASSERT_EQ(mask.size(), 5u);
    auto star3 = driver().find("reviewStar3");
    ASSERT_TRUE(star3);
    driver().tap(*star3);
    EXPECT_TRUE(mask[2]->match());
    // The tap on a star both marks the mask view above it and closes the prompt. The mask has five
    // views, and the third, index 2, lies over the third star.
    EXPECT_FALSE(shown());

    visitTheCamera();
    EXPECT_FALSE(shown());
    // The answer has to come from the file now, since nothing of the old application is left. A
    // request shown after this restart would mean that the "YES" had been kept in memory alone.
    relaunchInWindow();
    visitTheCamera();
    EXPECT_FALSE(shown());
}

TEST_F(RatingFlowTest, OnlyASetNumberedThreeOrMoreInTheUsAsks) {
    makeSet(1, 2);
    makeSet(2, 2);
    launchInWindowAsShipped();
    visitTheCamera();
    EXPECT_FALSE(shown());
    // Sets 1 and 2 did not bring the request. This set raises the highest number to 3, so from
    // here on the region alone decides.
    makeSet(3, 2);
    // The region of the locale, as a launch reads it: outside the US, then in it.
    for (const char* region : {"DE", "US"}) {
        SCOPED_TRACE(region);
        platform::DeviceProfile p = platform::Device::current();
        // The profile is changed before the relaunch because the region is read at a launch. The
        // same container and sets serve both passes, with "DE" expected to stay silent and "US" to
        // ask.
        p.localeCountry = region;
        platform::Device::setCurrent(p);
        relaunchInWindow();
        ASSERT_FALSE(shown());
        // Called directly in place of a whole camera visit. The assertion before it makes sure
        // that an alert seen afterwards comes from this call and not from the launch.
        menu().cameraWasLeft();
        EXPECT_EQ(shown() != nullptr, std::string(region) == "US");
    }
}

// What the dialogs set reaches the camera at its next visit.
class SettingsTakeEffectTest : public RatingFlowTest {
  protected:
    vd::Camera& camera() { return *vc().camera(); }
    // Returns a snapshot by value. A check after more frames or more time needs a new call, since
    // a kept copy does not change.
    vd::CaptureRunState run() { return camera().engine().runState(); }
    // Goes into the camera and stays there, ready for the first shot. Frames are delivered by the
    // test, so the camera stands still between the steps.
    void enterAndWarmUp() {
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = camera().engine().session();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(framesUntil(camera(), [&] { return !run().primeThePump && startButton(camera()); }, 400));
    }
};

TEST_F(SettingsTakeEffectTest, SingleTapShutterOffLeavesTheTapToAHold) {
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("In App Settings");
    // Tapped only when it is on, because a tap toggles. The test needs the switch off, whatever
    // the default of this device is.
    if (driver().findAs<ui::Switch>("proCaptureSwitch")->isOn()) tapControl("proCaptureSwitch");
    tapAction("Dismiss");
    enterAndWarmUp();
    auto button = startButton(camera());
    ASSERT_TRUE(button);
    // Hold to capture: the button in the accent colour with a hold recogniser.
    EXPECT_EQ(button->backgroundColor(), vd::CustomColors::customColorAppIcon());
    // The recogniser has to exist before the hold is tried. Without it, the failure would look
    // like a hold that was too short.
    ASSERT_TRUE(camera().screen().state().longPress);
    driver().longPress(*button, 0.3, false);
    EXPECT_TRUE(run().enableVizodCapture) << "holding the button did not arm a run";
    EXPECT_TRUE(run().proCaptureDisabledCaptureEn);
}

TEST_F(SettingsTakeEffectTest, TwoBackToBackRunsWithThreeSecondsShootTheSecondRunThreeSecondsLater) {
    launchInWindowAsShipped();
    openFromMore("More Settings");
    tapSegment("backToBackCaptureRunsSeg", 1);  // "2 B2B"
    tapSegment("shutterCaptureDelaySeg", 2);    // "3 sec"
    tapAction("Dismiss");
    // The dialog is opened a second time for the indicator, after the two runs have been stored.
    // With the runs OFF the switch would flip back.
    openFromMore("More Settings");
    if (!driver().findAs<ui::Switch>("delayIndicatorSwitch")->isOn()) tapControl("delayIndicatorSwitch");
    EXPECT_TRUE(onDisk().boolForKey("cameraDelayIndicatorEn"));
    tapAction("Dismiss");

    enterAndWarmUp();
    ASSERT_TRUE(camera().engine().device() && camera().engine().device()->hasTorch());
    // Taken before the tap, so that the wait further down measures this run's writing. Read later,
    // it might already include the run and leave the wait with nothing to see.
    const std::int64_t before = camera().run().runsWritten();
    driver().tap(*startButton(camera()));
    ASSERT_TRUE(run().enableVizodCapture);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    // Frames are delivered up to one short of the limit, with 20 to spare for frames that do not
    // count. The last one is sent separately, which places the end of the run at a known step.
    ASSERT_TRUE(framesUntil(camera(), [&] { return run().captureCntr >= limit - 1; }, limit + 20));
    camera().engine().session()->deliverFramesForTesting(1, false);
    ASSERT_TRUE(camera().run().waitForRunsWritten(before, 120.0));
    // Between the runs the camera primes itself again. The test first waits for that to begin and
    // then for it to end, as looking for the end alone could succeed before it had started.
    ASSERT_TRUE(runUntil([&] { return run().primeThePump; }, 20));
    ASSERT_TRUE(framesUntil(camera(), [&] { return !run().primeThePump; }, 400));
    loop().runPending();
    EXPECT_FALSE(run().enableVizodCapture) << "the second run did not wait";
    // 2.8 s after the camera is ready the second run must still be waiting, and at 3.1 s it must
    // have begun. The two steps enclose the 3 s chosen in the dialog.
    driver().advance(2.8);
    EXPECT_FALSE(run().enableVizodCapture);
    driver().advance(0.3);
    EXPECT_TRUE(run().enableVizodCapture) << "the second run did not come after 3 s";
}

TEST_F(MenuFlowTest, ThePromptsObserverCountsQuickAppearancesAndTheMonitorGivesUpAfterThreeSeconds) {
    launchInWindowAsShipped();
    vd::menu::SettingsMenu& m = menu();
    m.startAppRatingsDialogLaunchMonitor();
    // The window appears at 2.9 s, just inside the three seconds. The check at 3.15 s, past the
    // deadline, shows that the appearance has called off the monitor's giving up.
    driver().advance(2.9);
    m.windowDidBecomeVisible();
    driver().advance(0.25);
    EXPECT_TRUE(onDisk().boolForKey("appStoreRatingsDialogWasPresented"));
    EXPECT_FALSE(onDisk().boolForKey("appStoreRatingsDialogWasNotPresented"));

    m.startAppRatingsDialogLaunchMonitor();
    // A second watch with no appearance: at 3.2 s the three seconds are over, and the failure is
    // noted under a key of its own.
    driver().advance(3.2);
    EXPECT_TRUE(onDisk().boolForKey("appStoreRatingsDialogWasNotPresented"));

    m.windowDidBecomeVisible();
    // Appearances 0.005 s apart belong to the same request, so the count reaches 2. After a gap of
    // 0.05 s the next one starts a new request, and the count is back at 1, which is also the
    // value in the file.
    driver().advance(0.005);
    m.windowDidBecomeVisible();
    EXPECT_EQ(m.ratingsDialogGrantedCntrForCurrentRequest(), 2);
    driver().advance(0.05);
    m.windowDidBecomeVisible();
    EXPECT_EQ(m.ratingsDialogGrantedCntrForCurrentRequest(), 1);
    EXPECT_EQ(onDisk().integerForKey("requestReviewCntrFor_v8_37"), 1);
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

// "More Settings" on the default Pro phone, whose camera runs on the virtual media clock.
class MoreSettingsTakeEffectTest : public MenuFlowTest {
  protected:
    // Set up before any launch, as the application reads the device and the camera list while it
    // starts. The catalogue override is cleared so that the cameras are those of this model.
    MoreSettingsTakeEffectTest() {
        useDevice("iPhone16,1");
        platform::av::setCameraCatalogueOverride(std::nullopt);
        platform::av::MediaClock::useVirtualClock(1000.0);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
    }
    // The same order as in the rating tests: the application, then its window, then the queued
    // background work, and the real clock last. Work still running must not see the media clock
    // change under it.
    ~MoreSettingsTakeEffectTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        platform::av::MediaClock::useRealClock();
    }
    vd::Camera& camera() { return *vc().camera(); }
    void setSwitch(const std::string& id, bool on) {
        auto sw = driver().findAs<ui::Switch>(id);
        ASSERT_TRUE(sw) << id;
        // Tapping only on a difference makes the call repeatable. The second look at the switch
        // catches one that refuses and flips back, which would otherwise leave the test running on
        // the wrong setting.
        if (sw->isOn() != on) tapControl(id);
        ASSERT_EQ(driver().findAs<ui::Switch>(id)->isOn(), on) << id;
    }
    bool cameraRunning() {
        return runUntil(
            [&] {
                auto s = camera().engine().session();
                return s && s->isRunning();
            },
            20);
    }
};

TEST_F(MoreSettingsTakeEffectTest, StartupInTheCameraOpensTheChosenCameraAtTheChosenResolution) {
    struct Case {
        int cameraItem;      // "Wide", "Tele", "Rocket", "Front"
        int resolutionItem;  // "8 Mpx", "4K", "12 Mpx"
        platform::av::Position position;
        int width;
    };
    // A width of 0 means that the width is not checked, as in the front camera's row. For the back
    // camera, "4K" has to give 3840 pixels and "8 Mpx" 3264.
    const Case cases[] = {
        {0, 1, platform::av::Position::Back, 3840},
        {0, 0, platform::av::Position::Back, 3264},
        {3, 2, platform::av::Position::Front, 0},
    };
    launchInWindowAsShipped();
    bool first = true;
    for (const Case& c : cases) {
        // The two items are joined into one number for the message: 1 is the wide camera at 4K,
        // and 32 is the front camera at 12 Mpx.
        SCOPED_TRACE(c.cameraItem * 10 + c.resolutionItem);
        if (first) {
            // Chosen in the window the first time.
            openFromMore("More Settings");
            setSwitch("startupInTheCameraSwitch", true);
            tapSegment("cameraStartupCameraSeg", c.cameraItem);
            tapSegment("backCameraStartupResolutionSeg", c.resolutionItem);
            tapAction("Dismiss");
        } else {
            // Then as the same segments store them.
            const std::int64_t cameraValues[] = {0, 1, 6, 5};
            vd::Settings d = vc().userSettings();
            d.set(vd::settings::kCameraStartupCamera, cameraValues[c.cameraItem]);
            d.set(vd::settings::kBackCameraStartupResolution, c.resolutionItem);
            // Written out before the relaunch, which attaches the defaults to the file again and
            // would otherwise start from the former choice.
            d.synchronize();
        }
        first = false;
        relaunchInWindow();
        loop().runPending();
        // No settings dialog: the camera itself.
        EXPECT_FALSE(shown());
        ASSERT_TRUE(camera().engine().runState().inTheCamera);
        ASSERT_TRUE(cameraRunning());
        auto device = camera().engine().device();
        ASSERT_TRUE(device);
        EXPECT_EQ(device->position(), c.position);
        auto format = device->activeFormat();
        ASSERT_TRUE(format);
        if (c.width) {
            EXPECT_EQ(format->dimensions.width, c.width);
        }
    }
    png("more_settings_startup_in_the_camera");
    // Off again: the next launch stays on the home screen.
    vd::Settings d = vc().userSettings();
    // Clearing the one key is enough; the stored camera and resolution stay. They must have no
    // effect on a launch once the startup switch is off.
    d.set(vd::settings::kStartupInTheCamera, false);
    d.synchronize();
    relaunchInWindow();
    loop().runPending();
    EXPECT_FALSE(camera().engine().runState().inTheCamera);
    EXPECT_TRUE(toolbarShown());
}

TEST_F(MoreSettingsTakeEffectTest, DeleteAllUnCompressedEmptiesTheLosslessStoreAtTheNextLaunch) {
    // The store holds a set in both of its shapes, a folder with a photo in it and a single
    // container file beside it. The deletion has to take both.
    fs::create_directories(docs() / "Rgb" / "bl_001");
    writeFile(docs() / "Rgb" / "bl_001" / "zlt_01_001.rgb2", "x");
    writeFile(docs() / "Rgb" / "bl_001.zltx", "x");
    launchInWindowAsShipped();
    openFromMore("More Settings");
    setSwitch("deleteAllRgbPhotosSwitch", true);
    tapAction("Dismiss");
    EXPECT_TRUE(onDisk().boolForKey("deleteAllRgbPhotos"));
    // Switching on and dismissing deletes nothing yet. The files are still there until the next
    // launch, which leaves time to change one's mind.
    EXPECT_TRUE(fs::exists(docs() / "Rgb" / "bl_001.zltx"));
    relaunchInWindow();
    EXPECT_FALSE(fs::exists(docs() / "Rgb" / "bl_001.zltx"));
    EXPECT_FALSE(fs::exists(docs() / "Rgb" / "bl_001"));
    // The launch clears the wish after carrying it out, so it works once. Still set, it would
    // empty the store at every launch after this one.
    EXPECT_FALSE(onDisk().boolForKey("deleteAllRgbPhotos"));
    openFromMore("More Settings");
    EXPECT_FALSE(driver().findAs<ui::Switch>("deleteAllRgbPhotosSwitch")->isOn());
    tapAction("Dismiss");
}

TEST_F(MoreSettingsTakeEffectTest, PowerUserOffersTheLargeLimitsInTheCamerasDialog) {
    launchInWindowAsShipped();
    vd::CameraScreen& cs = camera().screen();
    vc().vizodCameraButtonAction();
    loop().runPending();
    auto limit = driver().findAs<ui::SegmentedControl>("captureLimitSeg");
    ASSERT_TRUE(limit);
    // Three limits are offered to begin with and six for a power user. The second count is read
    // from a newly opened dialog, since the segments are laid out when it is built.
    EXPECT_EQ(limit->numberOfSegments(), 3);
    tapAction("Dismiss");

    openFromMore("More Settings");
    setSwitch("powerUserSwitch", true);
    tapAction("Dismiss");
    vc().vizodCameraButtonAction();
    loop().runPending();
    limit = driver().findAs<ui::SegmentedControl>("captureLimitSeg");
    ASSERT_TRUE(limit);
    ASSERT_EQ(limit->numberOfSegments(), 6);
    png("camera_settings_power_user");
    tapSegment("captureLimitSeg", 4);  // "60": 8 GB at 12 Mpx
    EXPECT_EQ(limit->selectedSegmentIndex(), 4);
    EXPECT_EQ(cs.state().choices.userDefinedVizodCaptureLimit, 60);
    // The file keeps the index of the segment, 4, while the camera's state holds the number of
    // photos, 60. The two must change together.
    EXPECT_EQ(onDisk().integerForKey("captureLimitSegMode"), 4);
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(cameraRunning());
    // Checked again with the camera running, because a start could still lower the limit to what
    // it thinks the device can hold. The chosen 60 has to come through unchanged.
    EXPECT_EQ(cs.state().choices.userDefinedVizodCaptureLimit, 60);
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

// Adds two tools to the menu tests: photo sets whose pictures carry a chosen date, and a check
// that no button on the alert cuts its title. The first makes the by-date dialogs show as many
// days as a test needs, the second measures the text in the button's own font.
class TextsFitTest : public MenuFlowTest {
  protected:
    // A set of two small JPEGs taken on `date` ("2026:12:27 10:00:00").
    void makeDatedSet(int number, const std::string& date) {
        namespace io = platform::imageio;
        const fs::path dir = docs() / "Vududadoro" / platform::str::format("bl_%03d", number);
        fs::create_directories(dir);
        std::vector<std::uint8_t> px(std::size_t(32) * 24 * 3, 90);
        // The view points into the pixel buffer and does not own it, so the buffer has to live
        // until the encoding is done. It holds 32 x 24 pixels of three bytes, all the same grey.
        io::ImageView v{px.data(), 32, 24, 0, io::PixelLayout::RGB};
        io::EncodeOptions o;
        o.exif["UserComment"] = std::string("Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, "
                                            "75, 000123456, 41.27");
        o.exif["DateTimeOriginal"] = date;
        // A failed encoding becomes empty data, which the next line turns into a failure here,
        // instead of a set of empty files that would puzzle a later check.
        const platform::Data jpeg = io::encodeJpeg(v, o).value_or(platform::Data{});
        ASSERT_FALSE(jpeg.empty());
        for (int k = 1; k <= 2; ++k)
            ASSERT_TRUE(platform::files::writeAtomically(dir / vd::photoFileName(number, vd::PhotoKind::Burst, k, false),
                                                         jpeg.data(), jpeg.size()));
        std::error_code ec;
        // The folders get times about 100 hours back, one second apart in the order of their
        // numbers. These times are all but equal, so the different days in the dialog can come
        // from the pictures' own dates alone.
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(number),
                            ec);
    }
    // Every button of the alert on screen shows its whole title.
    void expectEveryTitleFits(const std::string& what) {
        auto a = shown();
        ASSERT_TRUE(a) << what;
        for (const auto& action : a->actions()) {
            auto b = a->buttonForAction(action->title());
            ASSERT_TRUE(b) << what << ": " << action->title();
            // The width of the whole title in the label's font is set against the button and then
            // against the label inside it. The label may be half a point narrower, to allow for
            // rounding in the layout.
            const double need = ui::measureText(action->title(), b->titleLabel()->font()).width;
            EXPECT_LE(need, b->bounds().width()) << what << ": \"" << action->title() << "\" is cut";
            EXPECT_LE(need, b->titleLabel()->frame().width() + 0.5) << what << ": \"" << action->title() << "\"";
        }
    }
};

TEST_F(TextsFitTest, TheByDateDialogWithOneAndWithThreeDaysShowsWholeDateButtons) {
    makeDatedSet(1, "2026:12:27 10:00:00");
    makeDatedSet(2, "2026:12:27 11:00:00");
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("Delete by Date");
    ASSERT_TRUE(shown());
    // Two sets taken an hour apart on the same day share one button. Later sets from two other
    // days bring the count to three days and "Dismiss".
    ASSERT_EQ(shown()->actions().size(), 2u);  // one day and Dismiss
    expectEveryTitleFits("one day");
    png("texts_by_date_one_day");
    tapAction("Dismiss");
    app.reset();
    host.reset();
    loop().runPending();

    makeDatedSet(3, "2026:12:25 09:00:00");
    makeDatedSet(4, "2026:11:02 09:00:00");
    launchInWindowAsShipped();
    openMainMenu();
    tapAction("Delete by Date");
    ASSERT_TRUE(shown());
    ASSERT_EQ(shown()->actions().size(), 4u);  // three days and Dismiss
    expectEveryTitleFits("three days");
    png("texts_by_date_three_days");
    tapAction("Dismiss");
}

TEST_F(TextsFitTest, TwoButtonAlertsShowWholeTitles) {
    launchInWindowAsShipped();
    // The user guide's dialog: "Vududadoro User Guide" beside "Dismiss" would be cut.
    openFromMore("Information");
    tapAction("User Guide");
    ASSERT_EQ(shown()->actions().size(), 2u);
    expectEveryTitleFits("user guide");
    png("texts_user_guide_dialog");
    tapAction("Dismiss");
    // The rating request's two answers fit side by side and stay there.
    menu().presentRatingsRequestAC();
    loop().runPending();
    expectEveryTitleFits("rating request");
    auto no = shown()->buttonForAction("NO, Thanks"), yes = shown()->buttonForAction("YES, I'll Help");
    ASSERT_TRUE(no && yes);
    // Equal y positions mean that the two answers stand in one row. Together with the fit check
    // this shows that they are short enough to need no stacking.
    EXPECT_DOUBLE_EQ(no->frame().y(), yes->frame().y());
    png("texts_rating_request");
    tapAction("NO, Thanks");
}

// The colour of the window at a point (in points) of the root view.
ui::Color colourAt(ui::Window& w, ui::Point p) {
    // At a scale of 1.0 one point is one pixel, so the coordinates can be used as they are, cut to
    // whole numbers. A point outside the window has no pixel, so callers take theirs from inside a
    // panel.
    const ui::Image img = w.snapshot(1.0);
    return img.pixel(int(p.x), int(p.y));
}

TEST_F(TextsFitTest, TheMenusAreSolidOverTheHomeScreenAndTheDelayLabelReads) {
    launchInWindowAsShipped();
    // The same point of the open menus over the light and the dark home screen.
    std::vector<ui::Color> menu, more;
    // The first pass sees the light home screen and switches to dark at its end, so the second
    // pass finds the dark one. The order of the two values matters for that reason.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        openMainMenu();
        auto panel = shown()->view();
        const ui::Rect f = panel->convertRectToView(panel->bounds(), nullptr);
        // A spot near the panel's top left corner, taken from the panel's own frame. It stays
        // inside the panel even if the menu changes its size or place between the passes.
        const ui::Point p{f.minX() + 14, f.minY() + 10};
        menu.push_back(colourAt(window(), p));
        if (!dark) png("menus_main_menu");
        tapAction("Dismiss");
        openMoreMenu();
        auto panel2 = shown()->view();
        const ui::Rect f2 = panel2->convertRectToView(panel2->bounds(), nullptr);
        more.push_back(colourAt(window(), {f2.minX() + 14, f2.minY() + 10}));
        if (!dark) png("menus_more_menu");
        tapAction("Dismiss");
        if (!dark) {
            openMainMenu();
            tapAction("In App Settings");
            tapControl("darkModeSwitch");
            tapAction("Dismiss");
        }
    }
    auto same = [](const ui::Color& a, const ui::Color& b) {
        // A difference of 0.02 is about 5 steps of 255, enough for rounding. A panel that let the
        // home screen through would change far more between light and dark.
        return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
    };
    EXPECT_TRUE(same(menu[0], menu[1])) << "the main menu shows the home screen through";
    EXPECT_TRUE(same(more[0], more[1])) << "the More menu shows the home screen through";
    EXPECT_FLOAT_EQ(menu[0].a, 1.0f);

    // "Delay Indicator" on More Settings' dark panel: a light label.
    openFromMore("More Settings");
    png("menus_more_settings");
    auto panel = shown()->view();
    std::shared_ptr<ui::Label> delay;
    for (const auto& v : panel->subviews())
        if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && l->text() == "Delay Indicator") delay = l;
    ASSERT_TRUE(delay);
    const ui::Color c = delay->textColor();
    // The weighted sum is the brightness of the colour: 1.0 for white, 0 for black, and 0.5 for a
    // middle grey, which would fail. Green weighs most, as the eye sees it brightest.
    EXPECT_GT(0.299 * c.r + 0.587 * c.g + 0.114 * c.b, 0.6) << "a dark label on the dark panel";
    tapAction("Dismiss");
}

}  // namespace
}  // namespace vdtest

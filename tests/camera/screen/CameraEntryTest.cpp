/*
 * Drives the ways into the camera screen and back out, by button, by swipe and through the
 * settings dialogs. The recording host keeps the name of each call it gets, so a test reads the
 * outcome from that list together with the screen's own state. The route depends on the device
 * profile and the memory size given to the fixture, and on choices set before the action. Work put
 * off to a later turn of the main loop shows up after settle(), so checks made before it and after
 * it mean different things.
 */
#include <cmath>

#include "camera/screen/CameraScreenFixture.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
using platform::UserDefaults;
namespace ui = platform::ui;

namespace {

// One device and the route it must take. A memory size of 0 keeps the value from the device's own
// profile.
struct RouteCase {
    const char* platformString;
    std::int64_t memoryMB;
    bool photoOutput;
    const char* expected;  // "camera", "full", "scaled", "alt"
};

// Turns the recorded calls and the dialog flags into one word, so that a table can compare routes.
// The first match wins, and the camera is looked for after the dialogs; "none" matches no expected
// value and so fails the case.
std::string routeOf(vdtest::CameraScreenFixture& f) {
    if (f.host.contains("presentRawCameraSettingsDialog")) return "alt";
    if (f.screen.state().cameraSettingsDialogIsActive) return "full";
    if (f.screen.state().scaledDownCameraSettingsDialogIsActive) return "scaled";
    if (f.host.contains("setupCamera 0")) return "camera";
    return "none";
}

}  // namespace

TEST(CameraEntry, TheWayInDependsOnPhotoOutputProbesAndMemory) {
    // The memory limit lies between the first two rows: with the same device, 2899 MB goes
    // straight to the camera and 2900 MB opens the full dialog. The last row has less memory than
    // that and still gets a dialog, because photo output is on.
    const RouteCase cases[] = {
        {"iPhone16,1", 2899, false, "camera"},  // every probe YES, small memory: no dialog
        {"iPhone16,1", 2900, false, "full"},   {"iPhone11,8", 2900, false, "scaled"},  // probes missing
        {"iPhone15,4", 0, false, "scaled"},  // front camera without 4K 60
        {"iPad16,3", 8192, false, "full"},   // "iPad16," needs no front probes
        {"iPhone11,8", 2048, true, "alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platformString + std::string(" ") + std::to_string(c.memoryMB));
        vdtest::CameraScreenFixture f(c.platformString, c.memoryMB);
        // This must be set before the button action, which picks the route from it.
        f.screen.state().choices.avCapturePhotoOutputEn = c.photoOutput;
        f.screen.vizodCameraButtonAction();
        f.settle();
        EXPECT_EQ(routeOf(f), c.expected);
        EXPECT_TRUE(f.host.contains("removeMainToolbar"));
        // A dialog, when there is one, is on the screen.
        if (std::string(c.expected) == "full" || std::string(c.expected) == "scaled") {
            EXPECT_NE(f.host.window().topPresentedViewController(), nullptr);
        }
    }
}

TEST(CameraEntry, WithoutCameraAccessNothingOpensButTheMacOpensTheMultiView) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    f.host.cameraAuthorized = false;
    f.screen.vizodCameraButtonAction();
    f.screen.mainSwipeLeft();
    // Settling first gives the swipe's delayed work its turn, so an empty list means that neither
    // way in did anything.
    f.settle();
    EXPECT_TRUE(f.host.calls().empty());

    // This fixture replaces the current device while the first one is still alive. They are
    // destroyed in reverse order, so each puts back the device it found.
    vdtest::CameraScreenFixture mac("MacBookPro18,3");
    mac.host.cameraAuthorized = false;
    mac.screen.vizodCameraButtonAction();
    // Comparing the whole list shows that the multi view is the one thing opened, although access
    // is refused here too.
    EXPECT_EQ(mac.host.calls(), std::vector<std::string>{"configMultiViewControllerView 0"});
}

TEST(CameraEntry, SwipeTakesTheWayInOneTurnLaterUnlessThePlayerOpened) {
    // 2899 MB is just under the dialog limit, so a swipe that gets through reaches the camera
    // without a dialog in between.
    vdtest::CameraScreenFixture f("iPhone16,1", 2899);
    f.host.lockout = true;
    f.screen.mainSwipeLeft();
    // Nothing may happen inside the swipe call itself; the work waits for the next turn of the
    // loop.
    EXPECT_FALSE(f.host.contains("removeHomeSwipes"));
    f.settle();
    EXPECT_TRUE(f.host.contains("removeHomeSwipes"));
    // With the lockout on, the home swipes are removed but the way in stops there.
    EXPECT_FALSE(f.host.contains("setupCamera 0"));
    f.host.lockout = false;
    f.screen.mainSwipeLeft();
    f.settle();
    // The list is not cleared between the swipes, but this call was absent after the first, so it
    // comes from the second.
    EXPECT_TRUE(f.host.contains("setupCamera 0"));
}

TEST(CameraEntry, ProceedStartsTheCameraWithTheChosenSettings) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    UserDefaults::standard().setBool("proCaptureEn", true);
    UserDefaults::standard().setBool("cameraIntMicEn", true);
    f.screen.vizodCameraButtonAction();
    auto& s = f.screen.state();
    // The taps below dereference these rows, so the test stops here if the dialog did not build
    // them.
    ASSERT_TRUE(s.capResSeg && s.wideWide2xTeleFrontSeg && s.jpegHeicLosslessSeg && s.captureLimitSeg);
    f.tapSegment(*s.capResSeg, 3);               // 12 Mpx
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 2);  // Tele
    f.tapSegment(*s.jpegHeicLosslessSeg, 1);     // HEIC
    f.tapSegment(*s.captureLimitSeg, 2);         // 30
    ASSERT_TRUE(f.driver.tap("Proceed"));
    f.settle();
    ASSERT_EQ(f.host.count("setupCamera 0"), 1);
    const CaptureChoices& used = f.host.lastChoices;
    // The segment index is not the stored mode: segment 3 (12 Mpx) is mode 2, as both 4K segments
    // share mode 1.
    EXPECT_EQ(used.k7PlusVizodMode, 2);
    // Tele is mode 1 together with the telephoto flag checked below; Wide is mode 0.
    EXPECT_EQ(used.wideTeleNoneFrontCameraMode, 1);
    EXPECT_TRUE(used.iPhone7PlusTelephotoEn);
    EXPECT_TRUE(used.userEnablesHeicPhotoCapture);
    EXPECT_EQ(used.userDefinedVizodCaptureLimit, 30);
    EXPECT_TRUE(used.singleTapShutterEn);
    EXPECT_TRUE(used.cameraIntMicEn);  // reloaded from its setting at Proceed
    EXPECT_FALSE(s.cameraSettingsDialogIsActive);
    EXPECT_EQ(f.host.window().topPresentedViewController(), nullptr);
}

TEST(CameraEntry, RememberedChoicesSurviveLeavingTheCamera) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    auto& st = f.screen.state().choices;
    f.screen.vizodCameraButtonAction();
    f.tapSegment(*f.screen.state().wideWide2xTeleFrontSeg, 2);  // Tele: remembered at once
    f.tapSegment(*f.screen.state().wideWide2xTeleFrontSeg, 0);  // then Wide
    ASSERT_TRUE(f.driver.tap("Proceed"));
    f.settle();
    // Changed after the camera has started, so it can be remembered only on the way out.
    st.cameraColorMode = 1;
    f.screen.cameraSwipeRight();
    f.settle();
    EXPECT_TRUE(f.host.contains("cameraSwipeRight"));
    EXPECT_TRUE(f.host.contains("vizodCameraCancelButtonAction"));
    // Both are cleared by hand, so the values found afterwards must come from the remembered
    // copies.
    st.cameraColorMode = 0;
    st.wideTeleNoneFrontCameraMode = 0;
    f.screen.configCameraUsingStickyVars();  // the player hands back to the camera
    EXPECT_EQ(st.cameraColorMode, 1);
    // The Tele tap set the remembered choice, and the later tap on Wide did not clear it, so mode
    // 1 comes back.
    EXPECT_EQ(st.wideTeleNoneFrontCameraMode, 1);
    EXPECT_TRUE(st.iPhone7PlusTelephotoEn);
    // Putting the choices back uses up the remembered flags. That is why the second call below
    // leaves the mode at 0.
    EXPECT_FALSE(f.screen.state().displayP3CaptureSticky);
    EXPECT_FALSE(f.screen.state().telephotoSticky);
    st.wideTeleNoneFrontCameraMode = 0;
    f.screen.configCameraUsingStickyVars();  // put back once only
    EXPECT_EQ(st.wideTeleNoneFrontCameraMode, 0);
}

TEST(CameraEntry, DismissKeepsTheChoicesAndRestoresTheHomeScreen) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    f.screen.vizodCameraButtonAction();
    f.tapSegment(*f.screen.state().capResSeg, 3);
    ASSERT_TRUE(f.driver.tap("Dismiss"));
    // The tap on segment 3 stored mode 2 at once, so Dismiss has nothing to undo and the choice is
    // there next time.
    EXPECT_EQ(UserDefaults::standard().integerForKey("7PlusVizodMode"), 2);
    EXPECT_TRUE(f.host.contains("configMainToolbar"));
    EXPECT_TRUE(f.host.contains("configSwipeGestureRecognizers 1"));
    EXPECT_FALSE(f.host.contains("setupCamera 0"));
}

/*
 * Tests the camera settings dialogs: their layout, which segments can be chosen, and how one row
 * changes another. A dialog takes its first selections from the stored settings and the current
 * choices, so these are set before it is presented. A tap then changes the choices in the screen's
 * state, the stored keys and sometimes the other rows, which the tests check separately because
 * they can differ. The order of taps matters, since a later choice can override or refuse an
 * earlier one.
 */
#include <algorithm>

#include "camera/screen/CameraScreenFixture.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
using platform::UserDefaults;
namespace ui = platform::ui;

namespace {
// The dialog's message is made of line breaks that hold space open for the rows, so their number
// stands for the height of the canvas.
int newlineCount(const std::string& s) {
    return int(std::count(s.begin(), s.end(), '\n'));
}
// Collects the enabled state of each segment from left to right, so that a whole row can be
// compared at once.
std::vector<bool> enabled(const ui::SegmentedControl& seg) {
    std::vector<bool> out;
    for (int i = 0; i < seg.numberOfSegments(); ++i) out.push_back(seg.isEnabledForSegment(i));
    return out;
}
}  // namespace

TEST(CameraSettingsDialog, CanvasRowsAndWidthsByOrientation) {
    struct Case {
        std::int64_t orientation;
        int newlines;
        double maxHeight;
        double rows[5];
    } cases[] = {{1, 19, 405, {50, 115, 180, 245, 310}}, {3, 15, 345, {50, 100, 150, 200, 250}}};
    // Five rows start at 50 and are 65 points apart in portrait, ending at 50 + 4 x 65 = 310. In
    // landscape the step is 50, ending at 250, because there is less height.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Only the orientation number changes here; the screen size is not swapped. The row
        // spacing must follow that number.
        vdtest::CameraScreenFixture f("iPhone16,1", 0, false, c.orientation);
        f.screen.presentCameraSettingsDialogAC(0);
        auto& s = f.screen.state();
        ASSERT_TRUE(s.cameraSettingsAC);
        EXPECT_EQ(newlineCount(s.cameraSettingsAC->message()), c.newlines);
        // There must be no visible text in the message, as it would show through behind the rows.
        EXPECT_EQ(s.cameraSettingsAC->message().find_first_not_of('\n'), std::string::npos);
        EXPECT_DOUBLE_EQ(s.cameraSettingsAC->maximumHeight(), c.maxHeight);
        const double cw = s.cameraSettingsDialogFirstSubview->bounds().width();
        ASSERT_EQ(cw, 270);
        ui::SegmentedControl* rows[] = {s.wideWide2xTeleFrontSeg.get(), s.capResSeg.get(),
                                        s.jpegHeicLosslessSeg.get(), s.captureLimitSeg.get(),
                                        s.onTheFlyVideoMakerSeg.get()};
        for (int i = 0; i < 5; ++i) {
            ASSERT_NE(rows[i], nullptr);
            EXPECT_DOUBLE_EQ(rows[i]->center().y, c.rows[i]) << i;
            EXPECT_DOUBLE_EQ(rows[i]->center().x, cw / 2);
            EXPECT_NE(rows[i]->superview(), nullptr);
            const int items = rows[i]->numberOfSegments();
            // Either width fits the 270-point canvas: four segments of 60 make 240, three of 81
            // make 243.
            EXPECT_DOUBLE_EQ(rows[i]->widthForSegment(0), items == 4 ? 60 : 81);
            // The d of the transform is the vertical scale, so the rows are a third taller without
            // getting wider segments.
            EXPECT_DOUBLE_EQ(rows[i]->transform().d, 1.33);
        }
        // Dismiss comes first and Proceed second; the order of the actions is part of the layout.
        EXPECT_EQ(s.cameraSettingsAC->actions().at(0)->title(), "Dismiss");
        EXPECT_EQ(s.cameraSettingsAC->actions().at(1)->title(), "Proceed");
    }
}

TEST(CameraSettingsDialog, EnableRulesFollowTheProbesAndTheModel) {
    vdtest::CameraScreenFixture full("iPhone16,1");
    full.screen.presentCameraSettingsDialogAC(0);
    auto& a = full.screen.state();
    EXPECT_EQ(enabled(*a.wideWide2xTeleFrontSeg), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(enabled(*a.capResSeg), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(enabled(*a.jpegHeicLosslessSeg), (std::vector<bool>{true, true, true}));

    vdtest::CameraScreenFixture older("iPhone14,2");  // no lossless 2x, no 10-bit 4:2:2 model
    // HEVC support is taken away before the dialog is presented, because the enabled segments are
    // worked out while it is built.
    older.host.hevc = false;
    older.screen.presentCameraSettingsDialogAC(0);
    auto& b = older.screen.state();
    EXPECT_FALSE(b.wideWide2xTeleFrontSeg->isEnabledForSegment(1));
    EXPECT_EQ(enabled(*b.jpegHeicLosslessSeg), (std::vector<bool>{true, false, false}));
    // With its other segments disabled, the format row must rest on the first, the one that can
    // still be used.
    EXPECT_EQ(b.jpegHeicLosslessSeg->selectedSegmentIndex(), 0);
    // The video maker also loses every segment but the first, its off position.
    EXPECT_EQ(enabled(*b.onTheFlyVideoMakerSeg), (std::vector<bool>{true, false, false, false}));

    vdtest::CameraScreenFixture scaled("iPhone15,4");
    scaled.screen.presentScaledDownCameraSettingsAC();
    auto& c = scaled.screen.state();
    EXPECT_EQ(newlineCount(c.scaledDownCameraSettingsAC->message()), 10);
    // The front camera's limit matters here even though this dialog has no camera row.
    EXPECT_FALSE(c.capResSeg->isEnabledForSegment(2));  // the front camera lacks 4K 60
    EXPECT_TRUE(c.capResSeg->isEnabledForSegment(0));
    EXPECT_EQ(c.capResSeg->center().y, 50);
    EXPECT_EQ(c.jpegHeicLosslessSeg->center().y, 100);
    EXPECT_EQ(c.captureLimitSeg->center().y, 150);
    // The missing camera row is why the other three move up to 50, 100 and 150.
    EXPECT_EQ(c.wideWide2xTeleFrontSeg, nullptr);
}

TEST(CameraSettingsDialog, InitialSelectionsComeFromTheStoredSettings) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    auto& d = UserDefaults::standard();
    // Mode 1 stands for both 4K segments, and the 4K60 flag decides between them: with it the row
    // starts at segment 2, without it at 1.
    d.setInteger("7PlusVizodMode", 1);
    d.setBool("4K60En", true);
    d.setInteger("captureLimitSegMode", 1);
    d.setInteger("onTheFlyVideoMakerSegMode", 2);
    auto& st = f.screen.state().choices;
    st.wideTeleNoneFrontCameraMode = 0;
    // Camera mode 0 with the 2x flag selects "Wide 2x"; the flag is what sets it apart from plain
    // Wide.
    st.backWide2xModeEn = true;
    st.cameraIntMicEn = true;
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), 2);               // "4K60"
    EXPECT_EQ(s.wideWide2xTeleFrontSeg->selectedSegmentIndex(), 1);  // "Wide 2x"
    EXPECT_EQ(s.captureLimitSeg->selectedSegmentIndex(), 1);
    // Limit segment 1 means 20 photos. Presenting the dialog applies that limit at once: the
    // threshold becomes 25 and the microphone, switched on above, goes off.
    EXPECT_EQ(st.userDefinedVizodCaptureLimit, 20);
    EXPECT_EQ(st.customPrimeThePumpThreshold, 25);
    EXPECT_FALSE(st.cameraIntMicEn);
    // The stored value was 2, but a limit of 20 is too short for it, so the row shows off.
    EXPECT_EQ(s.onTheFlyVideoMakerSeg->selectedSegmentIndex(), 0);  // "HEVC" needs 30 photos
}

TEST(CameraSettingsDialog, TenBit4KForcesFourKThirtyAndTheWideCamera) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    auto& st = s.choices;
    f.tapSegment(*s.capResSeg, 3);               // 12 Mpx
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 2);  // Tele
    f.tapSegment(*s.jpegHeicLosslessSeg, 2);     // 10-bit 4K
    // 12 Mpx does not go with 10-bit 4K, so the tap moves the resolution to 4K30 and the camera
    // back to Wide.
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), 1);
    EXPECT_EQ(s.wideWide2xTeleFrontSeg->selectedSegmentIndex(), 0);
    EXPECT_EQ(st.wideTeleNoneFrontCameraMode, 0);
    EXPECT_FALSE(st.iPhone7PlusTelephotoEn);
    EXPECT_TRUE(st.k4kWithx422En);
    EXPECT_TRUE(st.userEnablesRgbInZltxCaptureAndLocalStore);
    // The forced resolution is stored too, as mode 1 without the 4K60 flag, so the setting agrees
    // with the row.
    EXPECT_EQ(UserDefaults::standard().integerForKey("7PlusVizodMode"), 1);
    EXPECT_FALSE(UserDefaults::standard().boolForKey("4K60En"));
    // With 10-bit 4K on, "12 Mpx" and "Tele" do not stick.
    f.tapSegment(*s.capResSeg, 3);
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 2);
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), 1);
    EXPECT_EQ(s.wideWide2xTeleFrontSeg->selectedSegmentIndex(), 0);
    EXPECT_EQ(st.wideTeleNoneFrontCameraMode, 0);
}

TEST(CameraSettingsDialog, TenBit4KFromFourKSixtyKeepsResolutionAndCamera) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    // 4K60 already suits 10-bit 4K. Nothing has to be forced, and so Tele survives as well, unlike
    // after 12 Mpx.
    f.tapSegment(*s.capResSeg, 2);               // 4K60
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 2);  // Tele
    f.tapSegment(*s.jpegHeicLosslessSeg, 2);
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), 2);
    EXPECT_TRUE(s.choices.k4K60En);
    EXPECT_EQ(s.choices.wideTeleNoneFrontCameraMode, 1);
}

TEST(CameraSettingsDialog, LimitTwentyTurnsTheMicrophonesAndTheVideoMakerOff) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    // The video maker needs the limit of 30 photos, so that is stored first; otherwise the tap on
    // HEVC below would not stick.
    UserDefaults::standard().setInteger("captureLimitSegMode", 2);
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    auto& st = s.choices;
    f.tapSegment(*s.onTheFlyVideoMakerSeg, 2);  // HEVC
    ASSERT_EQ(st.onTheFlyVideoMakerSegMode, 2);
    EXPECT_EQ(UserDefaults::standard().integerForKey("onTheFlyVideoMakerSegMode"), 2);
    // Both microphones are switched on by hand, so that the change of limit has something to turn
    // off.
    st.cameraIntMicEn = st.cameraExtMicEn = true;
    f.tapSegment(*s.captureLimitSeg, 1);
    EXPECT_EQ(st.userDefinedVizodCaptureLimit, 20);
    EXPECT_EQ(st.customPrimeThePumpThreshold, 25);
    EXPECT_FALSE(st.cameraIntMicEn);
    EXPECT_FALSE(st.cameraExtMicEn);
    // Lowering the limit resets the choice and the row together, so the dialog does not show HEVC
    // while it is off.
    EXPECT_EQ(st.onTheFlyVideoMakerSegMode, 0);
    EXPECT_EQ(s.onTheFlyVideoMakerSeg->selectedSegmentIndex(), 0);
    EXPECT_EQ(UserDefaults::standard().integerForKey("captureLimitSegMode"), 1);
    // A change of resolution applies the limit again.
    st.cameraIntMicEn = true;
    f.tapSegment(*s.capResSeg, 1);
    EXPECT_FALSE(st.cameraIntMicEn);
    EXPECT_EQ(UserDefaults::standard().integerForKey("7PlusVizodMode"), 1);
}

TEST(CameraSettingsDialog, TenBitFourKKeepsTheVideoMakerOffWithoutWritingTheKey) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    UserDefaults::standard().setInteger("captureLimitSegMode", 2);
    UserDefaults::standard().setInteger("onTheFlyVideoMakerSegMode", 1);
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    // Set directly instead of by a tap on the format row, which would also change the resolution
    // and the camera.
    s.choices.k4kWithx422En = true;
    f.tapSegment(*s.onTheFlyVideoMakerSeg, 2);  // HEVC
    EXPECT_EQ(s.choices.onTheFlyVideoMakerSegMode, 0);
    EXPECT_EQ(s.onTheFlyVideoMakerSeg->selectedSegmentIndex(), 0);
    // The key still holds the 1 stored at the start, neither the tapped 2 nor the 0 now in force.
    // The user's earlier choice is thus kept for a later run without 10-bit 4K.
    EXPECT_EQ(UserDefaults::standard().integerForKey("onTheFlyVideoMakerSegMode"), 1);
}

TEST(CameraSettingsDialog, ALogRefusesTheOtherRowsAndTheFrontCamera) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    UserDefaults::standard().setInteger("captureLimitSegMode", 2);
    f.screen.presentCameraSettingsDialogAC(0);
    auto& s = f.screen.state();
    // Tele is chosen first, so that the refusal of Front has a selection to fall back to.
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 2);  // Tele
    f.tapSegment(*s.onTheFlyVideoMakerSeg, 3);   // ALog
    ASSERT_EQ(s.choices.onTheFlyVideoMakerSegMode, 3);
    // An index of -1 means that no segment is selected: the resolution row does not apply to ALog.
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), -1);
    // A tap must not bring a selection back while ALog is on; the row returns to -1.
    f.tapSegment(*s.capResSeg, 0);
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), -1);
    f.tapSegment(*s.wideWide2xTeleFrontSeg, 3);  // Front refused: Tele stays
    // The row, the mode and the telephoto flag must all still say Tele; a refusal that reset just
    // the row would leave them apart.
    EXPECT_EQ(s.wideWide2xTeleFrontSeg->selectedSegmentIndex(), 2);
    EXPECT_EQ(s.choices.wideTeleNoneFrontCameraMode, 1);
    EXPECT_TRUE(s.choices.iPhone7PlusTelephotoEn);
}

TEST(CameraSettingsDialog, RotationPresentsTheDialogAgainForTheNewOrientation) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    f.screen.presentCameraSettingsDialogAC(0);
    // A choice made before the rotation, so that the new dialog can be checked for keeping it.
    f.tapSegment(*f.screen.state().capResSeg, 0);
    f.screen.dismissDialogsForRotation();
    EXPECT_EQ(f.host.window().topPresentedViewController(), nullptr);
    // The orientation changes between the two calls, so the dialog is built anew with the
    // landscape layout instead of being moved.
    f.host.orientation = 3;
    f.screen.presentDialogsAfterRotation();
    auto& s = f.screen.state();
    EXPECT_EQ(newlineCount(s.cameraSettingsAC->message()), 15);
    EXPECT_EQ(s.capResSeg->selectedSegmentIndex(), 0);
    // The resolution is the second row, at 115 in portrait and 100 in landscape, so this shows
    // that the rows were laid out again.
    EXPECT_EQ(s.capResSeg->center().y, 100);
}

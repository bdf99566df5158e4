/*
 * Sets microphone facts on the fixture's host and choices in the screen's state or UserDefaults,
 * calls the screen's methods, then reads back labels, controls, stored keys and the calls the host
 * recorded. The microphone tests go through configMic, which settles on a source and updates both
 * the stored flags and the labels. The dialog tests build their controls from stored keys, so a
 * key has to be written before the dialog or segment is built. Time moves only when a test
 * advances the fixture's loop, so the permission timeout needs no real waiting.
 */
#include "camera/screen/CameraScreenFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

using namespace vd;
using platform::UserDefaults;
namespace ui = platform::ui;

// In each row `stored` starts as the opposite of `micOn`, so the flag check passes only if
// configMic really writes cameraIntMicEn. The recorded argument is the choice less one: choice 2
// must give "configForAudioCapture 1", and choice 1 must give 0.
TEST(MicrophoneChoice, ConfigMicByCameraAndChoice) {
    struct Case {
        int camera, choice;
        bool stored;  // cameraIntMicEn before
        // Null means the row makes no claim about host calls; only the flag and the label are
        // checked.
        const char* call;
        bool micOn;
    } cases[] = {
        {0, 2, false, "configForAudioCapture 1", true},  // back camera, "Back"
        {0, 3, false, "configForAudioCapture 2", true},  // "Bottom"
        {0, 1, true, nullptr, false},                    // "Front" with the back camera: nothing
        {3, 1, false, "configForAudioCapture 0", true},
        {0, 0, true, nullptr, false},  // "OFF" records nothing and says so
    };
    for (const auto& c : cases) {
        // The trace number packs both inputs: camera 3 with choice 1 shows as 31, camera 0 with
        // choice 2 as 2.
        SCOPED_TRACE(c.camera * 10 + c.choice);
        vdtest::CameraScreenFixture f("iPhone14,2");
        // A front microphone is present in every row, so the {0, 1} row is turned down because of
        // the camera in use and not because the source is missing.
        f.host.mic.hasFront = true;
        f.startCamera();
        auto& st = f.screen.state().choices;
        st.wideTeleNoneFrontCameraMode = c.camera;
        st.audioCaptureIntMicSegMode = c.choice;
        st.cameraIntMicEn = c.stored;
        f.screen.configMic();
        EXPECT_EQ(st.cameraIntMicEn, c.micOn);
        if (c.call) {
            EXPECT_TRUE(f.host.contains(c.call));
        }
        // A label that was never made and one that was taken off its superview both count as not
        // shown.
        auto label = f.screen.state().audioCaptureInputDataSourceLabel;
        EXPECT_EQ(label != nullptr && label->superview() != nullptr, c.micOn);
    }
}

// Calls configMic twice on one screen, so the second call also has to replace what the first one
// left in the flags and the label.
TEST(MicrophoneChoice, ExternalMicFirstThenTheInternalChoice) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    auto& st = f.screen.state().choices;
    // Both choices are set together, so the first configMic has to rank them: the external one
    // wins while a headset is there.
    st.cameraExtMicEn = true;
    st.audioCaptureIntMicSegMode = 2;
    f.host.headset = true;
    f.screen.configMic();
    EXPECT_EQ(f.screen.state().audioCaptureInputDataSourceLabel->text(), "Ext Mic");
    // With the headset gone, configMic clears the external flag itself and falls back to internal
    // choice 2, which was kept all along and reads "Int Back Mic".
    f.host.headset = false;
    f.screen.configMic();
    EXPECT_FALSE(st.cameraExtMicEn);
    EXPECT_TRUE(st.cameraIntMicEn);
    EXPECT_EQ(f.screen.state().audioCaptureInputDataSourceLabel->text(), "Int Back Mic");
    EXPECT_EQ(f.screen.state().audioCaptureSampleRateLabel->text(), "48000 Hz");
    // A quarter of the 390 point width is 97.5; the floating-point literal keeps the half that
    // integer division would drop.
    EXPECT_EQ(f.screen.state().audioCaptureInputDataSourceLabel->center(), ui::Point(390.0 / 4, 60));
}

TEST(AudioCaptureDialog, SegmentStoresTheChoiceAndTheExternalSwitchForcesItselfOff) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    // Starts from default facts so that only the two sources named next are present, which leaves
    // segment 1 disabled.
    f.host.mic = MicrophoneFacts{};
    f.host.mic.hasBack = f.host.mic.hasBottom = true;  // no "Front"
    // Written before the dialog is presented, because the segment takes its selected index from
    // this key while it is being built.
    UserDefaults::standard().setInteger("audioCaptureIntMicSegMode", 3);
    f.screen.state().choices.cameraExtMicEn = true;
    f.screen.presentAudioCaptureAC();
    auto& s = f.screen.state();
    ASSERT_TRUE(s.audioCaptureIntMicSeg);
    EXPECT_FALSE(s.audioCaptureIntMicSeg->isEnabledForSegment(1));
    EXPECT_EQ(s.audioCaptureIntMicSeg->selectedSegmentIndex(), 3);
    EXPECT_EQ(s.audioCaptureIntMicSeg->center(), ui::Point(135, 150));
    EXPECT_FALSE(s.choices.cameraExtMicEn);  // building the switch turns it off
    // The tap has to reach UserDefaults at once, without waiting for "Dismiss".
    f.tapSegment(*s.audioCaptureIntMicSeg, 2);
    EXPECT_EQ(UserDefaults::standard().integerForKey("audioCaptureIntMicSegMode"), 2);
    // The switch is already off at this point, so the tap tries to turn it on; both the control
    // and the stored choice must still end up off.
    f.driver.tap(*s.cameraExtMicSwitch);
    EXPECT_FALSE(s.cameraExtMicSwitch->isOn());
    EXPECT_FALSE(s.choices.cameraExtMicEn);
    ASSERT_TRUE(f.driver.tap("Dismiss"));
    EXPECT_TRUE(f.host.contains("configMainToolbar"));
}

// The callback has to run exactly once per request, whether the answer or the timeout comes first.
// The counter shows a second call, which the result alone would hide.
TEST(AudioCaptureDialog, MicrophonePermissionIsAskedWithoutBlocking) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.host.micAuthorized = false;
    int answers = 0;
    // Starts true so that the false delivered by the timeout is a visible change.
    bool result = true;
    f.screen.requestMicrophoneUse([&](bool ok) { ++answers, result = ok; });
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(f.host.pendingMicrophoneAnswer);
    // Pins only that the request has given up by 45.1 s of loop time, not the exact moment.
    f.loop.loop().advance(45.1);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(result);
    f.host.pendingMicrophoneAnswer(true);  // a late answer changes nothing
    EXPECT_EQ(answers, 1);

    // The result is still false from the timeout, so the true checked below can only come from
    // this second request.
    f.screen.requestMicrophoneUse([&](bool ok) { ++answers, result = ok; });
    f.host.pendingMicrophoneAnswer(true);
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(result);
    EXPECT_TRUE(f.screen.state().microphoneUseIsAuthorized);
}

// The in-app settings dialog hosts the camera's two capture options: an alert
// whose first subview the controls are laid out against, as the menu adds them.
void addCaptureOptionsToADialog(vdtest::CameraScreenFixture& f) {
    // The 27 newlines give the alert empty height for controls that are placed by hand, with
    // centres as low as y 440.
    auto ac = ui::AlertController::alertControllerWithTitle("In App Settings", std::string(27, '\n'));
    // The controls are added in the completion, once the alert is presented. The closure holds the
    // fixture by reference, so the fixture must outlive the presentation.
    f.host.presenter().presentViewController(ac, false, [&f, ac] {
        auto panel = ac->view();
        auto& s = f.screen.state();
        // Has to be set before the two config calls, which lay their controls out against it.
        s.inAppSettingsDialogFirstSubview = panel->subviews().at(0);
        f.screen.configFireworksModeSwitch();
        panel->addSubview(s.fireworksModeSwitch);
        panel->addSubview(s.fireworksModeSwitchLabel);
        f.screen.configSrgbP3d65HlgApplelogSegment();
        panel->addSubview(s.srgbP3d65HlgApplelogSeg);
        panel->addSubview(s.k10Bit4kCaptureXferFunctionLabel);
    });
}

TEST(CaptureOptions, SwitchAndSegmentWriteTheirKeys) {
    vdtest::CameraScreenFixture f("iPhone16,1");
    auto& d = UserDefaults::standard();
    // Only the stored key changes here; the in-memory choice stays 0 until
    // configSrgbP3d65HlgApplelogSegment runs inside the dialog and loads the 2.
    d.setInteger("srgbP3d65HlgApplelogSegMode", 2);
    auto& st = f.screen.state().choices;
    EXPECT_EQ(st.srgbP3d65HlgApplelogSegMode, 0);  // loaded only when the segment is built
    addCaptureOptionsToADialog(f);
    auto& s = f.screen.state();
    EXPECT_EQ(st.srgbP3d65HlgApplelogSegMode, 2);
    EXPECT_EQ(s.srgbP3d65HlgApplelogSeg->selectedSegmentIndex(), 2);
    EXPECT_FALSE(s.srgbP3d65HlgApplelogSeg->isEnabledForSegment(1));
    EXPECT_EQ(s.srgbP3d65HlgApplelogSeg->widthForSegment(0), 60);
    EXPECT_EQ(s.srgbP3d65HlgApplelogSeg->center(), ui::Point(135, 440));
    EXPECT_EQ(s.fireworksModeSwitch->center(), ui::Point(202.5, 300));
    f.tapSegment(*s.srgbP3d65HlgApplelogSeg, 3);
    EXPECT_EQ(d.integerForKey("srgbP3d65HlgApplelogSegMode"), 3);
    // One tap must update both the stored key and the in-memory choice, or the two would disagree
    // until the next load.
    f.driver.tap(*s.fireworksModeSwitch);
    EXPECT_TRUE(d.boolForKey("fireworksModeEn"));
    EXPECT_TRUE(st.fireworksModeEn);
}

// The longest stabilisation mode and the microphone's sample rate never run
// into each other at the top of the camera screen, whichever comes first.
TEST(MicrophoneChoice, TheStabilisationTextStaysClearOfTheAudioTexts) {
    // Both orders run, since whichever label comes second must not land on the one already there.
    for (bool isFirst : {true, false}) {
        SCOPED_TRACE(isFirst ? "stabilisation label first" : "audio labels first");
        vdtest::CameraScreenFixture f("iPhone14,2");
        f.startCamera();
        f.host.stabilizationMode = 3;
        auto& st = f.screen.state().choices;
        st.cameraExtMicEn = true;
        st.audioCaptureIntMicSegMode = 2;
        f.host.headset = false;  // the external microphone is gone: the internal one records
        if (isFirst) f.screen.addImageStabilizationLabelToTheCameraUI();
        f.screen.configMic();
        if (!isFirst) f.screen.addImageStabilizationLabelToTheCameraUI();
        const auto& s = f.screen.state();
        ASSERT_TRUE(s.cameraUiIsLabel);
        ASSERT_TRUE(s.audioCaptureSampleRateLabel);
        EXPECT_EQ(s.cameraUiIsLabel->text(), "IS: CINEMATIC EXTENDED");
        EXPECT_EQ(s.audioCaptureSampleRateLabel->text(), "48000 Hz");
        // Gives the area the text itself needs, centred on the label's frame, because a frame can
        // be wider than its text. A frame from x 10 to 210 with text 120 wide gives 50 to 170. The
        // huge limit keeps sizeThatFits from wrapping or cutting the text.
        auto text = [](const ui::Label& l) {
            const ui::Size fit = l.sizeThatFits(ui::Size(1e6, 1e6));
            return ui::Rect(l.frame().midX() - fit.width / 2, l.frame().midY() - fit.height / 2, fit.width, fit.height);
        };
        const ui::Rect is = text(*s.cameraUiIsLabel);
        // A label that is missing or has no text cannot collide, so it is skipped; the sample rate
        // label was already required above.
        for (const auto& a : {s.audioCaptureInputDataSourceLabel, s.audioCaptureSampleRateLabel,
                              s.audioCapturePolarPatternLabel})
            if (a && !a->text().empty()) {
                EXPECT_FALSE(is.intersects(text(*a))) << a->text();
            }
        // Staying clear of the audio texts must not be bought by pushing the text past the right
        // edge of the 390 point screen.
        EXPECT_LE(is.maxX(), 390);
    }
}

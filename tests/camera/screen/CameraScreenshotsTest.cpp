// Headless screenshots of the camera screen and its dialogs (PNG files in
// $VD_SCREENSHOT_DIR when set, else in a temporary directory).
#include "camera/screen/CameraScreenFixture.h"
#include "platform/av/TestPattern.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
namespace ui = platform::ui;

namespace {
// Brings the screen to the state of a running camera: controls, labels and one test-pattern frame
// in the preview. The warm-up flag is cleared before the start, and the frame is sent last, when
// the preview exists to take it.
void showLiveCamera(vdtest::CameraScreenFixture& f) {
    f.host.run.primeThePump = false;
    f.startCamera();
    f.endWarmUp();
    f.screen.addImageStabilizationLabelToTheCameraUI();
    f.screen.setIsoAndExposureLabels(80, 1.0 / 120);
    f.screen.setNumOfPhotosIndicator(30, ui::Color::green());
    auto pixels = platform::av::PixelBuffer::create(platform::av::kPixelFormatBGRA, 1024, 768);
    platform::av::renderTestPattern(*pixels, 42);
    FrameArrival a;
    a.frame = platform::av::makeVideoSampleBuffer(pixels, {}, 42);
    f.screen.captureOutputHook(a);
    // 50 ms covers about three refreshes at 60 Hz, enough for the frame to be handed to the
    // preview.
    f.loop.loop().advance(0.05);
}
}  // namespace

// The pictures are meant for the eye: the test fails if a file cannot be written, but compares no
// pixels. Each block has its own fixture, so the first device is put back before the next one is
// set.
TEST(CameraScreenshots, CameraScreenPortraitAndLandscape) {
    {
        vdtest::CameraScreenFixture f("iPhone14,2");
        f.host.mic.currentDataSource = "Back";
        // The microphone source and mode are set before configMic() below, which shows them on the
        // screen.
        f.screen.state().choices.audioCaptureIntMicSegMode = 2;
        showLiveCamera(f);
        f.screen.configMic();
        f.savePng("camera_portrait.png");
    }
    {
        vdtest::CameraScreenFixture f("iPhone14,2", 0, true, 3);
        showLiveCamera(f);
        f.host.run.enableVizodCapture = true;
        // Shows a run part of the way through, 12 photos of 30. The counters are set before the
        // progress view and the run state are drawn from them.
        f.host.run.captureCntr = 12;
        f.host.run.maxVizodCaptureLimit = 30;
        f.screen.configVizodCaptureProgressView();
        f.settle();
        f.screen.presentRunState();
        f.savePng("camera_landscape_capturing.png");
    }
}

TEST(CameraScreenshots, Dialogs) {
    {
        vdtest::CameraScreenFixture f("iPhone16,1");
        // Selects the limit of 30 photos. It must be stored before the dialog is built, as the
        // rows take their first selection from the settings.
        platform::UserDefaults::standard().setInteger("captureLimitSegMode", 2);
        f.screen.presentCameraSettingsDialogAC(0);
        f.savePng("camera_settings_dialog.png");
    }
    {
        vdtest::CameraScreenFixture f("iPhone16,1", 0, true, 3);
        f.screen.presentCameraSettingsDialogAC(0);
        f.savePng("camera_settings_dialog_landscape.png");
    }
    {
        vdtest::CameraScreenFixture f("iPhone15,4");
        f.screen.presentScaledDownCameraSettingsAC();
        f.savePng("scaled_down_camera_settings_dialog.png");
    }
    {
        vdtest::CameraScreenFixture f("iPhone14,2");
        f.screen.presentAudioCaptureAC();
        f.savePng("audio_capture_dialog.png");
    }
    {
        vdtest::CameraScreenFixture f("iPhone11,8");
        // The stall dialog belongs to a running camera, so the screen is started first; the other
        // dialogs here are shown without it.
        f.startCamera();
        f.screen.presentTheAppleCameraFrameworkBugDialog();
        f.savePng("stall_dialog.png");
    }
}

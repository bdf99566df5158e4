// "10-bit 4K" chosen in the camera settings dialog, as a user does: the
// camera shows its live picture and its start button as in the other modes,
// a run is stored in Documents/rgb3x, and the home screen after the visit
// offers the lossless photo manager once (the lossless store holds RGB2
// photos of an earlier set).
#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class LosslessCameraFlowTest : public CameraAppTest {
  protected:
    LosslessCameraFlowTest() : CameraAppTest("iPhone16,1") {  // a back camera with 10-bit 4:2:2 4K
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", true);  // single-tap shutter
        d.setInteger("captureLimitSegMode", 0);
        d.setInteger("onTheFlyVideoMakerSegMode", 0);
    }
    static std::size_t filesUnder(const fs::path& dir) {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) ++n;
        return n;
    }
};

TEST_F(LosslessCameraFlowTest, TenBitFourKShowsItsPreviewAndShutterAndOffersTheLosslessManager) {
    launchInWindowWithOwnCamera(true);  // the controller's own lossless packager (with the video maker)
    // RGB2 photos of an earlier lossless set: what the manager offers to send or empty.
    writeFile(docs() / "Rgb" / "bl_002" / "zlt_02_001.rgb2", "rgb");
    vc().vizodCameraButtonAction();  // the toolbar's camera button: the full settings dialog
    loop().runPending();
    ASSERT_TRUE(chooseDialogFormat(2));
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(run().inTheCamera);
    ASSERT_TRUE(camera().screen().state().choices.k4kWithx422En);
    ASSERT_TRUE(sessionRunsWithin(20));
    // The warm-up ends with the start button, and the preview shows the camera's picture.
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(camera()); }, 400))
        << "the 10-bit 4K camera never became ready";
    driver().advance(0.1);  // the preview's display link
    camera().screen().state().capturePreviewLayer->waitForWorker();
    EXPECT_FALSE(camera().screen().state().cameraStartingLabel) << "\"Starting the camera...\" stays";
    EXPECT_NEAR(previewGreenMean(camera()), 0.5, 0.15) << "the preview shows nothing";
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_10bit_4k_ready.png").string(), 1.0));

    // One run, stored losslessly.
    const std::int64_t before = runner().runsWritten();
    driver().tap(*startButton(camera()));
    ASSERT_TRUE(run().enableVizodCapture);
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    platform::dispatch::drainGlobalQueue();
    loop().runPending();
    EXPECT_GT(filesUnder(docs() / "rgb3x"), 0u) << "the run was not stored";

    // Back home: the lossless manager is offered, once.
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 0u);
    ASSERT_TRUE(swipeHome());
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 1u) << "no lossless manager after the visit";
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 0u);
    vc().updateUI(vd::UpdateUIMode::rebuild);
    loop().runPending();
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 1u);
}

}  // namespace
}  // namespace vdtest

// The controller's side of the camera: what the camera asks of the shell,
// the multi-view link and the developer tools, answered by the controller's
// state and the other screens' services.

#include <tuple>

#include "app/ContainerVC.h"

namespace vd {

// Passes the camera's requests on to the home, player, multi-view and diagnostics services, and
// answers its questions from the controller's own settings and lifecycle state. Questions about
// the multi-view link and the developer tools test for the service first and fall back to
// defaults, false or null. The commands to those two services use the pointer directly, so they
// need the service to be present.
void ContainerVC::removeMainToolbar() {
    services_.home->removeMainToolbar();
}

void ContainerVC::configMainToolbar() {
    services_.home->configMainToolbar();
}

CameraSetUpFacts ContainerVC::setUpFacts() const {
    CameraSetUpFacts f;
    f.applicationIsActive = applicationIsActive();
    f.benchmarkModeEn = benchmarkModeEn();
    f.benchmarkModeSegMode = benchmarkModeSegMode();
    return f;
}

void ContainerVC::cameraIsSetUp(bool usedUpActivation, std::int32_t lastCameraMode) {
    // A false argument leaves the flag as it stands; it never sets it.
    if (usedUpActivation) lifecycle_.applicationIsActive = false;
    // The next updateUI acts on this value in presentManagersAfterCameraVisit, where 3 and 2 lead
    // to different managers, and then puts it back to 0.
    root_.lastCameraMode = lastCameraMode;
}

void ContainerVC::homeMakesWayForCamera() {
    services_.home->removeOrientationLabels();
    prepareForCamera(0);
}

bool ContainerVC::lockoutDueToDisplayVC() const {
    return services_.player->lockoutDueToDisplayVC();
}

MultiViewState ContainerVC::multiViewState() const {
    MultiViewState m;
    m.mvcMasterEn = settings_.mvcMasterEn;
    m.mvcSlaveEn = settings_.mvcSlaveEn;
    m.mvcNetworkingSwitchEn = settings_.mvcNetworkingSwitchEn;
    m.mvcScaleDownFactorSliderValue = settings_.mvcScaleDownFactorSliderValue;
    // Without the link the settings copied above are still reported, and the live-stream fields
    // keep the defaults of MultiViewState.
    if (!services_.multiview) return m;
    m.mvcLiveStreamEn = services_.multiview->mvcLiveStreamEn();
    std::tie(m.mvcLiveStreamWidth, m.mvcLiveStreamHeight) = services_.multiview->mvcLiveStreamSize();
    m.mvcCCReady = services_.multiview->mvcCCReady();
    return m;
}

void ContainerVC::configMultiViewControllerView(std::int32_t mode) {
    services_.multiview->configMultiViewControllerView(mode);
}

void ContainerVC::configForMvcNetworking(std::int32_t unused) {
    services_.multiview->configForMvcNetworking(unused);
}

void ContainerVC::dismissWaitingForMvcMasterAC() {
    services_.multiview->dismissWaitingForMvcMasterAC();
}

void ContainerVC::configCameraMvcButton() {
    services_.multiview->configCameraMvcButton();
}

bool ContainerVC::livePreviewStep(const platform::av::SampleBufferRef& frame) {
    // Without the service the frame goes nowhere and the answer is false.
    return services_.multiview && services_.multiview->livePreviewStep(frame);
}

PhotoStreamPort* ContainerVC::photoStreamPort() {
    return services_.multiview ? services_.multiview->photoStreamPort() : nullptr;
}

bool ContainerVC::developerToolHoldsTheCamera() const {
    return services_.diagnostics && services_.diagnostics->holdsTheCamera();
}

void ContainerVC::logBenchmarkTimingLine(const BenchmarkLineFields& line) {
    services_.diagnostics->logBenchmarkTimingLine(line);
}

void ContainerVC::writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) {
    services_.diagnostics->writeBenchmarkTimingReport(startButtonCntr, imageCaptureWidth);
}

void ContainerVC::resetBenchmarkTimingReport() {
    services_.diagnostics->resetBenchmarkTimingReport();
}

}  // namespace vd

// What the camera needs of the application shell: the root view and the
// home container it lays its screen on, the device facts read at launch,
// the shell's navigation (swipes, the home rebuild, the toolbar) and the
// parts of the other screens the camera works with (the player's lock-out,
// the multi-view link, the developer tools). The shell hands it to the
// camera once, by reference, when it makes the camera. Main thread, except
// where a method says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "capture/BenchmarkLine.h"
#include "capture/CaptureHost.h"
#include "common/CameraCapabilityProbes.h"
#include "common/DeviceModelTable.h"
#include "common/ModeCodes.h"
#include "platform/av/SampleBuffer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace vd {

class CaptureRunServices;

class CameraShell {
  public:
    virtual ~CameraShell() = default;

    // ---- where the camera screen is laid out
    // The root view (nullptr before the view build).
    virtual const platform::ui::ViewPtr& view() const = 0;
    // The home container, made anew by every rebuild (nullptr before the first).
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() const = 0;
    // The controller the window holds; alerts are presented from it.
    virtual std::shared_ptr<platform::ui::ViewController> viewController() const = 0;
    // 1 portrait, 3 landscape.
    virtual std::int64_t getInterfaceOrientation() const = 0;

    // ---- the device and the launch
    virtual const DeviceModelTable& launchDeviceModelTable() const = 0;
    virtual const CameraCapabilityFlags& launchCameraCapabilityFlags() const = 0;
    // Any thread.
    virtual bool applicationIsActive() const = 0;
    // The camera set-up took the intelligent start-up: the next entry takes it
    // only after the application has become active anew.
    virtual void clearApplicationIsActive() = 0;
    virtual bool cameraUseIsAuthorized() const = 0;
    virtual bool supportsHwHevcEncoding() const = 0;
    // The per-visit capture region of the central view.
    virtual std::int32_t cameraCaptureRegion() const = 0;
    virtual bool benchmarkModeEn() const = 0;
    virtual std::int32_t benchmarkModeSegMode() const = 0;
    // The Documents tree the runs write into ("" before the view build) and its set directory.
    virtual std::filesystem::path documentsDirectory() const = 0;
    virtual std::filesystem::path vududadoroDirectory() const = 0;
    // What a capture run hands its on-the-fly video to (none: no video).
    virtual CaptureRunServices* captureRunServices() const = 0;

    // ---- memory and storage
    virtual std::uint64_t checkFlashStorage() = 0;
    virtual std::int64_t getBytesOfFreeMemory(std::int32_t mode) = 0;

    // ---- navigation and the home screen
    virtual void removeHomeSwipes() = 0;
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void checkForDeleteAllSettingsChangeFromTheAppDelegate() = 0;
    virtual void prepareForCamera(std::int32_t unused) = 0;
    // The home window starts at set `offset` of the list (0: the newest sets).
    virtual void setHomeWindowOffset(std::int32_t offset) = 0;
    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    virtual void removeOrientationLabels() = 0;
    // The mode of this visit (2 the 10-bit 4:2:2 4K mode, 3 the photo-output
    // mode), for the home rebuild that follows it.
    virtual void setLastCameraMode(std::int32_t mode) = 0;
    // The audio session's category as the camera's audio set-up left it.
    virtual void setAudioSessionCategoryMode(std::int32_t mode) = 0;

    // ---- the player
    // The player is open over the home screen.
    virtual bool lockoutDueToDisplayVC() const = 0;

    // ---- the multi-view link
    virtual MultiViewState multiViewState() const = 0;
    virtual void clearMvcLiveStreamEn() = 0;
    virtual void configMultiViewControllerView(std::int32_t mode) = 0;
    virtual void configForMvcNetworking(std::int32_t unused) = 0;
    virtual bool mvcCCReady() const = 0;
    virtual void dismissWaitingForMvcMasterAC() = 0;
    virtual void configCameraMvcButton() = 0;
    // The frame queue.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef& frame) = 0;
    virtual PhotoStreamPort* photoStreamPort() = 0;

    // ---- the developer tools
    // A developer tool that works the post-capture worker keeps the camera off meanwhile.
    virtual bool developerToolHoldsTheCamera() const = 0;
    virtual void logBenchmarkTimingLine(const BenchmarkLineFields& line) = 0;
    virtual void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) = 0;
    virtual void resetBenchmarkTimingReport() = 0;
};

}  // namespace vd

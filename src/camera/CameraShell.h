// What the camera needs of the application shell, in three small ports that
// the shell hands the camera once, by reference, when it makes it:
//
// - CameraShell: the root view and the home container the camera screen is
//   laid on, the device and launch facts the shell keeps, its navigation
//   (swipes, the home rebuild, the toolbar) and the player's lock-out;
// - CameraMultiViewLink: the multi-view link the camera works with;
// - CameraDeveloperTools: the developer tools' hold on the camera and their
//   benchmark timing report.
//
// Main thread, except where a method says otherwise.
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

// The device as the shell knows it, the defaults before its view build. The
// camera holds it by reference: the model table's screen size follows every
// home rebuild and its layout class the set player's switch; the format probes
// are the view build's and the encoder answer the view load's.
struct CameraDeviceFacts {
    DeviceModelTable deviceModels;
    CameraCapabilityFlags capabilities;
    bool supportsHwHevcEncoding = false;
};

// What each camera set-up takes of the shell as it stands at that moment.
struct CameraSetUpFacts {
    bool applicationIsActive = false;
    bool benchmarkModeEn = false;
    std::int32_t benchmarkModeSegMode = 0;
};

class CameraShell {
  public:
    virtual ~CameraShell() = default;

    // ---- where the camera screen is laid out
    // The root view (nullptr before the view build).
    virtual const platform::ui::ViewPtr& view() const = 0;
    // The home container, made anew by every rebuild (nullptr before the first).
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() const = 0;
    // 1 portrait, 3 landscape.
    virtual std::int64_t getInterfaceOrientation() const = 0;

    // ---- the device, the launch and the visit
    virtual const CameraDeviceFacts& deviceFacts() const = 0;
    virtual CameraSetUpFacts setUpFacts() const = 0;
    // What a camera set-up leaves for the shell: with `usedUpActivation` it
    // took the intelligent start-up, so the next entry takes it only after the
    // application has become active anew; `lastCameraMode` is the mode of this
    // visit (2 the 10-bit 4:2:2 4K mode, 3 the photo-output mode) for the home
    // rebuild that follows it.
    virtual void cameraIsSetUp(bool usedUpActivation, std::int32_t lastCameraMode) = 0;
    // Any thread.
    virtual bool cameraUseIsAuthorized() const = 0;
    // The per-visit capture region of the central view.
    virtual std::int32_t cameraCaptureRegion() const = 0;
    // The Documents tree the runs write into ("" before the view build).
    virtual std::filesystem::path documentsDirectory() const = 0;

    // ---- memory and storage
    virtual std::uint64_t checkFlashStorage() = 0;
    // Any thread.
    virtual std::int64_t getBytesOfFreeMemory(std::int32_t mode) = 0;

    // ---- navigation and the home screen
    // The camera is starting: the home screen's views make way for it.
    virtual void homeMakesWayForCamera() = 0;
    virtual void removeHomeSwipes() = 0;
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void checkForDeleteAllSettingsChangeFromTheAppDelegate() = 0;
    // The home window starts at set `offset` of the list (0: the newest sets).
    virtual void setHomeWindowOffset(std::int32_t offset) = 0;
    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    // The audio session's category as the camera's audio set-up left it.
    virtual void setAudioSessionCategoryMode(std::int32_t mode) = 0;
    // The player is open over the home screen.
    virtual bool lockoutDueToDisplayVC() const = 0;
};

// The multi-view link as the camera sees it.
class CameraMultiViewLink {
  public:
    virtual ~CameraMultiViewLink() = default;
    // The roles as the shell read them and the link's live stream.
    virtual MultiViewState multiViewState() const = 0;
    virtual void clearMvcLiveStreamEn() = 0;
    virtual void configMultiViewControllerView(std::int32_t mode) = 0;
    virtual void configForMvcNetworking(std::int32_t unused) = 0;
    virtual void dismissWaitingForMvcMasterAC() = 0;
    virtual void configCameraMvcButton() = 0;
    // The frame queue.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef& frame) = 0;
    // The post-capture worker.
    virtual PhotoStreamPort* photoStreamPort() = 0;
};

// The developer tools as the camera sees them.
class CameraDeveloperTools {
  public:
    virtual ~CameraDeveloperTools() = default;
    // A developer tool that works the post-capture worker keeps the camera off meanwhile.
    virtual bool developerToolHoldsTheCamera() const = 0;
    // The benchmark timing report; a line comes from the frame queue.
    virtual void logBenchmarkTimingLine(const BenchmarkLineFields& line) = 0;
    virtual void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) = 0;
    virtual void resetBenchmarkTimingReport() = 0;
};

// What the shell hands the camera once, when it makes it.
struct CameraShellPorts {
    CameraShell& shell;
    CameraMultiViewLink& multiView;
    CameraDeveloperTools& developerTools;
    // The controller the window holds; alerts are presented from it.
    platform::ui::ViewController& presenter;
    // What a capture run hands its on-the-fly video to (none: no video).
    CaptureRunServices* runServices = nullptr;
    // Expires as the shell starts to go (see Camera).
    std::weak_ptr<const void> shellAlive;
};

}  // namespace vd

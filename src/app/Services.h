// What the application shell asks of the other subsystems, one interface per
// subsystem. The central controller holds one implementation of each; each
// subsystem plugs its own in when it exists, and the recording
// implementations (RecordingServices.h) stand in until then and in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/foundation/Value.h"

namespace vd {

// What the life cycle and the memory guards read of the capture engine's run state.
struct CaptureActivity {
    bool inTheCamera = false;                    // the camera screen is shown
    bool primeThePump = false;                   // the warm-up is running
    bool enableVizodCapture = false;             // a run is armed or running
    std::int32_t captureCntr = 0;                // photos of the current or last run
    std::int32_t numWritten = 0;                 // photos of that run written to disk
    bool processCapturedPhotosIsActive = false;  // the post-capture worker runs
    bool rgbToBgraLoopIsActive = false;          // the worker converts the run's photos
    std::int32_t rgbToBgraLoopCntr = 0;          // photos converted so far
    std::int32_t numOfCapturedPhotos = 0;        // photos of the run being converted
};

// The capture engine.
class CaptureEngineServices {
  public:
    virtual ~CaptureEngineServices() = default;
    // A consistent snapshot; any thread.
    virtual CaptureActivity captureActivity() const = 0;
    // Resign-active during the warm-up: primeThePump := NO.
    virtual void stopWarmUp() = 0;
    // Resign-active with nothing left to lose: primeThePump, enableVizodCapture,
    // prepForMaxPerfEn and nuclearOptionEn := NO.
    virtual void clearRunAndPerformanceFlags() = 0;
    virtual void stopCaptureSession() = 0;
    // Frees the warm-up frames and capture slots (the first ten too unless keepFirstTen).
    virtual void cleanupPrimeThePumpObjects(bool keepFirstTen) = 0;
    // The CaptureRunInfo records stored under "initCaptureRunInfoArray"; nullopt when no array.
    virtual std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() = 0;
    // HEIC encoding is available.
    virtual bool supportsHEIC() = 0;
    // Removes the camera's start button from the screen and releases it.
    virtual void removeVizodCameraStartButton() = 0;
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The camera screen's side of launch: authorisation, the audio session.
class CameraScreenServices {
  public:
    virtual ~CameraScreenServices() = default;
    virtual AuthorizationStatus videoAuthorizationStatus() = 0;
    virtual AuthorizationStatus audioAuthorizationStatus() = 0;
    // Asks the user for camera access; `answer` may run on any thread, at most once.
    virtual void requestAccessForVideo(std::function<void(bool granted)> answer) = 0;
    // Sets the audio session up in the ambient category and activates it; returns
    // its output volume (0..1), the baseline of the volume-button shutter.
    virtual float configAmbientAudioSession() = 0;
    virtual void restartTheAudioSessionFromTheAppDelegate() = 0;
};

// The home screen.
class HomeScreenServices {
  public:
    virtual ~HomeScreenServices() = default;
    virtual void configP3LabelTags() = 0;
    // The set-index pass.
    virtual void processDocsDir(int mode, std::int32_t offset) = 0;
    virtual void configMainToolbar() = 0;
    // The guided tour's timer: invalidated on resign-active.
    virtual void invalidateGuidedTourTimer() = 0;
};

// The video makers.
class VideoMakerServices {
  public:
    virtual ~VideoMakerServices() = default;
    virtual bool videoMakerIsActive() const = 0;  // any thread
};

// Receiving of container and audio files.
class ReceiveServices {
  public:
    virtual ~ReceiveServices() = default;
    // Hands every file of the receive directory, in name order, to the open-file handler.
    virtual void processZltxRxFiles(const std::filesystem::path& receiveDir) = 0;
};

// The main menu and settings.
class MenuServices {
  public:
    virtual ~MenuServices() = default;
    // The moment (main-loop seconds) the user answered YES in the rating
    // request in this run of the process; nullopt until then.
    virtual std::optional<double> userOkTimestamp() const = 0;
};

// Diagnostics.
class DiagnosticsServices {
  public:
    virtual ~DiagnosticsServices() = default;
    // Appends one line to the benchmark report (kind 2: memory figures).
    virtual void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) = 0;
};

// The set store's deletions and confirmations.
class SetStoreServices {
  public:
    virtual ~SetStoreServices() = default;
    // Mode 0 one set, 1 every set (the Vududadoro directory), 2 empties a directory.
    virtual void deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                                   const std::filesystem::path& dir) = 0;
    // The pending delete-all confirmation, or the home rebuild.
    virtual void checkForDeleteAllSettingsChangeFromTheAppDelegate() = 0;
};

// Screen navigation: the swipe hub.
class NavigationServices {
  public:
    virtual ~NavigationServices() = default;
    virtual void configSwipeGestureRecognizers(std::int32_t viewIndex) = 0;
    // Leaves the camera for the home screen (sender nil).
    virtual void cameraSwipeRight() = 0;
};

}  // namespace vd

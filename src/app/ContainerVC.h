// The central controller: owns every screen and the shared state.
//
// One class, several files: each subsystem declares the plain struct of its
// own state in its folder and implements its operations there. The shell's
// own state (launch, directories, settings read at launch, life cycle,
// memory, the root view) is private, declared below and implemented in
// src/app/ContainerVC*.cpp; the shell's components get what they need of it
// through the ports they are handed and the narrow queries and verbs below.
// The other subsystems are reached through the interfaces of Services.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DocumentsLayout.h"
#include "app/HomeContainerGeometry.h"
#include "app/MemoryGuards.h"
#include "app/Services.h"
#include "camera/CameraSeriesSettings.h"
#include "camera/CameraShell.h"
#include "common/CameraCapabilityProbes.h"
#include "common/DeviceModelTable.h"
#include "common/ModeCodes.h"
#include "common/Palette.h"
#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/MemoryPressure.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace vd {

// Sentinel of an unset row, trim or mark index.
inline constexpr std::int32_t kUnsetIndex = 999;

// The implementations the controller talks to. An empty member gets the
// controller's own (camera, home screen, player, set store, swipe hub) or, for
// a subsystem not built yet, the one that says it is not available.
struct ContainerServices {
    std::shared_ptr<CaptureEngineServices> capture;
    std::shared_ptr<CameraScreenServices> camera;
    std::shared_ptr<HomeScreenServices> home;
    std::shared_ptr<VideoMakerServices> video;
    std::shared_ptr<MenuServices> menu;
    std::shared_ptr<DiagnosticsServices> diagnostics;
    std::shared_ptr<SetStoreServices> store;
    std::shared_ptr<NavigationServices> navigation;
    std::shared_ptr<PlayerServices> player;
    std::shared_ptr<ManagerServices> managers;
    std::shared_ptr<MultiViewServices> multiview;
    std::shared_ptr<ShareServices> share;
    // The display name of the desktop-viewer and peer sessions (their DNS-SD
    // instance name, --peer-name); "" = the host name.
    std::string peerName = {};
};

class RootViewController;
class HomeScreen;
class PlayerHandOver;
class ContainerHomeScreen;
class ContainerPlayer;
class Camera;
class ContainerVideoMaker;
class CaptureRunServices;
class ContainerManagers;
namespace share {
class ShareController;
}
class NotAvailableAlert;
class ContainerShare;
class ContainerMultiView;
class ContainerMenu;
class ContainerDiagnostics;

struct OsVersion {
    std::int32_t major = 0, minor = 0, patch = 0;
};

// The root view's and the home container's frame, as values.
struct RootFrame {
    std::int64_t deviceOrientation = 1;
    bool isRunningInFullScreen = true;
    float outWidth = 0, outHeight = 0, inWidth = 0, inHeight = 0;
    bool enDarkModeUI = false;
};

// The camera's choices for one visit.
struct CameraVisitChoices {
    std::int32_t cameraCaptureRegion = 0;
    bool captureLast30PhotosEn = false;
    bool captureLast15PhotosEn = false;
    bool cameraCaptureRegionButtonEn = false;
};

// Byte sizes of one packed RGB888 capture slot.
struct CaptureSizing {
    std::int32_t sizeOf12MpxPhotos = 0;      // 4032 x 3024 x 3
    std::int32_t sizeOf4KPhotos = 0;         // 3840 x 2160 x 3
    std::int32_t sizeOf8MpxPhotos = 0;       // 3264 x 2448 x 3
    std::int32_t sizeOf7MpxPhotos = 0;       // 3088 x 2320 x 3
    std::int32_t sizeOfTrueDepthPhotos = 0;  // 3088 x 2316 x 3
};

// The controller is the camera's shell: it hands the camera its ports (the
// private bases) once, when it makes it.
class ContainerVC : private CameraShell, private CameraMultiViewLink, private CameraDeveloperTools {
  public:
    // Without a container the controller runs in the process's container with
    // the process's settings store; with one (a second application instance
    // in the same process) it owns a store of its own on that container's
    // settings file.
    explicit ContainerVC(ContainerServices services = {},
                         std::optional<platform::sandbox::Container> container = std::nullopt);
    ~ContainerVC() override;
    ContainerVC(const ContainerVC&) = delete;
    ContainerVC& operator=(const ContainerVC&) = delete;

    // ---- the view's life (main thread)
    // Builds the controller's state and its root view, once.
    void loadView();
    // The first set-index pass and what must precede it.
    void viewDidLoad();
    void viewDidAppear(bool animated);
    // Builds (mode 0) or rebuilds (1 to 3) the root view and the home container.
    void updateUI(UpdateUIMode mode) override;
    // The root view (nullptr before loadView).
    const platform::ui::ViewPtr& view() const override { return root_.containerView; }
    // The controller the window holds; alerts are presented from it.
    std::shared_ptr<platform::ui::ViewController> viewController() const;
    // 1 portrait, 3 landscape (from the screen the controller lays out for).
    std::int64_t getInterfaceOrientation() const override;
    // The layout classes of this device.
    HomeLayoutClass homeLayoutClass() const;
    // After the set player: a phone not running in full screen lays out as an iPad.
    void switchLayoutFlagsAfterPlayer();

    // ---- size transitions (rotation, window resize)
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator);

    // ---- navigation: the swipe hub
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void cameraSwipeRight();
    void cameraSwipeLeft();
    void mainSwipeLeft();
    void mainSwipeLeftExtended();
    void prepareForCamera(std::int32_t unused);
    // The toolbar's camera button.
    void vizodCameraButtonAction();
    // Takes the hub's recognisers off the home container.
    void removeHomeSwipes() override { removeSwipes(); }

    // ---- delete confirmations
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override;
    void presentDeleteAllConfirmAC(std::int32_t numberOfSets);
    void presentConfirmDeleteOfSingleSetAC(std::int32_t row);
    void confirmDeleteButtonAction();
    void confirmDeleteDismissButtonAction();
    void presentDeleteAllOnAppleSiMacDialog();
    // The by-date dialog's delete: the sets of the photos given, then the
    // confirmation headed by `topString` ("%@ (%0d sets)").
    void setupArrayForDeleteByDate(const std::vector<std::string>& firstPhotoUrls, const std::string& topString);
    // Removes every file of Documents/"Audio" once no set remains.
    void cleanupAudioFolder(std::int32_t unused);

    // ---- settings and directories
    void registerDefaultsFromSettingsBundle();
    void cleanupMoviesAndTmpSubDirs();
    void cleanupTheInboxDir();

    // ---- memory and storage
    std::int64_t getBytesOfFreeMemory(std::int32_t mode) override;
    void updateMemInUseStatus();
    std::uint64_t checkFlashStorage() override;
    void didReceiveMemoryWarning();
    // Starts watching the memory pressure (at the view build).
    void startMemoryPressureWatch();
    void processMemPressureBuildup();

    // ---- authorisation and badge
    // Asks for camera access when undetermined and waits, without blocking the
    // main loop, for the answer (at most 450 checks 0.1 s apart); `then` runs on
    // the main thread once the wait is over (at once when nothing is asked).
    void requestCameraUse(std::function<void()> then = {});
    void processBadgeNotification(std::int32_t unused);
    // Badge authorisation was granted in this run of the process (the answer may
    // arrive on any thread).
    bool badgeNotificationEn() const;

    // ---- orientation and status bar
    static constexpr std::uint32_t supportedInterfaceOrientations() { return 30; }
    static constexpr bool shouldAutorotate() { return true; }
    static constexpr std::int64_t preferredInterfaceOrientationForPresentation() { return 1; }
    static constexpr bool prefersStatusBarHidden() { return true; }
    enum class StatusBarStyle { DarkContent, LightContent };
    StatusBarStyle preferredStatusBarStyle() const {
        return root_.enDarkModeUI ? StatusBarStyle::LightContent : StatusBarStyle::DarkContent;
    }

    static SegmentTitleAttributes getUserInterfaceAttributes(std::int32_t mode) {
        return vd::getUserInterfaceAttributes(mode);
    }

    // The screen size the view build and updateUI lay out for (points); the
    // window sets it, the device profile gives the start value.
    void setScreenSize(platform::ui::Size s) { screenSize_ = s; }
    platform::ui::Size screenSize() const { return screenSize_; }

    const ContainerServices& services() const { return services_; }
    // This instance's container and settings; components get them from here.
    const platform::sandbox::Container& container() const { return container_; }
    Settings userSettings() const { return Settings(*store_); }
    // The home screen and the player hand-over this controller runs; nullptr
    // when the services handed in stand in for them.
    HomeScreen* homeScreen() const;
    PlayerHandOver* playerHandOver() const;
    // The home screen is what the window shows, with nothing over it: no
    // dialog, no set player or video player, no video maker's picker, and its
    // main toolbar in place. Keys meant for the home screen act only then.
    bool homeScreenIsFrontmost() const;
    // The camera this controller runs; nullptr when the services handed in stand in for it.
    Camera* camera() const { return ownCamera_.get(); }
    // The controller's own video maker; none when a stand-in was handed in.
    ContainerVideoMaker* videoMaker() const { return ownVideo_.get(); }
    // What a capture run hands its on-the-fly video to (none: no video).
    CaptureRunServices* captureRunServices() const;
    // The sharing side this controller runs; nullptr when a stand-in was handed in.
    share::ShareController* shareController() const;
    // The controller's own lossless and RAW DNG managers; none when a stand-in was handed in.
    ContainerManagers* managers() const { return ownManagers_.get(); }

    // The shell's one alert for a feature of a subsystem not built yet
    // ("\n<feature> is not available in this build", "Dismiss"); logged as well.
    void presentFeatureNotAvailableAC(const std::string& feature);
    // What that alert on screen does after its "Dismiss".
    void setFeatureNotAvailableAfterDismiss(std::function<void()> f);
    // That alert while it is shown; nullptr otherwise.
    const std::shared_ptr<platform::ui::AlertController>& featureNotAvailableAC() const;

    // The home window starts at set `offset` of the list (0: the newest sets).
    // The home screen owns the offset and its navigation moves it.
    void setHomeWindowOffset(std::int32_t offset) override;
    std::int32_t homeWindowOffset() const { return services_.home->blPtrOffset(); }
    // The camera's back-to-back settings as the last settings pass read them.
    const CameraSeriesSettings& cameraSeries() const { return cameraSeries_; }

    // ---- what the shell's components and the application delegate read and tell of its state
    // The camera capabilities the launch probes found.
    const CameraCapabilityFlags& cameraCapabilities() const { return deviceFacts_.capabilities; }
    // The byte sizes of one packed RGB888 capture slot, as the view build set them.
    CaptureSizing captureSizing() const { return sizing_; }
    // The audio session's category as the camera and the video player last set it (0 ambient).
    std::int32_t audioSessionCategoryMode() const { return audio_.audioSessionCategoryMode; }
    void setAudioSessionCategoryMode(std::int32_t mode) override { audio_.audioSessionCategoryMode = mode; }
    // The memory figures as they stand (any thread).
    MemoryFigures memoryFigures() const { return vd::memoryFigures(memory_); }
    // The home row the set player was last opened from (0: none).
    std::int32_t blAction() const { return swipes_.blAction; }
    void setBlAction(std::int32_t row) { swipes_.blAction = row; }

    // What the launch found: the version, the locale's region, the free memory
    // at the view build, whether this was a fresh installation, the camera's
    // fail-safe countdown.
    float appVerFloat() const { return launch_.appVerFloat; }
    bool userIsHereInTheStates() const { return launch_.userIsHereInTheStates; }
    std::int32_t freeMemAtStartOfLoadViewInMB() const { return launch_.freeMemAtStartOfLoadViewInMB; }
    bool freshInstallation() const { return launch_.freshInstallation; }
    bool cameraFailSafeEn() const { return launch_.cameraFailSafeEn; }
    // The thumbnail maps made so far, as the thumbnail map's maker counts them.
    void setThumbnailsCntr(std::int32_t n) { launch_.thumbnailsCntr = n; }
    // The application came back: how long after the user's OK it resigned and became active again.
    void setDeltaTimeUserOkToWillResignActiveToDidBecomeActive(float seconds) {
        launch_.deltaTimeUserOkToWillResignActiveToDidBecomeActive = seconds;
    }

    // The screen the swipe hub was last set up for.
    ViewIndex currentViewIndex() const { return lifecycle_.currentViewIndex; }
    void setCurrentViewIndex(ViewIndex index) { lifecycle_.currentViewIndex = index; }
    // The application is active (any thread); the application delegate sets it.
    bool applicationIsActive() const { return lifecycle_.applicationIsActive.load(); }
    void setApplicationIsActive(bool active) { lifecycle_.applicationIsActive = active; }
    // Camera and microphone authorisation as the last request or check found it (any thread).
    bool cameraUseIsAuthorized() const override { return lifecycle_.cameraUseIsAuthorized.load(); }
    bool cameraUseHasBeenRequested() const { return lifecycle_.cameraUseHasBeenRequested.load(); }
    bool microphoneUseIsAuthorized() const { return lifecycle_.microphoneUseIsAuthorized.load(); }
    // The camera-authorisation wait of viewDidAppear is under way.
    bool cameraAuthorizationWaitIsActive() const { return lifecycle_.cameraAuthorizationWaitIsActive; }
    // What the capture engine said of the encoders when the view loaded.
    bool supportsHEIC() const { return lifecycle_.supportsHEIC; }
    bool supportsHwHevcEncoding() const { return deviceFacts_.supportsHwHevcEncoding; }
    // This launch went straight into the camera.
    bool launchedIntoTheCamera() const { return lifecycle_.launchedIntoTheCamera; }
    // The camera's choices for this visit (a capture region of the last 15 or 30
    // photos); cleared whenever the central view comes on screen.
    CameraVisitChoices cameraVisitChoices() const { return lifecycle_.visit; }
    void setCameraVisitChoices(const CameraVisitChoices& c) { lifecycle_.visit = c; }
    std::int32_t cameraCaptureRegion() const override { return lifecycle_.visit.cameraCaptureRegion; }

    // The Documents tree and the device's model table as the view build found them.
    const DirectoryPaths& directoryPaths() const { return paths_; }
    const DeviceModelTable& deviceModels() const { return deviceFacts_.deviceModels; }
    // Benchmark mode as read at launch and as the statistics dialogs and the
    // conversion test change it (any thread).
    bool benchmarkModeEn() const { return settings_.benchmarkModeEn.load(); }
    std::int32_t benchmarkModeSegMode() const { return settings_.benchmarkModeSegMode; }
    void setBenchmarkModeEn(bool en) { settings_.benchmarkModeEn.store(en); }
    void setBenchmarkModeSegMode(std::int32_t seg) { settings_.benchmarkModeSegMode = seg; }
    // The multi-view roles as read at launch and as the multi-view settings change them.
    bool mvcMasterEn() const { return settings_.mvcMasterEn; }
    bool mvcSlaveEn() const { return settings_.mvcSlaveEn; }
    bool mvcNetworkingSwitchEn() const { return settings_.mvcNetworkingSwitchEn; }
    void setMultiViewRoles(bool masterEn, bool slaveEn, bool networkingEn) {
        settings_.mvcMasterEn = masterEn;
        settings_.mvcSlaveEn = slaveEn;
        settings_.mvcNetworkingSwitchEn = networkingEn;
    }
    // The multi-view live stream runs; the camera ends it when it re-arms.
    bool mvcLiveStreamEn() const { return settings_.mvcLiveStreamEn.load(); }
    void setMvcLiveStreamEn(bool en) { settings_.mvcLiveStreamEn = en; }
    // The multi-view preview's scale-down factor as read at launch (a stored 0 reads as 2.0).
    float mvcScaleDownFactorSliderValue() const { return settings_.mvcScaleDownFactorSliderValue; }

    // The home container, made anew by every updateUI (nullptr before the first).
    std::shared_ptr<platform::ui::ScrollView> containerView2() const override { return root_.containerView2; }
    // The root view's and the home container's frame as the last updateUI laid them out.
    RootFrame rootFrame() const {
        return {root_.deviceOrientation, root_.isRunningInFullScreen, root_.outWidth, root_.outHeight,
                root_.inWidth,           root_.inHeight,              root_.enDarkModeUI};
    }
    // What the last updateUI laid down for the home screen's builders.
    const HomeContainerLayout& homeLayout() const { return homeLayout_; }
    // The home screen's start state as the view build set it.
    const HomeLaunchState& homeLaunchState() const { return homeLaunch_; }
    float dialogVertAdjust() const { return homeLaunch_.dialogVertAdjust; }
    // The dark home screen as the last settings pass read it, or as the menu just set it.
    void setEnDarkModeUI(bool dark) { root_.enDarkModeUI = dark; }
    // The badge setting as the last updateUI read it.
    bool bpcBadgeNotificationEn() const { return root_.bpcBadgeNotificationEn; }
    // The last updateUI was the view build's.
    bool appLaunchedFromLoadView() const { return root_.appLaunchedFromLoadView; }
    // A size transition happened that the next rebuild has not yet taken up.
    bool transitionOccurred() const { return root_.transitionOccurred; }

  private:
    // ---- the shell's own state
    // Version and launch bookkeeping of the view build.
    struct LaunchState {
        float appVerFloat = 0;
        OsVersion osVer;
        std::int32_t freeMemAtStartOfLoadViewInMB = 0;
        double loadViewMethodBegin = 0;                  // main-loop seconds
        double loadViewTillCaptureOutputDelayBegin = 0;  // main-loop seconds
        // Cleared by the frame handler on its queue after its one start-up measurement.
        std::atomic<bool> initialLaunchDidOccur{false};
        bool freshInstallation = false;  // `previousInstallDetected` was missing at this launch
        std::int32_t thumbnailsCntr = 0;
        std::optional<platform::Array> captureRunInfoArray;
        bool multiViewCaptureEn = false;
        bool embedIccProfileEn = false;
        bool userIsHereInTheStates = false;  // the locale's region is "US"
        float cameraFailSafeThreshold = 0;
        bool cameraFailSafeEn = false;
        float deltaTimeUserOkToWillResignActiveToDidBecomeActive = 0;
        bool updateUI_isActive = false;
    };

    // The settings only the shell uses, read by the view build (a missing key
    // reads as its catalogue default): the benchmark mode and the multi-view
    // roles. The camera's choices (`CaptureChoices`) are read by the camera
    // from the store, and a fresh installation's capture defaults are stored
    // by storeFreshInstallationCaptureDefaults.
    struct LaunchSettings {
        std::atomic<bool> benchmarkModeEn{false};  // read by the memory figures on any thread
        std::int32_t benchmarkModeSegMode = 0;
        bool mvcMasterEn = false, mvcSlaveEn = false, mvcNetworkingSwitchEn = false;
        std::atomic<bool> mvcLiveStreamEn{false};  // the multi-view live stream runs
        float mvcScaleDownFactorSliderValue = 0;  // a stored 0 reads as 2.0
    };

    // The root view and the home container.
    struct RootViewState {
        platform::ui::ViewPtr containerView;  // the root view, made once
        // The home container, made anew by every updateUI.
        std::shared_ptr<platform::ui::ScrollView> containerView2;
        std::int64_t deviceOrientation = 1;
        bool isRunningInFullScreen = true;
        std::int32_t screenWidth = 0, screenHeight = 0, screenMaxLength = 0;
        float outWidth = 0, outHeight = 0, inWidth = 0, inHeight = 0;
        bool enDarkModeUI = false;
        bool bpcBadgeNotificationEn = false;
        bool appLaunchedFromLoadView = false;

        // Set by a size transition; the next rebuild goes back to the newest sets.
        bool transitionOccurred = false;
        // Set by the camera set-up: 2 after the 10-bit 4:2:2 4K mode, 3 after the
        // photo-output mode; consumed by the next rebuild.
        std::int32_t lastCameraMode = 0;
        std::vector<std::string> listOfFilesInRawDngDir, listOfFilesInRgbDirPlusSubs, listOfFilesInRgb3Dir;
    };

    // The swipe hub's recognisers on the home container.
    struct SwipeState {
        std::shared_ptr<platform::ui::SwipeGestureRecognizer> swipeLeft, swipeRight;
        std::int32_t blAction = 0;  // the home row the player was opened from
    };

    struct AudioSessionState {
        std::int32_t audioSessionCategoryMode = 0;  // 0 ambient
        float audioSessionOutputVolume = 0;
        float audioSessionOutputVolume_1 = 0;
    };

    // Life-cycle flags. The atomics are also touched off the main thread.
    struct LifecycleState {
        ViewIndex currentViewIndex = ViewIndex::camera;
        std::atomic<bool> applicationIsActive{false};
        std::atomic<bool> cameraUseIsAuthorized{false};
        std::atomic<bool> cameraUseHasBeenRequested{false};
        std::atomic<bool> microphoneUseIsAuthorized{false};
        bool supportsHEIC = false;
        bool viewDidLoadRan = false;
        // "Startup in the Camera" as read at this launch; used once, when the central view first shows.
        bool startupInTheCamera = false;
        // This launch went straight into the camera (the multi-view master's
        // confirmed advert then starts the start-up camera).
        bool launchedIntoTheCamera = false;
        // Per-visit camera choices, cleared whenever the central view comes on screen.
        CameraVisitChoices visit;
        // The camera-authorisation wait of viewDidAppear (runs on main-loop timers).
        bool cameraAuthorizationWaitIsActive = false;
    };
    // ---- the camera's ports (src/app/ContainerVCCamera.cpp)
    const CameraDeviceFacts& deviceFacts() const override { return deviceFacts_; }
    CameraSetUpFacts setUpFacts() const override;
    void cameraIsSetUp(bool usedUpActivation, std::int32_t lastCameraMode) override;
    std::filesystem::path documentsDirectory() const override { return paths_.pathToDocsDir; }
    void homeMakesWayForCamera() override;
    void removeMainToolbar() override;
    void configMainToolbar() override;
    bool lockoutDueToDisplayVC() const override;
    // The multi-view link.
    void clearMvcLiveStreamEn() override { settings_.mvcLiveStreamEn = false; }
    MultiViewState multiViewState() const override;
    void configMultiViewControllerView(std::int32_t mode) override;
    void configForMvcNetworking(std::int32_t unused) override;
    void dismissWaitingForMvcMasterAC() override;
    void configCameraMvcButton() override;
    bool livePreviewStep(const platform::av::SampleBufferRef& frame) override;
    PhotoStreamPort* photoStreamPort() override;
    // The developer tools.
    bool developerToolHoldsTheCamera() const override;
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override;
    void resetBenchmarkTimingReport() override;

    // Hands each screen the ports of the others it talks to, once.
    void connectPorts();
    // The launch's view build, in its order (loadView).
    void recordLaunchStart();
    void readDeviceFacts(const platform::DeviceProfile& profile, const platform::av::CameraCatalogue& catalogue);
    void resetHomeLaunchState();
    void setCaptureSlotSizes();
    void readLaunchCounters(Settings& d);
    void setHomeSymbolImages();
    void configAmbientAudioSession();
    void readLaunchFlags(const Settings& d, const platform::DeviceProfile& profile);
    void readVersionBookkeeping();
    void readLaunchSettings();
    void runLaunchProbes(const platform::av::CameraCatalogue& catalogue);
    void storeFreshInstallationDefaults();
    void waitForCameraAnswer(int checksLeft, std::function<void()> then);
    void continueMemoryWarningAfterConversionWait(int step);
    void continueMemoryWarningAfterWriteWait();
    void finishMemoryWarning();
    void installSwipes(ViewIndex viewIndex);
    void removeSwipes();
    void takeTheCameraWayIn();
    void completeTransition(platform::ui::Size size);
    void relayoutCameraAfterTransition(platform::ui::Size size);
    void reopenCameraSettingsDialog(const CameraScreenServices::Flags& flags);
    void waitForRunWritesThen(int checksLeft, std::function<void()> then);
    void styleAlert(platform::ui::AlertController& alert, const platform::ui::Color& background);
    void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert);
    void presentSettingsFileAlertIfNeeded();
    void removeConfirmDeleteViews();
    void configConfirmDeleteButton();
    void configConfirmDeleteDismissButton();
    void configConfirmDeleteInfoLabel(std::int32_t count, const std::string& nameOfFirstPhotoInSet);
    // The steps of updateUI, in its order (src/app/ContainerVCHomeContainer.cpp).
    void retireHomeContainer(const Settings& d, HomeScreenServices& homeScreen);
    void runPendingDeleteAll(Settings& d);
    void rewindHomeForRebuild(UpdateUIMode mode, HomeScreenServices& homeScreen);
    platform::ui::Rect layOutRootView();
    std::shared_ptr<platform::ui::ScrollView> makeHomeContainer(const platform::ui::Rect& frame, const Settings& d,
                                                               bool settingsPass);
    HomeContainerGeometry layOutHomeRows(std::size_t n, HomeScreenServices& homeScreen);
    void resetRowWorkingObjects(UpdateUIMode mode);
    void runSetIndexPass(HomeScreenServices& homeScreen);
    void showAppIconWhenEmpty(platform::ui::ScrollView& container, std::size_t n, double side);
    void presentManagersAfterCameraVisit();

    // ---- the shell's state
    LaunchState launch_;
    RootViewState root_;
    HomeContainerLayout homeLayout_;
    HomeLaunchState homeLaunch_;
    LaunchSettings settings_;
    DirectoryPaths paths_;
    // The device's model table and the camera format probes of the view
    // build, the encoder answer of the view load.
    CameraDeviceFacts deviceFacts_;
    LifecycleState lifecycle_;
    CaptureSizing sizing_;
    AudioSessionState audio_;
    MemoryState memory_;
    SwipeState swipes_;
    // The pending follow-up check of a memory warning.
    platform::dispatch::Timer memPressureBuildupTimer_;

    platform::sandbox::Container container_;
    std::unique_ptr<platform::UserDefaults> ownStore_;  // a second instance's store
    platform::UserDefaults* store_ = nullptr;
    // The controller's posted work, timers and handed-out callbacks, and its
    // adapters' (they hold it by reference): the destructor ends it once it has
    // taken the screens down. Declared before the components, so that it
    // outlasts every adapter that reads it.
    platform::dispatch::Context context_;
    // The controller's own camera, when it runs one. It goes after the other
    // screens (the services below point at it).
    std::unique_ptr<Camera> ownCamera_;
    ContainerServices services_;
    // The controller's own home screen and player, when it runs them.
    std::shared_ptr<ContainerHomeScreen> ownHome_;
    std::shared_ptr<ContainerPlayer> ownPlayer_;
    std::shared_ptr<ContainerVideoMaker> ownVideo_;
    std::shared_ptr<ContainerShare> ownShare_;
    std::shared_ptr<ContainerMultiView> ownMultiView_;
    std::shared_ptr<ContainerManagers> ownManagers_;
    std::shared_ptr<ContainerMenu> ownMenu_;
    std::shared_ptr<ContainerDiagnostics> ownDiagnostics_;
    platform::ui::Size screenSize_;
    bool viewLoaded_ = false;
    // Timers of the non-blocking waits.
    platform::dispatch::Timer cameraAuthorizationTimer_;
    platform::dispatch::Timer memoryWarningWaitTimer_;
    // The process's memory pressure, looked at on the main loop; a shortage is a memory warning.
    platform::MemoryPressureMonitor memoryPressure_{
        static_cast<std::uint64_t>(kMemPressureExitThresholdMB * kBytesPerMB)};
    platform::dispatch::Timer memoryPressureTimer_;
    platform::dispatch::Timer transitionWaitTimer_;
    std::shared_ptr<RootViewController> viewController_;
    std::shared_ptr<NotAvailableAlert> notAvailable_;
    platform::ui::Image appIcon_;
    std::vector<std::function<void()>> cameraAuthorizationContinuations_;
    // The delete-all confirmations while they are shown.
    std::shared_ptr<platform::ui::AlertController> deleteAllConfirmAC_, deleteAllOnAppleSiMacAC_;
    // Shown once at launch when the settings file was set aside or could not be read.
    std::shared_ptr<platform::ui::AlertController> settingsFileAC_;
    bool settingsFileAlertChecked_ = false;
    CameraSeriesSettings cameraSeries_;
    // The one-set (or one-date) delete confirmation.
    struct DeleteConfirmationState {
        std::int32_t rowToDeleteFromConfirmDeleteView = 0;  // 1..4, or 999 for the sets of one date
        platform::ui::ViewPtr confirmDeleteView;
        std::shared_ptr<platform::ui::ImageView> confirmDeleteIV;
        std::shared_ptr<platform::ui::Button> confirmDeleteButton, confirmDeleteDismissButton;
        std::shared_ptr<platform::ui::Label> confirmDeleteInfoLabel, confirmDeleteInfoLabel2;
        bool confirmDeleteButtonActionIsActive = false;
        // Deletion by date.
        std::vector<std::filesystem::path> sortedListOfPtrsToSubDirsForDeleteByDate;
        std::vector<std::string> sortedListOfSetNumsForDeleteByDate;
        std::string topStringForDeleteByDate;  // "%@ (%0d sets)"
    };
    DeleteConfirmationState confirmDelete_;
    // Answers that arrive on other threads land here, held weakly by those
    // that answer; the camera's port is live while it lasts.
    struct AsyncState {
        std::atomic<bool> badgeNotificationEn{false};
        std::atomic<bool> cameraAnswered{false};
        std::atomic<bool> cameraGranted{false};
    };
    std::shared_ptr<AsyncState> async_ = std::make_shared<AsyncState>();
    // Posts `b` to the main loop; it runs only while this controller lives.
    void postToMain(std::function<void()> b);
    // `b` wrapped so that it does nothing once this controller is gone.
    std::function<void()> whileAlive(std::function<void()> b);
};

}  // namespace vd

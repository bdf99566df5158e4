// The central controller's construction and its view build.
#include "app/ContainerVC.h"

#include <chrono>
#include <thread>

#include "app/AppVersion.h"
#include "camera/Camera.h"
#include "app/ContainerHomeScreen.h"
#include "app/ContainerMultiView.h"
#include "app/ContainerManagers.h"
#include "app/ContainerDiagnostics.h"
#include "app/ContainerMenu.h"
#include "app/ContainerPlayer.h"
#include "app/ContainerVideoMaker.h"
#include "app/ContainerShare.h"
#include "app/LaunchBookkeeping.h"
#include "app/RootViewController.h"
#include "app/SettingsBundle.h"
#include "app/NotAvailableAlert.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Net.h"
#include "store/Deletion.h"

namespace vd {
namespace {

// The controller's own swipe hub, for callers that hold the interface (queued
// blocks may outlive the controller: they then do nothing).
class OwnNavigation : public NavigationServices {
  public:
    // It holds the watch of the controller's context, not the context: it may outlast both.
    OwnNavigation(ContainerVC* vc, const platform::dispatch::Context& context) : vc_(vc), alive_(context.watch()) {}
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override {
        if (!alive_.expired()) vc_->configSwipeGestureRecognizers(viewIndex);
    }
    void cameraSwipeRight() override {
        if (!alive_.expired()) vc_->cameraSwipeRight();
    }

  private:
    ContainerVC* vc_;
    std::weak_ptr<const char> alive_;
};

// The set store's deletions, and the controller's delete-all check.
class OwnSetStore : public SetStoreServices {
  public:
    OwnSetStore(ContainerVC* vc, const platform::dispatch::Context& context) : vc_(vc), alive_(context.watch()) {}
    void deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                           const std::filesystem::path& dir) override {
        (void)setNum;
        if (alive_.expired()) return;
        // A camera in Display P3 comes back in it at its next set-up.
        CameraScreenServices& camera = *vc_->services().camera;
        if (camera.cameraScreenFlags().cameraColorMode == 1) camera.setDisplayP3CaptureSticky();
        StoreDirs d{vc_->directoryPaths().pathToDocsDir.empty() ? vc_->container().documents()
                                                     : vc_->directoryPaths().pathToDocsDir};
        vd::deleteOneOrAllVududadoroInDocsDir(mode, dir, d, vc_->userSettings().store());
    }
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override {
        if (!alive_.expired()) vc_->checkForDeleteAllSettingsChangeFromTheAppDelegate();
    }

  private:
    ContainerVC* vc_;
    std::weak_ptr<const char> alive_;
};

}  // namespace

ContainerVC::ContainerVC(ContainerServices services, std::optional<platform::sandbox::Container> container)
    : services_(std::move(services)) {
    if (container) {
        container_ = std::move(*container);
        ownStore_ = std::make_unique<platform::UserDefaults>(container_.preferencesFile());
        store_ = ownStore_.get();
    } else {
        container_ = platform::sandbox::currentContainer();
        store_ = &platform::UserDefaults::standard();
    }
    viewController_ = std::make_shared<RootViewController>();
    notAvailable_ = std::make_shared<NotAvailableAlert>(viewController_);
    // The video maker before the camera: the camera's capture run hands it its on-the-fly videos.
    if (!services_.video) services_.video = ownVideo_ = std::make_shared<ContainerVideoMaker>(*this, context_);
    // The camera (engine and screen) is one piece: the controller runs its
    // own unless stand-ins are handed in for it; a half handed in alone is
    // paired with the controller's own.
    if (!services_.capture || !services_.camera) {
        const CameraShellPorts ports{static_cast<CameraShell&>(*this), static_cast<CameraMultiViewLink&>(*this),
                                     static_cast<CameraDeveloperTools&>(*this), *viewController_,
                                     captureRunServices(), async_};
        ownCamera_ = std::make_unique<Camera>(ports, *store_);
        // The controller owns its camera; the services only point at it.
        const std::shared_ptr<Camera> camera(std::shared_ptr<void>(), ownCamera_.get());
        if (!services_.capture) services_.capture = camera;
        if (!services_.camera) services_.camera = camera;
    }
    if (!services_.home)
        services_.home = ownHome_ = std::make_shared<ContainerHomeScreen>(*this, homeLayout_, context_);
    if (!services_.player) services_.player = ownPlayer_ = std::make_shared<ContainerPlayer>(*this, context_);
    if (!services_.share) services_.share = ownShare_ = std::make_shared<ContainerShare>(*this, context_);
    if (!services_.managers) services_.managers = ownManagers_ = std::make_shared<ContainerManagers>(*this, context_);
    if (!services_.menu) services_.menu = ownMenu_ = std::make_shared<ContainerMenu>(*this, context_);
    if (!services_.diagnostics)
        services_.diagnostics = ownDiagnostics_ = std::make_shared<ContainerDiagnostics>(*this, memory_, context_);
    if (!services_.store) services_.store = std::make_shared<OwnSetStore>(this, context_);
    if (!services_.navigation) services_.navigation = std::make_shared<OwnNavigation>(this, context_);
    if (!services_.multiview) {
        services_.multiview = ownMultiView_ =
            std::make_shared<ContainerMultiView>(*this, context_, platform::net::sharedRegistry());
        ownMultiView_->connectEngine();
    }
    connectPorts();
    viewController_->setTransitionHandler(
        [this](platform::ui::Size size, platform::ui::TransitionCoordinator& c) {
            viewWillTransitionToSize(size, c);
        });
    // Keys and touches that no view took go to the home screen.
    viewController_->setPressHandlers(
        [this](const platform::ui::KeyPress& k) {
            // "M" on the home screen: the multi-view settings, a short way to the in-app settings' entry.
            if (k.characters == "m" || k.characters == "M") {
                if (!homeScreenIsFrontmost()) return false;
                services_.multiview->presentMultiViewCaptureSettingsDialog();
                return true;
            }
            return services_.home->pressesBegan(k);
        },
        [this](const platform::ui::KeyPress& k) { return services_.home->pressesEnded(k); });
    viewController_->setTouchHandler([this] { services_.home->touchesBegan(); });
}

void ContainerVC::connectPorts() {
    const ContainerServices& s = services_;
    if (ownPlayer_) ownPlayer_->connect({s.home.get(), s.camera.get(), s.capture.get()});
    if (ownHome_) ownHome_->connect({s.camera.get(), s.player.get(), s.video.get(), s.menu.get()});
    if (ownMenu_) ownMenu_->connect();
}

HomeScreen* ContainerVC::homeScreen() const {
    return ownHome_ ? &ownHome_->screen() : nullptr;
}

bool ContainerVC::homeScreenIsFrontmost() const {
    if (lifecycle_.currentViewIndex != ViewIndex::home) return false;
    if (viewController_ && viewController_->presentedViewController()) return false;
    if (services_.player && services_.player->lockoutDueToDisplayVC()) return false;
    if (services_.video && (services_.video->videoPlayerIsActive() || services_.video->videoMakerPicker()))
        return false;
    if (const HomeScreen* h = homeScreen()) {
        const auto& bar = h->views.mainToolbar;
        if (!bar || !bar->superview() || bar->isHidden()) return false;
    }
    return true;
}

PlayerHandOver* ContainerVC::playerHandOver() const {
    return ownPlayer_ ? ownPlayer_->handOver().get() : nullptr;
}

void ContainerVC::presentFeatureNotAvailableAC(const std::string& feature) {
    notAvailable_->present(feature);
}

void ContainerVC::setFeatureNotAvailableAfterDismiss(std::function<void()> f) {
    if (notAvailable_->alert()) notAvailable_->setAfterDismiss(std::move(f));
}

const std::shared_ptr<platform::ui::AlertController>& ContainerVC::featureNotAvailableAC() const {
    return notAvailable_->alert();
}

void ContainerVC::setHomeWindowOffset(std::int32_t offset) {
    services_.home->setBlPtrOffset(offset);
}

ContainerVC::~ContainerVC() {
    // A run's worker may still be writing its set or waiting for its
    // on-the-fly video, asking the video maker whether it is done: a video
    // being made ends at its next frame and, as the application quits, leaves
    // no part-made video under its name (a stop would finish it with the
    // frames it has). The run lets go of the video maker (which goes before
    // the camera) before anything here goes (bounded like the run's own wait).
    if (ownVideo_) ownVideo_->cancelVideoMaker();
    if (ownCamera_ && ownVideo_) {
        const CaptureState& run = ownCamera_->engine().state();
        for (int i = 0; i < 6000 && (run.run.processCapturedPhotosIsActive.load() || run.run.onTheFlyVideoMakerIsActive.load());
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A worker that outlasted the wait goes on without the video maker.
        ownCamera_->releaseRunServices();
    }
    memPressureBuildupTimer_.invalidate();
    cameraAuthorizationTimer_.invalidate();
    memoryWarningWaitTimer_.invalidate();
    transitionWaitTimer_.invalidate();
    // The player leaves its parent while the parent is certain to exist.
    services_.player->removeDisplayVC();
    // The window may keep the root view and its controller a little longer.
    viewController_->setTransitionHandler({});
    viewController_->setPressHandlers({}, {});
    viewController_->setTouchHandler({});
    removeSwipes();
    // From here on the adapters answer with nothing and nothing posted runs:
    // the components go next, with the controller's members.
    context_.end();
}

CaptureRunServices* ContainerVC::captureRunServices() const {
    return ownVideo_.get();
}

share::ShareController* ContainerVC::shareController() const {
    return ownShare_ ? &ownShare_->controller() : nullptr;
}

std::shared_ptr<platform::ui::ViewController> ContainerVC::viewController() const {
    return viewController_;
}

std::function<void()> ContainerVC::whileAlive(std::function<void()> b) {
    return context_.wrap(std::move(b));
}

void ContainerVC::postToMain(std::function<void()> b) {
    context_.post(std::move(b));
}

void ContainerVC::registerDefaultsFromSettingsBundle() {
    vd::registerDefaultsFromSettingsBundle(*store_, settingsBundlePath());
}

void ContainerVC::cleanupMoviesAndTmpSubDirs() {
    vd::cleanupMoviesAndTmpSubDirs(paths_);
}

void ContainerVC::cleanupTheInboxDir() {
    vd::cleanupTheInboxDir(paths_);
}

void ContainerVC::readVersionBookkeeping() {
    // First launch of this installation.
    recordFirstLaunchTimestamp(userSettings());
    // The version of this launch, always in the C locale ("10.31").
    storeStringWhenChanged(userSettings(), settings::kAppVerPrevString, appVersionString());
    // The OS version of this launch.
    OsVersionParts os = parseOsVersion(platform::Device::current().osVersion);
    launch_.osVer = {os.major, os.minor, os.patch};
    storeStringWhenChanged(userSettings(), settings::kOsVerPrevString, osVersionString(os));
}

void ContainerVC::readLaunchSettings() {
    Settings d = userSettings();
    settings_.benchmarkModeEn = d.get(settings::kBenchmarkModeEn);
    settings_.benchmarkModeSegMode = d.get32(settings::kBenchmarkModeSegMode);
    settings_.mvcMasterEn = d.get(settings::kMvcMasterEn);
    settings_.mvcSlaveEn = d.get(settings::kMvcSlaveEn);
    settings_.mvcNetworkingSwitchEn = d.get(settings::kMvcNetworkingSwitchEn);
}

void ContainerVC::runLaunchProbes(const platform::av::CameraCatalogue& catalogue) {
    deviceFacts_.capabilities = vd::runCameraCapabilityProbes(catalogue, deviceFacts_.deviceModels.backTeleCam);
}

void ContainerVC::storeFreshInstallationDefaults() {
    Settings d = userSettings();
    bool previous = d.get(settings::kPreviousInstallDetected);
    d.set(settings::kPreviousInstallDetected, true);
    d.synchronize();
    launch_.freshInstallation = !previous;
    if (previous) return;
    storeFreshInstallationCaptureDefaults(deviceFacts_.capabilities, d);
}

void ContainerVC::recordLaunchStart() {
    // Free memory at the start, the version.
    memory_.freeMemInBytes = getBytesOfFreeMemory(0);
    launch_.freeMemAtStartOfLoadViewInMB = bytesToMB(memory_.freeMemInBytes);
    memory_.freeMemInMB = launch_.freeMemAtStartOfLoadViewInMB;
    launch_.loadViewMethodBegin = platform::dispatch::mainNow();
    launch_.appVerFloat = kAppVerFloat;
    startMemoryPressureWatch();

    // Launch bookkeeping (the only keys read before the defaults are registered).
    readVersionBookkeeping();
    launch_.loadViewTillCaptureOutputDelayBegin = platform::dispatch::mainNow();
    launch_.initialLaunchDidOccur = true;
}

void ContainerVC::readDeviceFacts(const platform::DeviceProfile& profile,
                                  const platform::av::CameraCatalogue& catalogue) {
    deviceFacts_.deviceModels = getDeviceModelTable(profile, catalogue);
    // The device's memory as far as the host can give it.
    deviceFacts_.deviceModels.phyMemInMB = platform::SystemMemory::physicalMB();
    if (screenSize_.width <= 0 || screenSize_.height <= 0)
        screenSize_ = platform::ui::Size(profile.screenWidth, profile.screenHeight);
}

void ContainerVC::resetHomeLaunchState() {
    homeLaunch_.indexNumForRow.fill(kUnsetIndex);
    homeLaunch_.nameOfSubDirForIB.fill(std::string());
    homeLaunch_.usBegin = homeLaunch_.usEnd = homeLaunch_.usMIP = kUnsetIndex;
    homeLaunch_.editRectForSet.fill(platform::ui::Rect(0, 0, 30, 30));
    homeLaunch_.shareRectForRow.fill(platform::ui::Rect(0, 0, 30, 30));
    homeLaunch_.editRectForIB.fill(platform::ui::Rect(0, 0, 40, 40));
    homeLaunch_.iPhonePlusFontSize = 13.125f;
}

void ContainerVC::setCaptureSlotSizes() {
    sizing_.sizeOf12MpxPhotos = 4032 * 3024 * 3;
    sizing_.sizeOf4KPhotos = 3840 * 2160 * 3;
    sizing_.sizeOf8MpxPhotos = 3264 * 2448 * 3;
    sizing_.sizeOf7MpxPhotos = 3088 * 2320 * 3;
    sizing_.sizeOfTrueDepthPhotos = 3088 * 2316 * 3;
}

void ContainerVC::readLaunchCounters(Settings& d) {
    d.set(settings::kPhyMemInMB, deviceFacts_.deviceModels.phyMemInMB);
    launch_.captureRunInfoArray = services_.capture->readInitCaptureRunInfoFromUserDefaults();

    if (paths_.numOfEntriesInThumbnailsDir >= 1) {
        launch_.thumbnailsCntr = static_cast<std::int32_t>(d.get(settings::kThumbnailsCntr));
    } else {
        launch_.thumbnailsCntr = 0;
        d.set(settings::kThumbnailsCntr, 0);
        d.synchronize();
    }
}

void ContainerVC::setHomeSymbolImages() {
    homeLaunch_.thumbnailMakerSfSymbolsImage = "rectangle.split.3x3.fill";
    homeLaunch_.trashSfSymbolsImage = "trash";
    homeLaunch_.shareSfSymbolsImage = "square.and.arrow.up";
    homeLaunch_.gearshapeSfSymbolsImage = "gearshape";
    homeLaunch_.cameraSfSymbolsImage = "camera";
}

void ContainerVC::configAmbientAudioSession() {
    // The microphone choices are the camera's, read with its choices.
    audio_.audioSessionCategoryMode = 0;
    audio_.audioSessionOutputVolume = services_.camera->configAmbientAudioSession();
    audio_.audioSessionOutputVolume_1 = audio_.audioSessionOutputVolume;
}

void ContainerVC::readLaunchFlags(const Settings& d, const platform::DeviceProfile& profile) {
    launch_.embedIccProfileEn = true;
    launch_.userIsHereInTheStates = profile.localeCountry == "US";
    launch_.cameraFailSafeThreshold = d.getFloat(settings::kCameraFailSafeThreshold);
    launch_.cameraFailSafeEn = launch_.cameraFailSafeThreshold > 0.0f;
    launch_.deltaTimeUserOkToWillResignActiveToDidBecomeActive =
        d.getFloat(settings::kDeltaTimeUserOkToWillResignActiveToDidBecomeActive);
}

void ContainerVC::loadView() {
    if (viewLoaded_) return;
    viewLoaded_ = true;
    Settings d = userSettings();

    recordLaunchStart();

    // The Documents tree, first group.
    prepareDocumentsDirectories(paths_, container_.documents());
    removeLeftoversOfInterruptedWrites(paths_, container_.tmp());

    // Screen, memory, platform string and model flags.
    const platform::DeviceProfile profile = platform::Device::current();
    const platform::av::CameraCatalogue catalogue = platform::av::cameraCatalogueForCurrentDevice();
    readDeviceFacts(profile, catalogue);

    // The home screen's start state.
    resetHomeLaunchState();

    // The Documents tree, second group; "Tmp" emptied.
    prepareMediaAndTmpDirectories(paths_);
    cleanupMoviesAndTmpSubDirs();

    // The settings bundle's defaults; settings are read only from here on.
    registerDefaultsFromSettingsBundle();

    setCaptureSlotSizes();

    // "Tx" in the application-group container.
    prepareAppGroupSendDirectory(paths_, container_.appGroupContainer());

    readLaunchCounters(d);
    setHomeSymbolImages();

    readLaunchSettings();
    homeLaunch_.dialogVertAdjust = 95.0f;

    // Camera capability probes.
    runLaunchProbes(catalogue);

    settings_.mvcScaleDownFactorSliderValue =
        static_cast<float>(d.get(settings::kMvcScaleDownFactorSliderValue));
    launch_.multiViewCaptureEn = true;

    // Fresh installation.
    storeFreshInstallationDefaults();

    configAmbientAudioSession();
    readLaunchFlags(d, profile);

    // The root view and the home container.
    launch_.updateUI_isActive = false;
    updateUI(UpdateUIMode::launchBuild);
    viewController_->setView(root_.containerView);
}

}  // namespace vd

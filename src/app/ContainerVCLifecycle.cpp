// The central view's life: view loaded, view on screen, camera authorisation
// and the badge authorisation.
#include "app/ContainerVC.h"
#include "app/LaunchBookkeeping.h"
#include "app/SystemServices.h"
#include "platform/foundation/Files.h"

namespace vd {
namespace ui = platform::ui;
namespace {

// One check every 0.1 s, at most 450 of them (45 s), for the camera answer.
constexpr double kCameraAnswerCheckInterval = 0.1;
constexpr int kCameraAnswerMaxChecks = 450;

// The models whose microphone status is read with the camera authorisation.
bool readsMicrophoneStatusWithCameraRequest(const DeviceModelTable& t) {
    return t.iPhone12mini || t.iPhone12 || t.iPhone12Pro || t.iPhone12ProMax || t.iPhone13mini ||
           t.iPhone13 || t.iPhone13Pro || t.iPhone13ProMax || t.iPhone14 || t.iPhone14Pro ||
           t.iPhone14ProMax || t.iPhone15 || t.iPhone15Pro || t.iPhone15ProMax || t.iPhone16 ||
           t.iPhone16Pro || t.iPhone16ProMax || t.iPhone11En || t.iPhone11ProEn || t.iPhone11ProMaxEn;
}

}  // namespace

void ContainerVC::viewDidLoad() {
    if (lifecycle_.viewDidLoadRan) return;
    lifecycle_.viewDidLoadRan = true;
    Settings d = userSettings();

    // A delete-all asked for at the previous launch.
    if (d.get(settings::kDeleteAllVududadoroAtNextLaunch)) {
        services_.store->deleteOneOrAllVududadoroInDocsDir(1, 0, paths_.pathToVududadoroDir);
        cleanupTheInboxDir();
        d.set(settings::kDeleteAllVududadoroAtNextLaunch, false);
        d.synchronize();
    }
    // "Delete All UN-comp.": the lossless RGB2 photos asked to go at the previous launch.
    if (d.get(settings::kDeleteAllRgbPhotos)) {
        if (platform::files::isRealDirectory(paths_.pathToRgbDir)) platform::files::emptyDirectory(paths_.pathToRgbDir);
        d.set(settings::kDeleteAllRgbPhotos, false);
        d.synchronize();
    }
    createDirectoryWhenMissing(paths_.pathToVududadoroDir);
    lifecycle_.startupInTheCamera = d.get(settings::kStartupInTheCamera);

    // The first set-index pass: the newest sets fill the home screen.
    services_.home->configP3LabelTags();
    services_.home->processDocsDir(0, services_.home->blPtrOffset());

    lifecycle_.supportsHEIC = services_.capture->supportsHEIC();
    deviceFacts_.supportsHwHevcEncoding = lifecycle_.supportsHEIC;
}

void ContainerVC::viewDidAppear(bool animated) {
    (void)animated;
    lifecycle_.visit.cameraCaptureRegion = 0;
    lifecycle_.visit.captureLast30PhotosEn = false;
    lifecycle_.visit.captureLast15PhotosEn = false;
    lifecycle_.visit.cameraCaptureRegionButtonEn = false;

    if (root_.appLaunchedFromLoadView) services_.navigation->configSwipeGestureRecognizers(ViewIndex::home);
    presentSettingsFileAlertIfNeeded();

    if (deviceFacts_.deviceModels.appleSiMacEn) return;
    lifecycle_.cameraUseIsAuthorized =
        services_.camera->videoAuthorizationStatus() == AuthorizationStatus::Authorized;
    // "Startup in the Camera": once per launch, with camera use granted, straight into the camera
    // with the start-up camera and resolution of "More Settings".
    const bool intoTheCamera = lifecycle_.startupInTheCamera;
    lifecycle_.startupInTheCamera = false;
    if (intoTheCamera && lifecycle_.cameraUseIsAuthorized) {
        Settings d = userSettings();
        const auto cam = std::int32_t(d.get(settings::kCameraStartupCamera));
        const auto res = std::int32_t(d.get(settings::kBackCameraStartupResolution));
        lifecycle_.launchedIntoTheCamera = true;
        // A multi-view role with its networking on starts with the camera.
        if ((settings_.mvcMasterEn || settings_.mvcSlaveEn) && settings_.mvcNetworkingSwitchEn && services_.multiview)
            services_.multiview->configForMvcNetworking(1);
        postToMain([this, cam, res] {
            if (!services_.camera->cameraScreenFlags().vizodCameraUserInterfaceIsPresented)
                services_.camera->triggerCameraAtStartup(cam, res);
        });
    }
    if (lifecycle_.cameraUseIsAuthorized) return;
    // The answer may take the user a while: the rest runs when it is in.
    requestCameraUse([this] {
        if (readsMicrophoneStatusWithCameraRequest(deviceFacts_.deviceModels))
            lifecycle_.microphoneUseIsAuthorized =
                services_.camera->audioAuthorizationStatus() == AuthorizationStatus::Authorized;
    });
}

void ContainerVC::presentSettingsFileAlertIfNeeded() {
    if (settingsFileAlertChecked_) return;
    settingsFileAlertChecked_ = true;
    using Outcome = platform::UserDefaults::LoadOutcome;
    const auto report = userSettings().store().loadReport();
    if (report.outcome == Outcome::Loaded) return;
    // The store already said so on stderr; the user hears it here.
    const std::string message =
        report.outcome == Outcome::SetAside
            ? "The settings file " + report.reason + ".\nThe app starts with the default settings."
            : "The settings file " + report.reason +
                  ".\nThe app runs with the default settings and will not change that file.";
    auto alert = ui::AlertController::alertControllerWithTitle("Settings Not Read", message,
                                                               ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::actionWithTitle(
        "OK", ui::AlertActionStyle::Default, [run = whileAlive([this] {
                                                  if (settingsFileAC_)
                                                      settingsFileAC_->dismissViewControllerAnimated(false);
                                                  settingsFileAC_.reset();
                                              })](ui::AlertAction&) { run(); }));
    settingsFileAC_ = alert;
    presentAlert(alert);
}

void ContainerVC::requestCameraUse(std::function<void()> then) {
    if (then) cameraAuthorizationContinuations_.push_back(std::move(then));
    if (lifecycle_.cameraAuthorizationWaitIsActive) return;  // joins the wait under way

    auto finish = [this] {
        lifecycle_.cameraAuthorizationWaitIsActive = false;
        auto continuations = std::move(cameraAuthorizationContinuations_);
        cameraAuthorizationContinuations_.clear();
        for (auto& c : continuations) c();
    };

    AuthorizationStatus status = services_.camera->videoAuthorizationStatus();
    if (lifecycle_.cameraUseIsAuthorized || status == AuthorizationStatus::Denied) return finish();
    if (status == AuthorizationStatus::Authorized) {
        lifecycle_.cameraUseIsAuthorized = true;
        return finish();
    }
    lifecycle_.cameraUseHasBeenRequested = true;
    lifecycle_.cameraAuthorizationWaitIsActive = true;
    async_->cameraAnswered = false;
    std::weak_ptr<AsyncState> state = async_;
    services_.camera->requestAccessForVideo([state](bool granted) {
        if (auto s = state.lock()) {
            s->cameraGranted = granted;
            s->cameraAnswered = true;
        }
    });
    waitForCameraAnswer(kCameraAnswerMaxChecks, finish);
}

void ContainerVC::waitForCameraAnswer(int checksLeft, std::function<void()> then) {
    if (async_->cameraAnswered) {
        lifecycle_.cameraUseIsAuthorized = async_->cameraGranted.load();
        return then();
    }
    if (checksLeft <= 0) return then();  // no answer within the time limit
    cameraAuthorizationTimer_.schedule(
        kCameraAnswerCheckInterval,
        [this, checksLeft, then = std::move(then)] { waitForCameraAnswer(checksLeft - 1, then); });
}

bool ContainerVC::badgeNotificationEn() const {
    return async_->badgeNotificationEn;
}

void ContainerVC::processBadgeNotification(std::int32_t unused) {
    (void)unused;
    async_->badgeNotificationEn = false;
    if (userSettings().get(settings::kBadgeNotificationRequestWasDenied)) return;
    std::weak_ptr<AsyncState> state = async_;
    // The answer may come on any thread; the store lives as long as the controller.
    ApplicationServices::shared().requestBadgeAuthorization(
        [state, d = userSettings()](bool granted) mutable {
            auto s = state.lock();
            if (!s) return;
            if (granted) {
                s->badgeNotificationEn = true;
                return;
            }
            d.set(settings::kBadgeNotificationRequestWasDenied, true);
            d.synchronize();
        });
}

}  // namespace vd

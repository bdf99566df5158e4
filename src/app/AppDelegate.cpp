/*
 * Builds the directories, the window and the central controller at launch, then turns life-cycle
 * events into calls on the controller's services. The launch has to come first, since the handlers
 * for resigning, background, foreground and activation use containerVC without a check. Two values
 * travel between events: the time from the rating request's OK to resigning, which becoming active
 * reads back, and the background task identifier, which keeps a second task from being begun.
 */
#include "app/AppDelegate.h"

#include "app/DocumentsLayout.h"
#include "app/LaunchBookkeeping.h"
#include "app/Services.h"
#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/Sandbox.h"

namespace vd {
namespace fs = std::filesystem;
namespace {

// Intervals from the rating request's OK are kept when under this many ms.
constexpr float kUserOkIntervalLimitMs = 9000.0f;

}  // namespace

AppDelegate::AppDelegate(ContainerServices services, std::shared_ptr<ShareServices> share,
                         std::shared_ptr<WindowHost> host,
                         std::optional<platform::sandbox::Container> container)
    : window(std::move(host)), services_(std::move(services)), ownContainer_(std::move(container)) {
    if (share) services_.share = std::move(share);
    if (!window) {
        platform::DeviceProfile p = platform::Device::current();
        window = std::make_shared<HeadlessWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    }
}

AppDelegate::~AppDelegate() {
    // Ends a task begun in applicationDidEnterBackground whose expiry block has not run; that
    // block resets bgTask, so the same task is not ended twice.
    if (bgTask != kBackgroundTaskInvalid) ApplicationServices::shared().endBackgroundTask(bgTask);
}

void AppDelegate::processZltxRxFiles() {
    // The flag is up only while the scan runs; applicationOpenURL passes it on, so a file opened
    // from within the scan can be told from one the system opens.
    zltxDecoderEn = true;
    containerVC->services().share->processZltxRxFiles(pathToSharedContainerRxSubDir);
    zltxDecoderEn = false;
}

bool AppDelegate::applicationOpenURL(const fs::path& file) {
    // Before the launch has made the controller the file is ignored, and the answer is still true.
    if (containerVC) containerVC->services().share->openFile(file, zltxDecoderEn);
    return true;
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions() {
    platform::memory::mapLargeBlocks();
    zltxDecoderEn = false;
    const platform::sandbox::Container container =
        ownContainer_ ? *ownContainer_ : platform::sandbox::currentContainer();
    pathToDocsDir = container.documents();
    pathToVududadoroDir = pathToDocsDir / dirs::kVududadoro;
    createDirectoryWhenMissing(pathToVududadoroDir);

    if (platform::Device::current().iOSAppOnMac) {
        // The application-group container holds the received files on a Mac.
        pathToSharedContainerDir = container.appGroupContainer();
        createDirectoryWhenMissing(pathToSharedContainerDir);
        pathToSharedContainerRxSubDir = pathToSharedContainerDir / dirs::kRx;
    } else {
        pathToSharedContainerRxSubDir = pathToDocsDir / dirs::kZltx;
    }
    // Both branches above must have set the path by now; the scan at the end of the launch and the
    // one on each return to the foreground read it.
    createDirectoryWhenMissing(pathToSharedContainerRxSubDir);

    window->makeKeyAndVisible(CustomColors::customColorAppIcon());

    containerVC = std::make_unique<ContainerVC>(services_, ownContainer_);
    containerVC->setCurrentViewIndex(ViewIndex::home);
    // Making the controller the root builds its view at once.
    containerVC->setScreenSize(window->screenSize());
    // The view is built and loaded by hand here, so the window host receives a controller that is
    // already complete.
    containerVC->loadView();
    containerVC->viewDidLoad();
    window->setRootViewController(containerVC->viewController());

    pathToAudioDir = pathToDocsDir / dirs::kAudio;
    createDirectoryWhenMissing(pathToAudioDir);
    // Needs both containerVC and the receive directory, so it stays at the end.
    processZltxRxFiles();
    return true;
}

void AppDelegate::applicationWillResignActive() {
    double now = platform::dispatch::mainNow();
    willResignActiveTimestamp = now;
    auto userOk = containerVC->services().menu->userOkTimestamp();
    // An OK at 100.0 s and a resign at 102.5 s give 2500 ms. Without an OK the value is 0, which
    // applicationDidBecomeActive takes as nothing to keep.
    deltaTimeUserOkToWillResignActive = userOk ? (now - *userOk) * 1000.0 : 0.0;
    containerVC->setApplicationIsActive(false);
    containerVC->services().home->invalidateGuidedTourTimer();

    const auto& s = containerVC->services();
    CaptureRunState a = s.capture->captureActivity();
    if (a.inTheCamera) {
        // Stays false while a run is armed or photos are still to be written, for example
        // captureCntr 10 with numWritten 7, so that the session goes on. Warm-up and an idle
        // camera are stopped and left.
        bool leave = false;
        if (a.primeThePump) {
            s.capture->stopWarmUp();
            s.capture->stopCaptureSession();
            leave = true;
        } else if (a.enableVizodCapture) {
            // A run is armed or running: it goes on.
        } else if (a.captureCntr >= 1 && a.numWritten < a.captureCntr) {
            // The last run still has photos to write.
        } else {
            s.capture->clearRunAndPerformanceFlags();
            s.capture->stopCaptureSession();
            leave = true;
        }
        if (leave) {
            // The block holds its own copy of the navigation service and runs after this handler
            // has returned.
            auto navigation = s.navigation;
            platform::dispatch::mainAsync([navigation] { navigation->cameraSwipeRight(); });
        }
    }

    if (containerVC->badgeNotificationEn()) {
        auto n = platform::files::listDirectory(containerVC->directoryPaths().pathToVududadoroDir).size();
        ApplicationServices::shared().setApplicationIconBadgeNumber(static_cast<std::int64_t>(n));
    }
}

void AppDelegate::applicationDidEnterBackground() {
    const auto& s = containerVC->services();
    CaptureRunState a = s.capture->captureActivity();
    // Background time is asked for only while captured photos are being processed or a video is
    // being made.
    if (!a.processCapturedPhotosIsActive && !s.video->videoMakerIsActive()) return;
    auto& app = ApplicationServices::shared();
    if (bgTask != kBackgroundTaskInvalid) return;  // the task begun earlier still covers the work
    bgTask = app.beginBackgroundTask([this] {
        ApplicationServices::shared().endBackgroundTask(bgTask);
        // Resetting the identifier lets a later move to the background begin a new task.
        bgTask = kBackgroundTaskInvalid;
    });
}

void AppDelegate::applicationWillEnterForeground() {
    processZltxRxFiles();
    const auto& s = containerVC->services();
    // With the camera open, the home window's offset and the delete-all setting are left alone.
    if (!s.capture->captureActivity().inTheCamera) {
        containerVC->setHomeWindowOffset(0);
        s.store->checkForDeleteAllSettingsChangeFromTheAppDelegate();
    }
    s.camera->restartTheAudioSessionFromTheAppDelegate();
}

void AppDelegate::applicationDidBecomeActive() {
    auto userOk = containerVC->services().menu->userOkTimestamp();
    float d1 = static_cast<float>(deltaTimeUserOkToWillResignActive);
    float d2 = userOk ? static_cast<float>((platform::dispatch::mainNow() - *userOk) * 1000.0) : 0.0f;
    // Both intervals count from the same OK and must be non-zero and under the limit: 2500 and
    // 4000 ms store 4000, while 2500 and 12000 ms store nothing.
    auto kept = [](float d) { return d != 0.0f && d < kUserOkIntervalLimitMs; };
    if (kept(d1) && kept(d2)) {
        containerVC->setDeltaTimeUserOkToWillResignActiveToDidBecomeActive(d2);
        Settings d = containerVC->userSettings();
        d.set(settings::kDeltaTimeUserOkToWillResignActiveToDidBecomeActive, d2);
        d.synchronize();
    }
    containerVC->setApplicationIsActive(false);
    const auto& s = containerVC->services();
    if (!s.capture->captureActivity().inTheCamera &&
        containerVC->currentViewIndex() != ViewIndex::camera) {
        auto navigation = s.navigation;
        // Read now rather than in the block, so the gestures are set for the view that was current
        // at activation.
        ViewIndex index = containerVC->currentViewIndex();
        platform::dispatch::mainAsync(
            [navigation, index] { navigation->configSwipeGestureRecognizers(index); });
    }
    containerVC->setApplicationIsActive(true);
}

}  // namespace vd

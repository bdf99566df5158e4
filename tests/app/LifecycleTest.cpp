// Life-cycle answers of the delegate and the central view.
#include "AppTestSupport.h"
#include "app/SystemServices.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
using platform::UserDefaults;
using vd::AuthorizationStatus;
using vd::CaptureRunState;

// Calls the delegate's life-cycle entry points by hand and reads the effects from the recorders'
// logs, the shared ApplicationServices and the defaults. Work queued on the main loop runs when a
// test calls runPending() or advance(), which lets a test look at the state before and after a
// queued block. Answers the app will ask for at launch, such as the camera status, have to be set
// on the recorders before launch().
class LifecycleTest : public AppTest {};

struct ResignCase {
    const char* name;
    CaptureRunState activity;
    bool leavesCamera;
    bool stopsSession;
};

TEST_F(LifecycleTest, ResignActiveLeavesTheCameraOnlyWhenNothingWouldBeLost) {
    // The camera is left unless a run is armed or photos are still unwritten: with 12 of 30
    // written, 18 would be lost, so it stays. With no run, 0 of 0 counts as finished. Fields not
    // named in a row keep their defaults.
    const ResignCase cases[] = {
        {"warming up", {.inTheCamera = true, .primeThePump = true}, true, true},
        {"run armed", {.inTheCamera = true, .enableVizodCapture = true}, false, false},
        {"12 of 30 written", {.inTheCamera = true, .captureCntr = 30, .numWritten = 12}, false, false},
        {"all 30 written", {.inTheCamera = true, .captureCntr = 30, .numWritten = 30}, true, true},
        {"no run yet", {.inTheCamera = true}, true, true},
        {"home screen", {}, false, false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One app serves all rows, so the logs are emptied to make the counts below belong to this
        // row alone.
        rec.capture->log.clear();
        rec.navigation->log.clear();
        rec.capture->setActivity(c.activity);
        app->applicationWillResignActive();
        EXPECT_FALSE(app->containerVC->applicationIsActive());
        // The session stops at once; the camera is left from a queued block.
        EXPECT_EQ(rec.capture->log.count("stopCaptureSession"), c.stopsSession ? 1u : 0u);
        EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 0u);
        loop().runPending();
        EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), c.leavesCamera ? 1u : 0u);
        // Holds for every row, including the first, which goes in with the flag set: resigning
        // ends the warm-up.
        EXPECT_FALSE(rec.capture->captureActivity().primeThePump);
        // Makes the app active again for the next row and runs what that queues, so it cannot end
        // up in the next row's counts.
        app->applicationDidBecomeActive();
        loop().runPending();
    }
}

TEST_F(LifecycleTest, TheWayOutOfTheCameraQueuedAtResignReachesOnlyAControllerThatIsStillThere) {
    for (const bool controllerGoes : {false, true}) {
        SCOPED_TRACE(controllerGoes ? "the controller goes" : "the controller stays");
        launchInWindow();
        rec.capture->setActivity({.inTheCamera = true});
        // The delegate queues the swipe out of the camera through the controller's own hub.
        app->applicationWillResignActive();
        // Destroys the delegate while the swipe block is still queued. The block must then do
        // nothing, instead of reaching a controller that is gone.
        if (controllerGoes) app.reset();
        rec.capture->log.clear();
        loop().runPending();
        EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), controllerGoes ? 0u : 1u);
        EXPECT_EQ(rec.capture->log.count("leaveTheCameraForHome"), controllerGoes ? 0u : 1u);
        // Does nothing if the app has already gone. The loop then runs dry and the activity is
        // reset, because the recorders outlive the app and would carry state into the next round.
        app.reset();
        loop().runPending();
        rec.capture->setActivity({});
    }
}

TEST_F(LifecycleTest, BadgeShowsTheNumberOfEntriesOnceAllowed) {
    launch();
    for (int i = 1; i <= 7; ++i) fs::create_directory(docs() / "Vududadoro" / ("bl_00" + std::to_string(i)));
    // Hidden entries count too: seven directories and this file make the badge 8.
    writeFile(docs() / "Vududadoro" / ".hidden", "");

    app->containerVC->processBadgeNotification(0);
    // Has to run before the check below, so that the answer to the permission request has been
    // dealt with.
    platform::dispatch::drainGlobalQueue();
    ASSERT_TRUE(app->containerVC->badgeNotificationEn());
    app->applicationWillResignActive();
    EXPECT_EQ(vd::ApplicationServices::shared().applicationIconBadgeNumber(), 8);
}

TEST_F(LifecycleTest, RefusedBadgeIsNeverAskedAgain) {
    launch();
    auto& shared = vd::ApplicationServices::shared();
    shared.setBadgeAuthorizationAnswer(false);
    app->containerVC->processBadgeNotification(0);
    platform::dispatch::drainGlobalQueue();
    EXPECT_FALSE(app->containerVC->badgeNotificationEn());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("badgeNotificationRequestWasDenied"));

    // The answer is now yes, so a second request would succeed and turn the badge on. The request
    // count staying at 1 shows that the stored refusal prevents it.
    shared.setBadgeAuthorizationAnswer(true);
    app->containerVC->processBadgeNotification(0);
    platform::dispatch::drainGlobalQueue();
    EXPECT_EQ(shared.badgeAuthorizationRequests(), 1);
    app->applicationWillResignActive();
    EXPECT_EQ(shared.applicationIconBadgeNumber(), 0);
}

TEST_F(LifecycleTest, RatingRequestTimingIsKeptOnlyUnderNineSeconds) {
    struct Case {
        double resignAfter, activeAfter;
        bool written;
    };
    // Both times are seconds after the user's OK. The first two rows sit 1 ms either side of the
    // nine-second limit; in the third even the resign comes too late.
    const Case cases[] = {{0.040, 8.999, true}, {0.040, 9.001, false}, {9.5, 9.6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activeAfter);
        launch();
        // The defaults last from one round to the next, so the value written by the first case
        // would make the later ones look written.
        UserDefaults::standard().removeObjectForKey("deltaTimeUserOkToWillResignActiveToDidBecomeActive");
        loop().advance(1.0);
        double ok = loop().now();
        rec.menu->setUserOkTimestamp(ok);
        loop().advance(c.resignAfter);
        app->applicationWillResignActive();
        // The clock has already moved by resignAfter, so only the rest is added: 8.999 - 0.040 =
        // 8.959 s in the first case.
        loop().advance(c.activeAfter - c.resignAfter);
        app->applicationDidBecomeActive();
        bool has = UserDefaults::standard().hasKey("deltaTimeUserOkToWillResignActiveToDidBecomeActive");
        EXPECT_EQ(has, c.written);
        if (c.written) {
            // The value is stored in milliseconds, so 8.999 s reads back as 8999, give or take
            // half a millisecond.
            EXPECT_NEAR(
                UserDefaults::standard().floatForKey("deltaTimeUserOkToWillResignActiveToDidBecomeActive"),
                c.activeAfter * 1000, 0.5);
        }
    }
}

TEST_F(LifecycleTest, NoRatingAnswerWritesNoTiming) {
    launch();
    loop().advance(2.0);
    app->applicationWillResignActive();
    // One second is well inside the nine-second limit, so only the missing OK timestamp can keep
    // the key from being written.
    loop().advance(1.0);
    app->applicationDidBecomeActive();
    EXPECT_FALSE(UserDefaults::standard().hasKey("deltaTimeUserOkToWillResignActiveToDidBecomeActive"));
}

TEST_F(LifecycleTest, BackgroundTaskCoversRunningWorkUntilItExpires) {
    launch();
    auto& shared = vd::ApplicationServices::shared();
    // With no work running, going to the background must not start a task.
    app->applicationDidEnterBackground();
    EXPECT_EQ(shared.runningBackgroundTasks(), 0u);

    rec.video->active = true;
    app->applicationDidEnterBackground();
    EXPECT_EQ(shared.runningBackgroundTasks(), 1u);
    EXPECT_NE(app->bgTask, vd::kBackgroundTaskInvalid);
    // Expiry has to do two things: end the task with the system and reset the delegate's id, so
    // that no ended task is still referred to.
    shared.expireBackgroundTasks();
    EXPECT_EQ(shared.runningBackgroundTasks(), 0u);
    EXPECT_EQ(app->bgTask, vd::kBackgroundTaskInvalid);
}

TEST_F(LifecycleTest, ForegroundScansTheReceiveDirectoryAndShowsTheNewestSets) {
    launch();
    app->containerVC->setHomeWindowOffset(12);
    // The launch scans the receive directory too, so its entry has to go before the exact
    // comparison below.
    rec.share->log.clear();
    app->applicationWillEnterForeground();
    EXPECT_EQ(rec.share->log.calls(),
              std::vector<std::string>{"processZltxRxFiles " + (docs() / "ZLTX").string()});
    EXPECT_EQ(app->containerVC->homeWindowOffset(), 0);
    EXPECT_EQ(rec.store->log.count("checkForDeleteAllSettingsChangeFromTheAppDelegate"), 1u);
    EXPECT_EQ(rec.camera->log.count("restartTheAudioSessionFromTheAppDelegate"), 1u);

    // While the camera is open, coming to the foreground leaves the home window's offset alone: it
    // stays 12 instead of returning to 0.
    rec.capture->setActivity({.inTheCamera = true});
    app->containerVC->setHomeWindowOffset(12);
    app->applicationWillEnterForeground();
    EXPECT_EQ(app->containerVC->homeWindowOffset(), 12);
}

TEST_F(LifecycleTest, CameraAuthorisationWaitsWithoutBlockingTheMainLoop) {
    rec.camera->videoStatus = AuthorizationStatus::NotDetermined;
    launch();  // returns while the question is open
    vd::ContainerVC& vc = *app->containerVC;
    EXPECT_EQ(rec.camera->log.count("requestAccessForVideo"), 1u);
    EXPECT_TRUE(vc.cameraUseHasBeenRequested());
    EXPECT_TRUE(vc.cameraAuthorizationWaitIsActive());

    // Meanwhile the main loop keeps running other work.
    bool ran = false;
    // If the authorisation wait blocked the main loop, this block would not run and the flag would
    // stay false.
    platform::dispatch::mainAsync([&] { ran = true; });
    loop().advance(3.0);
    EXPECT_TRUE(ran);
    // The microphone is not looked at until the camera question is settled.
    EXPECT_EQ(rec.camera->log.count("audioAuthorizationStatus"), 0u);

    // The answer arrives on another thread.
    std::thread([&] { rec.camera->answerAccessRequest(true); }).join();
    // The thread was joined, so the answer is already in; the waiting code has 0.1 s of loop time
    // to notice it.
    loop().advance(0.1);
    EXPECT_TRUE(vc.cameraUseIsAuthorized());
    EXPECT_FALSE(vc.cameraAuthorizationWaitIsActive());
    EXPECT_EQ(rec.camera->log.count("audioAuthorizationStatus"), 1u);  // a 15 Pro reads the microphone too
    EXPECT_TRUE(vc.microphoneUseIsAuthorized());
}

TEST_F(LifecycleTest, CameraAuthorisationWaitEndsAfterFortyFiveSeconds) {
    rec.camera->videoStatus = AuthorizationStatus::NotDetermined;
    launch();
    vd::ContainerVC& vc = *app->containerVC;
    // The two steps reach 44.8 s and 45.2 s, leaving 0.2 s either side of the limit.
    loop().advance(44.8);
    EXPECT_TRUE(vc.cameraAuthorizationWaitIsActive());
    loop().advance(0.4);
    EXPECT_FALSE(vc.cameraAuthorizationWaitIsActive());
    EXPECT_FALSE(vc.cameraUseIsAuthorized());
    // The microphone status is read after a timeout as well, not only after a yes.
    EXPECT_EQ(rec.camera->log.count("audioAuthorizationStatus"), 1u);
    // A late answer after the wait changes nothing and reaches no dead state.
    rec.camera->answerAccessRequest(true);
    loop().runPending();
}

TEST_F(LifecycleTest, DeniedCameraIsNotAskedAgain) {
    // Unlike NotDetermined, a refusal is final: no question is asked and no wait begins.
    rec.camera->videoStatus = AuthorizationStatus::Denied;
    launch();
    EXPECT_EQ(rec.camera->log.count("requestAccessForVideo"), 0u);
    EXPECT_FALSE(app->containerVC->cameraUseIsAuthorized());
    EXPECT_FALSE(app->containerVC->cameraAuthorizationWaitIsActive());
}

TEST_F(LifecycleTest, ViewOnScreenClearsThePerVisitCameraChoices) {
    launch();
    vd::ContainerVC& vc = *app->containerVC;
    vd::CameraVisitChoices visit;
    // Every choice starts away from its cleared value, so one that viewDidAppear() left alone
    // would fail the checks below.
    visit.cameraCaptureRegion = 2;
    visit.captureLast30PhotosEn = visit.captureLast15PhotosEn = true;
    visit.cameraCaptureRegionButtonEn = true;
    vc.setCameraVisitChoices(visit);
    vc.viewDidAppear(false);
    const vd::CameraVisitChoices after = vc.cameraVisitChoices();
    EXPECT_EQ(after.cameraCaptureRegion, 0);
    EXPECT_FALSE(after.captureLast30PhotosEn || after.captureLast15PhotosEn || after.cameraCaptureRegionButtonEn);
    EXPECT_EQ(vc.preferredStatusBarStyle(), vd::ContainerVC::StatusBarStyle::DarkContent);
}

}  // namespace
}  // namespace vdtest

/*
 * Exercises camera choice, the start-up decision and session configuration against simulated
 * devices. The engine tests install a device catalogue, write choices into the engine's state,
 * call a set-up or start method, and then read the result from that state, the device or the calls
 * recorded by the host. Session start is queued work, so tests that expect a running camera drain
 * the global queue first, and advance the main loop as well when a permission answer is awaited.
 * Session and device pointers are shared with the engine, so its session mutex is held while they
 * are read or replaced.
 */
#include "EngineFixture.h"
#include "platform/foundation/UserDefaults.h"

using namespace enginetest;

namespace {

// The "12 Mpx back + 3088 front" profile.
std::vector<CameraDevice> twelveMpxBackAnd3088Front() {
    // The order of formats matters: the small 1920 x 1080 entry comes first and is the one a
    // device stays on when its configuration lock is refused. The back camera lists 3840 x 2160
    // twice, at 30 and at 60 frames per second, so size alone does not settle which format a 4K60
    // set-up needs.
    return {
        device(
            "back-wide", DeviceType::WideAngle, Position::Back,
            {format(1920, 1080, kPixelFormat420f, {{1, 60}}), format(3264, 2448, kPixelFormat420f, {{1, 30}}),
             format(3840, 2160, kPixelFormat420f, {{1, 30}}), format(3840, 2160, kPixelFormat420f, {{1, 60}}),
             format(4032, 3024, kPixelFormat420f, {{1, 30}})}),
        device("front", DeviceType::TrueDepth, Position::Front,
               {format(1920, 1080, kPixelFormat420f, {{1, 30}}),
                format(3088, 2320, kPixelFormat420f, {{1, 30}})})};
}

}  // namespace

// Runs the device search through a table of catalogues and choice flags. It checks the device
// returned, the camera mode written back, and which flags the search changed, since a failed wish
// may either stay set or be cleared.
TEST(DeviceSelection, DiscoveryOrder) {
    vdtest::ContainerScope container;
    struct Case {
        const char* name;
        std::vector<CameraDevice> devices;
        // Inputs of the search: tele, front and photo ask for a telephoto, front or dual camera,
        // and photoMode can override them, as the RAW DNG row shows.
        bool tele, front, photo;
        int photoMode;
        const char* expectId;
        // The rows expect mode 0 for back wide, 1 for telephoto, 2 for dual and 3 for front. The
        // mode describes the camera found, not the one asked for: a missing telephoto gives 0
        // although its flag stays true.
        int expectMode;
        bool dualAfter, teleAfter, frontAfter;
    };
    // The devices have no formats because the search is judged here by type and position alone.
    auto d = [](const char* id, DeviceType t, Position p) { return device(id, t, p, {}); };
    const auto wide = d("wide", DeviceType::WideAngle, Position::Back);
    // Two fallbacks are easy to confuse. When the wished camera is absent, the back wide camera is
    // returned but the flag survives, as in the rows without a front, telephoto or dual camera.
    // Photo mode 2 together with the photo output instead clears the front flag, although a
    // TrueDepth camera is present.
    const std::vector<Case> cases = {
        {"front ultra-wide without TrueDepth",
         {wide, d("uw", DeviceType::UltraWide, Position::Front)},
         false,
         true,
         false,
         0,
         "uw",
         3,
         false,
         false,
         true},
        {"front TrueDepth first",
         {wide, d("uw", DeviceType::UltraWide, Position::Front),
          d("td", DeviceType::TrueDepth, Position::Front)},
         false,
         true,
         false,
         0,
         "td",
         3,
         false,
         false,
         true},
        {"no front camera: back wide", {wide}, false, true, false, 0, "wide", 0, false, false, true},
        {"telephoto missing: back wide, flag kept",
         {wide},
         true,
         false,
         false,
         0,
         "wide",
         0,
         false,
         true,
         false},
        {"telephoto",
         {wide, d("tele", DeviceType::Telephoto, Position::Back)},
         true,
         false,
         false,
         0,
         "tele",
         1,
         false,
         true,
         false},
        {"two telephotos count as none",
         {wide, d("t1", DeviceType::Telephoto, Position::Back),
          d("t2", DeviceType::Telephoto, Position::Back)},
         true,
         false,
         false,
         0,
         "wide",
         0,
         false,
         true,
         false},
        {"Port on a dual camera",
         {wide, d("dual", DeviceType::Dual, Position::Back)},
         false,
         false,
         true,
         0,
         "dual",
         2,
         true,
         false,
         false},
        {"Port without a dual camera", {wide}, false, false, true, 0, "wide", 0, true, false, false},
        {"RAW DNG clears the front choice",
         {wide, d("td", DeviceType::TrueDepth, Position::Front)},
         false,
         true,
         true,
         2,
         "wide",
         0,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueScope cat(c.devices);
        // A fresh host and engine for every row keep flags changed by one search from leaking into
        // the next.
        vd::RecordingCaptureHost host;
        vd::CaptureEngine engine(host, container.store());
        auto& s = engine.state();
        s.choices.iPhone7PlusTelephotoEn = c.tele;
        s.choices.iPhoneXTrueDepthCameraEn = c.front;
        s.choices.avCapturePhotoOutputEn = c.photo;
        s.choices.portRawMultiExpSegMode = c.photoMode;
        // No row expects 7, so a match below proves that the search wrote the mode itself.
        s.choices.wideTeleNoneFrontCameraMode = 7;
        // Position::Back is passed even for rows that expect a front camera, so it is the flags
        // that decide there, not the argument.
        auto got = engine.getCameraWithPosition(Position::Back);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->uniqueID(), c.expectId);
        EXPECT_EQ(s.choices.wideTeleNoneFrontCameraMode.load(), c.expectMode);
        EXPECT_EQ(s.choices.iPhone7PlusDualCameraEn.load(), c.dualAfter);
        EXPECT_EQ(s.choices.iPhone7PlusTelephotoEn.load(), c.teleAfter);
        EXPECT_EQ(s.choices.iPhoneXTrueDepthCameraEn.load(), c.frontAfter);
    }
    // With no devices at all the search returns nothing and must leave the stored mode alone,
    // which is why 1 is set first and expected afterwards.
    CatalogueScope none({});
    vd::RecordingCaptureHost host;
    vd::CaptureEngine engine(host, container.store());
    engine.state().choices.wideTeleNoneFrontCameraMode = 1;
    EXPECT_FALSE(engine.getCameraWithPosition(Position::Back));
    EXPECT_EQ(engine.state().choices.wideTeleNoneFrontCameraMode.load(), 1);
}

// Steps one input record through the decision, changing a few fields at a time, so later
// expectations depend on what earlier lines left in it.
TEST(IntelligentStartup, Decision) {
    vd::IntelligentStartupInputs in;
    in.applicationIsActive = true;
    in.intelligentCameraStartupSwitchEn = true;
    // The limit is exclusive: exactly 180000 ms, three minutes, since the last good run is still
    // too recent, and one millisecond more turns the intelligent start on.
    in.msSinceLastGoodRun = 180000;
    EXPECT_FALSE(vd::decideIntelligentStartup(in).intelligentCameraStartupEn);
    // The active flag is to be cleared even though the intelligent start was turned down, so the
    // two results must not be tied together.
    EXPECT_TRUE(vd::decideIntelligentStartup(in).clearApplicationIsActive);
    in.msSinceLastGoodRun = 180001;
    EXPECT_TRUE(vd::decideIntelligentStartup(in).intelligentCameraStartupEn);
    // An empty time, meaning no last good run is known, does not block the intelligent start.
    // Together with limit mode 4 it also asks for the limit to be reset.
    in.msSinceLastGoodRun.reset();
    in.captureLimitSegMode = 4;
    auto d = vd::decideIntelligentStartup(in);
    EXPECT_TRUE(d.intelligentCameraStartupEn);
    EXPECT_TRUE(d.resetLimit);
    // An inactive application rules out the intelligent start but not the limit reset, which does
    // not depend on that flag.
    in.applicationIsActive = false;  // after the first set-up of an activation
    d = vd::decideIntelligentStartup(in);
    EXPECT_FALSE(d.intelligentCameraStartupEn);
    EXPECT_TRUE(d.resetLimit);
    // With a last run known to be 300000 ms ago, the reset is no longer asked for, although limit
    // mode 4 is still set.
    in.msSinceLastGoodRun = 300000;
    EXPECT_FALSE(vd::decideIntelligentStartup(in).resetLimit);
    in.applicationIsActive = true;
    // The application is active again, yet with 2899 MB of memory the flag is left as it is. The
    // first decision, made with the default memory figure, asked to clear it.
    in.phyMemInMB = 2899;
    EXPECT_FALSE(vd::decideIntelligentStartup(in).clearApplicationIsActive);
}

// Nothing is drained or advanced here, so the exit and the UI update must have been reported by
// the time setupCamera returns, with no session left behind.
TEST_F(EngineTest, DeniedCameraLeavesAtOnce) {
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    av::setSimulatedAuthorization(av::AuthorizationStatus::Denied);
    engine->setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog);
    EXPECT_TRUE(host.contains("exitTheCamera 0"));
    EXPECT_TRUE(host.contains("updateUI 1"));
    std::lock_guard lock(st().device.sessionMutex);
    EXPECT_FALSE(st().device.captureSession);
}

TEST_F(EngineTest, UnansweredCameraRequestEndsAfterThirtySecondsOfMainLoop) {
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    // The empty second argument stands for a user who never answers, so only the time limit can
    // end the wait.
    av::setSimulatedAuthorization(av::AuthorizationStatus::NotDetermined, std::nullopt);
    // Returns at once: the main loop keeps running.
    engine->setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog);
    // The two steps bracket the limit: at 29.95 s the camera must still be waiting, and at 30.05 s
    // it must have left.
    loop.loop().advance(29.95);
    EXPECT_FALSE(host.contains("exitTheCamera 0"));
    loop.loop().advance(0.1);
    EXPECT_TRUE(host.contains("exitTheCamera 0"));
    EXPECT_TRUE(host.contains("updateUI 1"));
    std::lock_guard lock(st().device.sessionMutex);
    EXPECT_FALSE(st().device.captureSession);
}

// The order of the pumping is essential. The first drain delivers the permission answer, the main
// loop then acts on it and queues the session start, and the second drain runs that start. Leaving
// out a step would make the checks look too early.
TEST_F(EngineTest, GrantedRequestStartsTheCamera) {
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    av::setSimulatedAuthorization(av::AuthorizationStatus::NotDetermined, true);
    engine->setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog);
    platform::dispatch::drainGlobalQueue();  // the answer
    loop.loop().advance(0.1);
    platform::dispatch::drainGlobalQueue();  // the session start
    EXPECT_TRUE(st().device.cameraUseIsAuthorized.load());
    EXPECT_TRUE(st().run.inTheCamera.load());
    EXPECT_TRUE(st().run.primeThePump.load());
    EXPECT_TRUE(st().run.vizodCameraUserInterfaceIsPresented.load());
    EXPECT_TRUE(host.contains("configCameraSwipes"));
}

TEST_F(EngineTest, FormatFallbacksAndRefusedLockNeverMisreadFrames) {
    // Lock refused: the device keeps its 1920 x 1080 format while the capture size says 12 Mpx.
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    // Discovery hands back the same device object the engine will use, so a refusal set on it here
    // takes effect during the start.
    auto back = av::discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
    back->setLockRefused(true);
    st().choices.topShotEn = true;
    engine->startCameraWithCompletionHandler([] {});
    platform::dispatch::drainGlobalQueue();
    EXPECT_EQ(st().device.imageCaptureWidth.load(), 4032);
    // Both facts hold at once: the engine aims at a width of 4032 while the device is still on
    // format 0. Code that sized its reads by the target would run past the smaller frame.
    EXPECT_EQ(back->activeFormatIndex(), 0);
    std::shared_ptr<av::CaptureSession> session;
    {
        // The pointer is copied out under the lock and the lock released before frames are
        // delivered, which leaves the mutex free for the frame handling.
        std::lock_guard lock(st().device.sessionMutex);
        session = st().device.captureSession;
    }
    session->deliverFramesForTesting(2);
    EXPECT_EQ(st().device.captureFrameWidth.load(), 1920);
    EXPECT_EQ(st().device.captureFrameHeight.load(), 1080);
    std::lock_guard lock(st().buffers.slotsMutex);
    ASSERT_TRUE(st().buffers.slots.rgbImageData);
    // The buffer follows the delivered frame at three bytes a pixel: 1920 x 1080 x 3 = 6220800
    // bytes. Sizing it from 4032 x 3024 would give 36578304.
    EXPECT_EQ(st().buffers.slots.rgbImageData->size(), 1920u * 1080 * 3);
    back->setLockRefused(false);
}

// The device offers only a 10-bit 4K format, yet the video output must ask for BGRA. The colour
// space is a separate matter: colour choice 2 still puts the device into HLG.
TEST_F(EngineTest, TenBitWithoutLosslessStoreAsksForBgra) {
    CatalogueScope cat({device("back", DeviceType::WideAngle, Position::Back,
                               {format(3840, 2160, kPixelFormatx422, {{1, 30}},
                                       {ColorSpace::sRGB, ColorSpace::P3_D65, ColorSpace::HLG_BT2020})})});
    st().choices.k4kWithx422En = true;
    st().choices.k7PlusVizodMode = 1;
    st().choices.srgbP3d65HlgApplelogSegMode = 2;
    engine->startCameraWithCompletionHandler([] {});
    platform::dispatch::drainGlobalQueue();
    std::lock_guard lock(st().device.sessionMutex);
    ASSERT_TRUE(st().device.videoDataOutput);
    EXPECT_EQ(st().device.videoDataOutput->videoSettingsPixelFormat(),
              std::optional<av::FourCC>(av::kPixelFormatBGRA));
    EXPECT_EQ(st().device.captureDevice->activeColorSpace(), ColorSpace::HLG_BT2020);
    // 3840 x 2160 pixels at four bytes each make 33177600.
    EXPECT_EQ(st().device.sizeOfYpCbCrPhotos.load(), 33177600);
}

// The full-size camera delivers a frame every 1/30 s of media time, at full
// size, on its queue (on the virtual clock; the real-time rate is measured by
// bench_av_camera_realtime).
TEST(CameraStart, TwelveMpxBackCameraDeliversThirtyFramesPerSecond) {
    // Built without the fixture because the engine needs its own options and has to be destroyed
    // before the final checks. The loop, container and virtual clock are in place before the
    // engine is made.
    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    av::MediaClock::useVirtualClock(1000.0);
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    // Records the time stamp of each frame handed to the run step and folds the size, format and
    // queue checks into two flags. They start true and a single bad frame turns them false for
    // good, so they are checked once at the end. The mutex covers them because frames arrive on
    // the capture queue.
    struct Steps : vd::CaptureRunSteps {
        std::mutex mu;
        std::vector<double> pts;
        bool allFull = true, allOnQueue = true;
        std::shared_ptr<platform::dispatch::SerialQueue> queue;
        bool volumeShutterStep(vd::CaptureEngine&, const av::SampleBufferRef& f, double) override {
            std::lock_guard lock(mu);
            pts.push_back(f->presentationTimeStamp.seconds());
            const av::PixelBuffer& pb = *f->imageBuffer;
            allFull = allFull && pb.width() == 4032 && pb.height() == 3024 &&
                      pb.pixelFormat() == av::kPixelFormatBGRA;
            // A null queue counts as a failure, so the test has to store the engine's queue here
            // before it delivers the first frame.
            allOnQueue = allOnQueue && queue && queue->isCurrent() && queue->name() == "VideoDataOutputQueue";
            return false;
        }
    } steps;
    // Top shot keeps no warm-up register, so no 12 Mpx slots are held; room for four photos.
    platform::SystemMemory::overrideAvailableBytes(5 * vd::kSizeOf12MpxPhotos);
    vd::RecordingCaptureHost host;
    {
        vd::CaptureEngine::Options o;
        o.maxPrepFrames = 0;
        vd::CaptureEngine engine(host, container.store(), o);
        engine.state().choices.topShotEn = true;
        // The engine is given the address of a local object. That object is declared outside the
        // engine's scope and so outlives it, and it is detached again before the scope ends.
        engine.setRunSteps(&steps);
        engine.setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog);
        platform::dispatch::drainGlobalQueue();
        loop.loop().advance(0.1);
        platform::dispatch::drainGlobalQueue();  // the session start
        std::shared_ptr<av::CaptureSession> session;
        {
            std::lock_guard lock(engine.state().device.sessionMutex);
            session = engine.state().device.captureSession;
            steps.queue = engine.state().device.videoDataOutputQueue;
        }
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->isRunning());
        EXPECT_EQ(engine.state().device.imageCaptureWidth.load(), 4032);
        EXPECT_EQ(engine.state().device.imageCaptureHeight.load(), 3024);
        EXPECT_EQ(engine.state().choices.vizodCameraPhotoCaptureRate.load(), 30);
        // The engine settles for a moment at its first frames (a pause of
        // media time in the frame handler); from then on the frames come at
        // the device's rate.
        session->deliverFramesForTesting(10);
        // Timing starts after the ten settling frames. The next 60 at 30 frames per second must
        // move the virtual clock by exactly 60 / 30 = 2 seconds, while the frame count includes
        // both batches.
        const double t0 = av::MediaClock::now();
        session->deliverFramesForTesting(60);
        EXPECT_EQ(session->framesMade(), 70);
        EXPECT_NEAR(av::MediaClock::now() - t0, 2.0, 1e-6);  // 60 frames in two seconds
        engine.stopCaptureSession();
        engine.setRunSteps(nullptr);
    }
    // Runs whatever is still queued after the engine is gone, and only then gives back the real
    // memory figure and clock, which are process-wide and would otherwise affect later tests.
    platform::dispatch::drainGlobalQueue();
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    av::MediaClock::useRealClock();
    std::lock_guard lock(steps.mu);
    ASSERT_EQ(steps.pts.size(), 70u);
    EXPECT_TRUE(steps.allFull);
    EXPECT_TRUE(steps.allOnQueue);
    for (std::size_t i = 1; i < steps.pts.size(); ++i) {
        EXPECT_GT(steps.pts[i], steps.pts[i - 1]);
        // Time stamps must rise from the very first frame, but the even spacing is checked only
        // from index 11. That skips the gaps among the first ten frames and the one leading into
        // the timed batch.
        if (i > 10) {
            EXPECT_NEAR(steps.pts[i] - steps.pts[i - 1], 1.0 / 30.0, 1e-6) << i;
        }
    }
}

TEST_F(EngineTest, WideColourConfiguration) {
    // Each row sets the colour mode, bit depth and starting colour space, then says which space
    // results, whether the session keeps its automatic wide colour setting, and whether a start is
    // queued.
    struct Case {
        const char* name;
        bool tenBit;
        int colorMode;
        ColorSpace start;
        ColorSpace expect;
        bool autoWideColorAfter;
        bool startQueued;
    };
    const Case cases[] = {
        {"sRGB device switches to P3 and queues a start", false, 0, ColorSpace::sRGB, ColorSpace::P3_D65,
         false, true},
        {"P3 already, colour mode 1: nothing at all", false, 1, ColorSpace::P3_D65, ColorSpace::P3_D65, true,
         false},
        {"HLG, colour mode 0: only the automatic setting goes", false, 0, ColorSpace::HLG_BT2020,
         ColorSpace::HLG_BT2020, false, false},
        {"10-bit 4K: nothing", true, 0, ColorSpace::sRGB, ColorSpace::sRGB, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueScope cat(
            {device("back", DeviceType::WideAngle, Position::Back,
                    {format(64, 48, kPixelFormat420f, {{1, 30}},
                            {ColorSpace::sRGB, ColorSpace::P3_D65, ColorSpace::HLG_BT2020})})});
        auto dev = av::discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        // The colour space is set inside the configuration lock, which AVFoundation requires for
        // changes to a device.
        ASSERT_TRUE(dev->lockForConfiguration());
        dev->setActiveColorSpace(c.start);
        dev->unlockForConfiguration();
        auto session = std::make_shared<av::CaptureSession>();
        {
            // The session and device are put in place by hand, so the colour step runs alone and
            // nothing but that step can have started the session.
            std::lock_guard lock(st().device.sessionMutex);
            st().device.captureSession = session;
            st().device.captureDevice = dev;
        }
        st().choices.k4kWithx422En = c.tenBit;
        st().device.imageCaptureWidth = c.tenBit ? 3840 : 64;
        st().choices.cameraColorMode = c.colorMode;
        // Both values are markers. A queued start is expected to raise the photo count from 3 to
        // 999 and mark the interface as presented, while the rows without a start must leave 3 and
        // false untouched.
        st().counters.numOfPhotosBasedUponAvailMem_min = 3;
        st().run.vizodCameraUserInterfaceIsPresented = false;
        engine->configForWideColor();
        platform::dispatch::drainGlobalQueue();
        EXPECT_EQ(dev->activeColorSpace(), c.expect);
        EXPECT_EQ(session->automaticallyConfiguresCaptureDeviceForWideColor(), c.autoWideColorAfter);
        EXPECT_EQ(session->isRunning(), c.startQueued);
        EXPECT_EQ(st().run.vizodCameraUserInterfaceIsPresented.load(), c.startQueued);
        EXPECT_EQ(st().counters.numOfPhotosBasedUponAvailMem_min.load(), c.startQueued ? 999 : 3);
        // Stops the session and removes both pointers so that the next row begins without this
        // row's camera.
        session->stopRunning();
        std::lock_guard lock(st().device.sessionMutex);
        st().device.captureSession.reset();
        st().device.captureDevice.reset();
    }
}

// The shipped catalogues: every one gives a back camera and a full-size format at 30 fps.
TEST_F(EngineTest, ShippedCataloguesStartTheBackCamera) {
    for (const char* name : {"pro-12mpx", "single-12mpx-front-7mpx", "dual-12mpx-front-3088"}) {
        SCOPED_TRACE(name);
        av::CameraCatalogue c = av::loadCameraCatalogue(name);
        ASSERT_FALSE(c.empty());
        // The override is followed by a device reset so that discovery builds its devices from the
        // new catalogue and not from the previous pass.
        av::setCameraCatalogueOverride(c);
        av::resetDevicesForTesting();
        st().choices.iPhoneXTrueDepthCameraEn = false;
        st().choices.k7PlusVizodMode = 2;
        engine->startCameraWithCompletionHandler([] {});
        platform::dispatch::drainGlobalQueue();
        std::shared_ptr<av::CaptureDevice> dev;
        {
            std::lock_guard lock(st().device.sessionMutex);
            dev = st().device.captureDevice;
        }
        ASSERT_TRUE(dev);
        EXPECT_EQ(st().choices.wideTeleNoneFrontCameraMode.load(), vd::kCameraModeBackWide);
        EXPECT_EQ(st().device.imageCaptureWidth.load(), 4032);
        EXPECT_EQ(st().device.imageCaptureHeight.load(), 3024);
        EXPECT_EQ(dev->activeFormat()->dimensions, (Dimensions{4032, 3024}));
        EXPECT_EQ(st().choices.vizodCameraPhotoCaptureRate.load(), 30);
        engine->stopCaptureSession();
    }
    // Removes the override and the devices built from it, since no CatalogueScope does so in this
    // test.
    av::setCameraCatalogueOverride(std::nullopt);
    av::resetDevicesForTesting();
}

// Sets the camera up twice with the same stored wish for 4K60. The front camera cannot do it and
// the setting must be dropped; the back wide camera can and must keep it.
TEST_F(EngineTest, SetupValidates4K60AndReadsItsSettings) {
    CatalogueScope cat(twelveMpxBackAnd3088Front());
    auto& d = platform::UserDefaults::standard();
    d.setBool("4K60En", true);
    // The stored threshold of 2.5 is expected to switch the fail-safe on during set-up, and the
    // counter of 41 must come through unchanged.
    d.setFloat("cameraFailSafeThreshold", 2.5f);
    d.setInteger("startButtonCntr", 41);
    // 4K60 comes with the choices the camera hands to the set-up, as stored.
    vd::CaptureChoices choices = vd::readCaptureChoices(vd::Settings(d));
    ASSERT_TRUE(choices.k4K60En);
    // The camera mode goes into the choices handed to setupCamera, not into the engine's state,
    // because the set-up works from what it is given.
    choices.wideTeleNoneFrontCameraMode = vd::kCameraModeFront;
    choices.k7PlusVizodMode = st().choices.k7PlusVizodMode.load();
    st().device.capabilities.k4K60IsSupportedOnTheFrontCam = false;
    st().device.phyMemInMB = 8192;
    engine->setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog, choices);
    platform::dispatch::drainGlobalQueue();
    EXPECT_FALSE(st().choices.k4K60En.load());
    EXPECT_TRUE(st().choices.cameraFailSafeEn.load());
    EXPECT_EQ(st().counters.startButtonCntr.load(), 41);
    EXPECT_TRUE(st().run.inTheCamera.load());
    // The back wide camera with 4K60 offered keeps the setting.
    engine->stopCaptureSession();
    choices.wideTeleNoneFrontCameraMode = vd::kCameraModeBackWide;
    st().device.capabilities.k4K60IsSupportedOnTheBackWideCam = true;
    choices.k7PlusVizodMode = 1;
    engine->setupCamera(vd::SetupCameraCaller::homeOrSettingsDialog, choices);
    platform::dispatch::drainGlobalQueue();
    EXPECT_TRUE(st().choices.k4K60En.load());
    // The 60 frames per second show that the faster of the two 3840 x 2160 formats was taken, as
    // the other one stops at 30.
    EXPECT_EQ(st().choices.vizodCameraPhotoCaptureRate.load(), 60);
    EXPECT_EQ(st().device.imageCaptureWidth.load(), 3840);
}

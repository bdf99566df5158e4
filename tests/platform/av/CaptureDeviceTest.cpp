/*
 * Checks how simulated cameras are found, configured and authorized. Discovery reads a catalogue
 * that a scope object installs, while configuration works on a device built directly from a
 * description. Settings take effect between lockForConfiguration and unlockForConfiguration, and a
 * recorded log shows which calls were accepted and in what order. Authorization is state shared by
 * the whole process, so the test that changes it sets it to Authorized at its end.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/av/CaptureDevice.h"
#include "platform/dispatch/Dispatch.h"
#include "support/AvTestSupport.h"

using namespace avtest;

TEST(CaptureDevice, DiscoveryListsTypeAndPositionInCatalogueOrder) {
    CatalogueScope cat({device("wide", DeviceType::WideAngle, Position::Back, {}),
                        device("tele-a", DeviceType::Telephoto, Position::Back, {}),
                        device("front", DeviceType::TrueDepth, Position::Front, {}),
                        device("tele-b", DeviceType::Telephoto, Position::Back, {})});
    // Type and position must both match, and matches keep the catalogue's order: the front camera
    // between the two telephotos does not disturb it.
    auto teles = discoverDevices(DeviceType::Telephoto, Position::Back);
    ASSERT_EQ(teles.size(), 2u);
    EXPECT_EQ(teles[0]->uniqueID(), "tele-a");
    EXPECT_EQ(teles[1]->uniqueID(), "tele-b");
    EXPECT_TRUE(discoverDevices(DeviceType::TrueDepth, Position::Back).empty());
    // The same catalogue device is the same object.
    EXPECT_EQ(discoverDevices(DeviceType::WideAngle, Position::Back)[0].get(),
              discoverDevices(DeviceType::WideAngle, Position::Back)[0].get());
}

TEST(CaptureDevice, ConfigurationNeedsTheLockAndSupportedValues) {
    CaptureDevice d(
        device("wide", DeviceType::WideAngle, Position::Back,
               {format(1920, 1080, kPixelFormat420f, {{1, 30}}, {ColorSpace::sRGB}),
                format(3840, 2160, kPixelFormat420f, {{1, 60}}, {ColorSpace::sRGB, ColorSpace::P3_D65})}));
    // Recording starts before the first attempt, so the log compared at the end would also show a
    // refused call that had left an entry.
    d.setRecording(true);
    EXPECT_FALSE(d.setActiveFormat(1));  // no lock
    d.setLockRefused(true);
    EXPECT_FALSE(d.lockForConfiguration());
    d.setLockRefused(false);
    ASSERT_TRUE(d.lockForConfiguration());
    EXPECT_FALSE(d.setActiveColorSpace(ColorSpace::P3_D65));  // format 0 offers sRGB only
    EXPECT_TRUE(d.setActiveFormat(1));
    EXPECT_TRUE(d.setActiveVideoMinFrameDuration(1.0 / 60));
    // Format 1 goes up to 60 frames a second, so 1/120 s is too short. The refusal leaves the 1/60
    // s set before, as frameDuration() shows below.
    EXPECT_FALSE(d.setActiveVideoMinFrameDuration(1.0 / 120));
    EXPECT_TRUE(d.setActiveColorSpace(ColorSpace::P3_D65));
    EXPECT_TRUE(d.setExposureTargetBias(-0.5f));
    EXPECT_FALSE(d.setExposureModeCustom(5.0, 99999));  // outside the format's ranges: refused
    EXPECT_TRUE(d.setExposureModeCustom(1.0, 3200));
    EXPECT_DOUBLE_EQ(d.exposureDuration(), 1.0);
    EXPECT_FLOAT_EQ(d.iso(), 3200);
    EXPECT_TRUE(d.setTorchModeOnWithLevel(0.5f));
    // Unlike an exposure out of range, a zoom beyond the limit is accepted and clamped: 50 becomes
    // 10.
    EXPECT_TRUE(d.setVideoZoomFactor(50));
    EXPECT_DOUBLE_EQ(d.videoZoomFactor(), 10);
    d.unlockForConfiguration();
    EXPECT_DOUBLE_EQ(d.frameDuration(), 1.0 / 60);
    const std::vector<std::string> expected = {"lockForConfiguration",
                                               "setActiveFormat 1",
                                               "setActiveVideoMinFrameDuration 0.016667",
                                               "setActiveColorSpace 1",
                                               "setExposureTargetBias -0.50",
                                               "setExposureModeCustom 1.000000 3200",
                                               "setTorchModeOnWithLevel 0.50",
                                               "setVideoZoomFactor 10.00",
                                               "unlockForConfiguration"};
    // Refused calls, the refused lock among them, leave no entry, and the zoom is logged with the
    // value applied, 10.00, not the 50 asked for.
    EXPECT_EQ(d.operationLog(), expected);
}

TEST(CaptureAuthorization, DeniedAnswersAtOnceUndeterminedMayNeverAnswer) {
    std::atomic<int> answers{0}, granted{0};
    auto ask = [&] {
        requestAccessForVideo([&](bool g) {
            granted += g ? 1 : 0;
            ++answers;
        });
        // The answer comes through the global queue. Draining it makes the counters final before
        // they are read, and keeps a late callback from touching the locals it captured by
        // reference.
        platform::dispatch::drainGlobalQueue();
    };
    setSimulatedAuthorization(AuthorizationStatus::Denied);
    ask();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(granted.load(), 0);
    // No simulated answer is given here, as when the user leaves the prompt open: the callback
    // does not run, answers stays at 1 and the status stays undetermined.
    setSimulatedAuthorization(AuthorizationStatus::NotDetermined, std::nullopt);
    ask();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(authorizationStatusForVideo(), AuthorizationStatus::NotDetermined);
    setSimulatedAuthorization(AuthorizationStatus::NotDetermined, true);
    ask();
    EXPECT_EQ(granted.load(), 1);
    // An answer also changes the stored status, so later queries see Authorized without another
    // request.
    EXPECT_EQ(authorizationStatusForVideo(), AuthorizationStatus::Authorized);
    setSimulatedAuthorization(AuthorizationStatus::Authorized);
}

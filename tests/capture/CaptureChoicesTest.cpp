#include <gtest/gtest.h>

#include "capture/CaptureChoices.h"
#include "support/TestMain.h"

using namespace vd;

// A store with nothing in it gives the choices a camera visit starts from
// without a stored value: the fields' own defaults agree with the catalogue's.
TEST(CaptureChoices, AnEmptyStoreGivesTheDefaultChoices) {
    vdtest::ContainerScope scope;
    EXPECT_EQ(readCaptureChoices(Settings(scope.store())), CaptureChoices{});
}

TEST(CaptureChoices, TheInAppSettingsAreTakenWhereTheDeviceAndTheCameraPathAllowThem) {
    vdtest::ContainerScope scope;
    Settings s(scope.store());
    s.set(settings::kProCaptureEn, false);
    s.set(settings::kRemoteCameraShutterEn, true);
    s.set(settings::kUserEnablesVideoHDR, true);
    s.set(settings::kCameraIntMicEn, true);
    struct Case {
        bool photoOutput, videoHDR, microphone;
        bool singleTap, remote, hdr, mic;
    };
    const Case cases[] = {
        {false, true, true, false, true, true, true},
        {false, false, false, false, true, false, false},
        // The photo-output path: no remote shutter and no video HDR; the rest as it was.
        {true, true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photoOutput << c.videoHDR << c.microphone);
        CaptureChoices ch;
        ch.avCapturePhotoOutputEn = c.photoOutput;
        ch.remoteCameraShutterEn = ch.userEnablesVideoHDR = true;
        takeInAppSettings(ch, s, c.videoHDR, c.microphone);
        EXPECT_EQ(ch.singleTapShutterEn, c.singleTap);
        EXPECT_EQ(ch.remoteCameraShutterEn, c.remote);
        EXPECT_EQ(ch.userEnablesVideoHDR, c.hdr);
        EXPECT_EQ(ch.cameraIntMicEn, c.mic);
    }
}

// 4K60 and the volume-button shutter reach the set-up as stored, whatever the
// camera screen's value says (the start-up clears its own 4K60, the
// photo-output path its remote shutter).
TEST(CaptureChoices, TheSetUpTakes4K60AndTheVolumeShutterAsStored) {
    vdtest::ContainerScope scope;
    Settings s(scope.store());
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        s.set(settings::k4K60En, stored);
        s.set(settings::kRemoteCameraShutterEn, stored);
        CaptureChoices ch = readCaptureChoices(s);
        EXPECT_EQ(ch.k4K60En, stored);
        EXPECT_EQ(ch.remoteCameraShutterEn, stored);
        ch.k4K60En = ch.remoteCameraShutterEn = !stored;
        takeSetUpSettings(ch, s);
        EXPECT_EQ(ch.k4K60En, stored);
        EXPECT_EQ(ch.remoteCameraShutterEn, stored);
    }
}

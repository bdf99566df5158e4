/*
 * Builds small camera catalogues in memory and checks which capability flags the probes derive
 * from them, what gets stored from such flags, and how the 2x zoom is applied to a device. The
 * helpers nest formats into devices and devices into a catalogue, so the main test reads as a
 * table of camera layouts. Each row goes through checkForBackTeleCam() and
 * runCameraCapabilityProbes(), and the resulting flags are compared as one value. The later tests
 * use hand-set flags for the stored defaults and a CaptureDevice whose configuration lock can be
 * refused.
 */
#include <gtest/gtest.h>

#include "camera/BackWide2xMode.h"
#include "common/CameraCapabilityProbes.h"
#include "platform/av/CaptureDevice.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

namespace {

using namespace platform::av;
using vd::CameraCapabilityFlags;

// Each range is {minimum, maximum} in frames per second, so {{1, 30}} is one range from 1 to 30.
// The defaults describe the plain case, 420f without secondary zoom factors, so a row spells these
// out only when they matter to it.
CameraFormat fmt(int w, int h, std::vector<FrameRateRange> ranges, FourCC pf = kPixelFormat420f,
                 std::vector<double> zoom = {}) {
    CameraFormat f;
    f.dimensions = {w, h};
    f.mediaSubtype = pf;
    f.videoSupportedFrameRateRanges = std::move(ranges);
    f.secondaryNativeResolutionZoomFactors = std::move(zoom);
    return f;
}

// Fields not passed here, such as uniqueID, keep their CameraDevice defaults, so cameras built
// this way differ in type, position and formats alone.
CameraDevice cam(DeviceType t, Position p, std::vector<CameraFormat> formats) {
    CameraDevice d;
    d.deviceType = t;
    d.position = p;
    d.formats = std::move(formats);
    return d;
}

CameraCatalogue catalogue(std::vector<CameraDevice> devices) {
    CameraCatalogue c;
    c.devices = std::move(devices);
    return c;
}

// The four lossless-2x formats of a back wide camera, all with the same zoom factors.
std::vector<CameraFormat> lossless(std::vector<double> zoom) {
    // 3840 x 2160 appears twice because a range up to 60 does not count as 30 fps, so the two 4K
    // probes need a format each. The order matters too: lossless2xWithLastFormat changes the last
    // entry, the 3264 x 2448 one.
    return {fmt(4032, 3024, {{1, 30}}, kPixelFormat420f, zoom),
            fmt(3840, 2160, {{1, 60}}, kPixelFormat420f, zoom),
            fmt(3840, 2160, {{1, 30}}, kPixelFormat420f, zoom),
            fmt(3264, 2448, {{1, 30}}, kPixelFormat420f, zoom)};
}

TEST(CameraCapabilityProbes, EdgeCases) {
    const auto wide = [](std::vector<CameraFormat> f) {
        return cam(DeviceType::WideAngle, Position::Back, f);
    };
    // Has no secondary zoom factors, so it can turn on a 12 Mpx flag but contributes nothing to
    // lossless 2x.
    const auto f12 = fmt(4032, 3024, {{1, 30}});
    using F = CameraCapabilityFlags;
    // A row names the flags it expects to be true as pointers to members. Whatever is left out of
    // `yes` is expected to stay at its default, so an empty list means that no probe may succeed.
    struct Case {
        const char* label;
        CameraCatalogue c;
        std::vector<bool F::*> yes;
    };
    // Keeps factor 2.0 on the first three formats and replaces it on the last. With {3.0} the 8
    // Mpx format alone falls out, which shows that lossless 2x needs all four formats to qualify
    // while the plain size flags stay on.
    auto lossless2xWithLastFormat = [&](std::vector<double> zoom) {
        auto fs = lossless({2.0});
        fs.back().secondaryNativeResolutionZoomFactors = std::move(zoom);
        return catalogue({wide(fs)});
    };
    // The lossless formats also satisfy the four ordinary back wide probes, so every lossless row
    // expects these flags whether or not lossless 2x itself holds.
    const std::vector<bool F::*> allBackWide = {
        &F::k12Mpx30IsSupportedOnTheBackWideCam, &F::k4K60IsSupportedOnTheBackWideCam,
        &F::k4K30IsSupportedOnTheBackWideCam, &F::k8Mpx30IsSupportedOnTheBackWideCam};
    // Takes the list by value, so adding a flag for one row leaves allBackWide unchanged for the
    // others.
    auto plus = [](std::vector<bool F::*> a, bool F::*b) {
        a.push_back(b);
        return a;
    };
    // Several rows fix the boundaries of a rule. A lone factor of 2.0 or 2.5 gives lossless 2x,
    // while 1.9, 3.0, no factor or the pair [2.0, 4.0] does not. Two cameras of the same type and
    // position count as no match instead of the first being taken. With two TrueDepth cameras the
    // ultra-wide flag is set, yet its 12 Mpx format gives no front format flag.
    const Case cases[] = {
        {"no camera", catalogue({}), {}},
        {"height is not tested",
         catalogue({wide({fmt(4032, 2268, {{1, 30}})})}),
         {&F::k12Mpx30IsSupportedOnTheBackWideCam}},
        {"a range up to 60 is no 30",
         catalogue({wide({fmt(3840, 2160, {{1, 60}})})}),
         {&F::k4K60IsSupportedOnTheBackWideCam}},
        {"any range of a format may match",
         catalogue({wide({fmt(3840, 2160, {{1, 60}, {2, 30}})})}),
         {&F::k4K60IsSupportedOnTheBackWideCam, &F::k4K30IsSupportedOnTheBackWideCam}},
        {"maximum must be exactly R",
         catalogue({wide(
             {fmt(4032, 3024, {{1, 29.97}}), fmt(3264, 2448, {{1, 24}}), fmt(3840, 2160, {{1, 30.5}})})}),
         {}},
        {"only 420f counts",
         catalogue({wide({fmt(4032, 3024, {{1, 30}}, kPixelFormatx422),
                          fmt(3840, 2160, {{1, 60}}, kPixelFormat420v),
                          fmt(3264, 2448, {{1, 30}}, kPixelFormatBGRA)})}),
         {}},
        {"a wide camera at the front is no back wide camera",
         catalogue({cam(DeviceType::WideAngle, Position::Front, {f12})}),
         {}},
        {"two back wide cameras", catalogue({wide({f12}), wide({f12})}), {}},
        {"one back telephoto",
         catalogue(
             {wide({f12}), cam(DeviceType::Telephoto, Position::Back, {f12, fmt(3840, 2160, {{1, 60}})})}),
         {&F::k12Mpx30IsSupportedOnTheBackWideCam, &F::k12Mpx30IsSupportedOnTheBackTeleCam,
          &F::k4K60IsSupportedOnTheBackTeleCam}},
        {"two back telephotos",
         catalogue({wide({f12}), cam(DeviceType::Telephoto, Position::Back, {f12}),
                    cam(DeviceType::Telephoto, Position::Back, {f12})}),
         {&F::k12Mpx30IsSupportedOnTheBackWideCam}},
        {"TrueDepth wins over the front ultra-wide",
         catalogue({cam(DeviceType::TrueDepth, Position::Front, {f12}),
                    cam(DeviceType::UltraWide, Position::Front, {fmt(3840, 2160, {{1, 30}})})}),
         {&F::frontCamIsTrueDepth, &F::frontCamIsUltraWideNotTrueDepth,
          &F::k12Mpx30IsSupportedOnTheFrontCam}},
        {"front ultra-wide without TrueDepth",
         catalogue({cam(DeviceType::UltraWide, Position::Front,
                        {fmt(3840, 2160, {{1, 60}}), fmt(3264, 2448, {{1, 30}})})}),
         {&F::frontCamIsUltraWideNotTrueDepth, &F::k4K60IsSupportedOnTheFrontCam,
          &F::k8Mpx30IsSupportedOnTheFrontCam}},
        {"two TrueDepth cameras do not fall back",
         catalogue({cam(DeviceType::TrueDepth, Position::Front, {f12}),
                    cam(DeviceType::TrueDepth, Position::Front, {f12}),
                    cam(DeviceType::UltraWide, Position::Front, {f12})}),
         {&F::frontCamIsUltraWideNotTrueDepth}},
        {"back ultra-wide is no front camera",
         catalogue({cam(DeviceType::UltraWide, Position::Back, {f12})}),
         {}},
        {"lossless 2x at [2.0]", catalogue({wide(lossless({2.0}))}),
         plus(allBackWide, &F::lossless2xIsSupported)},
        {"lossless 2x at [2.5]", catalogue({wide(lossless({2.5}))}),
         plus(allBackWide, &F::lossless2xIsSupported)},
        {"lossless 2x at [2.0, 4.0]", catalogue({wide(lossless({2.0, 4.0}))}), allBackWide},
        {"lossless 2x without factors", catalogue({wide(lossless({}))}), allBackWide},
        {"lossless 2x at [1.9]", catalogue({wide(lossless({1.9}))}), allBackWide},
        {"one of four lossless probes fails", lossless2xWithLastFormat({3.0}), allBackWide},
        {"lossless needs the factor on the matching format",
         catalogue({wide({fmt(4032, 3024, {{1, 30}}), fmt(4032, 3024, {{1, 60}}, kPixelFormat420f, {2.0}),
                          fmt(3840, 2160, {{1, 60}}, kPixelFormat420f, {2.0}),
                          fmt(3840, 2160, {{1, 30}}, kPixelFormat420f, {2.0}),
                          fmt(3264, 2448, {{1, 30}}, kPixelFormat420f, {2.0})})}),
         allBackWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraCapabilityFlags expected;
        // Applies the member pointer to this row's flags, so a listed capability becomes true
        // without a switch over names.
        for (auto f : c.yes) expected.*f = true;
        EXPECT_EQ(vd::runCameraCapabilityProbes(c.c, vd::checkForBackTeleCam(c.c)), expected);
    }
}

// The probe called directly finds the telephoto format, but the runner obeys its second argument:
// with false the flag stays off for the very same catalogue. Callers therefore have to pass the
// result of the telephoto check that belongs to the catalogue.
TEST(CameraCapabilityProbes, TelephotoProbesRunOnlyWithABackTelephoto) {
    auto c = catalogue({cam(DeviceType::Telephoto, Position::Back, {fmt(4032, 3024, {{1, 30}})})});
    EXPECT_TRUE(vd::checkFor12MpxAt30fpsOnTheBackTeleCam(c));
    EXPECT_TRUE(vd::runCameraCapabilityProbes(c, true).k12Mpx30IsSupportedOnTheBackTeleCam);
    EXPECT_FALSE(vd::runCameraCapabilityProbes(c, false).k12Mpx30IsSupportedOnTheBackTeleCam);
}

TEST(CameraCapabilityProbes, FreshInstallationDefaults) {
    vdtest::ContainerScope container;
    auto& defaults = container.store();
    // The returned number is also the one stored under "7PlusVizodMode". With 12 Mpx at 30 fps on
    // the back wide camera alone it is 0, and once the front camera has it as well it is 2. The
    // second call runs on the same store, so it also shows that an earlier value is overwritten.
    CameraCapabilityFlags f;
    f.k12Mpx30IsSupportedOnTheBackWideCam = true;
    EXPECT_EQ(vd::storeFreshInstallationCaptureDefaults(f, defaults), 0);
    EXPECT_EQ(defaults.integerForKey("7PlusVizodMode"), 0);
    EXPECT_EQ(defaults.integerForKey("captureLimitSegMode"), 1);
    f.k12Mpx30IsSupportedOnTheFrontCam = true;
    EXPECT_EQ(vd::storeFreshInstallationCaptureDefaults(f, defaults), 2);
    EXPECT_EQ(defaults.integerForKey("7PlusVizodMode"), 2);
    // Written through to the settings file.
    platform::UserDefaults reread(defaults.file());
    EXPECT_EQ(reread.integerForKey("7PlusVizodMode"), 2);
    EXPECT_EQ(reread.integerForKey("captureLimitSegMode"), 1);
}

}  // namespace

namespace {

TEST(BackWide2xMode, SetsZoomTwoUnlessTheLockIsRefused) {
    CameraDevice info = cam(DeviceType::WideAngle, Position::Back, lossless({2.0}));
    // fmt() leaves the maximum zoom at its default, so it is raised to 10 here to put the
    // requested 2.0 within the range of every format.
    for (auto& f : info.formats) f.videoMaxZoomFactor = 10;
    platform::av::CaptureDevice device(info);
    device.setLockRefused(true);
    vd::configBackWide2xMode(&device);
    // A refused lock must leave the zoom at its starting value of 1.0, so the 2.0 seen later can
    // come only from the second call.
    EXPECT_EQ(device.videoZoomFactor(), 1.0);
    device.setLockRefused(false);
    vd::configBackWide2xMode(&device);
    EXPECT_EQ(device.videoZoomFactor(), 2.0);
    // The mode change has to release the lock it took, or the device would stay locked after the
    // call.
    EXPECT_FALSE(device.isLockedForConfiguration());
    // There is no value to check here; the test passes if a null device is tolerated and the call
    // returns.
    vd::configBackWide2xMode(nullptr);
}

}  // namespace

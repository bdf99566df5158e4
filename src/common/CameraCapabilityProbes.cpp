/*
 * Answers yes/no questions about a camera catalogue and gathers the answers into one set of flags.
 * Each check picks one device by type and position, then hands it with a width and a frame rate to
 * a shared format walk, where a missing device simply answers NO. The probe pass runs the checks
 * in a fixed order and skips tele and front format checks whose camera is absent. The
 * fresh-installation functions read only the finished flags, so the pass has to come first.
 * Nothing is cached here: each call asks the catalogue again.
 */
#include "common/CameraCapabilityProbes.h"

#include <cmath>

namespace vd {
namespace {

using platform::av::CameraCatalogue;
using platform::av::CameraDevice;
using platform::av::CameraFormat;
using platform::av::DeviceType;
using platform::av::Position;

// Widths are compared for equality, so a wider format, say 4224, fails the 12 Mpx probe instead of
// passing as more than enough.
constexpr std::int32_t k12MpxWidth = 4032;
constexpr std::int32_t k4KWidth = 3840;
constexpr std::int32_t k8MpxWidth = 3264;

// The one device a discovery of this type and position lists, or nullptr when it lists none or several.
const CameraDevice* soleDevice(const CameraCatalogue& c, DeviceType type, Position pos) {
    auto list = c.devicesOfType(type, pos);
    return list.size() == 1 ? list.front() : nullptr;
}

// The front camera rule: the TrueDepth discovery, or the ultra-wide one when the TrueDepth
// discovery lists no device at all (two TrueDepth cameras give none, without falling back).
const CameraDevice* frontDevice(const CameraCatalogue& c) {
    auto trueDepth = c.devicesOfType(DeviceType::TrueDepth, Position::Front);
    if (!trueDepth.empty()) return trueDepth.size() == 1 ? trueDepth.front() : nullptr;
    return soleDevice(c, DeviceType::UltraWide, Position::Front);
}

bool lossless2xCondition(const CameraFormat& f) {
    const auto& z = f.secondaryNativeResolutionZoomFactors;
    // The empty test must come first, since back() on an empty list is undefined. Only the last
    // factor counts: {1.5, 2.0} passes and so does a last factor of 2.9, while {2.0, 3.0} fails.
    return !z.empty() && std::trunc(z.back()) == 2.0;
}

// Walks every format and every range; YES when at least one pair matches.
bool probeFormats(const CameraDevice* d, std::int32_t width, int frameRate, bool lossless2x) {
    if (!d) return false;
    const double r = frameRate;
    // Only ever set to true, so neither the order of the formats nor a later mismatch changes the
    // answer.
    bool matched = false;
    for (const CameraFormat& f : d->formats) {
        if (f.dimensions.width != width || f.mediaSubtype != platform::av::kPixelFormat420f) continue;
        // Tested on the same format whose ranges are walked next: zoom factor and frame rate
        // cannot come from two different formats.
        if (lossless2x && !lossless2xCondition(f)) continue;
        // With R = 30, a range of 1 to 30 matches but 1 to 60 does not, although 30 lies inside
        // it.
        for (const auto& range : f.videoSupportedFrameRateRanges)
            if (range.minFrameRate <= r && range.maxFrameRate == r) matched = true;
    }
    return matched;
}

const CameraDevice* backWide(const CameraCatalogue& c) {
    return soleDevice(c, DeviceType::WideAngle, Position::Back);
}
const CameraDevice* backTele(const CameraCatalogue& c) {
    return soleDevice(c, DeviceType::Telephoto, Position::Back);
}

}  // namespace

bool checkForBackTeleCam(const CameraCatalogue& c) {
    return backTele(c) != nullptr;
}
bool checkForFrontTrueDepthCam(const CameraCatalogue& c) {
    return soleDevice(c, DeviceType::TrueDepth, Position::Front) != nullptr;
}
// Does not look at the TrueDepth discovery, so this and checkForFrontTrueDepthCam can both be
// true; frontDevice then picks the TrueDepth camera.
bool checkForFrontUltraWideNotTrueDepth(const CameraCatalogue& c) {
    return soleDevice(c, DeviceType::UltraWide, Position::Front) != nullptr;
}

bool checkFor12MpxAt30fpsOnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k12MpxWidth, 30, false);
}
bool checkFor8MpxAt30fpsOnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k8MpxWidth, 30, false);
}
bool checkFor12MpxAt30fpsOnTheBackTeleCam(const CameraCatalogue& c) {
    return probeFormats(backTele(c), k12MpxWidth, 30, false);
}
bool checkFor12MpxAt30fpsOnTheFrontCam(const CameraCatalogue& c) {
    return probeFormats(frontDevice(c), k12MpxWidth, 30, false);
}
bool checkFor8MpxAt30fpsOnTheFrontCam(const CameraCatalogue& c) {
    return probeFormats(frontDevice(c), k8MpxWidth, 30, false);
}
// YES at 60 does not imply YES at 30: each rate needs a range that ends exactly there, so both
// have to be asked.
bool checkFor4K60OnTheBackWideCam(const CameraCatalogue& c, int frameRate) {
    return probeFormats(backWide(c), k4KWidth, frameRate, false);
}
bool checkFor4K60OnTheBackTeleCam(const CameraCatalogue& c, int frameRate) {
    return probeFormats(backTele(c), k4KWidth, frameRate, false);
}
bool checkFor4K60OnTheFrontCam(const CameraCatalogue& c, int frameRate) {
    return probeFormats(frontDevice(c), k4KWidth, frameRate, false);
}

// Same device, width and rate as the plain 12 Mpx probe plus the zoom condition, so YES here
// implies YES there.
bool checkForLossless2xAt12Mpx30OnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k12MpxWidth, 30, true);
}
bool checkForLossless2xAt4K60OnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k4KWidth, 60, true);
}
bool checkForLossless2xAt4K30OnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k4KWidth, 30, true);
}
bool checkForLossless2xAt8Mpx30OnTheBackWideCam(const CameraCatalogue& c) {
    return probeFormats(backWide(c), k8MpxWidth, 30, true);
}

CameraCapabilityFlags runCameraCapabilityProbes(const CameraCatalogue& c, bool backTeleCam) {
    CameraCapabilityFlags f;
    // All four lossless-2x probes run, whatever the first ones answer.
    bool l1 = checkForLossless2xAt12Mpx30OnTheBackWideCam(c);
    bool l2 = checkForLossless2xAt4K60OnTheBackWideCam(c);
    bool l3 = checkForLossless2xAt4K30OnTheBackWideCam(c);
    bool l4 = checkForLossless2xAt8Mpx30OnTheBackWideCam(c);
    // The answers are already in locals, so the short-circuiting && cannot skip a probe. One NO,
    // for example at 4K 60, turns the whole flag off.
    f.lossless2xIsSupported = l1 && l2 && l3 && l4;

    f.k12Mpx30IsSupportedOnTheBackWideCam = checkFor12MpxAt30fpsOnTheBackWideCam(c);
    f.k4K60IsSupportedOnTheBackWideCam = checkFor4K60OnTheBackWideCam(c, 60);
    f.k4K30IsSupportedOnTheBackWideCam = checkFor4K60OnTheBackWideCam(c, 30);
    f.k8Mpx30IsSupportedOnTheBackWideCam = checkFor8MpxAt30fpsOnTheBackWideCam(c);

    // When skipped, the three tele flags keep their initial false. A true argument without exactly
    // one tele camera gives the same result, because backTele returns nullptr.
    if (backTeleCam) {
        f.k12Mpx30IsSupportedOnTheBackTeleCam = checkFor12MpxAt30fpsOnTheBackTeleCam(c);
        f.k4K60IsSupportedOnTheBackTeleCam = checkFor4K60OnTheBackTeleCam(c, 60);
        f.k4K30IsSupportedOnTheBackTeleCam = checkFor4K60OnTheBackTeleCam(c, 30);
    }

    f.frontCamIsTrueDepth = checkForFrontTrueDepthCam(c);
    f.frontCamIsUltraWideNotTrueDepth = checkForFrontUltraWideNotTrueDepth(c);
    // Two TrueDepth cameras beside one ultra-wide still pass this gate, but frontDevice then
    // returns nullptr and all four format flags stay false.
    if (f.frontCamIsTrueDepth || f.frontCamIsUltraWideNotTrueDepth) {
        f.k12Mpx30IsSupportedOnTheFrontCam = checkFor12MpxAt30fpsOnTheFrontCam(c);
        f.k4K60IsSupportedOnTheFrontCam = checkFor4K60OnTheFrontCam(c, 60);
        f.k4K30IsSupportedOnTheFrontCam = checkFor4K60OnTheFrontCam(c, 30);
        f.k8Mpx30IsSupportedOnTheFrontCam = checkFor8MpxAt30fpsOnTheFrontCam(c);
    }
    return f;
}

int getFreshInstallationVizodMode(const CameraCapabilityFlags& flags) {
    return flags.k12Mpx30IsSupportedOnTheBackWideCam && flags.k12Mpx30IsSupportedOnTheFrontCam ? 2 : 0;
}

int storeFreshInstallationCaptureDefaults(const CameraCapabilityFlags& flags, Settings defaults) {
    int mode = getFreshInstallationVizodMode(flags);
    // Both keys are written without checking for existing values, so this must run only for a
    // fresh installation; later it would overwrite what is stored.
    defaults.set(settings::k7PlusVizodMode, mode);
    defaults.set(settings::kCaptureLimitSegMode, settings::kFreshInstallationCaptureLimitSegMode);
    defaults.synchronize();
    return mode;
}

}  // namespace vd

// What the cameras of this device offer, as the capability probes found it
// at launch (CameraCapabilityProbes.h). The camera screen, the shell and the
// capture engine's format choice all read this one struct.
#pragma once

namespace vd {

struct CameraCapabilityFlags {
    bool lossless2xIsSupported = false;  // all four lossless-2x probes of the back wide camera

    bool k12Mpx30IsSupportedOnTheBackWideCam = false;
    bool k4K60IsSupportedOnTheBackWideCam = false;
    bool k4K30IsSupportedOnTheBackWideCam = false;
    bool k8Mpx30IsSupportedOnTheBackWideCam = false;

    bool k12Mpx30IsSupportedOnTheBackTeleCam = false;
    bool k4K60IsSupportedOnTheBackTeleCam = false;
    bool k4K30IsSupportedOnTheBackTeleCam = false;

    bool frontCamIsTrueDepth = false;              // exactly one front TrueDepth camera
    bool frontCamIsUltraWideNotTrueDepth = false;  // exactly one front ultra-wide camera
    bool k12Mpx30IsSupportedOnTheFrontCam = false;
    bool k4K60IsSupportedOnTheFrontCam = false;
    bool k4K30IsSupportedOnTheFrontCam = false;
    bool k8Mpx30IsSupportedOnTheFrontCam = false;

    bool operator==(const CameraCapabilityFlags&) const = default;
};

}  // namespace vd

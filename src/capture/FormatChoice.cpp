/*
 * Turns a camera request into a capture target and then into one format and frame-rate range of
 * the device. The fall-backs settle the resolution mode first, because both the target size and
 * the search conditions depend on it. The search then keeps the last 30 fps match and the last 60
 * fps match apart, and a 60 match wins.
 */
#include "capture/FormatChoice.h"

namespace vd {

using platform::av::CameraFormat;
using platform::av::Dimensions;
using platform::av::FrameRateRange;

Dimensions captureTargetFor(const FormatRequest& r, std::int32_t res, bool* frontTarget) {
    if (frontTarget) *frontTarget = false;
    if (r.proResMode) return {3840, 2160};
    const bool front = r.wideTeleNoneFrontCameraMode == kCameraModeFront;
    const bool frontFull = r.flags.k12Mpx30IsSupportedOnTheFrontCam &&
                           r.flags.k4K30IsSupportedOnTheFrontCam && r.flags.k4K60IsSupportedOnTheFrontCam &&
                           r.phyMemInMB >= 2900;
    // A front camera lacking any of the three flags or the 2900 MB gets this target whatever `res`
    // is: with all flags set but 2800 MB, mode 1 still yields 3088 x 2316.
    if (front && !frontFull) {
        if (frontTarget) *frontTarget = true;
        return {3088, 2316};
    }
    switch (res) {
        case 0:
            return {3264, 2448};
        case 1:
            return {3840, 2160};
        default:
            return {4032, 3024};
    }
}

FormatChoice chooseFormat(const FormatRequest& r, const std::vector<CameraFormat>& formats) {
    FormatChoice c;
    std::int32_t mode = r.k7PlusVizodMode;
    // Resolution fall-backs.
    if (r.wideTeleNoneFrontCameraMode == kCameraModeBackWide && mode == 2 &&
        !r.flags.k12Mpx30IsSupportedOnTheBackWideCam && r.flags.k8Mpx30IsSupportedOnTheBackWideCam)
        mode = 0;
    if (r.wideTeleNoneFrontCameraMode == kCameraModeFront && mode == 0 &&
        !r.flags.k8Mpx30IsSupportedOnTheFrontCam && r.flags.k12Mpx30IsSupportedOnTheFrontCam)
        mode = 2;
    // Comes after the fall-backs, so it also overrides a back wide camera's drop to mode 0.
    if (r.avCapturePhotoOutputEn) mode = 2;
    c.k7PlusVizodMode = mode;
    c.pixelFormat =
        (r.k4kWithx422En || r.proResMode) ? platform::av::kPixelFormatx422 : platform::av::kPixelFormat420f;
    c.target = captureTargetFor(r, mode, &c.frontTarget);

    // The maximum must equal the rate exactly: a 1 to 60 range matches 60 but not 30.
    auto is = [](const FrameRateRange& rr, double rate) {
        return rr.minFrameRate <= rate && rr.maxFrameRate == rate;
    };
    // Later matches overwrite earlier ones: if formats 3 and 7 both match at 30, index 7 remains.
    std::optional<std::pair<int, FrameRateRange>> last60, last30;
    bool pro = false;
    std::int64_t ycbcr = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const CameraFormat& f = formats[i];
        if (f.mediaSubtype != c.pixelFormat) continue;
        // The 3088-wide front formats (2320 or 2316 high) stand in for the front target only.
        const bool sizeOk =
            f.dimensions == c.target || (c.frontTarget && f.dimensions.width == 3088 &&
                                         (f.dimensions.height == 2320 || f.dimensions.height == 2316));
        if (!sizeOk) continue;
        const bool x422 = f.mediaSubtype == platform::av::kPixelFormatx422;
        const bool f420 = f.mediaSubtype == platform::av::kPixelFormat420f;
        for (const FrameRateRange& rr : f.videoSupportedFrameRateRanges) {
            const int idx = static_cast<int>(i);
            // Tested ahead of the photo branches, so a 30 match in ProRes mode sets the ProRes
            // flag and leaves the photo size alone.
            if (r.proResMode && x422 && is(rr, 30)) {
                pro = true;
                last30 = {idx, rr};
            } else if (r.k4kWithx422En && r.k4K60En && mode == 1 && x422 && is(rr, 60)) {
                ycbcr = kSizeOfYpCbCr422Photos;
                last60 = {idx, rr};
            } else if (r.k4kWithx422En && mode == 1 && x422 && is(rr, 30)) {
                ycbcr = kSizeOfYpCbCr422Photos;
                last30 = {idx, rr};
            } else if (r.k4K60En && mode == 1 && f420 && is(rr, 60)) {
                last60 = {idx, rr};
            } else if (f420 && is(rr, 30)) {
                // Needs no particular mode, so 4K without a 60 match also ends up here.
                last30 = {idx, rr};
            }
        }
    }
    c.proResMatchEn = pro;
    c.sizeOfYpCbCrPhotos = ycbcr;
    const auto& used = last60 ? last60 : last30;
    // Without a match the index and range stay empty and the rate keeps its default of 30.
    if (used) {
        c.formatIndex = used->first;
        c.frameRateRange = used->second;
        c.frameRate = last60 ? 60 : 30;
    }
    return c;
}

}  // namespace vd

// Small camera catalogues made in code.
#pragma once

#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"

namespace avtest {

using namespace platform::av;

// Builds a format with fixed ISO, exposure and zoom limits, so a test states only the size, pixel
// format and rates it cares about.
inline CameraFormat format(int w, int h, FourCC pf, std::vector<FrameRateRange> ranges,
                           std::vector<ColorSpace> spaces = {ColorSpace::sRGB, ColorSpace::P3_D65}) {
    CameraFormat f;
    f.dimensions = {w, h};
    f.mediaSubtype = pf;
    f.videoSupportedFrameRateRanges = std::move(ranges);
    f.supportedColorSpaces = std::move(spaces);
    f.minISO = 32;
    f.maxISO = 3200;
    f.minExposureDuration = 1.0 / 10000;
    f.maxExposureDuration = 1.0;
    f.videoMaxZoomFactor = 10;
    return f;
}

inline CameraDevice device(std::string id, DeviceType t, Position p, std::vector<CameraFormat> formats) {
    CameraDevice d;
    d.uniqueID = std::move(id);
    d.deviceType = t;
    d.position = p;
    d.formats = std::move(formats);
    // The first entry of formats starts out active, so the order in which a test lists them
    // matters.
    d.defaultActiveFormatIndex = 0;
    d.focusModes = {FocusMode::Locked, FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus};
    d.exposureModes = {ExposureMode::Locked, ExposureMode::AutoExpose, ExposureMode::ContinuousAutoExposure,
                       ExposureMode::Custom};
    // Only a back camera gets a torch.
    d.hasTorch = p == Position::Back;
    return d;
}

// Installs `devices` as the current catalogue for the scope's lifetime.
class CatalogueScope {
  public:
    // The override is set before the reset, so devices looked up afterwards come from the new
    // catalogue.
    explicit CatalogueScope(std::vector<CameraDevice> devices) {
        CameraCatalogue c;
        c.devices = std::move(devices);
        setCameraCatalogueOverride(c);
        resetDevicesForTesting();
    }
    // Clears the override instead of restoring an earlier one, so scopes must not be nested: the
    // inner one would end the outer one's catalogue too.
    ~CatalogueScope() {
        setCameraCatalogueOverride(std::nullopt);
        resetDevicesForTesting();
    }
};

}  // namespace avtest

// The simulated device's cameras: every capture device with its formats, as
// listed by the camera catalogue resources/cameras/<name>.plist that the
// device profile names ("cameraCatalogue").
//
// Discovery follows the platform's rules: a discovery asks for one device
// type at one position and lists the matching devices in catalogue order; the
// callers decide what a list of zero or several devices means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::av {

// Built-in device types ("deviceType" in the catalogue file, the spelling in parentheses).
enum class DeviceType {
    WideAngle,   // "wideAngle"
    Telephoto,   // "telephoto"
    UltraWide,   // "ultraWide"
    Dual,        // "dual": wide + telephoto
    DualWide,    // "dualWide": ultra-wide + wide
    Triple,      // "triple": ultra-wide + wide + telephoto
    TrueDepth,   // "trueDepth"
    LiDARDepth,  // "lidarDepth"
};

// Device positions with the platform's numbering ("position": "back", "front", "unspecified").
enum class Position : int { Unspecified = 0, Back = 1, Front = 2 };

// Colour spaces by the platform's codes.
enum class ColorSpace : int { sRGB = 0, P3_D65 = 1, HLG_BT2020 = 2, AppleLog = 3 };

// Auto-focus system of a format ("autoFocusSystem": "none", "contrastDetection", "phaseDetection").
enum class AutoFocusSystem : int { None = 0, ContrastDetection = 1, PhaseDetection = 2 };

// Focus and exposure modes with the platform's numbering ("focusModes" / "exposureModes":
// "locked", "autoFocus", "continuousAutoFocus" / "locked", "autoExpose", "continuousAutoExposure", "custom").
enum class FocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode : int { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };

// A pixel format as a four-character code, first character in the most significant byte.
using FourCC = std::uint32_t;
constexpr FourCC fourCC(const char (&s)[5]) {
    return (static_cast<FourCC>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<FourCC>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<FourCC>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<FourCC>(static_cast<unsigned char>(s[3]));
}
// The code of a four-character text; nullopt unless it has exactly four characters.
std::optional<FourCC> fourCCFromString(std::string_view s);
// The four characters of a code, most significant byte first ("420f").
std::string fourCCString(FourCC code);

inline constexpr FourCC kPixelFormat420v = fourCC("420v");  // 8-bit 4:2:0 bi-planar, video range
inline constexpr FourCC kPixelFormat420f = fourCC("420f");  // 8-bit 4:2:0 bi-planar, full range
inline constexpr FourCC kPixelFormatx420 = fourCC("x420");  // 10-bit 4:2:0 bi-planar, video range
inline constexpr FourCC kPixelFormatx422 = fourCC("x422");  // 10-bit 4:2:2 bi-planar, video range
inline constexpr FourCC kPixelFormatBGRA = fourCC("BGRA");  // 32-bit BGRA

struct Dimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Dimensions&) const = default;
};

// One supported frame-rate range, frames per second. The frame durations are
// 1/maxFrameRate (minimum) and 1/minFrameRate (maximum).
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    bool operator==(const FrameRateRange&) const = default;
};

// One format of a capture device ("formats" entries of the catalogue file;
// keys in parentheses; a device's "formatDefaults" supplies keys a format omits).
struct CameraFormat {
    Dimensions dimensions;                                           // ("width", "height")
    FourCC mediaSubtype = kPixelFormat420f;                          // ("pixelFormat")
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;       // ("frameRateRanges": [[min, max], ...])
    std::vector<ColorSpace> supportedColorSpaces{ColorSpace::sRGB};  // ("colorSpaces": [0, 1, ...])
    double videoMinZoomFactor = 1.0;                                 // ("minZoomFactor")
    double videoMaxZoomFactor = 1.0;                                 // ("maxZoomFactor")
    // Zoom factors at which the sensor delivers native-resolution crops ("secondaryNativeZoomFactors").
    std::vector<double> secondaryNativeResolutionZoomFactors;
    float minISO = 0;                // ("minISO")
    float maxISO = 0;                // ("maxISO")
    double minExposureDuration = 0;  // seconds ("minExposureDuration")
    double maxExposureDuration = 0;  // seconds ("maxExposureDuration")
    bool videoHDRSupported = false;  // ("videoHDR")
    // Still-photo sizes the photo output can deliver with this format ("photoDimensions": [[w, h], ...]).
    std::vector<Dimensions> supportedMaxPhotoDimensions;
    AutoFocusSystem autoFocusSystem = AutoFocusSystem::None;  // ("autoFocusSystem")
    float videoFieldOfView = 0;                               // degrees ("fieldOfView")
    bool videoBinned = false;                                 // ("binned")
    bool depthDataSupported = false;                          // ("depth")
    bool portraitEffectsMatteSupported = false;               // ("portraitMatte")
    bool appleProRes422Supported = false;                     // ("proRes")
    // Video stabilisation modes of the format by their numbers (-1 auto, 0 off, 1 standard,
    // 2 cinematic, 3 cinematic extended) ("stabilizationModes"; default all of them).
    std::vector<int> supportedVideoStabilizationModes{-1, 0, 1, 2, 3};

    bool supportsColorSpace(ColorSpace c) const;
    bool supportsVideoStabilizationMode(int mode) const;
};

// One capture device ("devices" entries of the catalogue file).
struct CameraDevice {
    std::string uniqueID;                           // ("uniqueID"; default "<position>-<deviceType>-<n>")
    std::string localizedName;                      // ("name")
    DeviceType deviceType = DeviceType::WideAngle;  // ("deviceType")
    Position position = Position::Back;             // ("position")
    std::vector<CameraFormat> formats;              // ("formats"), in the device's order
    // Index into formats of the format the device starts with ("activeFormat"; default the last
    // format, -1 when there is none).
    int defaultActiveFormatIndex = -1;
    bool hasTorch = false;                                     // ("hasTorch")
    float maxAvailableTorchLevel = 1.0f;                       // ("maxTorchLevel")
    bool hasFlash = false;                                     // ("hasFlash")
    std::vector<FocusMode> focusModes;                         // ("focusModes")
    std::vector<ExposureMode> exposureModes;                   // ("exposureModes")
    bool focusPointOfInterestSupported = false;                // ("focusPointOfInterest")
    bool exposurePointOfInterestSupported = false;             // ("exposurePointOfInterest")
    bool lockingFocusWithCustomLensPositionSupported = false;  // ("customLensPosition")
    float maxWhiteBalanceGain = 4.0f;                          // ("maxWhiteBalanceGain")
    float lensAperture = 0;                                    // f-number ("lensAperture")
    bool rawPhotoSupported = false;                            // RAW DNG from the photo output ("raw")
    // Types of the physical cameras of a virtual device ("constituents"); empty for a physical one.
    std::vector<DeviceType> constituentDeviceTypes;

    bool isFocusModeSupported(FocusMode m) const;
    bool isExposureModeSupported(ExposureMode m) const;
};

struct CameraCatalogue {
    std::string name;  // the catalogue's resource name, "" when made in code
    std::vector<CameraDevice> devices;

    bool empty() const { return devices.empty(); }
    // Discovery: the devices of exactly this type at this position, in catalogue order.
    std::vector<const CameraDevice*> devicesOfType(DeviceType type, Position position) const;
    const CameraDevice* deviceWithUniqueID(const std::string& uniqueID) const;
};

// The file spelling of a device type / position, and back; nullopt for unknown text.
const char* deviceTypeName(DeviceType t);
std::optional<DeviceType> deviceTypeFromName(std::string_view s);
const char* positionName(Position p);
std::optional<Position> positionFromName(std::string_view s);

// Reads a catalogue from its plist form; nullopt when the root is no dictionary, "devices" is
// missing or not an array, or any device or format entry is malformed.
std::optional<CameraCatalogue> cameraCatalogueFromValue(const Value& v);
// The plist form that cameraCatalogueFromValue reads back unchanged.
Value cameraCatalogueToValue(const CameraCatalogue& c);

// Loads resources/cameras/<name>.plist. A name with a path separator, a leading dot or an empty
// name, a missing file and a malformed file all give an empty catalogue (a message on stderr for
// the last two).
CameraCatalogue loadCameraCatalogue(const std::string& name);

// The catalogue of platform::Device::current() (its "cameraCatalogue"; empty when it names none),
// or the one installed by setCameraCatalogueOverride. Thread-safe.
CameraCatalogue cameraCatalogueForCurrentDevice();
// Tests: makes cameraCatalogueForCurrentDevice return `c`; nullopt restores the profile's catalogue.
void setCameraCatalogueOverride(std::optional<CameraCatalogue> c);

}  // namespace platform::av

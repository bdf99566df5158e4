// The device model table: which device this is (platform string, screen,
// memory, model flags, layout classes), filled once at launch from the device
// profile and read by every feature gate afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "common/SettingsCatalogue.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Device.h"

namespace vd {

// Physical memory below this many MB makes a small-memory device.
inline constexpr std::int32_t kSmallMemoryDeviceThresholdMB = 2900;

struct DeviceModelTable {
    // Platform string (hardware model identifier, e.g. "iPhone16,1") and its prefixes; a prefix is
    // "" when the platform string is shorter than it.
    std::string platformString;
    std::string first13CharsOfThePlatformString;
    std::string firstNineCharsOfThePlatformString;
    std::string firstEightCharsOfThePlatformString;
    std::string firstSevenCharsOfThePlatformString;

    // Screen in points (truncated toward zero) and scale. The three sizes are refreshed by the screen
    // rebuild (refreshScreenSize); everything derived from them keeps its launch value.
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t screenMaxLength = 0;
    double screenScale = 0;

    std::int32_t phyMemInMB = 0;  // physical memory, MB

    bool appleSiMacEn = false;  // runs as an iPad application on a Mac
    bool iPad = false;          // interface idiom pad
    bool iPhone = false;        // YES on every device once the table is filled, iPads included

    // Layout classes.
    bool iPhone6P = false;  // scale 3.0, or 896 points at scale 2.0
    bool iPhone6 = false;   // phone idiom, scale 2.0, 667 points
    bool iPhone5s = false;  // phone idiom, scale 2.0, 568 points
    bool iPhoneX = false;   // full-screen generation (sensor housing), every iPad

    // Model flags, from the platform string.
    bool iPhone16Pro = false, iPhone16ProMax = false, iPhone16 = false, iPhone16Plus = false;  // "iPhone17,"
    bool iPhone15Pro = false, iPhone15ProMax = false;                                          // "iPhone16,"
    bool iPhone14Pro = false, iPhone14ProMax = false, iPhone15 = false, iPhone15Plus = false;  // "iPhone15,"
    bool iPhone13mini = false, iPhone13 = false, iPhone13Pro = false, iPhone13ProMax = false;  // "iPhone14,"
    bool iPhoneSE3 = false, iPhone14 = false, iPhone14Plus = false;                            // "iPhone14,"
    bool iPhone12mini = false, iPhone12 = false, iPhone12Pro = false, iPhone12ProMax = false;  // "iPhone13,"
    bool iPhone11En = false, iPhone11ProEn = false, iPhone11ProMaxEn = false;  // "iPhone12,": always NO
    bool iPhone_SE_2020 = false;                                               // "iPhone12,": always NO
    bool iPhone_XR = false, iPhone_XS = false, iPhone_XS_Max = false;          // "iPhone11,"
    bool iPhone_X = false, iPhone_8P = false;                                  // "iPhone10," (by screen)
    bool iPhone_7P = false;                                                    // "iPhone9," (by screen)

    bool supportsVideoHDR = false;
    bool fullFeaturedFrontCameraEn = false;  // the same value as supportsVideoHDR
    bool iPad_tier1 = false;                 // "iPad14,3" to "iPad14,6"
    bool backTeleCam = false;                // exactly one back telephoto camera (checkForBackTeleCam)

    float iPhonePlusFontScale = 0;
    float iPhonePlusFontSize = 0;

    // Physical memory below 2900 MB.
    bool isSmallMemoryDevice() const { return phyMemInMB < kSmallMemoryDeviceThresholdMB; }
    // Any model flag of the families "iPhone17," to "iPhone13," (the twenty models; iPhoneSE3 not included).
    bool anyModelOfThe12To16Families() const;
    // The Pro and Pro Max flags of the families "iPhone17," to "iPhone13,".
    bool anyProModelOfThe12To16Families() const;
    // iPhone15Pro, iPhone15ProMax, iPhone16Pro or iPhone16ProMax.
    bool anyModelOfThe15ProAnd16ProFamilies() const;
};

// Fills the table from the device profile, in the launch order: idiom, screen, layout classes,
// memory, platform string and prefixes, Mac flag, `backTeleCam` from the catalogue, model flags,
// video HDR, iPad tier, the iPad rule for `iPhoneX`, the font constants. Nothing is stored.
DeviceModelTable getDeviceModelTable(const platform::DeviceProfile& profile,
                                     const platform::av::CameraCatalogue& catalogue);
// The same for the current device and its catalogue.
DeviceModelTable getDeviceModelTable();

// Stores the table's physical memory under `phyMemInMB` in `defaults` (no synchronise: the next
// synchronise of the launch makes it permanent). Call after the settings bundle's defaults are registered.
void storePhyMemInMB(const DeviceModelTable& table, Settings defaults);

// The screen rebuild's refresh: screenWidth, screenHeight and screenMaxLength from the given size in
// points (truncated); nothing derived from them changes.
void refreshScreenSize(DeviceModelTable& table, double widthPoints, double heightPoints);

}  // namespace vd

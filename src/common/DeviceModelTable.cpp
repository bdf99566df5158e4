/*
 * Turns a device profile and a camera catalogue into a filled device table. Screen figures are
 * truncated and classified first, then the platform string is cut into prefixes that select one
 * family of identifiers, and an exact match in that family sets a model flag. Video HDR and the
 * full-screen class are derived from those flags, so the order of steps in the filling function
 * matters. Afterwards only the three screen sizes are refreshed here, and the memory figure can be
 * copied to the settings.
 */
#include "common/DeviceModelTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "common/CameraCapabilityProbes.h"

namespace vd {
namespace {

// A string that is too short gives "" rather than a partial prefix: "iPad13,4" has eight
// characters, so its nine-character prefix is empty and matches no family.
std::string prefixOf(const std::string& s, size_t n) {
    return s.size() >= n ? s.substr(0, n) : std::string();
}

std::int32_t truncatedPoints(double v) {
    // NaN would pass through clamp unchanged, and casting it to an integer is undefined. Finite
    // values are cut toward zero and held in range: 375.9 gives 375, 1e12 gives 2147483647.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// One identifier of a family and the flag it sets.
struct ModelEntry {
    const char* identifier;
    // A pointer to member, applied as t.*flag, lets constant tables name a field of whichever
    // table is being filled.
    bool DeviceModelTable::*flag;
};

using T = DeviceModelTable;

// Identifier numbers and flag numbers differ: "iPhone17,1" sets iPhone16Pro, and the "iPhone15,"
// family holds both iPhone14Pro and iPhone15. Look models up by identifier, not by flag name.
constexpr ModelEntry kIPhone17[] = {{"iPhone17,1", &T::iPhone16Pro},
                                    {"iPhone17,2", &T::iPhone16ProMax},
                                    {"iPhone17,3", &T::iPhone16},
                                    {"iPhone17,4", &T::iPhone16Plus}};
constexpr ModelEntry kIPhone16[] = {{"iPhone16,1", &T::iPhone15Pro}, {"iPhone16,2", &T::iPhone15ProMax}};
constexpr ModelEntry kIPhone15[] = {{"iPhone15,2", &T::iPhone14Pro},
                                    {"iPhone15,3", &T::iPhone14ProMax},
                                    {"iPhone15,4", &T::iPhone15},
                                    {"iPhone15,5", &T::iPhone15Plus}};
constexpr ModelEntry kIPhone14[] = {{"iPhone14,4", &T::iPhone13mini}, {"iPhone14,5", &T::iPhone13},
                                    {"iPhone14,2", &T::iPhone13Pro},  {"iPhone14,3", &T::iPhone13ProMax},
                                    {"iPhone14,6", &T::iPhoneSE3},    {"iPhone14,7", &T::iPhone14},
                                    {"iPhone14,8", &T::iPhone14Plus}};
constexpr ModelEntry kIPhone13[] = {{"iPhone13,1", &T::iPhone12mini},
                                    {"iPhone13,2", &T::iPhone12},
                                    {"iPhone13,3", &T::iPhone12Pro},
                                    {"iPhone13,4", &T::iPhone12ProMax}};
constexpr ModelEntry kIPhone11[] = {
    {"iPhone11,8", &T::iPhone_XR}, {"iPhone11,2", &T::iPhone_XS}, {"iPhone11,6", &T::iPhone_XS_Max}};

// Kept by hand beside the family tables. A model added only to its family table would get its own
// flag but not supportsVideoHDR, which is derived from this list.
constexpr bool DeviceModelTable::*kTwentyModels[] = {
    &T::iPhone16Pro,    &T::iPhone16ProMax, &T::iPhone16,       &T::iPhone16Plus,   &T::iPhone15Pro,
    &T::iPhone15ProMax, &T::iPhone14Pro,    &T::iPhone14ProMax, &T::iPhone15,       &T::iPhone15Plus,
    &T::iPhone13mini,   &T::iPhone13,       &T::iPhone13Pro,    &T::iPhone13ProMax, &T::iPhone14,
    &T::iPhone14Plus,   &T::iPhone12mini,   &T::iPhone12,       &T::iPhone12Pro,    &T::iPhone12ProMax};

constexpr bool DeviceModelTable::*kProModels[] = {
    &T::iPhone16Pro,    &T::iPhone16ProMax, &T::iPhone15Pro,    &T::iPhone15ProMax, &T::iPhone14Pro,
    &T::iPhone14ProMax, &T::iPhone13Pro,    &T::iPhone13ProMax, &T::iPhone12Pro,    &T::iPhone12ProMax};

constexpr std::string_view kVideoHDRiPads[] = {"iPad13,4",  "iPad13,5",  "iPad13,6",  "iPad13,7",
                                               "iPad13,8",  "iPad13,9",  "iPad13,10", "iPad13,11",
                                               "iPad13,16", "iPad13,17", "iPad14,1",  "iPad14,2"};
constexpr std::string_view kTier1iPads[] = {"iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6"};

// Compares the platform string with each identifier in order; the first match sets its flag.
// Returns whether any of the family's flags is set afterwards.
template <size_t N>
bool applyFamily(T& t, const ModelEntry (&family)[N]) {
    // An unlisted identifier such as "iPhone17,9" sets nothing, and on a fresh table the function
    // then returns false, so the caller leaves iPhoneX off.
    for (const ModelEntry& e : family) {
        if (t.platformString == e.identifier) {
            t.*(e.flag) = true;
            break;
        }
    }
    return std::any_of(std::begin(family), std::end(family),
                       [&](const ModelEntry& e) { return t.*(e.flag); });
}

template <size_t N>
bool anyOf(const T& t, bool DeviceModelTable::*const (&flags)[N]) {
    return std::any_of(std::begin(flags), std::end(flags), [&](auto f) { return t.*f; });
}

}  // namespace

bool DeviceModelTable::anyModelOfThe12To16Families() const {
    return anyOf(*this, kTwentyModels);
}
bool DeviceModelTable::anyProModelOfThe12To16Families() const {
    return anyOf(*this, kProModels);
}
// Each of these four flags is also in kTwentyModels and kProModels, so true here implies true from
// both functions above.
bool DeviceModelTable::anyModelOfThe15ProAnd16ProFamilies() const {
    return iPhone15Pro || iPhone15ProMax || iPhone16Pro || iPhone16ProMax;
}

DeviceModelTable getDeviceModelTable(const platform::DeviceProfile& profile,
                                     const platform::av::CameraCatalogue& catalogue) {
    T t;
    // Idiom; `iPhone` means "phone idiom" only until the layout classes are computed.
    t.iPhone = profile.idiom == platform::Idiom::Phone;
    t.iPad = profile.idiom == platform::Idiom::Pad;

    // Screen metrics and layout classes.
    t.screenWidth = truncatedPoints(profile.screenWidth);
    t.screenHeight = truncatedPoints(profile.screenHeight);
    // Taking the larger side makes the layout tests independent of orientation: 375 x 667 and 667
    // x 375 both give 667.
    t.screenMaxLength = std::max(t.screenWidth, t.screenHeight);
    t.screenScale = profile.screenScale;
    // Reads no idiom, unlike the two classes below. A 414 x 896 screen at scale 2.0 qualifies, as
    // does any screen at 3.0; 375 x 667 at 2.0 falls to iPhone6 on a phone.
    t.iPhone6P = t.screenScale == 3.0 || (t.screenScale == 2.0 && t.screenMaxLength == 896);
    t.iPhone6 = t.iPhone && t.screenScale == 2.0 && t.screenMaxLength == 667;
    t.iPhone5s = t.iPhone && t.screenScale == 2.0 && t.screenMaxLength == 568;

    // Physical memory in MB; a figure that does not fit counts as unknown (0).
    t.phyMemInMB = profile.physicalMemoryMB >= 0 && profile.physicalMemoryMB <= INT32_MAX
                       ? static_cast<std::int32_t>(profile.physicalMemoryMB)
                       : 0;

    t.platformString = profile.platform;
    // For "iPhone16,1" the four prefixes are "", "iPhone16,", "iPhone16" and "iPhone1".
    t.first13CharsOfThePlatformString = prefixOf(t.platformString, 13);
    t.firstNineCharsOfThePlatformString = prefixOf(t.platformString, 9);
    t.firstEightCharsOfThePlatformString = prefixOf(t.platformString, 8);
    t.firstSevenCharsOfThePlatformString = prefixOf(t.platformString, 7);

    t.appleSiMacEn = profile.iOSAppOnMac;
    // Has to stay below iPhone6 and iPhone5s; set earlier, it would remove the phone-idiom
    // condition from both.
    t.iPhone = true;

    // The probe pass taking a DeviceModelTable reads this field to decide on the tele probes, so
    // the table must be filled before that pass.
    t.backTeleCam = checkForBackTeleCam(catalogue);

    // Model flags, family by family in table order.
    const bool screen812At3 = t.screenMaxLength == 812 && t.screenScale == 3.0;
    const bool screen736At3 = t.screenMaxLength == 736 && t.screenScale == 3.0;
    // The comma is part of the prefix, so the family number has to match in full.
    const std::string& nine = t.firstNineCharsOfThePlatformString;
    t.iPhoneX = false;
    if (nine == "iPhone17,") {
        if (applyFamily(t, kIPhone17)) t.iPhoneX = true;
    } else if (nine == "iPhone16,") {
        if (applyFamily(t, kIPhone16)) t.iPhoneX = true;
    } else if (nine == "iPhone15,") {
        if (applyFamily(t, kIPhone15)) t.iPhoneX = true;
    } else if (nine == "iPhone14,") {
        applyFamily(t, kIPhone14);
        // The screen rule asks only whether the mini flag is unset, so it applies even after
        // another identifier of the family matched; flags of one family are not mutually
        // exclusive.
        if (!t.iPhone13mini && screen812At3) t.iPhone13mini = true;
        // The SE is in the family but is no full-screen model.
        if (t.iPhone13mini || t.iPhone13 || t.iPhone13Pro || t.iPhone13ProMax || t.iPhone14 || t.iPhone14Plus)
            t.iPhoneX = true;
    } else if (nine == "iPhone13,") {
        bool any = applyFamily(t, kIPhone13);
        // An unlisted "iPhone13,9" with 812 points at scale 3.0 makes applyFamily return false,
        // yet sets iPhone12mini and any here, and so iPhoneX below.
        if (!t.iPhone12mini && screen812At3) t.iPhone12mini = any = true;
        if (any) t.iPhoneX = true;
    } else if (nine == "iPhone12,") {
        // Recognised, but this family sets no flag.
        t.iPhone11En = t.iPhone11ProEn = t.iPhone11ProMaxEn = t.iPhone_SE_2020 = false;
    } else if (nine == "iPhone11,") {
        if (applyFamily(t, kIPhone11)) t.iPhoneX = true;
    } else if (nine == "iPhone10,") {
        // This family is told apart by screen alone. A 667-point screen at 2.0 sets no model flag,
        // and iPhone_8P leaves iPhoneX off.
        if (screen812At3)
            t.iPhone_X = true;
        else if (screen736At3)
            t.iPhone_8P = true;
        if (t.iPhone_X) t.iPhoneX = true;
    } else if (t.firstEightCharsOfThePlatformString == "iPhone9,") {
        // The family number has one digit here, so the eight-character prefix is the one that ends
        // at the comma.
        if (screen736At3) t.iPhone_7P = true;
    }

    // Must follow the family branches, because it reads their flags, including a mini flag set by
    // the screen rule. iPads are matched by their whole platform string.
    t.supportsVideoHDR = t.anyModelOfThe12To16Families() ||
                         std::find(std::begin(kVideoHDRiPads), std::end(kVideoHDRiPads), t.platformString) !=
                             std::end(kVideoHDRiPads);
    t.fullFeaturedFrontCameraEn = t.supportsVideoHDR;

    t.iPad_tier1 =
        std::find(std::begin(kTier1iPads), std::end(kTier1iPads), t.platformString) != std::end(kTier1iPads);
    // Comes after the reset and the family branches, since an earlier assignment would be cleared
    // by the reset. It goes by idiom, so an iPad in neither identifier list is covered too.
    if (t.iPad) t.iPhoneX = true;
    t.iPhonePlusFontScale = 1.25f;
    t.iPhonePlusFontSize = 13.125f;
    return t;
}

DeviceModelTable getDeviceModelTable() {
    DeviceModelTable t =
        getDeviceModelTable(platform::Device::current(), platform::av::cameraCatalogueForCurrentDevice());
    // Replaces the figure taken from the profile. No other field was computed from it, so nothing
    // needs recalculating; a 0 would count as a small-memory device, being below 2900.
    t.phyMemInMB = platform::SystemMemory::physicalMB();  // as far as the host can give it
    return t;
}

void storePhyMemInMB(const DeviceModelTable& table, Settings defaults) {
    // Stores the figure as the table holds it, so memory that did not fit when filled from a
    // profile is written as 0.
    defaults.set(settings::kPhyMemInMB, table.phyMemInMB);
}

void refreshScreenSize(DeviceModelTable& table, double widthPoints, double heightPoints) {
    // Uses the same truncation as at launch, so a non-finite size becomes 0 here as well.
    table.screenWidth = truncatedPoints(widthPoints);
    table.screenHeight = truncatedPoints(heightPoints);
    table.screenMaxLength = std::max(table.screenWidth, table.screenHeight);
}

}  // namespace vd

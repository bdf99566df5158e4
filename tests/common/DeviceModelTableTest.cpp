/*
 * Checks how a device profile and its camera catalogue turn into the device model table, and how
 * the catalogue and that table turn into the camera capability flags. The main test walks a list
 * of cases: it loads a profile, overrides some fields, builds the table and compares the names of
 * the set flags with a list of words. Comparing whole sets makes an unexpected flag fail just like
 * a missing one. Smaller tests cover platform string prefixes, screen sizes and the stored memory
 * size.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "common/CameraCapabilityProbes.h"
#include "common/DeviceModelTable.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

namespace {

using platform::DeviceProfile;
using platform::Idiom;
using vd::CameraCapabilityFlags;
using vd::DeviceModelTable;

using TableFlag = bool DeviceModelTable::*;
using ProbeFlag = bool CameraCapabilityFlags::*;

// Builds the name and the member pointer from the same token, so the text in a failure message
// cannot differ from the flag that was read.
#define VD_FLAG(s, f) \
    { #f, &s::f }
// Only flags listed here are compared. A new flag in the table type needs an entry, or a wrong
// value in it goes unnoticed.
const std::pair<const char*, TableFlag> kTableFlags[] = {
    VD_FLAG(DeviceModelTable, appleSiMacEn),     VD_FLAG(DeviceModelTable, iPad),
    VD_FLAG(DeviceModelTable, iPhone),           VD_FLAG(DeviceModelTable, iPhone6P),
    VD_FLAG(DeviceModelTable, iPhone6),          VD_FLAG(DeviceModelTable, iPhone5s),
    VD_FLAG(DeviceModelTable, iPhoneX),          VD_FLAG(DeviceModelTable, iPhone16Pro),
    VD_FLAG(DeviceModelTable, iPhone16ProMax),   VD_FLAG(DeviceModelTable, iPhone16),
    VD_FLAG(DeviceModelTable, iPhone16Plus),     VD_FLAG(DeviceModelTable, iPhone15Pro),
    VD_FLAG(DeviceModelTable, iPhone15ProMax),   VD_FLAG(DeviceModelTable, iPhone14Pro),
    VD_FLAG(DeviceModelTable, iPhone14ProMax),   VD_FLAG(DeviceModelTable, iPhone15),
    VD_FLAG(DeviceModelTable, iPhone15Plus),     VD_FLAG(DeviceModelTable, iPhone13mini),
    VD_FLAG(DeviceModelTable, iPhone13),         VD_FLAG(DeviceModelTable, iPhone13Pro),
    VD_FLAG(DeviceModelTable, iPhone13ProMax),   VD_FLAG(DeviceModelTable, iPhoneSE3),
    VD_FLAG(DeviceModelTable, iPhone14),         VD_FLAG(DeviceModelTable, iPhone14Plus),
    VD_FLAG(DeviceModelTable, iPhone12mini),     VD_FLAG(DeviceModelTable, iPhone12),
    VD_FLAG(DeviceModelTable, iPhone12Pro),      VD_FLAG(DeviceModelTable, iPhone12ProMax),
    VD_FLAG(DeviceModelTable, iPhone11En),       VD_FLAG(DeviceModelTable, iPhone11ProEn),
    VD_FLAG(DeviceModelTable, iPhone11ProMaxEn), VD_FLAG(DeviceModelTable, iPhone_SE_2020),
    VD_FLAG(DeviceModelTable, iPhone_XR),        VD_FLAG(DeviceModelTable, iPhone_XS),
    VD_FLAG(DeviceModelTable, iPhone_XS_Max),    VD_FLAG(DeviceModelTable, iPhone_X),
    VD_FLAG(DeviceModelTable, iPhone_8P),        VD_FLAG(DeviceModelTable, iPhone_7P),
    VD_FLAG(DeviceModelTable, supportsVideoHDR), VD_FLAG(DeviceModelTable, fullFeaturedFrontCameraEn),
    VD_FLAG(DeviceModelTable, iPad_tier1),       VD_FLAG(DeviceModelTable, backTeleCam),
};
// The same rule holds for the probes: a flag without an entry here is not compared.
const std::pair<const char*, ProbeFlag> kProbeFlags[] = {
    VD_FLAG(CameraCapabilityFlags, lossless2xIsSupported),
    VD_FLAG(CameraCapabilityFlags, k12Mpx30IsSupportedOnTheBackWideCam),
    VD_FLAG(CameraCapabilityFlags, k4K60IsSupportedOnTheBackWideCam),
    VD_FLAG(CameraCapabilityFlags, k4K30IsSupportedOnTheBackWideCam),
    VD_FLAG(CameraCapabilityFlags, k8Mpx30IsSupportedOnTheBackWideCam),
    VD_FLAG(CameraCapabilityFlags, k12Mpx30IsSupportedOnTheBackTeleCam),
    VD_FLAG(CameraCapabilityFlags, k4K60IsSupportedOnTheBackTeleCam),
    VD_FLAG(CameraCapabilityFlags, k4K30IsSupportedOnTheBackTeleCam),
    VD_FLAG(CameraCapabilityFlags, frontCamIsTrueDepth),
    VD_FLAG(CameraCapabilityFlags, frontCamIsUltraWideNotTrueDepth),
    VD_FLAG(CameraCapabilityFlags, k12Mpx30IsSupportedOnTheFrontCam),
    VD_FLAG(CameraCapabilityFlags, k4K60IsSupportedOnTheFrontCam),
    VD_FLAG(CameraCapabilityFlags, k4K30IsSupportedOnTheFrontCam),
    VD_FLAG(CameraCapabilityFlags, k8Mpx30IsSupportedOnTheFrontCam),
};
#undef VD_FLAG

// Taking the array by reference lets the compiler deduce N, so the lists can grow without a
// separate count. The result is a set, so the order of the entries does not matter when it is
// compared with the output of words().
template <typename S, typename F, size_t N>
std::set<std::string> yesFlags(const S& s, const std::pair<const char*, F> (&flags)[N]) {
    std::set<std::string> out;
    for (const auto& [name, f] : flags)
        if (s.*f) out.insert(name);
    return out;
}

// An empty string gives an empty set, which as an expectation means that no flag may be set.
std::set<std::string> words(const std::string& s) {
    std::set<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        // Skips the empty pieces that leading or doubled spaces would produce, since an empty word
        // would match no flag name and fail the comparison.
        if (j > i) out.insert(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Every probe of the full feature set.
const char* const kAllProbes =
    "lossless2xIsSupported k12Mpx30IsSupportedOnTheBackWideCam k4K60IsSupportedOnTheBackWideCam "
    "k4K30IsSupportedOnTheBackWideCam k8Mpx30IsSupportedOnTheBackWideCam k12Mpx30IsSupportedOnTheBackTeleCam "
    "k4K60IsSupportedOnTheBackTeleCam k4K30IsSupportedOnTheBackTeleCam frontCamIsTrueDepth "
    "k12Mpx30IsSupportedOnTheFrontCam k4K60IsSupportedOnTheFrontCam k4K30IsSupportedOnTheFrontCam "
    "k8Mpx30IsSupportedOnTheFrontCam";
// The probe lists have no space at either end. Code that joins them must add one, or two names run
// together into a single unknown word.
const char* const kBackWideProbes =
    "k12Mpx30IsSupportedOnTheBackWideCam k4K60IsSupportedOnTheBackWideCam k4K30IsSupportedOnTheBackWideCam "
    "k8Mpx30IsSupportedOnTheBackWideCam";
const char* const kFrontProbes =
    "k12Mpx30IsSupportedOnTheFrontCam k4K60IsSupportedOnTheFrontCam k4K30IsSupportedOnTheFrontCam "
    "k8Mpx30IsSupportedOnTheFrontCam";

// One case: a shipped profile, optionally changed field by field, and the exact sets of flags that
// come out YES (every flag not listed must be NO). `probes` nullptr: the probe flags are not checked.
struct Case {
    const char* label;
    // Also selects the cameras, because the catalogue name comes from this profile and no field
    // below overrides it.
    const char* profile;
    // Empty keeps the memory size of the profile.
    std::optional<std::int64_t> memoryMB;
    // nullptr keeps the profile's own string. An override changes the model name but not the
    // cameras, so a case can pair one phone's name with another's catalogue.
    const char* platform = nullptr;
    // Width alone decides whether the screen is overridden, and then all three values are copied.
    // A case that sets a width must therefore give height and scale too.
    double width = 0, height = 0, scale = 0;  // 0: keep the profile's
    std::optional<Idiom> idiom;
    const char* table = "";
    // An empty string demands that no probe be set, as for the two Macs; the marker that turns the
    // check off is kSkip.
    std::string probes;
    bool smallMemory = false;
};

// Cannot be mistaken for an expectation, because no flag is named "-".
const std::string kSkip = "-";

TEST(DeviceModelTable, CasesOverTheShippedProfiles) {
    // The 390 x 844 case cuts the first word and its space off kAllProbes, so
    // lossless2xIsSupported must stay at the front of that list.
    const std::string pro = kAllProbes;
    // Expected for the phone whose front camera is TrueDepth but reaches none of the front 4K, 8
    // Mpx or 12 Mpx modes.
    const std::string smallPhoneProbes = std::string(kBackWideProbes) + " frontCamIsTrueDepth";
    // Compared with the full set, this lacks lossless2xIsSupported and the three back telephoto
    // probes.
    const std::string padProbes = std::string(kBackWideProbes) + " frontCamIsTrueDepth " + kFrontProbes;
    // The values are positional, so a field added in the middle of Case shifts every row. Cases
    // with a replaced platform string on the iPhone16,1 profile still expect backTeleCam, since
    // that flag follows the cameras and not the name. For strings without an entry of their own
    // the screen can decide: iPhone13,9 gives iPhone12mini at 375 x 812, but no model flag at 390
    // x 844. The last case must match the 414 x 896 one, as 414.9 and 896.7 lose their fractions.
    const Case cases[] = {
        {"small-memory phone",
         "iPhone11,8",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone_XR iPhoneX",
         smallPhoneProbes,
         true},
        {"the same at 2900 MB",
         "iPhone11,8",
         2900,
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone_XR iPhoneX",
         smallPhoneProbes,
         false},
        {"recent Pro phone",
         "iPhone16,1",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone15Pro iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn backTeleCam",
         pro},
        {"tablet", "iPad14,3", {}, nullptr, 0, 0, 0, {}, "iPad iPhone iPhoneX iPad_tier1", padProbes},
        {"Mac running the tablet application",
         "MacBookPro18,3",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "appleSiMacEn iPad iPhone iPhoneX",
         ""},
        {"Mac without camera",
         "Macmini9,1",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "appleSiMacEn iPad iPhone iPhoneX",
         ""},
        {"Pro phone 390 x 844",
         "iPhone14,2",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone13Pro iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn backTeleCam",
         std::string(kAllProbes).replace(0, std::string("lossless2xIsSupported ").size(), "")},
        {"phone whose front camera lacks 4K 60",
         "iPhone15,4",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone15 iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn",
         std::string("lossless2xIsSupported ") + kBackWideProbes +
             " frontCamIsTrueDepth k12Mpx30IsSupportedOnTheFrontCam k4K30IsSupportedOnTheFrontCam "
             "k8Mpx30IsSupportedOnTheFrontCam"},
        {"12 Mpx back, 3088 front",
         "iPhone11,2",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6P iPhone_XS iPhoneX backTeleCam",
         std::string(kBackWideProbes) +
             " k12Mpx30IsSupportedOnTheBackTeleCam k4K60IsSupportedOnTheBackTeleCam "
             "k4K30IsSupportedOnTheBackTeleCam frontCamIsTrueDepth"},
        {"compact phone with a plain front camera",
         "iPhone14,6",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPhone iPhone6 iPhoneSE3",
         kBackWideProbes},
        {"tablet with a front ultra-wide camera",
         "iPad13,18",
         {},
         nullptr,
         0,
         0,
         0,
         {},
         "iPad iPhone iPhoneX",
         std::string(kBackWideProbes) + " frontCamIsUltraWideNotTrueDepth " + kFrontProbes},
        // Platform strings and screens on the Pro phone's cameras.
        {"16 Pro",
         "iPhone16,1",
         {},
         "iPhone17,1",
         402,
         874,
         3,
         {},
         "iPhone iPhone6P iPhone16Pro iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn backTeleCam",
         kSkip},
        {"zoomed 13 on 812 at 3.0",
         "iPhone16,1",
         {},
         "iPhone14,5",
         375,
         812,
         3,
         {},
         "iPhone iPhone6P iPhone13 iPhone13mini iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn "
         "backTeleCam",
         kSkip},
        {"unlisted 13, family on 812 at 3.0",
         "iPhone16,1",
         {},
         "iPhone13,9",
         375,
         812,
         3,
         {},
         "iPhone iPhone6P iPhone12mini iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn backTeleCam",
         kSkip},
        {"unlisted 13, family elsewhere",
         "iPhone16,1",
         {},
         "iPhone13,9",
         390,
         844,
         3,
         {},
         "iPhone iPhone6P backTeleCam",
         kSkip},
        {"11 family on 896 at 2.0",
         "iPhone16,1",
         {},
         "iPhone12,1",
         414,
         896,
         2,
         {},
         "iPhone iPhone6P backTeleCam",
         kSkip},
        {"SE on 667 at 2.0",
         "iPhone16,1",
         {},
         "iPhone14,6",
         375,
         667,
         2,
         {},
         "iPhone iPhone6 iPhoneSE3 backTeleCam",
         kSkip},
        {"X family on 812 at 3.0",
         "iPhone16,1",
         {},
         "iPhone10,3",
         375,
         812,
         3,
         {},
         "iPhone iPhone6P iPhone_X iPhoneX backTeleCam",
         kSkip},
        {"X family on 736 at 3.0",
         "iPhone16,1",
         {},
         "iPhone10,2",
         414,
         736,
         3,
         {},
         "iPhone iPhone6P iPhone_8P backTeleCam",
         kSkip},
        {"7 family on 736 at 3.0",
         "iPhone16,1",
         {},
         "iPhone9,2",
         414,
         736,
         3,
         {},
         "iPhone iPhone6P iPhone_7P backTeleCam",
         kSkip},
        {"unlisted 17, identifier",
         "iPhone16,1",
         {},
         "iPhone17,9",
         402,
         874,
         3,
         {},
         "iPhone iPhone6P backTeleCam",
         kSkip},
        {"5s screen", "iPhone16,1", {}, "iPhone8,4", 320, 568, 2, {}, "iPhone iPhone5s backTeleCam", kSkip},
        {"listed video-HDR tablet",
         "iPad14,3",
         {},
         "iPad13,4",
         834,
         1194,
         2,
         {},
         "iPad iPhone iPhoneX supportsVideoHDR fullFeaturedFrontCameraEn",
         kSkip},
        {"tablet on a 667-point screen",
         "iPad14,3",
         {},
         "iPad7,5",
         375,
         667,
         2,
         {},
         "iPad iPhone iPhoneX",
         kSkip},
        {"tablet with a 3.0 screen",
         "iPad14,3",
         {},
         "iPad99,1",
         400,
         900,
         3,
         {},
         "iPad iPhone iPhoneX iPhone6P",
         kSkip},
        {"fractional points truncate",
         "iPhone16,1",
         {},
         "iPhone12,1",
         414.9,
         896.7,
         2,
         {},
         "iPhone iPhone6P backTeleCam",
         kSkip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto p = platform::Device::loadProfile(c.profile);
        // A failed load ends the whole test here, so the remaining cases do not run; the trace
        // above names the case that stopped it.
        ASSERT_TRUE(p);
        if (c.memoryMB) p->physicalMemoryMB = *c.memoryMB;
        if (c.platform) p->platform = c.platform;
        // The comma operators put all three assignments under the one condition.
        if (c.width) p->screenWidth = c.width, p->screenHeight = c.height, p->screenScale = c.scale;
        if (c.idiom) p->idiom = *c.idiom;
        // The overrides must be in place before the table is built below, since it is computed
        // from the changed profile together with these cameras.
        auto catalogue = platform::av::loadCameraCatalogue(p->cameraCatalogue);
        DeviceModelTable t = vd::getDeviceModelTable(*p, catalogue);
        EXPECT_EQ(yesFlags(t, kTableFlags), words(c.table));
        // The 2900 MB case reuses the first profile and differs only in memory, so it shows that
        // this result depends on the memory size.
        EXPECT_EQ(t.isSmallMemoryDevice(), c.smallMemory);
        EXPECT_EQ(t.phyMemInMB, p->physicalMemoryMB);
        EXPECT_EQ(t.platformString, p->platform);
        // Both numbers are the same for every device here, and both are exact in binary (13 + 1/8
        // and 1 + 1/4), so comparing floats for equality is sound.
        EXPECT_EQ(t.iPhonePlusFontSize, 13.125f);
        EXPECT_EQ(t.iPhonePlusFontScale, 1.25f);
        if (c.probes != kSkip) {
            // The probes take the finished table as well as the catalogue, so this has to come
            // after the table is built.
            EXPECT_EQ(yesFlags(vd::runCameraCapabilityProbes(catalogue, t), kProbeFlags), words(c.probes));
        }
    }
}

TEST(DeviceModelTable, PrefixesAndScreenMetrics) {
    struct P {
        const char* platform;
        const char* p13;
        const char* p9;
        const char* p8;
        const char* p7;
    };
    // A prefix longer than the string comes out empty instead of shortened: "iPhone16,1" has 10
    // characters, so its 13-character prefix is "". A string of exactly the asked length is
    // returned whole, as "iPad16,3" is for 8, and the 5 characters of "iPad1" are too few for all
    // four.
    for (const P& c : {P{"iPhone16,1", "", "iPhone16,", "iPhone16", "iPhone1"},
                       P{"iPad16,3", "", "", "iPad16,3", "iPad16,"},
                       P{"MacBookPro18,3", "MacBookPro18,", "MacBookPr", "MacBookP", "MacBook"},
                       P{"iPad1", "", "", "", ""}}) {
        SCOPED_TRACE(c.platform);
        DeviceProfile p;
        p.platform = c.platform;
        // The catalogue is left empty because the prefixes depend on the platform string alone.
        DeviceModelTable t = vd::getDeviceModelTable(p, {});
        EXPECT_EQ(t.first13CharsOfThePlatformString, c.p13);
        EXPECT_EQ(t.firstNineCharsOfThePlatformString, c.p9);
        EXPECT_EQ(t.firstEightCharsOfThePlatformString, c.p8);
        EXPECT_EQ(t.firstSevenCharsOfThePlatformString, c.p7);
    }

    DeviceProfile p;
    // Both sizes have fractions to show that points are cut and not rounded: 414.9 must become
    // 414, not 415.
    p.screenWidth = 414.9;
    p.screenHeight = 896.2;
    p.screenScale = 2.0;
    DeviceModelTable t = vd::getDeviceModelTable(p, {});
    EXPECT_EQ(t.screenWidth, 414);
    EXPECT_EQ(t.screenHeight, 896);
    EXPECT_EQ(t.screenMaxLength, 896);
    EXPECT_TRUE(t.iPhone6P);
    // A later screen rebuild stores the new size; the layout class keeps its launch value.
    vd::refreshScreenSize(t, 1194, 834);
    // The longest side is the larger of the two whichever way the screen is turned, so here it
    // comes from the width; before the refresh it was the height.
    EXPECT_EQ(t.screenMaxLength, 1194);
    EXPECT_EQ(t.screenHeight, 834);
    // A screen length of 1194 no longer fits the 896-point layout seen above, so this would fail
    // if the refresh worked the class out again.
    EXPECT_TRUE(t.iPhone6P);
}

TEST(DeviceModelTable, StoresPhysicalMemoryInTheSettings) {
    vdtest::ContainerScope container;
    DeviceProfile p;
    // An odd value, one below the 2900 MB of the case above, shows that the number reaches the
    // settings unrounded.
    p.physicalMemoryMB = 2899;
    vd::storePhyMemInMB(vd::getDeviceModelTable(p, {}), platform::UserDefaults::standard());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("phyMemInMB"), 2899);
}

}  // namespace

/*
 * Checks how camera catalogues are read from property-list values and files, and that the shipped
 * ones hold together. Small builders make one valid device description, which tests then extend or
 * spoil before passing it to cameraCatalogueFromValue(). File tests go through
 * loadCameraCatalogue() with the resource directory pointed at a temporary folder. The two layers
 * report failure differently: the reader returns an empty optional, the loader an empty catalogue.
 * The resource directory and the catalogue override are process-wide state, so a test that changes
 * either must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "support/TestMain.h"

namespace {

using namespace platform;
using namespace platform::av;

// Points the resource directory at a temporary one for the test's lifetime.
class ResourceDirScope {
  public:
    // Remembers the old directory before replacing it. The "cameras" subfolder has to exist first,
    // because write() opens files in it and an ofstream does not create folders.
    ResourceDirScope() : previous_(sandbox::resourceDirectory()) {
        std::filesystem::create_directories(dir_.path() / "cameras");
        sandbox::setResourceDirectory(dir_.path());
    }
    // The destructor body runs before the members are destroyed, so the old directory is back in
    // place before dir_ goes away.
    ~ResourceDirScope() { sandbox::setResourceDirectory(previous_); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // load on the next line sees all of it.
    void write(const std::string& file, const std::string& text) {
        std::ofstream(dir_.path() / "cameras" / file) << text;
    }
    void write(const std::string& file, const Value& v) { write(file, plist::toXml(v)); }

  private:
    vdtest::TempDir dir_;
    std::filesystem::path previous_;
};

// Gives the smallest entry these tests treat as valid: size, pixel format as text and one range of
// 1 to 30 fps. Everything else is left to the device's formatDefaults or the reader's own
// defaults.
Dict format(int w, int h, const char* pf = "420f") {
    return Dict{
        {"width", w}, {"height", h}, {"pixelFormat", pf}, {"frameRateRanges", Array{Array{1.0, 30.0}}}};
}

Value catalogueWith(Dict device) {
    return Dict{{"devices", Array{Value(std::move(device))}}};
}

Dict wideWith(Array formats) {
    return Dict{{"deviceType", "wideAngle"}, {"position", "back"}, {"formats", std::move(formats)}};
}

TEST(CameraCatalogue, FourCharacterCodes) {
    // The first character lands in the highest byte: '4' is 0x34, '2' is 0x32, '0' is 0x30 and 'f'
    // is 0x66.
    EXPECT_EQ(fourCC("420f"), 0x34323066u);
    EXPECT_EQ(fourCCString(kPixelFormatx422), "x422");
    EXPECT_EQ(fourCCFromString("BGRA"), kPixelFormatBGRA);
    // Text that is not exactly four characters long gives no code; it is neither padded nor cut.
    EXPECT_FALSE(fourCCFromString("420"));
    EXPECT_FALSE(fourCCFromString("420ff"));
}

TEST(CameraCatalogue, ReadsFormatsWithDeviceDefaults) {
    Dict wide = wideWith(Array{format(4032, 3024), format(3840, 2160, "x422")});
    wide["formatDefaults"] = Dict{{"minISO", 50.0}, {"maxISO", 3200.0}, {"colorSpaces", Array{0, 1}}};
    // emplace() inserts only when the key is absent, which holds here because format() writes
    // neither of these two keys. The second format thus gets its own colour spaces, while the
    // first falls back on formatDefaults.
    wide["formats"].array()->at(1).dict()->emplace("colorSpaces", Array{0, 1, 2, 3});
    wide["formats"].array()->at(1).dict()->emplace("secondaryNativeZoomFactors", Array{2.0});
    wide["hasTorch"] = true;
    wide["focusModes"] = Array{"locked", "continuousAutoFocus"};
    auto c = cameraCatalogueFromValue(catalogueWith(wide));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->devices.size(), 1u);
    const CameraDevice& d = c->devices[0];
    // The description carries no identifier, so the reader forms one from the position, the device
    // type and a number.
    EXPECT_EQ(d.uniqueID, "back-wideAngle-0");
    EXPECT_TRUE(d.hasTorch);
    EXPECT_TRUE(d.isFocusModeSupported(FocusMode::ContinuousAutoFocus));
    EXPECT_FALSE(d.isFocusModeSupported(FocusMode::AutoFocus));
    ASSERT_EQ(d.formats.size(), 2u);
    // No activeFormat key is given, and the reader is expected to settle on index 1, the 3840 x
    // 2160 format, not simply on the first.
    EXPECT_EQ(d.defaultActiveFormatIndex, 1);
    EXPECT_EQ(d.formats[0].dimensions, (Dimensions{4032, 3024}));
    EXPECT_EQ(d.formats[0].minISO, 50.0f);  // from the defaults
    EXPECT_TRUE(d.formats[0].supportsColorSpace(ColorSpace::P3_D65));
    // The defaults list 0 and 1, which include P3_D65 but not AppleLog; the second format's own
    // list, 0 to 3, includes both.
    EXPECT_FALSE(d.formats[0].supportsColorSpace(ColorSpace::AppleLog));
    EXPECT_TRUE(d.formats[1].supportsColorSpace(ColorSpace::AppleLog));  // own value wins
    EXPECT_EQ(d.formats[1].mediaSubtype, kPixelFormatx422);
    EXPECT_EQ(d.formats[1].secondaryNativeResolutionZoomFactors, std::vector<double>{2.0});
    EXPECT_EQ(d.formats[1].videoSupportedFrameRateRanges, (std::vector<FrameRateRange>{{1, 30}}));
    EXPECT_EQ(c->devicesOfType(DeviceType::WideAngle, Position::Back).size(), 1u);
    EXPECT_TRUE(c->devicesOfType(DeviceType::WideAngle, Position::Front).empty());
}

TEST(CameraCatalogue, RejectsMalformedEntries) {
    // Changes or adds one key in an otherwise valid description, so a rejection can be put down to
    // that key. withDeviceKey does the same one level up.
    auto withFormatKey = [](const char* key, Value v) {
        Dict f = format(4032, 3024);
        f[key] = std::move(v);
        return catalogueWith(wideWith(Array{f}));
    };
    auto withDeviceKey = [](const char* key, Value v) {
        Dict d = wideWith(Array{format(4032, 3024)});
        d[key] = std::move(v);
        return catalogueWith(d);
    };
    // One bad entry makes the reader refuse the whole catalogue instead of skipping the entry.
    // Some rows depend on what surrounds the key: activeFormat 1 is out of range because the
    // device has a single format, index 0, and minISO 5000 is too high against the maximum that
    // applies when no maxISO is given.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"root is an array", Array{}},
        {"no devices", Dict{}},
        {"devices not an array", Dict{{"devices", "x"}}},
        {"device not a dict", Dict{{"devices", Array{1}}}},
        {"unknown device type", withDeviceKey("deviceType", "fisheye")},
        {"unknown position", withDeviceKey("position", "top")},
        {"active format out of range", withDeviceKey("activeFormat", 1)},
        {"unknown focus mode", withDeviceKey("focusModes", Array{"manual"})},
        {"torch level above 1", withDeviceKey("maxTorchLevel", 2.0)},
        {"width missing", catalogueWith(wideWith(Array{Dict{{"height", 3024}}}))},
        {"width not a number", withFormatKey("width", "4032")},
        {"width zero", withFormatKey("width", 0)},
        {"width fractional", withFormatKey("width", 4032.5)},
        {"pixel format of three characters", withFormatKey("pixelFormat", "420")},
        {"range min above max", withFormatKey("frameRateRanges", Array{Array{60.0, 30.0}})},
        {"range of one number", withFormatKey("frameRateRanges", Array{Array{30.0}})},
        {"range min zero", withFormatKey("frameRateRanges", Array{Array{0.0, 30.0}})},
        {"unknown colour space", withFormatKey("colorSpaces", Array{4})},
        {"ISO min above max", withFormatKey("minISO", 5000.0)},
        {"zoom below 1", withFormatKey("minZoomFactor", 0.5)},
        {"boolean as text", withFormatKey("videoHDR", "YES")},
    };
    for (const auto& [label, v] : cases) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(cameraCatalogueFromValue(v));
    }
}

TEST(CameraCatalogue, LoaderGivesAnEmptyCatalogueForBadNamesAndFiles) {
    ResourceDirScope res;
    res.write("good.plist", catalogueWith(wideWith(Array{format(4032, 3024)})));
    // The length is passed because the first byte is zero, and a string built from the bare
    // literal would end there and be empty. The 15 bytes are the 14 characters and the literal's
    // closing zero.
    res.write("garbage.plist", std::string("\x00\x01 not a plist", 15));
    // Keeping the first 120 characters cuts off the closing tags, so the XML is no longer well
    // formed.
    res.write("truncated.plist", plist::toXml(catalogueWith(wideWith(Array{format(1, 1)}))).substr(0, 120));
    res.write("wrongshape.plist", Value(Array{1, 2, 3}));
    // Loading the good file first shows that the temporary directory is really in use; otherwise
    // the empty results below would prove nothing.
    EXPECT_EQ(loadCameraCatalogue("good").devices.size(), 1u);
    EXPECT_EQ(loadCameraCatalogue("good").name, "good");
    // "../cameras/good" would lead to an existing, valid file, so its empty result shows that the
    // name itself is refused, not that a file was not found.
    for (const char* name : {"", "missing", "garbage", "truncated", "wrongshape", "../cameras/good",
                             "sub/good", ".good", "..", "good\\x"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(loadCameraCatalogue(name).empty());
    }
}

TEST(CameraCatalogue, OverrideReplacesTheCurrentDevicesCatalogue) {
    CameraCatalogue c;
    c.devices.push_back(CameraDevice{});
    c.devices[0].uniqueID = "made-in-code";
    setCameraCatalogueOverride(c);
    EXPECT_NE(cameraCatalogueForCurrentDevice().deviceWithUniqueID("made-in-code"), nullptr);
    // Clearing the override is part of the check and also needed afterwards, since it would
    // otherwise stay in force for later tests in the same process.
    setCameraCatalogueOverride(std::nullopt);
    EXPECT_EQ(cameraCatalogueForCurrentDevice().deviceWithUniqueID("made-in-code"), nullptr);
}

// Every shipped profile loads, names a catalogue that loads (unless it has no camera), and each
// catalogue reads back unchanged from its plist form.
TEST(CameraCatalogue, ShippedProfilesAndCataloguesAreValid) {
    auto ids = Device::availableProfiles();
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(std::find(ids.begin(), ids.end(), Device::defaultPlatform()), ids.end());
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        auto p = Device::loadProfile(id);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->platform, id);
        // An empty name stands for a device without a camera, so there is nothing more to check
        // for this profile.
        if (p->cameraCatalogue.empty()) continue;
        CameraCatalogue c = loadCameraCatalogue(p->cameraCatalogue);
        // The loader reports a missing or malformed file as an empty catalogue, so this catches
        // both. A failed ASSERT leaves the whole test, and the profiles after it are not checked
        // in that run.
        ASSERT_FALSE(c.empty());
        std::set<std::string> uniqueIDs;
        for (const auto& d : c.devices) {
            // insert() returns false in `second` for an identifier already in the set, so a
            // duplicate within one catalogue fails here with its name.
            EXPECT_TRUE(uniqueIDs.insert(d.uniqueID).second) << d.uniqueID;
            EXPECT_FALSE(d.formats.empty()) << d.uniqueID;
        }
        // Writes the catalogue out, reads that back and writes it again; the two written forms
        // must be equal, so the reader has to accept and keep whatever the writer produces.
        auto again = cameraCatalogueFromValue(cameraCatalogueToValue(c));
        ASSERT_TRUE(again);
        EXPECT_EQ(cameraCatalogueToValue(*again), cameraCatalogueToValue(c));
    }
}

// The front camera of "iPhone11,2" lists a 3088 x 2320 format after its 3088 x 2316 one, both
// 8-bit full range at up to 30 fps.
TEST(CameraCatalogue, FrontCameraWithTwo3088WideFormats) {
    auto p = Device::loadProfile("iPhone11,2");
    ASSERT_TRUE(p);
    CameraCatalogue c = loadCameraCatalogue(p->cameraCatalogue);
    auto front = c.devicesOfType(DeviceType::TrueDepth, Position::Front);
    ASSERT_EQ(front.size(), 1u);
    // -1 means not found. The first check below requires the 2316 format to exist, and the second
    // then requires the 2320 one to exist and come later, since an index still at -1 could not be
    // greater.
    int i2316 = -1, i2320 = -1;
    for (size_t i = 0; i < front[0]->formats.size(); ++i) {
        const CameraFormat& f = front[0]->formats[i];
        // Other widths and pixel formats are passed over, so the frame rate check applies to the
        // 3088-wide 420f formats alone.
        if (f.dimensions.width != 3088 || f.mediaSubtype != kPixelFormat420f) continue;
        ASSERT_EQ(f.videoSupportedFrameRateRanges, (std::vector<FrameRateRange>{{1, 30}}));
        if (f.dimensions.height == 2316) i2316 = static_cast<int>(i);
        if (f.dimensions.height == 2320) i2320 = static_cast<int>(i);
    }
    EXPECT_GE(i2316, 0);
    EXPECT_GT(i2320, i2316);
}

}  // namespace

// The settings bundle's defaults and the quality settings.
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "AppTestSupport.h"
#include "app/SettingsBundle.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
using platform::Array;
using platform::Dict;
using platform::UserDefaults;
using platform::Value;

Value entry(std::optional<std::string> key, std::optional<Value> def,
            const char* type = "PSToggleSwitchSpecifier") {
    Dict d{{"Type", type}};
    if (key) d["Key"] = *key;
    if (def) d["DefaultValue"] = *def;
    return d;
}

Value rootWith(Array specs) {
    return Dict{{"PreferenceSpecifiers", std::move(specs)}};
}

fs::path writeBundle(const fs::path& dir, const Value& root) {
    fs::path bundle = dir / "Settings.bundle";
    fs::create_directories(bundle);
    EXPECT_TRUE(platform::plist::writeXmlAtomically(bundle / "Root.plist", root, 0644));
    return bundle;
}

TEST(SettingsBundleDefaults, EntriesWithAKeyAndADefaultAreTakenInOrder) {
    Value root = rootWith({
        entry(std::nullopt, std::nullopt, "PSGroupSpecifier"),  // a group title
        entry("aEn", Value(true)),
        entry("noDefault", std::nullopt),  // nothing registered
        entry("level", Value(3), "PSMultiValueSpecifier"),
        entry("level", Value(5), "PSMultiValueSpecifier"),  // the later one wins
        entry(std::nullopt, Value(1)),                      // a default without a key
        Value("not a dictionary"),
    });
    auto d = vd::settingsBundleDefaults(root);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (Dict{{"aEn", true}, {"level", 5}}));
}

TEST(SettingsBundleDefaults, MalformedRootsGiveNoResult) {
    EXPECT_FALSE(vd::settingsBundleDefaults(Value()));
    EXPECT_FALSE(vd::settingsBundleDefaults(Value(Array{})));
    EXPECT_FALSE(vd::settingsBundleDefaults(Value(Dict{{"PreferenceSpecifiers", "text"}})));
    EXPECT_EQ(vd::settingsBundleDefaults(rootWith({})), Dict{});
}

class SettingsStoreTest : public AppTest {};

TEST_F(SettingsStoreTest, NoBundleRegistersNothing) {
    TempDir dir;
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(std::nullopt), 0u);
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(dir.path() / "Settings.bundle"), 0u);  // no Root.plist
    fs::create_directories(dir.path() / "Broken.bundle");
    writeFile(dir.path() / "Broken.bundle" / "Root.plist", "<plist><dict><key>x");
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(dir.path() / "Broken.bundle"), 0u);
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(d.boolForKey("bpcBadgeNotificationEn"));
    EXPECT_EQ(d.integerForKey("numOfCameraBackToBackCaptureRuns"), 0);
}

TEST_F(SettingsStoreTest, LaunchWithoutABundleStillStarts) {
    TempDir emptyResources;
    platform::sandbox::setResourceDirectory(emptyResources.path());
    launch();
    platform::sandbox::setResourceDirectory(VD_RESOURCE_DIR);
    EXPECT_EQ(UserDefaults::standard().floatForKey("jpegCompFactor"), 0.0f);
    EXPECT_FLOAT_EQ(vd::getJpegCompFactor(), vd::kDefaultJpegCompFactor);  // 0 is no quality
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
}

TEST_F(SettingsStoreTest, YesDefaultHoldsUntilWrittenNoAndTheNoSurvivesARestart) {
    TempDir dir;
    fs::path bundle =
        writeBundle(dir.path(), rootWith({entry("customB2BEn", Value(true)), entry("other", Value(7))}));
    auto& d = UserDefaults::standard();
    ASSERT_EQ(vd::registerDefaultsFromSettingsBundle(bundle), 2u);
    EXPECT_TRUE(d.boolForKey("customB2BEn"));
    d.setBool("customB2BEn", false);
    ASSERT_TRUE(d.synchronize());

    // The next run of the process.
    d.attach(platform::sandbox::preferencesFile());
    vd::registerDefaultsFromSettingsBundle(bundle);
    EXPECT_FALSE(d.boolForKey("customB2BEn"));
    EXPECT_EQ(d.integerForKey("other"), 7);

    struct stat st {};
    ASSERT_EQ(stat(platform::sandbox::preferencesFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ShippedSettingsBundle, DeclaresHarmlessDefaultsForEveryReadOnlySetting) {
    auto bundle = platform::sandbox::resourceDirectory() / "Settings.bundle";
    auto root = platform::plist::readFile(bundle / "Root.plist");
    ASSERT_TRUE(root);
    auto d = vd::settingsBundleDefaults(*root);
    ASSERT_TRUE(d);
    auto num = [&](const char* k) {
        auto it = d->find(k);
        EXPECT_NE(it, d->end()) << k;
        return it == d->end() ? std::numeric_limits<double>::quiet_NaN() : it->second.toReal();
    };
    EXPECT_FLOAT_EQ(num("jpegCompFactor"), vd::kDefaultJpegCompFactor);
    EXPECT_FLOAT_EQ(num("heicCompFactor"), vd::kDefaultHeicCompFactor);
    for (const char* k : {"cameraShutterCaptureDelay", "numOfCameraBackToBackCaptureRuns",
                          "cameraShutterAngle", "cameraFailSafeThreshold"})
        EXPECT_EQ(num(k), 0.0) << k;  // 0 is "off" for each of these
    for (const char* k : {"cameraDelayIndicatorEn", "customB2BEn", "bpcBadgeNotificationEn"})
        EXPECT_TRUE(d->count(k)) << k;
}

TEST(CompressionQuality, ZeroAndOutOfRangeQualitiesReadAsTheDefault) {
    const struct {
        float stored, expected;
    } cases[] = {{0.0f, 0.5f},
                 {-0.2f, 0.5f},
                 {1.5f, 0.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.5f},
                 {std::numeric_limits<float>::infinity(), 0.5f},
                 {0.01f, 0.01f},
                 {0.75f, 0.75f},
                 {1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(vd::sanitizedCompressionQuality(c.stored, 0.5f), c.expected) << c.stored;
}

TEST_F(SettingsStoreTest, QualityReadersUseTheStoredValueWhenValid) {
    auto& d = UserDefaults::standard();
    d.setFloat("jpegCompFactor", 0.0f);
    d.setFloat("heicCompFactor", 0.6f);
    EXPECT_FLOAT_EQ(vd::getJpegCompFactor(), vd::kDefaultJpegCompFactor);
    EXPECT_FLOAT_EQ(vd::getHeicCompFactor(), 0.6f);
    d.setFloat("heicCompFactor", 80.0f);  // a percentage is no quality factor
    EXPECT_FLOAT_EQ(vd::getHeicCompFactor(), vd::kDefaultHeicCompFactor);
}

}  // namespace
}  // namespace vdtest

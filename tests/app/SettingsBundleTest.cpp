// The settings bundle's defaults and the quality settings.
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "AppTestSupport.h"
#include "app/SettingsBundle.h"
#include "common/SettingsCatalogue.h"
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

// Follows the default values of settings from the bundle's Root.plist to the readers that use
// them. Small bundles built here show which entries are taken, that registered defaults give way
// to written values, and that a missing or broken bundle registers nothing. The shipped bundle is
// then compared with the catalogue in both directions. The last tests cover quality values that
// are stored but unusable, which read as the default.
Value entry(std::optional<std::string> key, std::optional<Value> def,
            const char* type = "PSToggleSwitchSpecifier") {
    Dict d{{"Type", type}};
    // Absent parts are left out of the dictionary altogether, so a test can build an entry that
    // has no key or no default.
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
    // The directory is returned, not the plist, because registration takes the bundle and finds
    // Root.plist inside it.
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
    // Seven specifiers leave two defaults: "level" is 5, not 3, and the entries lacking a key or a
    // default, like the one that is no dictionary, are passed over without failing the rest.
    EXPECT_EQ(*d, (Dict{{"aEn", true}, {"level", 5}}));
}

TEST(SettingsBundleDefaults, MalformedRootsGiveNoResult) {
    EXPECT_FALSE(vd::settingsBundleDefaults(Value()));
    EXPECT_FALSE(vd::settingsBundleDefaults(Value(Array{})));
    EXPECT_FALSE(vd::settingsBundleDefaults(Value(Dict{{"PreferenceSpecifiers", "text"}})));
    // An empty list is well formed: it gives an empty dictionary, which is not the same as no
    // result.
    EXPECT_EQ(vd::settingsBundleDefaults(rootWith({})), Dict{});
}

class SettingsStoreTest : public AppTest {};

TEST_F(SettingsStoreTest, NoBundleRegistersNothing) {
    TempDir dir;
    auto& d = UserDefaults::standard();
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(d, std::nullopt), 0u);
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(d, dir.path() / "Settings.bundle"),
              0u);  // no Root.plist
    fs::create_directories(dir.path() / "Broken.bundle");
    // Cut off in the middle of a key, so the file exists but cannot be parsed.
    writeFile(dir.path() / "Broken.bundle" / "Root.plist", "<plist><dict><key>x");
    EXPECT_EQ(vd::registerDefaultsFromSettingsBundle(d, dir.path() / "Broken.bundle"), 0u);
    // With nothing registered or written, the plain readers give false and 0.
    EXPECT_FALSE(d.boolForKey("bpcBadgeNotificationEn"));
    EXPECT_EQ(d.integerForKey("numOfCameraBackToBackCaptureRuns"), 0);
}

TEST_F(SettingsStoreTest, LaunchWithoutABundleStillStarts) {
    TempDir emptyResources;
    platform::sandbox::setResourceDirectory(emptyResources.path());
    launch();
    // Put back straight after the launch, as the setting outlives this test and the tests of the
    // shipped bundle read from that directory.
    platform::sandbox::setResourceDirectory(VD_RESOURCE_DIR);
    EXPECT_EQ(UserDefaults::standard().floatForKey("jpegCompFactor"), 0.0f);
    // The raw read above gives 0; the typed reader turns that into the catalogue's default.
    EXPECT_FLOAT_EQ(vc().userSettings().getFloat(vd::settings::kJpegCompFactor), 0.9f);  // 0 is no quality
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
}

TEST_F(SettingsStoreTest, YesDefaultHoldsUntilWrittenNoAndTheNoSurvivesARestart) {
    TempDir dir;
    fs::path bundle =
        writeBundle(dir.path(), rootWith({entry("customB2BEn", Value(true)), entry("other", Value(7))}));
    auto& d = UserDefaults::standard();
    // The result is the number of defaults registered, one for each of the two entries.
    ASSERT_EQ(vd::registerDefaultsFromSettingsBundle(d, bundle), 2u);
    EXPECT_TRUE(d.boolForKey("customB2BEn"));
    d.setBool("customB2BEn", false);
    // The written NO has to be in the file before attach below, which stands in for a new process
    // reading it.
    ASSERT_TRUE(d.synchronize());

    // The next run of the process.
    d.attach(platform::sandbox::preferencesFile());
    // Registers true for "customB2BEn" once more; the stored false must still win. "other" was
    // never written, so its 7 can only come from this registration.
    vd::registerDefaultsFromSettingsBundle(d, bundle);
    EXPECT_FALSE(d.boolForKey("customB2BEn"));
    EXPECT_EQ(d.integerForKey("other"), 7);

    struct stat st {};
    ASSERT_EQ(stat(platform::sandbox::preferencesFile().c_str(), &st), 0);
    // Only the permission bits are compared: the owner may read and write, nobody else has access.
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
        // A missing key is reported above, and NaN then equals nothing, so the caller's comparison
        // fails as well instead of reading past the end.
        return it == d->end() ? std::numeric_limits<double>::quiet_NaN() : it->second.toReal();
    };
    EXPECT_FLOAT_EQ(num("jpegCompFactor"), 0.9f);
    EXPECT_FLOAT_EQ(num("heicCompFactor"), 0.85f);
    for (const char* k : {"cameraShutterCaptureDelay", "numOfCameraBackToBackCaptureRuns",
                          "cameraShutterAngle", "cameraFailSafeThreshold"})
        EXPECT_EQ(num(k), 0.0) << k;  // 0 is "off" for each of these
    // Presence alone is checked here; the values are compared with the catalogue in the next test.
    for (const char* k : {"cameraDelayIndicatorEn", "customB2BEn", "bpcBadgeNotificationEn"})
        EXPECT_TRUE(d->count(k)) << k;
}

// The bundle shows exactly the settings the catalogue marks as bundled, with
// the catalogue's types and defaults.
TEST(ShippedSettingsBundle, AgreesWithTheSettingsCatalogue) {
    using vd::settings::Type;
    auto root =
        platform::plist::readFile(platform::sandbox::resourceDirectory() / "Settings.bundle" / "Root.plist");
    ASSERT_TRUE(root);
    auto bundle = vd::settingsBundleDefaults(*root);
    ASSERT_TRUE(bundle);
    ASSERT_FALSE(bundle->empty());
    for (const auto& [key, def] : *bundle) {
        const vd::settings::Entry* e = vd::settings::find(key);
        // Must stop the test, as the entry is dereferenced right below.
        ASSERT_TRUE(e) << key << " is not in the catalogue";
        EXPECT_TRUE(e->bundled) << key;
        switch (e->type) {
            case Type::Bool:
                EXPECT_TRUE(def.isBool()) << key;
                break;
            case Type::Integer:
                EXPECT_TRUE(def.isInteger()) << key;
                break;
            case Type::Real:
                EXPECT_TRUE(def.isReal()) << key;
                break;
            case Type::String:
                EXPECT_TRUE(def.isString()) << key;
                EXPECT_EQ(def.toString(), e->def.toString()) << key;
                // Text has been compared as text, so the numeric comparison after the switch is
                // skipped.
                continue;
            default:
                ADD_FAILURE() << key << ": the bundle shows only switches, choices, sliders and text";
        }
        // One comparison serves switches, integers and reals, since each converts to a real.
        EXPECT_EQ(def.toReal(), e->def.toReal()) << key;
    }
    // The other direction: the loop above cannot notice a bundled setting that the plist lacks.
    for (const auto& e : vd::settings::catalogue())
        if (e.bundled) {
            EXPECT_TRUE(bundle->count(e.name)) << e.name << " is missing from Root.plist";
        }
}

TEST(CompressionQuality, ZeroAndOutOfRangeQualitiesReadAsTheDefault) {
    // The default is 0.5 and the range 0 to 1, yet a stored 0 is refused as well.
    constexpr vd::settings::RealKey quality{"q", 0.5, false, 0.0, 1.0, true};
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
    // Values outside the range are replaced, not clamped: 1.5 reads as 0.5 and not as 1.0, while
    // 0.01 and 1.0 are kept.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(static_cast<float>(vd::settings::sanitized(quality, c.stored)), c.expected)
            << c.stored;
}

TEST_F(SettingsStoreTest, QualityReadersUseTheStoredValueWhenValid) {
    using namespace vd::settings;
    auto& d = UserDefaults::standard();
    // One reader serves the whole test: it looks in the store at each call, so the later writes
    // show through it.
    vd::Settings s(d);
    EXPECT_FLOAT_EQ(s.getFloat(kJpegCompFactor), 0.9f);  // never written, nothing registered
    d.setFloat("jpegCompFactor", 0.0f);
    d.setFloat("heicCompFactor", 0.6f);
    EXPECT_FLOAT_EQ(s.getFloat(kJpegCompFactor), 0.9f);
    EXPECT_FLOAT_EQ(s.getFloat(kHeicCompFactor), 0.6f);
    d.setFloat("heicCompFactor", 80.0f);  // a percentage is no quality factor
    // 80 is neither scaled to 0.8 nor cut to 1.0; the key's own default comes back.
    EXPECT_FLOAT_EQ(s.getFloat(kHeicCompFactor), 0.85f);
    d.setObject("jpegCompFactor", "high");  // no number at all
    EXPECT_FLOAT_EQ(s.getFloat(kJpegCompFactor), 0.9f);
}

}  // namespace
}  // namespace vdtest

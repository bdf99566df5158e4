// The settings catalogue: one declaration per key, typed accessors with the
// catalogue's defaults and sanitisers, the change signal, and no key spelled
// anywhere else in the sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
using namespace vd::settings;
using platform::UserDefaults;

TEST(SettingsCatalogue, EveryKeyIsDeclaredOnceWithADefaultOfItsType) {
    std::set<std::string> seen;
    for (const Entry& e : catalogue()) {
        EXPECT_FALSE(e.name.empty());
        EXPECT_TRUE(seen.insert(e.name).second) << e.name << " is declared twice";
        EXPECT_EQ(find(e.name), &e);
        switch (e.type) {
            case Type::Bool:
                EXPECT_TRUE(e.def.isBool()) << e.name;
                break;
            case Type::Integer:
                EXPECT_TRUE(e.def.isInteger()) << e.name;
                break;
            case Type::Real:
                EXPECT_TRUE(e.def.isReal()) << e.name;
                break;
            case Type::String:
                EXPECT_TRUE(e.def.isNull() || e.def.isString()) << e.name;
                break;
            default:
                EXPECT_TRUE(e.def.isNull()) << e.name;
                EXPECT_FALSE(e.bundled) << e.name;
        }
    }
    EXPECT_EQ(find("noSuchSetting"), nullptr);
}

TEST(SettingsCatalogue, UnwrittenKeysReadAsTheirDefaultsAndStoredOnesAreSanitised) {
    UserDefaults store;
    vd::Settings s(store);
    EXPECT_TRUE(s.get(kProCaptureEn));
    EXPECT_FLOAT_EQ(s.getFloat(kJpegCompFactor), 0.9f);
    EXPECT_EQ(s.get(kMvcScaleDownFactorSliderValue), 2);
    EXPECT_FALSE(s.get(kTimestampAtLastGoodCaptureRun));
    EXPECT_EQ(s.get(kVududadoroTvSecretCode), "");
    EXPECT_FALSE(s.has(kVududadoroTvSecretCode));
    EXPECT_EQ(s.get(kFallbackSessionCode), "Up Tide Up !");
    // A stored empty string is a value of its own, distinct from an absent one.
    s.set(kFallbackSessionCode, "");
    EXPECT_EQ(s.get(kFallbackSessionCode), "");
    EXPECT_TRUE(s.has(kFallbackSessionCode));

    // A written NO wins over the YES default; registered defaults fill in.
    s.set(kProCaptureEn, false);
    EXPECT_FALSE(s.get(kProCaptureEn));
    store.registerDefaults({{kCustomB2BEn.name, true}});
    EXPECT_TRUE(s.get(kCustomB2BEn));

    const struct {
        const IntKey& key;
        std::int64_t stored, reads;
    } cases[] = {
        {kMvcScaleDownFactorSliderValue, 0, 2},
        {kMvcScaleDownFactorSliderValue, 4, 4},
        {kBurstlingCntr, 41, 41},
        {kBurstlingCntr, -3, 0},
        {kBurstlingCntr, std::numeric_limits<std::int32_t>::max(), 0},
        {kCaptureLimitSegMode, 3, 3},
    };
    for (const auto& c : cases) {
        s.set(c.key, c.stored);
        EXPECT_EQ(s.get(c.key), c.reads) << c.key.name << " " << c.stored;
    }
    s.set(kTimestampAtLastGoodCaptureRun, platform::Date{1000.5});
    ASSERT_TRUE(s.get(kTimestampAtLastGoodCaptureRun));
    EXPECT_EQ(s.get(kTimestampAtLastGoodCaptureRun)->secondsSince1970, 1000.5);
    s.remove(kTimestampAtLastGoodCaptureRun);
    EXPECT_FALSE(s.get(kTimestampAtLastGoodCaptureRun));
}

TEST(SettingsCatalogue, SubscribersHearEveryChangeUntilTheyLetGo) {
    UserDefaults store;
    vd::Settings s(store);
    std::vector<std::string> heard;
    auto subscription = s.subscribe([&](const std::string& key) { heard.push_back(key); });
    s.set(kFireworksModeEn, true);
    s.set(kFireworksModeEn, true);  // no change, no signal
    s.set(kCaptureLimitSegMode, 2);
    s.remove(kInitCaptureRunInfoArray);  // nothing there: no change
    // Another accessor over the same store is the same signal.
    vd::Settings(store).set(kJpegCompFactor, 0.7);
    EXPECT_EQ(heard, (std::vector<std::string>{"fireworksModeEn", "captureLimitSegMode", "jpegCompFactor"}));
    subscription.reset();
    s.set(kFireworksModeEn, false);
    EXPECT_EQ(heard.size(), 3u);
}

// Every key is spelled in the catalogue only: no source file outside it
// holds a key as a string literal.
TEST(SettingsCatalogue, NoKeyIsSpelledOutsideTheCatalogue) {
    const fs::path src = fs::path(VD_RESOURCE_DIR).parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    size_t files = 0;
    for (const auto& f : fs::recursive_directory_iterator(src)) {
        const auto ext = f.path().extension();
        if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".cc")) continue;
        if (f.path().stem() == "SettingsCatalogue" && f.path().parent_path().filename() == "common") continue;
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        ++files;
        for (const Entry& e : catalogue())
            EXPECT_EQ(body.find('"' + e.name + '"'), std::string::npos)
                << e.name << " is spelled in " << f.path().lexically_relative(src);
    }
    EXPECT_GT(files, 0u);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

using namespace platform;

TEST(UserDefaults, TypedAccessAbsentAndRegistered) {
    vdtest::TempDir dir;
    UserDefaults d(dir.path() / "prefs.plist");
    EXPECT_FALSE(d.boolForKey("x"));
    EXPECT_EQ(d.integerForKey("x"), 0);
    EXPECT_FALSE(d.objectForKey("x"));
    d.registerDefaults({{"flagEn", true}, {"n", 5}});
    EXPECT_TRUE(d.boolForKey("flagEn"));
    EXPECT_EQ(d.integerForKey("n"), 5);
    d.setBool("flagEn", false);
    EXPECT_FALSE(d.boolForKey("flagEn"));
    d.setObject("s", Value(std::string()));
    ASSERT_TRUE(d.objectForKey("s"));  // empty is not absent
    d.setObject("s", Value());
    EXPECT_FALSE(d.objectForKey("s"));
}

TEST(UserDefaults, PersistsAcrossRestartWithMode0600) {
    vdtest::TempDir dir;
    auto file = dir.path() / "Library/Preferences/p.plist";
    {
        UserDefaults d(file);
        d.registerDefaults({{"flagEn", true}});
        d.setBool("flagEn", false);
        d.setFloat("f", 10.31f);
        d.setObject("t", Value(Date{1.7e9}));
        d.setInteger("neg", -3);
        ASSERT_TRUE(d.synchronize());
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    UserDefaults d(file);
    d.registerDefaults({{"flagEn", true}});
    EXPECT_FALSE(d.boolForKey("flagEn"));
    EXPECT_NEAR(d.floatForKey("f"), 10.31f, 1e-5);
    EXPECT_EQ(d.integerForKey("neg"), -3);
    ASSERT_TRUE(d.objectForKey("t"));
    EXPECT_NEAR(d.objectForKey("t")->date()->secondsSince1970, 1.7e9, 1e-3);
}

TEST(UserDefaults, BrokenFileIsSetAsideNotLost) {
    vdtest::TempDir dir;
    auto file = dir.path() / "p.plist";
    std::ofstream(file) << "not a plist at all";
    UserDefaults d(file);
    EXPECT_FALSE(d.hasKey("x"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "p.plist.corrupt"));
}

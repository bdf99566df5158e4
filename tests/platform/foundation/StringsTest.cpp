/*
 * Pins the string helpers to literal expected values. Lenient number reading takes the leading
 * number and yields 0 when there is none, while strict parsing gives an empty result on junk. The
 * locale test changes process-wide state, so it puts the earlier locale back before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/foundation/Strings.h"

using namespace platform;

TEST(Strings, LeadingNumbersLikeTheAppReadsThem) {
    struct Case {
        const char* text;
        // The integer clamps instead of wrapping: "999999999999" gives INT32_MAX here, while d
        // keeps 999999999999.0.
        int i;
        double d;
    } cases[] = {
        {"10.31", 10, 10.31}, {"  42abc", 42, 42}, {"abc", 0, 0},
        {"", 0, 0},           {"-7", -7, -7},      {"999999999999", INT32_MAX, 999999999999.0},
        {" 9.53,", 9, 9.53},  {"+3", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str::intValue(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(str::doubleValue(c.text), c.d) << c.text;
    }
}

TEST(Strings, StrictParsesRejectJunk) {
    EXPECT_EQ(str::parseDouble("9.52"), 9.52);
    EXPECT_FALSE(str::parseDouble("9,52"));
    EXPECT_FALSE(str::parseDouble("nan"));
    EXPECT_EQ(str::parseInteger(" 12 "), 12);
    EXPECT_FALSE(str::parseInteger("12a"));
    EXPECT_FALSE(str::parseInteger("99999999999999999999"));
}

TEST(Strings, FormattingIsCLocaleWhateverTheProcessLocale) {
    const char* prev = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text prev points to.
    std::string saved = prev ? prev : "C";
    bool haveGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(str::format("%0.2f", 10.31), "10.31");
    EXPECT_EQ(str::format("%09d", 123456), "000123456");
    EXPECT_DOUBLE_EQ(str::doubleValue("10.31"), 10.31);
    std::setlocale(LC_ALL, saved.c_str());
    // The skip comes after the checks and the restore, so without the German locale the checks
    // have still run, only under the old locale.
    if (!haveGerman) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
}

TEST(Strings, ComponentsAndPaths) {
    EXPECT_EQ(str::components("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(str::components("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(str::components("zlt_01_001.jpg", "_")[1], "01");
    EXPECT_EQ(str::pathExtension("/a/b/zlt_01_001.heic"), "heic");
    EXPECT_EQ(str::pathExtension("/a/b.d/noext"), "");
    EXPECT_EQ(str::pathExtension(".hidden"), "");
    EXPECT_EQ(str::lastPathComponent("/a/bl_001/"), "bl_001");
    EXPECT_EQ(str::deletingPathExtension("x/y.jpg"), "x/y");
    EXPECT_EQ(str::deletingLastPathComponent("/a/b"), "/a");
    EXPECT_EQ(str::appendingPathComponent("/a/", "b"), "/a/b");
}

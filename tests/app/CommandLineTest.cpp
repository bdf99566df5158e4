/*
 * Feeds argument lists to vd::parseCommandLine and checks both outcomes: an accepted list fills
 * the result's options, a refused one leaves them empty and puts a message in its error. One table
 * mixes accepted and refused peer names, another holds only lists that must fail. No application
 * is started, so the cases depend on nothing but their arguments.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

TEST(CommandLine, Options) {
    auto r = vd::parseCommandLine(
        {"--container", "/tmp/x", "--device=iPhone15,2", "--headless", "--quit-after", "2.5"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->container, "/tmp/x");
    EXPECT_EQ(r.options->device, "iPhone15,2");
    EXPECT_TRUE(r.options->headless);
    // The value is optional, so this fails when it is absent as well as when it is wrong.
    EXPECT_EQ(r.options->quitAfterSeconds, 2.5);
    EXPECT_FALSE(r.options->help);

    auto none = vd::parseCommandLine({});
    ASSERT_TRUE(none.options);
    EXPECT_TRUE(none.options->container.empty());
    EXPECT_FALSE(none.options->quitAfterSeconds);
    EXPECT_TRUE(vd::parseCommandLine({"--help"}).options->help);

    // The other arguments are files to open, in order; after "--" even those starting with "-".
    auto files = vd::parseCommandLine({"a.zltx", "--headless", "b/240105143012345.zlta", "--", "--c.zltx"});
    ASSERT_TRUE(files.options) << files.error;
    EXPECT_TRUE(files.options->headless);
    EXPECT_EQ(files.options->files, (std::vector<std::string>{"a.zltx", "b/240105143012345.zlta", "--c.zltx"}));
}

TEST(CommandLine, PeerName) {
    const std::string label63(63, 'n');
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> name;  // nullopt: refused
    };
    // The limit counts bytes, not characters: 63 pass and 64 do not, so 62 letters and one
    // two-byte character, 63 characters in all, are refused. Leaving the option out gives an empty
    // name, while an explicit empty value is an error.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--peer-name", "Studio Left"}, "Studio Left"},
        {{"--peer-name=Studio Left"}, "Studio Left"},
        {{"--peer-name", label63}, label63},
        {{"--peer-name", label63 + "n"}, std::nullopt},
        // 62 bytes and a two-byte character: 64 bytes.
        {{"--peer-name", std::string(62, 'n') + "\xC3\x89"}, std::nullopt},
        {{"--peer-name", ""}, std::nullopt},
        {{"--peer-name="}, std::nullopt},
        {{"--peer-name"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = vd::parseCommandLine(c.args);
        // back() on an empty list is undefined, so the first case gets a label of its own.
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        ASSERT_EQ(r.options.has_value(), c.name.has_value()) << what << ": " << r.error;
        if (c.name) {
            EXPECT_EQ(r.options->peerName, *c.name) << what;
        } else {
            EXPECT_FALSE(r.error.empty()) << what;
        }
    }
}

TEST(CommandLine, BadCommandLinesAreRefused) {
    // "-1" and "inf" are well-formed numbers, so a successful number parse is not enough for
    // --quit-after.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--container"},
        {"--container="},
        {"--device"},
        {"--quit-after", "soon"},
        {"--quit-after", "-1"},
        {"--quit-after", "inf"},
        {"--quit-after"},
        {"--help=yes"},
    };
    for (const auto& args : bad) {
        auto r = vd::parseCommandLine(args);
        EXPECT_FALSE(r.options) << args.front();
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_NE(vd::usageText("vududadoro").find("--container DIR"), std::string::npos);
}

}  // namespace

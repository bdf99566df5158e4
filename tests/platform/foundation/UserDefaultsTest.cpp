#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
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

namespace {
namespace fs = std::filesystem;

std::vector<std::string> asideCopies(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& n : files::listDirectory(dir))
        if (n.rfind("p.plist.corrupt-", 0) == 0) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

std::string contentOf(const fs::path& p) {
    auto b = files::readAll(p);
    return b ? std::string(b->begin(), b->end()) : std::string();
}

// A 52-byte binary plist whose only key is UTF-16 "a\0".
const std::string kKeyWithNul = [] {
    std::string b = "bplist00";
    b += std::string("\xD1\x01\x02\x62\x00\x61\x00\x00\x09\x08\x0b\x10", 12);
    b += std::string(6, '\0') + "\x01\x01";
    for (int v : {3, 0, 17}) b += std::string(7, '\0') + static_cast<char>(v);
    return b;
}();
}  // namespace

TEST(UserDefaults, BrokenFileIsSetAsideNotLost) {
    vdtest::TempDir dir;
    auto file = dir.path() / "p.plist";
    std::ofstream(file) << "not a plist at all";
    UserDefaults d(file);
    EXPECT_FALSE(d.hasKey("x"));
    EXPECT_EQ(d.loadReport().outcome, UserDefaults::LoadOutcome::SetAside);
    auto copies = asideCopies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(contentOf(dir.path() / copies[0]), "not a plist at all");
    EXPECT_EQ(d.loadReport().asidePath, dir.path() / copies[0]);
    EXPECT_FALSE(fs::exists(file));
}

// A binary plist whose key holds U+0000 aborted the start in the plist library;
// each broken file is now kept under its own name, and only the newest few.
TEST(UserDefaults, EveryBrokenFileIsKeptUnderItsOwnNameUpToABound) {
    vdtest::TempDir dir;
    auto file = dir.path() / "p.plist";
    const int n = UserDefaults::kKeptAsideCopies + 3;
    for (int i = 0; i < n; ++i) {
        std::ofstream(file, std::ios::binary) << kKeyWithNul << std::string(static_cast<size_t>(i), ' ');
        UserDefaults d(file);
        EXPECT_EQ(d.loadReport().outcome, UserDefaults::LoadOutcome::SetAside) << i;
        d.setBool("fresh", true);
        EXPECT_TRUE(d.synchronize());
        std::error_code ec;
        fs::remove(file, ec);
    }
    auto copies = asideCopies(dir.path());
    ASSERT_EQ(copies.size(), static_cast<size_t>(UserDefaults::kKeptAsideCopies));
    // The newest are kept: the last one written holds n - 1 trailing spaces.
    EXPECT_EQ(contentOf(dir.path() / copies.back()).size(), kKeyWithNul.size() + n - 1);
    EXPECT_EQ(contentOf(dir.path() / copies.front()).size(),
              kKeyWithNul.size() + n - UserDefaults::kKeptAsideCopies);
}

// A settings file that is there but cannot be read (its permissions, or no
// regular file at all) is not corrupt: it stays where and as it is, the store
// runs on the defaults, says so, and never writes over it.
TEST(UserDefaults, AnUnreadableFileIsLeftAloneAndNeverWritten) {
    vdtest::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    auto file = dir.path() / "p.plist";
    ASSERT_TRUE(plist::writeXmlAtomically(file, Value(Dict{{"kept", 7}}), 0600));
    const std::string before = contentOf(file);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);

    // Permissions do not stop the superuser: the check runs as nobody then.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
        log::setStderrEnabled(false);
        log::setCapturing(true);
        UserDefaults d(file);
        int bad = 0;
        if (d.loadReport().outcome != UserDefaults::LoadOutcome::Unreadable) bad |= 1;
        if (d.loadReport().reason.find("permission") == std::string::npos) bad |= 2;
        d.registerDefaults({{"kept", 1}});
        d.setBool("changed", true);
        if (d.integerForKey("kept") != 1 || !d.boolForKey("changed")) bad |= 4;
        if (d.synchronize()) bad |= 8;
        bool logged = false;
        for (auto& l : log::takeCapturedLines())
            logged = logged || (l.find(" E settings: ") != std::string::npos && l.find("p.plist") != std::string::npos);
        if (!logged) bad |= 16;
        ::_exit(bad);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(contentOf(file), before);
    EXPECT_TRUE(asideCopies(dir.path()).empty());

    // A FIFO at the path: no hang, no move, no write.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    UserDefaults d(file);
    EXPECT_EQ(d.loadReport().outcome, UserDefaults::LoadOutcome::Unreadable);
    d.setBool("changed", true);
    EXPECT_FALSE(d.synchronize());
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(asideCopies(dir.path()).empty());
}

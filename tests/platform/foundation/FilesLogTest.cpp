#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
fs::path freshDir(const char* name) {
    fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
}  // namespace

TEST(Files, ReadsOnlyRegularFilesAndNeverBlocksOnAFifo) {
    fs::path d = freshDir("vd-files");
    std::ofstream(d / "a.txt") << "hello";
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_symlink(d / "a.txt", d / "link");

    auto a = files::readAll(d / "a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "hello");
    EXPECT_FALSE(files::readAll(d / "fifo"));  // returns at once, no writer needed
    EXPECT_FALSE(files::readAll(d));
    EXPECT_TRUE(files::readAll(d / "link"));
    EXPECT_FALSE(files::readAll(d / "link", SIZE_MAX, files::Links::refuse));
    EXPECT_FALSE(files::readAll(d / "a.txt", 4));

    EXPECT_TRUE(files::isRegularFileNoFollow(d / "a.txt"));
    EXPECT_FALSE(files::isRegularFileNoFollow(d / "link"));
    fs::create_directory_symlink(d, d / "dirlink");
    EXPECT_TRUE(files::isRealDirectory(d));
    EXPECT_FALSE(files::isRealDirectory(d / "dirlink"));

    // The modification time of the directory itself, to the nanosecond; none through a link or of a file.
    struct stat st {};
    ASSERT_EQ(::lstat(d.c_str(), &st), 0);
    auto t = files::realDirectoryModificationTime(d);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(t->nanoseconds, st.st_mtim.tv_nsec);
    EXPECT_FALSE(files::realDirectoryModificationTime(d / "dirlink"));
    EXPECT_FALSE(files::realDirectoryModificationTime(d / "a.txt"));
    EXPECT_FALSE(files::realDirectoryModificationTime(d / "missing"));

    using MD = files::MakeDirectory;
    EXPECT_EQ(files::makeDirectoryExclusively(d / "new"), MD::created);
    EXPECT_TRUE(files::isRealDirectory(d / "new"));
    EXPECT_EQ(files::makeDirectoryExclusively(d / "new"), MD::exists);
    EXPECT_EQ(files::makeDirectoryExclusively(d / "a.txt"), MD::exists);
    EXPECT_EQ(files::makeDirectoryExclusively(d / "missing" / "new"), MD::failed);
    fs::remove_all(d);
}

TEST(Log, OneLineFormatToAFileThatRotates) {
    fs::path d = freshDir("vd-log");
    log::setStderrEnabled(false);
    log::setLogDirectory(d, 4096);
    for (int i = 0; i < 100; ++i) VD_LOG(log::kLogStore, Warning, "line %d of the test", i);
    VD_LOG(log::kLogStore, Debug, "not shown at the default level");
    log::setLogDirectory({});
    log::setStderrEnabled(true);

    ASSERT_TRUE(fs::exists(d / "vududadoro.log"));
    ASSERT_TRUE(fs::exists(d / "vududadoro.log.1"));
    EXPECT_LE(fs::file_size(d / "vududadoro.log"), 4096u);
    std::ifstream in(d / "vududadoro.log");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_NE(last.find(" W store: line 99 of the test"), std::string::npos) << last;
    EXPECT_EQ(last.size(), std::string("2026-12-19 07:12:03.481 W store: line 99 of the test").size());
    fs::remove_all(d);
}

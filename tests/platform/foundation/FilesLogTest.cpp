/*
 * Real files in a temporary directory exercise guarded reads, directory checks, publishing of new
 * files and the rotating log. A NewFile is created, filled by write and copyFrom, and appears
 * under its final name only after publish succeeds. Files published with Flush::later are handed
 * to flushPublished together with their directory. The tests build on a directory from freshDir
 * and remove it at their end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StreamFiles.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
fs::path freshDir(const char* name) {
    // The process id keeps test processes running at the same time apart; remove_all clears what
    // an earlier process with the same id may have left.
    fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
}  // namespace

TEST(Files, ReadsOnlyRegularFilesAndNeverBlocksOnAFifo) {
    fs::path d = freshDir("vd-files");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(d / "a.txt") << "hello";
    // An ordinary blocking open of a FIFO for reading waits for a writer, so a read without a
    // guard would hang here.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_symlink(d / "a.txt", d / "link");

    auto a = files::readAll(d / "a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "hello");
    EXPECT_FALSE(files::readAll(d / "fifo"));  // returns at once, no writer needed
    EXPECT_FALSE(files::readAll(d));
    EXPECT_TRUE(files::readAll(d / "link"));
    EXPECT_FALSE(files::readAll(d / "link", SIZE_MAX, files::Links::refuse));
    // Five bytes against a limit of four give nothing, not the first four.
    EXPECT_FALSE(files::readAll(d / "a.txt", 4));

    EXPECT_TRUE(files::isRegularFileNoFollow(d / "a.txt"));
    EXPECT_FALSE(files::isRegularFileNoFollow(d / "link"));
    fs::create_directory_symlink(d, d / "dirlink");
    EXPECT_TRUE(files::isRealDirectory(d));
    EXPECT_FALSE(files::isRealDirectory(d / "dirlink"));

    // The modification time of the directory itself, to the nanosecond; none through a link or of a file.
    struct stat st {};
    // Must come after the links are made and before the directories below, since each new entry
    // changes the modification time of d.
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
    // exists means that the name is taken, here by a regular file, and not that a directory is
    // there.
    EXPECT_EQ(files::makeDirectoryExclusively(d / "a.txt"), MD::exists);
    // A missing parent is a failure; parents are not created.
    EXPECT_EQ(files::makeDirectoryExclusively(d / "missing" / "new"), MD::failed);
    fs::remove_all(d);
}

// A range copy gives the same bytes whether source and destination stand at the
// same place in a page (copied in the kernel) or not (through the buffer), across
// several buffers, and a source that ends early publishes nothing.
TEST(Files, RangeCopiesAtAnyOffsetAndPublishOnlyWhenComplete) {
    fs::path d = freshDir("vd-range");
    std::vector<std::uint8_t> src((3u << 20) + 9000);
    // i * 7 alone repeats every 256 bytes, so data from the wrong page would look right. The
    // second term shifts the pattern: byte 3 is 21, byte 4099 is 22.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    std::ofstream(d / "src", std::ios::binary)
        .write(reinterpret_cast<const char*>(src.data()), static_cast<std::streamsize>(src.size()));
    auto in = files::ReadOnlyFile::open(d / "src");
    ASSERT_TRUE(in);
    // head bytes are written first, so the copied range starts at position head in the new file.
    // The place in the page agrees when head and offset leave the same remainder: (4096 + 7) %
    // 4096 = 7 in the second case.
    struct Case {
        std::size_t head, offset, length;
    } cases[] = {{0, 0, src.size()},               // page-aligned both sides
                 {7, 4096 + 7, (2u << 20) + 1},    // the same place in a page
                 {0, 13, (3u << 20) - 5},          // not: through the buffer, several rounds
                 {100, 4000, 96},                  // a short piece
                 {3, src.size() - 1, 1}};          // the last byte
    int n = 0;
    std::vector<fs::path> published;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const fs::path dest = d / ("out" + std::to_string(n++));
        auto out = files::NewFile::create(dest);
        ASSERT_TRUE(out);
        const std::vector<std::uint8_t> head(c.head, 0xAB);
        ASSERT_TRUE(out->write(head.data(), head.size()));
        ASSERT_TRUE(out->copyFrom(*in, c.offset, c.length));
        EXPECT_EQ(out->bytesWritten(), c.head + c.length);
        ASSERT_TRUE(out->publish(nullptr, files::NewFile::Flush::later));
        auto got = files::readAll(dest);
        ASSERT_TRUE(got);
        std::vector<std::uint8_t> want = head;
        want.insert(want.end(), src.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    src.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length));
        EXPECT_TRUE(*got == want);
        published.push_back(dest);
    }
    EXPECT_TRUE(files::flushPublished(published, {d}));
    EXPECT_FALSE(files::flushPublished({d / "missing"}, {d}));

    for (std::size_t offset : {std::size_t{4096}, std::size_t{5}}) {  // kernel copy, buffer
        auto out = files::NewFile::create(d / "short");
        ASSERT_TRUE(out);
        // A full source length from a nonzero offset runs past the end by offset bytes.
        EXPECT_FALSE(out->copyFrom(*in, offset, src.size()));
        EXPECT_EQ(out->error(), "the source ended early");
        std::string error;
        // A failed copy cannot be published afterwards, and the destination name stays free.
        EXPECT_FALSE(out->publish(&error));
        EXPECT_FALSE(fs::exists(d / "short"));
    }
    fs::remove(d / "src");
    for (const auto& p : published) fs::remove(p);
    EXPECT_TRUE(fs::is_empty(d));  // no temporary left behind
    fs::remove_all(d);
}

TEST(Log, OneLineFormatToAFileThatRotates) {
    fs::path d = freshDir("vd-log");
    log::setStderrEnabled(false);
    // The limit is in bytes. Ninety lines of 53 bytes and ten of 52, newline included, make 5290,
    // which is more than 4096 and forces a rotation.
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
    // The last line being the warning also shows that the Debug message after it was not written.
    EXPECT_NE(last.find(" W store: line 99 of the test"), std::string::npos) << last;
    // Only the length is compared, because the time stamp differs from run to run.
    EXPECT_EQ(last.size(), std::string("2026-12-19 07:12:03.481 W store: line 99 of the test").size());
    fs::remove_all(d);
}

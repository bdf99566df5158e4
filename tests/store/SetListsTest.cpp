/*
 * Checks the orders in which sets and photos are listed: sets by directory date with the newest
 * first, photos by name or by date. Dates are written explicitly with last_write_time, so the
 * results do not depend on how fast the test runs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store/SetLists.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

TEST(SetLists, SetsNewestFirstTiesByName) {
    vdtest::TempDir dir;
    EXPECT_TRUE(vd::getSortedListOfFilesInVududadoroDir(dir.path()).empty());
    EXPECT_TRUE(vd::getSortedListOfFilesInVududadoroDir(dir.path() / "missing").empty());
    // An hour back, so that the later touch of bl_001 is newer than every date set here, including
    // the one five minutes after base.
    auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto at = [&](const char* name, int minutes) {
        fs::create_directory(dir.path() / name);
        fs::last_write_time(dir.path() / name, base + std::chrono::minutes(minutes));
    };
    at("bl_002", 0);  // 10:00
    EXPECT_EQ(vd::getSortedListOfFilesInVududadoroDir(dir.path()), std::vector<std::string>{"bl_002"});
    at("bl_010", 5);   // 10:05
    at("bl_001", -5);  // 09:55
    at("bl_003", 0);   // 10:00, same date as bl_002
    EXPECT_EQ(vd::getSortedListOfFilesInVududadoroDir(dir.path()),
              (std::vector<std::string>{"bl_010", "bl_002", "bl_003", "bl_001"}));

    // Removing photos from a set touches its directory: it moves to the front.
    std::ofstream(dir.path() / "bl_001" / "zlt_01_001.jpg") << "x";
    fs::remove(dir.path() / "bl_001" / "zlt_01_001.jpg");
    EXPECT_EQ(vd::getSortedListOfFilesInVududadoroDir(dir.path()).front(), "bl_001");
}

TEST(SetLists, NamesInOrdinalOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(vd::getSortedListOfFiles({"zlt_03_010.jpg", "zlt_03_002.jpg", "zlt_03_001.jpg"}),
              (V{"zlt_03_001.jpg", "zlt_03_002.jpg", "zlt_03_010.jpg"}));
    // The order is by byte value: B is 0x42, the underscore 0x5F, a is 0x61, and the UTF-8 letter
    // starts with 0xC3. Case is not folded.
    EXPECT_EQ(vd::getSortedListOfFiles({"b", "a", "B", "\xC3\xA4", "_"}),
              (V{"B", "_", "a", "b", "\xC3\xA4"}));
    // Sorting by name would swap these two. URLs must come back in the order given, from both
    // functions.
    V urls{"file:///b/zlt_2.jpg", "file:///a/zlt_1.jpg"};
    EXPECT_EQ(vd::getSortedListOfFiles(urls), urls);
    EXPECT_EQ(vd::getTimeSortedListOfFiles("/", urls), urls);

    vdtest::TempDir dir;
    auto base = fs::file_time_type::clock::now();
    for (auto [n, minutes] : {std::pair{"old.txt", 2}, {"new.txt", 10}, {"mid.txt", 6}}) {
        std::ofstream(dir.path() / n) << n;
        fs::last_write_time(dir.path() / n, base + std::chrono::minutes(minutes));
    }
    // gone.txt was never created. A name without a date stays in the list and goes last.
    EXPECT_EQ(vd::getTimeSortedListOfFiles(dir.path(), {"old.txt", "gone.txt", "mid.txt", "new.txt"}),
              (V{"new.txt", "mid.txt", "old.txt", "gone.txt"}));

    // A set's photos: regular, non-hidden files in name order.
    std::ofstream(dir.path() / ".zlt_01_001.jpg") << "t";
    std::ofstream(dir.path() / "mid.txt.vd.1.2.3.tmp") << "t";
    fs::create_directory(dir.path() / "sub");
    auto photos = vd::getPhotosOfSet(dir.path());
    // Only mid.txt, new.txt and old.txt remain: the hidden file, the temporary file ending in .tmp
    // and the subdirectory are left out.
    ASSERT_EQ(photos.size(), 3u);
    EXPECT_EQ(photos[0], dir.path() / "mid.txt");
}

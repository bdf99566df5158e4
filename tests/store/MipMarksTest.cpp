/*
 * Checks how the store marks photos of a set as primary or secondary, clears those marks, and
 * reads the frame rate, all from the comma-separated record in each photo's UserComment. The tests
 * write a set with chosen records, call the store, then read the records back and compare whole
 * files byte by byte, so that a change outside the mark field or in a neighbouring photo shows up.
 * The marking rules are held in a table of starting marks, request and expected marks. Fields are
 * counted from 0: the primary mark is field 4, the secondary mark field 5, and " xxxx" means
 * unmarked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "Fixtures.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Properties.h"
#include "store/MipMarks.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
using storetest::record;
using storetest::slurp;

namespace {

using Records = std::vector<std::optional<std::string>>;

// A set directory inside its own sets directory, as the store expects.
struct SetDirFixture {
    vdtest::TempDir tmp;
    SetDirFixture() { fs::create_directories(path()); }
    fs::path top() const { return tmp.path() / "Vududadoro"; }
    fs::path path() const { return top() / "bl_004"; }
};

Records unmarked(int n) {
    Records r;
    for (int k = 1; k <= n; ++k) r.push_back(record(k));
    return r;
}

// A missing or invalid record gives an empty vector, so callers check for 15 fields before they
// index.
std::vector<std::string> fields(const fs::path& p) {
    auto r = vd::readUserCommentRecord(p);
    return r ? r->fields() : std::vector<std::string>{};
}

// The marks of every photo: "P", "S", "PS" or "".
std::vector<std::string> marks(const std::vector<fs::path>& photos) {
    std::vector<std::string> out;
    for (const auto& p : photos) {
        auto r = vd::readUserCommentRecord(p);
        std::string m;
        if (r && r->isPrimaryMark()) m += "P";
        if (r && r->isSecondaryMark()) m += "S";
        out.push_back(m);
    }
    return out;
}

// Finds where the image data of a JPEG begins. It starts after the two bytes of the start marker
// and steps from segment to segment until the scan marker FF DA. The big-endian length counts its
// own two bytes but not the marker's, hence the extra 2: a length of 00 10 moves on by 18.
size_t scanOffset(const platform::Data& j) {
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) i += 2 + ((j[i + 2] << 8) | j[i + 3]);
    return i;
}

// Asks a separate program for the comment, so the check does not rest on the project's own reader.
// With -s3 it prints the bare value, and the line end is cut off here.
std::string exiftoolComment(const fs::path& p) {
    std::string cmd = "exiftool -s3 -UserComment '" + p.string() + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The parameter is true for HEIC and false for JPEG.
class MarkFormats : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(MarkFormats, MarkingRewritesOnlyTheMarkField) {
    const bool heic = GetParam();
    SetDirFixture dir;
    auto photos = storetest::makeSet(dir.path(), 4, unmarked(8), heic);
    std::vector<platform::Data> before;
    for (const auto& p : photos) before.push_back(slurp(p));
    auto fieldsBefore = fields(photos[6]);
    ASSERT_EQ(fieldsBefore.size(), 15u);

    // Marks photo 7, which is photos[6], with both trim ends open at 999. The set has no primary
    // yet, so the mark must become the primary one.
    auto u = vd::updateExifUserCommentForBurstling(dir.path(), 7, 999, 999, false, dir.top());
    EXPECT_EQ(u.rewritten, 1);
    EXPECT_EQ(vd::checkForMips(photos[6]), 1);
    auto after = fields(photos[6]);
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[4], " pMIP");
    EXPECT_EQ(after[5], " xxxx");
    // With the old mark put back, the whole record must equal the earlier one, which covers the
    // other 14 fields at once.
    after[4] = fieldsBefore[4];
    EXPECT_EQ(after, fieldsBefore);

    platform::Data marked = slurp(photos[6]);
    if (heic) {
        // Both marks are five characters long, so the HEIC file can keep its size and differ in
        // the four letters alone.
        ASSERT_EQ(marked.size(), before[6].size());
        size_t differing = 0;
        for (size_t i = 0; i < marked.size(); ++i) differing += marked[i] != before[6][i];
        EXPECT_GE(differing, 1u);
        EXPECT_LE(differing, 4u);  // " xxxx" -> " pMIP" inside the Exif item; the image item untouched
    } else {
        // The JPEG's header segments may be laid out anew, so the files are compared from the scan
        // onwards, where the compressed image must be identical.
        EXPECT_TRUE(std::equal(marked.begin() + scanOffset(marked), marked.end(),
                               before[6].begin() + scanOffset(before[6]), before[6].end()));
        EXPECT_EQ(marked.size() - scanOffset(marked), before[6].size() - scanOffset(before[6]));
    }
    auto props = platform::imageio::copyProperties(photos[6]);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->dateTimeOriginal, "2026:12:19 10:00:00");
    // Marking one photo must leave the other seven files untouched to the byte.
    for (size_t k = 0; k < photos.size(); ++k)
        if (k != 6) {
            EXPECT_EQ(slurp(photos[k]), before[k]) << "photo " << k + 1;
        }

    // Has to stay last: GTEST_SKIP returns from the test, and checks placed after it would not run
    // where exiftool is absent.
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not on PATH";
    EXPECT_EQ(exiftoolComment(photos[6]), record(7, " pMIP", " xxxx"));
}

INSTANTIATE_TEST_SUITE_P(JpegAndHeic, MarkFormats, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Heic" : "Jpeg"; });

TEST(MipMarks, SecondaryMarkRulesAndLimits) {
    struct Case {
        const char* what;
        // Photos not listed start with both fields unmarked.
        std::map<int, std::pair<const char*, const char*>> initial;  // photo -> fields 4, 5
        int mark, begin, end;
        // A refused request shows as the starting marks unchanged. The limit on secondaries
        // depends on position: with four of them, photo 6 is refused when they are photos 1 to 4
        // but becomes the fifth when they are 7 to 10. Marks outside the trim are not counted, so
        // with a trim of 5..10 the primary on photo 3 is overlooked and photo 8 becomes a second
        // primary.
        std::map<int, std::string> expect;  // photo -> marks afterwards (others unmarked)
    } cases[] = {
        {"first mark is primary", {}, 7, 999, 999, {{7, "P"}}},
        {"with a primary: secondary", {{3, {" pMIP", " xxxx"}}}, 9, 999, 999, {{3, "P"}, {9, "S"}}},
        {"primary again: both", {{3, {" pMIP", " xxxx"}}}, 3, 999, 999, {{3, "PS"}}},
        {"five secondaries: no more",
         {{1, {" xxxx", " sMIP"}},
          {2, {" xxxx", " sMIP"}},
          {4, {" xxxx", " sMIP"}},
          {5, {" xxxx", " sMIP"}},
          {6, {" xxxx", " sMIP"}},
          {3, {" pMIP", " xxxx"}}},
         9,
         999,
         999,
         {{1, "S"}, {2, "S"}, {4, "S"}, {5, "S"}, {6, "S"}, {3, "P"}}},
        {"four secondaries before the photo: none",
         {{1, {" xxxx", " sMIP"}},
          {2, {" xxxx", " sMIP"}},
          {3, {" xxxx", " sMIP"}},
          {4, {" xxxx", " sMIP"}},
          {12, {" pMIP", " xxxx"}}},
         6,
         999,
         999,
         {{1, "S"}, {2, "S"}, {3, "S"}, {4, "S"}, {12, "P"}}},
        {"four secondaries after the photo: a fifth",
         {{7, {" xxxx", " sMIP"}},
          {8, {" xxxx", " sMIP"}},
          {9, {" xxxx", " sMIP"}},
          {10, {" xxxx", " sMIP"}},
          {12, {" pMIP", " xxxx"}}},
         6,
         999,
         999,
         {{6, "S"}, {7, "S"}, {8, "S"}, {9, "S"}, {10, "S"}, {12, "P"}}},
        {"a primary trimmed away is not seen", {{3, {" pMIP", " xxxx"}}}, 8, 5, 10, {{3, "P"}, {8, "P"}}},
        {"photo outside the set", {}, 13, 999, 999, {}},
        {"photo zero", {}, 0, 999, 999, {}},
        {"photo outside the trim", {}, 2, 5, 10, {}},
        {"trim outside the set", {}, 8, 5, 40, {}},
        {"reversed trim", {}, 8, 10, 5, {}},
    };
    for (const auto& c : cases) {
        SetDirFixture dir;
        Records records;
        for (int k = 1; k <= 12; ++k) {
            auto it = c.initial.find(k);
            records.push_back(it == c.initial.end() ? record(k)
                                                    : record(k, it->second.first, it->second.second));
        }
        auto photos = storetest::makeSet(dir.path(), 4, records);
        vd::updateExifUserCommentForBurstling(dir.path(), c.mark, c.begin, c.end, false, dir.top());
        // Begins with twelve empty strings, so a mark on a photo that the row does not name fails
        // the comparison.
        std::vector<std::string> want(12);
        for (const auto& [k, m] : c.expect) want[k - 1] = m;
        EXPECT_EQ(marks(photos), want) << c.what;
    }
}

TEST(MipMarks, InvalidRecordsAreIgnored) {
    SetDirFixture dir;
    std::string r2 = record(2, " pMIP", " xxxx");
    // Each broken record fails differently: cut before its last two fields, with another version
    // in field 1 (the five characters at 12, after "Vududadoro, "), a single field, and no comment
    // at all. Photos 2 and 3 still contain " pMIP", so a plain text search would take them for
    // primaries.
    Records records = {
        record(1),
        r2.substr(0, r2.rfind(", 000")),                                  // 13 fields with a primary mark
        std::string(record(3, " pMIP", " xxxx")).replace(12, 5, "9.52"),  // older format
        "Vududadoro",
        std::nullopt,
        record(6),
    };
    auto photos = storetest::makeSet(dir.path(), 4, records);
    std::vector<platform::Data> before;
    for (const auto& p : photos) before.push_back(slurp(p));
    EXPECT_EQ(vd::checkForMips(photos[1]), 0);
    EXPECT_EQ(vd::checkForMips(photos[2]), 0);
    EXPECT_EQ(vd::checkForMips(dir.path() / "missing.jpg"), 0);
    for (int m : {2, 3, 4, 5})  // no mark is written on a photo without a valid record
        EXPECT_EQ(vd::updateExifUserCommentForBurstling(dir.path(), m, 999, 999, false, dir.top()).rewritten, 0);
    // Compared before photo 6 is marked, since that call does rewrite a file.
    for (size_t k = 0; k < photos.size(); ++k) EXPECT_EQ(slurp(photos[k]), before[k]);
    vd::updateExifUserCommentForBurstling(dir.path(), 6, 999, 999, false, dir.top());
    EXPECT_EQ(vd::checkForMips(photos[5]), 1);  // the invalid primary on photo 2 and 3 did not count
}

TEST(MipMarks, ClearingRewritesOnlyTheMarkedPhotos) {
    SetDirFixture dir;
    Records records = unmarked(9);
    records[1] = record(2, " pMIP", " xxxx");
    records[3] = record(4, " xxxx", " sMIP");
    records[5] = record(6, " pMIP", " sMIP");
    auto photos = storetest::makeSet(dir.path(), 4, records);
    // The name fits the photo pattern except for its extension, so clearing must pass it by.
    std::ofstream(dir.path() / "zlt_04_099.txt") << "not a photo";
    std::vector<platform::Data> before;
    for (const auto& p : photos) before.push_back(slurp(p));

    // Marks are on photos 2, 4 and 6, and the trim 5..7 covers just photo 6. Three rewritten files
    // therefore show that the trim was ignored.
    auto u = vd::updateExifUserCommentForBurstling(dir.path(), 301, 5, 7,
                                                   true, dir.top());  // the trim does not limit clearing
    EXPECT_EQ(u.rewritten, 3);
    EXPECT_EQ(marks(photos), std::vector<std::string>(9));
    // These are indices from 0, so 0, 2, 4 stand for photos 1, 3, 5. Photos without a mark must
    // not be written again, even with the same content.
    for (size_t k : {0, 2, 4, 6, 7, 8}) EXPECT_EQ(slurp(photos[k]), before[k]) << k + 1;
    EXPECT_EQ(fields(photos[5])[5], " xxxx");
    EXPECT_EQ(slurp(dir.path() / "zlt_04_099.txt").size(), 11u);
}

TEST(MipMarks, FrameRateOfTheSet) {
    SetDirFixture dir;
    storetest::makeSet(dir.path(), 4,
                       {std::nullopt, record(2, " xxxx", " xxxx", 30), record(3, " xxxx", " xxxx", 60)});
    // Photo 1 has no record, so the rate comes from photo 2, the first valid one; the 60 of photo
    // 3 is not reported.
    EXPECT_EQ(vd::extractKeyMetadata(dir.path()), std::vector<int32_t>{30});
    vdtest::TempDir none;
    storetest::makeSet(none.path(), 4, {std::nullopt, "Vududadoro, 9.00, 1"});
    // Without a valid record the result is two zeros instead of one rate, and a directory that
    // does not exist gives the same, so callers cannot tell the two apart.
    EXPECT_EQ(vd::extractKeyMetadata(none.path()), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(vd::extractKeyMetadata(none.path() / "missing"), (std::vector<int32_t>{0, 0}));
}

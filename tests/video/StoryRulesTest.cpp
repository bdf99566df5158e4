// The story maker's rules: filters, matching, routing, grouping by date,
// the picker's geometry and names, the sequence texts, the actions, the
// make action's lists and the output settings' items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "support/TestMain.h"
#include "platform/imageio/Encode.h"
#include "platform/foundation/Files.h"
#include "video/StoryRules.h"

namespace {
namespace fs = std::filesystem;
using namespace vd::story;

TEST(StoryFiltersTest, EveryChoiceKeepsTheFiltersConsistent) {
    InputFilters f;
    // The values stand in the order orientation, resolution, colour space, photo format, dynamic
    // range. For resolution, 4K is 1, between 8 Mpx as 0 and 12 Mpx as 2.
    EXPECT_EQ(f, (InputFilters{0, 1, 1, 0, 0}));  // Portrait, 4K, Display P3, JPEG/HEIC, SDR
    // Starts from 12 Mpx so that the forced move to 4K shows as a change.
    f.resolution = 2;
    chooseOrientation(f, 1);  // Landscape leaves only 4K and selects it
    EXPECT_EQ(f.resolution, 1);
    EXPECT_FALSE(filterEnables(f).res8Mpx);
    EXPECT_FALSE(filterEnables(f).res12Mpx);
    chooseResolution(f, 0);  // a disabled item changes nothing
    EXPECT_EQ(f.resolution, 1);
    chooseOrientation(f, 0);  // Portrait again keeps 4K
    EXPECT_EQ(f.resolution, 1);
    EXPECT_TRUE(filterEnables(f).res8Mpx);

    chooseDynamicRange(f, 1);  // EDR with 4K and Display P3
    EXPECT_EQ(f.dynamicRange, 1);
    chooseResolution(f, 2);  // 12 Mpx: back to SDR
    EXPECT_EQ(f.dynamicRange, 0);
    EXPECT_FALSE(filterEnables(f).edr);
    // Refused while 12 Mpx is selected: a choice that is disabled leaves the filters as they were.
    chooseDynamicRange(f, 1);
    EXPECT_EQ(f.dynamicRange, 0);
    // 4K has to come back before EDR can be chosen, and EDR must be on for the next step to show
    // that sRGB switches it off.
    chooseResolution(f, 1);
    chooseDynamicRange(f, 1);
    chooseColorSpace(f, 0);  // sRGB: back to SDR
    EXPECT_EQ(f.dynamicRange, 0);
    chooseDynamicRange(f, 2);  // "HDR" never
    EXPECT_EQ(f.dynamicRange, 0);

    // The colour space is still sRGB from above, which disables UN-comp., so Display P3 must be
    // chosen first.
    chooseColorSpace(f, 1);
    choosePhotoFormat(f, 1);
    EXPECT_EQ(f.photoFormat, 1);
    chooseColorSpace(f, 0);  // sRGB returns UN-comp. to JPEG/HEIC and disables it
    EXPECT_EQ(f.photoFormat, 0);
    EXPECT_FALSE(filterEnables(f).uncomp);
    choosePhotoFormat(f, 1);
    EXPECT_EQ(f.photoFormat, 0);
}

// Builds the facts of a readable photo with Exif data. An empty comment leaves userComment unset,
// which stands for a photo without a record; the lossless fields keep their defaults.
CandidateFacts jpeg(int w, int h, int colorSpace, std::string comment, std::string ext = "jpg") {
    CandidateFacts c;
    c.readable = true;
    c.width = w;
    c.height = h;
    c.hasExif = true;
    c.colorSpace = colorSpace;
    if (!comment.empty()) c.userComment = comment;
    c.extension = std::move(ext);
    return c;
}

// The three records differ in one field each from this one: counted from 0, field 11 is 1 in the
// EDR record, and field 1, the version, is 9.52 in the old one.
const std::string kRecordSdr = "Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456";
const std::string kRecordEdr = "Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 1, 75, 000123456";
// As text "9.52" sorts after "10.31", so this record also catches a version check that compares
// strings instead of numbers.
const std::string kRecordOld = "Vududadoro, 9.52, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456";

TEST(StoryMatchingTest, ASetIsJudgedByItsFirstPhoto) {
    const InputFilters p4k{0, 1, 1, 0, 0};
    const InputFilters land{1, 1, 1, 0, 0};
    const InputFilters srgb8{0, 0, 0, 0, 0};
    const InputFilters edr{0, 1, 1, 0, 1};
    // Has the size of a portrait 4K photo but no record in its comment. The table below expects it
    // to pass Display P3 all the same when UN-comp. is chosen, and to fail under sRGB.
    CandidateFacts lossless = jpeg(2160, 3840, 65535, "", "rgb2");
    lossless.lossless = true;
    lossless.hdrTag = 0;
    // Each row changes little from a neighbouring one, so a failure points to a single rule; the
    // text is printed with it.
    struct Case {
        const char* what;
        CandidateFacts c;
        InputFilters f;
        bool matches;
    } cases[] = {
        {"portrait 2160 passes 4K", jpeg(2160, 3840, 65535, kRecordSdr), p4k, true},
        {"a square photo fails", jpeg(2160, 2160, 65535, kRecordSdr), p4k, false},
        {"landscape 3840 passes Landscape", jpeg(3840, 2160, 65535, kRecordSdr), land, true},
        {"landscape fails Portrait", jpeg(3840, 2160, 65535, kRecordSdr), p4k, false},
        {"sRGB with ColorSpace 1 passes without a record", jpeg(2448, 3264, 1, ""), srgb8, true},
        {"sRGB fails ColorSpace 65535", jpeg(2448, 3264, 65535, kRecordSdr), srgb8, false},
        {"Display P3 with version 9.52 fails", jpeg(2160, 3840, 65535, kRecordOld), p4k, false},
        {"Display P3 without a record fails", jpeg(2160, 3840, 65535, ""), p4k, false},
        {"\".JPG\" fails", jpeg(2160, 3840, 65535, kRecordSdr, "JPG"), p4k, false},
        {"heic passes", jpeg(2160, 3840, 65535, kRecordSdr, "heic"), p4k, true},
        {"EDR needs field 11 = 1", jpeg(2160, 3840, 65535, kRecordSdr), edr, false},
        {"EDR record passes EDR", jpeg(2160, 3840, 65535, kRecordEdr), edr, true},
        {"an unreadable photo fails", CandidateFacts{}, srgb8, false},
        {"lossless never passes sRGB", lossless, InputFilters{0, 1, 0, 1, 0}, false},
        {"lossless passes with its tag", lossless, InputFilters{0, 1, 1, 1, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(candidateMatches(c.c, c.f), c.matches) << c.what;
    EXPECT_EQ(matchesLabelText(4), "Matches: 4");
}

TEST(StoryMatchingTest, ProceedGoesToNoMatchThePickerOrTheByDateDialog) {
    // The arguments are the number of matches, share mode, the photo format and whether a dated
    // set exists. No matches wins over the rest, even with a dated set.
    EXPECT_EQ(proceedRoute(0, false, 0, true), ProceedRoute::noMatch);
    EXPECT_EQ(proceedRoute(3, false, 1, true), ProceedRoute::picker);  // UN-comp.
    EXPECT_EQ(proceedRoute(3, true, 0, true), ProceedRoute::picker);   // share mode
    EXPECT_EQ(proceedRoute(3, false, 0, false), ProceedRoute::picker);  // no dated set
    EXPECT_EQ(proceedRoute(3, false, 0, true), ProceedRoute::byDate);
    // Takes the same first three arguments as the route but not the dated flag: it tells whether
    // that flag can matter at all. For UN-comp. the picker follows either way, so grouping can be
    // skipped.
    EXPECT_FALSE(proceedNeedsGrouping(3, false, 1));
    EXPECT_TRUE(proceedNeedsGrouping(3, false, 0));
}

TEST(StoryDatesTest, LabelsAndTheDatesThatAreUndated) {
    EXPECT_EQ(dateLabel({2024, 1, 5}), "Jan 5, 2024");
    // Month names are not cut to a common length: June and July stay whole and September becomes
    // "Sept", so a standard three-letter month format would not do.
    EXPECT_EQ(dateLabel({2023, 6, 30}), "June 30, 2023");
    EXPECT_EQ(dateLabel({2023, 7, 1}), "July 1, 2023");
    EXPECT_EQ(dateLabel({2023, 9, 12}), "Sept 12, 2023");
    EXPECT_EQ(parseExifDate("2024:01:05 10:11:12"), (CaptureDate{2024, 1, 5}));
    // Month and day are checked at both ends of their range, and a missing day, an empty text or
    // letters for digits give no date.
    for (const char* bad : {"2024:13:05 10:11:12", "2024:00:05 1", "2024:01:32 1", "2024:01:00 1", "2024:01", "",
                            "x:y:z 1"})
        EXPECT_FALSE(parseExifDate(bad)) << bad;
}

// Entries named "A-0", "B-1": the letter is the day.
DateGrouping groupLetters(const std::vector<std::string>& entries, std::map<std::string, std::int64_t> mib = {}) {
    std::vector<fs::path> list;
    // A set is represented by the path of its first photo, so the test's entry name sits in the
    // parent folder, as in "/v/C-0/zlt_01_001.jpg".
    for (const auto& e : entries) list.push_back(fs::path("/v") / e / "zlt_01_001.jpg");
    // The grouping gets its facts through two callbacks, the date of a photo and the size of a
    // set's folder in MiB, so no files are needed here. A folder absent from the map counts as 0
    // MiB.
    return groupByDate(
        list,
        [](const fs::path& p) -> std::optional<CaptureDate> {
            const std::string d = p.parent_path().filename().string();
            if (d[0] == '-') return std::nullopt;  // undated
            // 'A' is January 1 and 'C' is January 3.
            return CaptureDate{2024, 1, d[0] - 'A' + 1};
        },
        [&](const fs::path& dir) { return mib.count(dir.filename().string()) ? mib[dir.filename().string()] : 0; });
}

TEST(StoryDatesTest, RunsOfOneDayMakeTheGroups) {
    auto g = groupLetters({"C-0", "C-1", "B-2", "A-3"});
    ASSERT_EQ(g.groupCount(), 3);
    EXPECT_EQ(g.groups[0].size(), 2u);
    EXPECT_EQ(g.labels, (std::vector<std::string>{"Jan 3, 2024", "Jan 2, 2024", "Jan 1, 2024"}));
    EXPECT_EQ(g.dates, (std::vector<CaptureDate>{{2024, 1, 3}, {2024, 1, 2}, {2024, 1, 1}}));
    g = groupLetters({"A-0", "B-1", "A-2"});  // A, B, A: three groups
    EXPECT_EQ(g.groupCount(), 3);
    // Groups are runs of neighbours, so a day that returns later opens a new group with the same
    // label.
    EXPECT_EQ(g.labels[0], g.labels[2]);
    g = groupLetters({"-x", "A-0", "-y", "A-1"});  // an undated set neither opens nor splits a run
    ASSERT_EQ(g.groupCount(), 1);
    EXPECT_EQ(g.groups[0].size(), 2u);
    std::vector<std::string> days;
    // Runs from K down to A, which makes A the eleventh day, one more than the groups that are
    // kept.
    for (char c = 'K'; c >= 'A'; --c) days.push_back(std::string(1, c) + "-" + c);  // 11 days
    days.push_back("A-again");
    g = groupLetters(days);
    EXPECT_EQ(g.groupCount(), 10);
    // Sets beyond the tenth group must be dropped, not added to the last group, and the second A
    // set must not bring the day back.
    for (const auto& group : g.groups)
        for (const auto& e : group) EXPECT_NE(e.parent_path().filename().string()[0], 'A');
}

TEST(StoryDatesTest, TheThreeSetListsTakeLargeSetsOnly) {
    std::vector<std::string> e;
    std::map<std::string, std::int64_t> mib;
    // Adds n sets of one day in a row, so each call makes one group, and gives them the same size
    // in MiB.
    auto add = [&](char day, int n, std::int64_t size) {
        for (int j = 0; j < n; ++j) {
            e.push_back(std::string(1, day) + "-" + std::to_string(j));
            mib[e.back()] = size;
        }
    };
    add('C', 2, 101);
    add('B', 4, 101);
    add('A', 8, 101);
    add('D', 4, 100);  // 100 MiB: in neither list
    auto g = groupLetters(e, mib);
    auto names = [](const std::vector<fs::path>& l) {
        std::vector<std::string> out;
        for (const auto& p : l) out.push_back(p.parent_path().filename().string());
        return out;
    };
    // Up to three sets are taken from the front of each group: both of C, then B-0 to B-2 and A-0
    // to A-2.
    EXPECT_EQ(names(g.newestThree),
              (std::vector<std::string>{"C-0", "C-1", "B-0", "B-1", "B-2", "A-0", "A-1", "A-2"}));
    // Up to three come from the back of each group, without those already in the newest list. B's
    // last three are B-1 to B-3, of which B-3 is left; A gives A-5 to A-7; C has none left.
    EXPECT_EQ(names(g.oldestThree), (std::vector<std::string>{"B-3", "A-5", "A-6", "A-7"}));
}

TEST(StoryDatesTest, StorageSnapshotCountsSparseFilesBySize) {
    vdtest::TempDir tmp;
    const fs::path dir = tmp.path() / "big";
    fs::create_directories(dir);
    {
        // resize_file needs an existing file, so an empty one is created first.
        std::ofstream(dir / "a");
    }
    fs::resize_file(dir / "a", 101ull << 20);
    EXPECT_EQ(getStorageSnapshot(dir), 101);
    // One byte short of 101 MiB counts as 100: sizes are rounded down to whole MiB. With the limit
    // above 100, that byte decides whether a set is listed.
    fs::resize_file(dir / "a", (101ull << 20) - 1);
    EXPECT_EQ(getStorageSnapshot(dir), 100);
    EXPECT_EQ(getStorageSnapshot(dir / "none"), 0);
}

TEST(StoryDatesTest, AudioListsTakeTheFilesOfTheirDay) {
    // A valid name has 15 digits, two each for year, month, day, hour, minute and second and three
    // more, then ".zlta". The rejected ones have 14 digits, a further suffix, a letter among the
    // digits, or hour 25.
    const std::vector<std::string> names = {"240105101112123.zlta", "240105235959999.zlta", "240106000000000.zlta",
                                            "24010510111212.zlta", "240105101112123.zlta.tmp", "2401051011121x3.zlta",
                                            // a time that does not exist: not an audio name, for this list as for
                                            // the video's audio matching
                                            "240105256161000.zlta"};
    // The lists come back in the order of the dates given, and each is sorted by name.
    auto lists = audioListsByDate({{2024, 1, 6}, {2024, 1, 5}, {2024, 1, 5}}, names, "/a");
    EXPECT_EQ(lists[0], (std::vector<fs::path>{"/a/240106000000000.zlta"}));
    EXPECT_EQ(lists[1], (std::vector<fs::path>{"/a/240105101112123.zlta", "/a/240105235959999.zlta"}));
    EXPECT_EQ(lists[2], lists[1]);  // the same day in two groups
    // Three dates were given, yet a fourth list exists and is empty.
    EXPECT_TRUE(lists[3].empty());
    EXPECT_EQ(byDateTitle(0, 7), "Filter by Date ?\n\n(7 Total Matches)");
    EXPECT_EQ(byDateTitle(1, 4), "Guided Tour by Date\n\n(4 Total Vududadoro)");
    EXPECT_EQ(dateButtonTitle("Jan 5, 2024", 3), "Jan 5, 2024 (3 sets)");
}

TEST(StoryPickerTest, GeometryFollowsTheWorkedExample) {
    auto g = pickerGeometry(390, 844, heightFactorForFilters(0, 2), 3, true);
    // The factor is 4/3, so H = 390 x 4/3 = 520. Three buttons need 3 x 520 + 100 = 1660.
    EXPECT_FLOAT_EQ(g.H, 520);
    EXPECT_FLOAT_EQ(g.P, 1660);
    // Half of the extra 100 lies above the first button: 50 + 520 / 2 = 310. The second is one H
    // lower, at 830.
    EXPECT_NEAR(g.buttonCenterY(1), 310, 1e-3);
    EXPECT_NEAR(g.nameLabelCenterY(1), 102, 1e-3);
    EXPECT_NEAR(g.orderLabelCenterY(1), 76, 1e-3);
    EXPECT_NEAR(g.buttonCenterY(2), 830, 1e-3);
    g = pickerGeometry(390, 844, heightFactorForFilters(0, 2), 61, true);
    EXPECT_FLOAT_EQ(g.P, 61 * 520 + 100);
    g = pickerGeometry(390, 844, heightFactorForFilters(1, 1), 1, false);
    EXPECT_FLOAT_EQ(g.H, 219.375f);
    // One button needs 219.375 + 100, less than the view, so the height of the page is raised to
    // the view's 844.
    EXPECT_FLOAT_EQ(g.P, 844);
    EXPECT_FLOAT_EQ(heightFactorForPhoto(2316, 3088), 4.0f / 3.0f);  // another size, portrait
    EXPECT_FLOAT_EQ(heightFactorForPhoto(3088, 2316), 0.75f);
    EXPECT_FLOAT_EQ(heightFactorForPhoto(3840, 2160), 9.0f / 16.0f);
    auto bars = pinnedBarCenters(true, 75, 75, 300, 844);
    // The bars move with the scroll offset of 300: the sequence bar sits at 300 + 75, the action
    // bar at 300 + 844 - 75.
    EXPECT_DOUBLE_EQ(bars.sequenceY, 375);
    EXPECT_DOUBLE_EQ(bars.actionsY, 1069);
}

TEST(StoryPickerTest, NamesAndPathsOfTheButtons) {
    EXPECT_EQ(pickerNameLabel("zlt_07_001.jpg", false), "07");
    // The set number is the whole field between the underscores, with its leading zeros, whether
    // it has two digits or three.
    EXPECT_EQ(pickerNameLabel("zltx_012_001.jpg", false), "012");
    EXPECT_EQ(pickerNameLabel("zlt_07_012.heic", true), "zlt_07_012");
    // A name without the expected fields is shown unchanged.
    EXPECT_EQ(pickerNameLabel("photo.png", false), "photo.png");
    // A set is addressed by its folder, but a lossless entry by the file itself, since lossless
    // sets share one folder.
    EXPECT_EQ(pickerPathForEntry("/d/Vududadoro/bl_007/zlt_07_001.jpg", false, false), "/d/Vududadoro/bl_007");
    EXPECT_EQ(pickerPathForEntry("/d/Vududadoro/bl_012/zltx_012_001.jpg", false, false), "/d/Vududadoro/bl_012");
    EXPECT_EQ(pickerPathForEntry("/d/Rgb/zlt_07_001.rgb2", false, true), "/d/Rgb/zlt_07_001.rgb2");
}

TEST(StorySequenceTest, TextsFontsAndSelectAll) {
    // The number comes from the first photo's name, "05", not from the folder, which would give
    // "005". For a single photo it is the photo's own number, as in the next case.
    EXPECT_EQ(sequenceShortName("/v/bl_005", false, false, "zlt_05_001.jpg"), "05");
    EXPECT_EQ(sequenceShortName("/v/bl_005/zlt_05_012.jpg", true, false, ""), "012");
    EXPECT_EQ(sequenceShortName("/v/bl_009", false, false, "odd.jpg"), "odd.jpg");
    EXPECT_EQ(sequenceLabelText({"05", "07", "05"}, false), "05, 07, 05\n# of Video Scenes: 3");
    EXPECT_EQ(sequenceLabelText({"012", "003"}, true), "012, 003\n# of Photos: 2");
    // The sizes fit 15 - (n - 1) / 10 in whole numbers: 10 entries give 15, 11 give 14, and both
    // 51 and 60 give 10.
    EXPECT_EQ(sequenceFontSize(10), 15);
    EXPECT_EQ(sequenceFontSize(11), 14);
    EXPECT_EQ(sequenceFontSize(51), 10);
    EXPECT_EQ(sequenceFontSize(60), 10);
    EXPECT_EQ(actionItems(false, 2).size(), 3u);
    EXPECT_EQ(actionItems(false, 3).size(), 5u);
    EXPECT_EQ(actionItems(true, 1).size(), 4u);
    auto fl = selectAllButtons(75, 0);
    // The limit of 60 is applied before the order is reversed: the result runs from 60 to 1, not
    // from 75 to 16.
    ASSERT_EQ(fl.size(), 60u);
    EXPECT_EQ(fl.front(), 60);
    EXPECT_EQ(fl.back(), 1);
    EXPECT_EQ(selectAllButtons(75, 1).front(), 1);
    // The third choice, 2, selects nothing and so clears the sequence.
    EXPECT_TRUE(selectAllButtons(5, 2).empty());
}

TEST(StoryMakeTest, CounterAndOutputItems) {
    EXPECT_EQ(nextStoryCounter(0), 1);
    // The counter runs from 1 to 99 and starts over at 1; 0 is accepted as the state before the
    // first story.
    EXPECT_EQ(nextStoryCounter(99), 1);
    EXPECT_EQ(nextStoryCounter(41), 42);
    struct R {
        int w;
        std::vector<std::string> items;
        bool second;
    } rows[] = {{2160, {"1080 x 1920", "2160 x 3840"}, true},
                {2448, {"1440 x 1920", "2880 x 3840"}, false},
                {3024, {"1440 x 1920", "2880 x 3840"}, true},
                {3840, {"1920 x 1080", "3840 x 2160"}, true},
                {4032, {}, false},
                {3264, {}, false}};
    for (const auto& r : rows) {
        auto it = resolutionItems(r.w);
        EXPECT_EQ(it.items, r.items) << r.w;
        // An unsupported width gives an empty list, where the flag for a second item has no
        // meaning. In the other rows the second size is enabled just where the capture is at least
        // as wide: 2448 is below 2880, 3024 is not.
        if (!r.items.empty()) {
            EXPECT_EQ(it.secondEnabled, r.second) << r.w;
        }
    }
    auto s = initialOutputSettings(1, true);
    EXPECT_EQ(s.format, 1);
    s = initialOutputSettings(0, true);  // sRGB: HEVC disabled
    EXPECT_EQ(s.format, 0);
    EXPECT_FALSE(s.hevcEnabled);
    s = initialOutputSettings(1, true);
    // Sets H.264 by hand so that the forced change to HEVC below is visible.
    s.format = 0;
    choosePrimaries(s, 1, 1);  // P3 D65 with EDR
    EXPECT_FALSE(s.h264Enabled);
    EXPECT_EQ(s.format, 1);
    // H.264 can be chosen again, but the format that was forced is not turned back.
    choosePrimaries(s, 0, 1);  // 709: H.264 again, HEVC stays
    EXPECT_TRUE(s.h264Enabled);
    EXPECT_EQ(s.format, 1);
    auto newlines = [](const std::string& m) { return std::count(m.begin(), m.end(), '\n'); };
    // Counts line breaks and not wording: 12 without the flag, 29 with it.
    EXPECT_EQ(newlines(outputSettingsMessage("DuVo_1", false)), 1 + 11);
    EXPECT_EQ(newlines(outputSettingsMessage("DuVo_1", true)), 1 + 28);
}

TEST(StoryMakeTest, TheStorysPhotosAreThePhotoFilesOfItsScenesInOrder) {
    vdtest::TempDir tmp;
    auto makeSet = [&](int n) {
        const fs::path dir = tmp.path() / ("bl_00" + std::to_string(n));
        fs::create_directories(dir);
        // The files are created from the last to the first, so a listing in creation order would
        // not pass as name order.
        for (int k = 10; k >= 1; --k) {
            char name[32];
            // The third field is a 0 followed by two digits: photo 1 is "001" and photo 10 is
            // "010".
            std::snprintf(name, sizeof name, "zlt_%02d_0%02d.jpg", n, k);
            std::ofstream(dir / name) << "x";
        }
        std::ofstream(dir / "notes.txt") << "x";  // no photo
        std::ofstream(dir / ".hidden.jpg") << "x";
        return dir.string();
    };
    const std::string s5 = makeSet(5), s7 = makeSet(7);
    auto photos = gatherStoryPhotos({s5, s7, s5}, false, {}, {});
    // Three scenes of ten photos, with set 5 counted twice because it appears twice. The text file
    // and the hidden file would raise the count to 36.
    ASSERT_EQ(photos.size(), 30u);
    EXPECT_EQ(photos[0], fs::path(s5) / "zlt_05_001.jpg");
    EXPECT_EQ(photos[9], fs::path(s5) / "zlt_05_010.jpg");
    EXPECT_EQ(photos[10], fs::path(s7) / "zlt_07_001.jpg");
    EXPECT_EQ(photos[29], fs::path(s5) / "zlt_05_010.jpg");
    // Lossless scenes: the set's ".rgb2" files of the listing, in name order.
    auto rgb = gatherStoryPhotos({"/r/zlt_05_001.rgb2"}, true,
                                 {"zlt_05_002.rgb2", "zlt_05.zltx", "zlt_07_001.rgb2", "zlt_05_001.rgb2", "zlt"}, "/r");
    // One photo stands for the scene and brings in the other files of its set. The listing is
    // unsorted and holds names with too few fields, which must be passed over.
    EXPECT_EQ(rgb, (std::vector<fs::path>{"/r/zlt_05_001.rgb2", "/r/zlt_05_002.rgb2"}));
    // The whole set-number field: set 100 does not take the photos of set 1000, nor the reverse.
    const std::vector<std::string> listing = {"zlt_1000_001.rgb2", "zlt_100_001.rgb2", "zlt_100_002.rgb2",
                                              "zlt_1000_002.rgb2"};
    EXPECT_EQ(gatherStoryPhotos({"/r/zlt_100_001.rgb2"}, true, listing, "/r"),
              (std::vector<fs::path>{"/r/zlt_100_001.rgb2", "/r/zlt_100_002.rgb2"}));
    EXPECT_EQ(gatherStoryPhotos({"/r/zlt_1000_001.rgb2"}, true, listing, "/r"),
              (std::vector<fs::path>{"/r/zlt_1000_001.rgb2", "/r/zlt_1000_002.rgb2"}));
}

TEST(StoryMakeTest, TheCaptureWidthIsTheDisplayedWidth) {
    vdtest::TempDir tmp;
    std::vector<std::uint8_t> px(64 * 48 * 3, 100);
    platform::imageio::ImageView v{px.data(), 64, 48, 0, platform::imageio::PixelLayout::RGB};
    // Exif orientation 1 is upright and 6 is shown after a quarter turn, so the stored 64 x 48
    // picture has a displayed width of 48 in the second case.
    for (int orientation : {1, 6}) {
        platform::imageio::EncodeOptions o;
        o.orientation = orientation;
        auto bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
        const fs::path p = tmp.path() / ("o" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(platform::files::writeAtomically(p, bytes.data(), bytes.size()));
        EXPECT_EQ(captureWidthOf(p), orientation == 6 ? 48 : 64);
    }
    // A file that cannot be read gives width 0.
    EXPECT_EQ(captureWidthOf(tmp.path() / "none.jpg"), 0);
}

}  // namespace

// The home screen's rules that need no view.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "HomeFixtures.h"
#include "home/HomeLayout.h"
#include "home/RowTags.h"
#include "home/SetIndex.h"
#include "home/ThumbwheelGeometry.h"
#include "home/ToolbarPlan.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetDirectories.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace vd;
using hometest::pad;
using hometest::phone667;
using hometest::proPhone;
using hometest::smallPhone;

// The tag follows from the upright width alone, so the height serves only when the orientation
// swaps the sides. 4032 x 3024 with orientation 6 is 3024 wide upright and gets "P 12";
// orientation 3 is a half turn, keeps 4032 and gets "L 12".
TEST(HomeTags, OrientationTagByUprightWidth) {
    struct Case {
        int w, h, orientation;
        // Null means that no tag is expected for that width.
        const char* tag;
    } cases[] = {
        {3024, 4032, 1, "P 12"}, {3840, 2160, 1, "L 4K"}, {3088, 2316, 1, "L 7"},
        {4032, 3024, 6, "P 12"},  // stored landscape, shown upright
        {2160, 3840, 8, "L 4K"}, {4032, 3024, 3, "L 12"}, {8064, 6048, 1, "L 48"},
        {2316, 3088, 1, "P 7"},  {2320, 3088, 1, "P 7"},  {100, 200, 1, nullptr},
    };
    for (const auto& c : cases) {
        auto t = orientationTagForWidth(uprightPixelWidth(c.w, c.h, c.orientation));
        if (c.tag) {
            // Ends the test here if there is no tag, because the next line dereferences the
            // optional.
            ASSERT_TRUE(t.has_value()) << c.w << "x" << c.h;
            EXPECT_EQ(*t, c.tag);
        } else {
            EXPECT_FALSE(t.has_value());
        }
    }
}

// The colour field alone decides between the first two records, which are otherwise identical. The
// third has the right colour but only 4 of the 15 fields that hometest::record writes.
TEST(HomeTags, P3TagNeedsAValidRecordInDisplayP3) {
    EXPECT_TRUE(userCommentIsDisplayP3(hometest::record(" 8-bit P3 D65")));
    EXPECT_FALSE(userCommentIsDisplayP3(hometest::record(" 8-bit sRGB")));
    EXPECT_FALSE(userCommentIsDisplayP3("Vududadoro, 10.31, 3, 8-bit P3 D65"));  // too few fields
    EXPECT_FALSE(userCommentIsDisplayP3("Other, 10.31, 3, 8-bit P3 D65, a, b, c, d, e, f, g, h, i, j"));
    EXPECT_FALSE(userCommentIsDisplayP3("Vududadoro, 9.0, 3, 8-bit P3 D65, a, b, c, d, e, f, g, h, i, j"));
}

// The label is the text between the first two underscores. It stays text, so the leading zeros
// survive, and neither the length of the prefix nor the extension matters. A name without
// underscores gives an empty label.
TEST(HomeTags, SetNumberLabel) {
    EXPECT_EQ(setNumberLabelFromPhotoName("zlt_07_001.jpg"), "07");
    EXPECT_EQ(setNumberLabelFromPhotoName("zlt_123_101.heic"), "123");
    EXPECT_EQ(setNumberLabelFromPhotoName("zltx_004_001.jpg"), "004");
    EXPECT_EQ(setNumberLabelFromPhotoName("photo.jpg"), "");
    EXPECT_EQ(setNumberLabelFromPhotoName(""), "");
}

// The key's suffix is the tag less 100, so 101 ends in _1 and 106 in _6; tags outside the fields
// give an empty key.
TEST(HomeTextFields, OnlyASingleDigitIsStored) {
    EXPECT_EQ(mvcDigitKeyForTag(101), "mvcSecretCodeTF_1");
    EXPECT_EQ(mvcDigitKeyForTag(106), "mvcSecretCodeTF_6");
    EXPECT_EQ(mvcDigitKeyForTag(100), "");
    EXPECT_EQ(mvcDigitKeyForTag(3), "");
    EXPECT_EQ(mvcDigitToStore("7"), 7);
    // Zero is a digit to store, and must stay distinct from the empty optional that the refused
    // texts below return.
    EXPECT_EQ(mvcDigitToStore("0"), 0);
    EXPECT_FALSE(mvcDigitToStore(""));
    EXPECT_FALSE(mvcDigitToStore("12"));
    EXPECT_FALSE(mvcDigitToStore("x"));
    EXPECT_FALSE(mvcDigitToStore("-1"));
}

// The row count depends on the orientation value as well as on the size: the same 393 x 852 phone
// has 4 rows at orientation 1 and 2 rows at orientation 0. A phone on its side has room for one
// row, while a pad keeps 4 both ways.
TEST(HomeLayout, RowCountsPerLayoutClass) {
    struct Case {
        HomeDeviceClass d;
        float w, h;
        int orientation, rows;
    } cases[] = {
        {pad(), 1024, 1366, 1, 4},      {pad(), 1366, 1024, 3, 4},      {proPhone(), 393, 852, 1, 4},
        {proPhone(), 852, 393, 3, 1},   {phone667(), 375, 667, 1, 4},   {phone667(), 667, 375, 4, 1},
        {smallPhone(), 375, 812, 1, 2}, {smallPhone(), 812, 375, 3, 1}, {proPhone(), 393, 852, 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(computeHomeGeometry(c.d, c.w, c.h, c.orientation).numOfRows, c.rows)
            << c.w << "x" << c.h << " o" << c.orientation;
    }
}

TEST(HomeLayout, RowObjectsOnAPadAndOnA667PointPhone) {
    HomeGeometry g = computeHomeGeometry(pad(), 1024, 1366, 1);
    RowLayout r = rowLayout(g, 2);
    EXPECT_EQ(r.nameFieldSize, platform::ui::Size(198, 30));
    EXPECT_EQ(r.nameFontSize, 13);
    EXPECT_EQ(r.countFieldSize, platform::ui::Size(60, 30));
    EXPECT_EQ(r.countFieldCenter, platform::ui::Point(512, 150));
    // The name field sits left of the centred count field: from 512 go back half the count field
    // (30), a gap of 12 and half the name field (99), which gives 371.
    EXPECT_EQ(r.nameFieldCenter, platform::ui::Point(512 - 30 - 12 - 99, 150));
    EXPECT_TRUE(r.showsSegment);
    EXPECT_EQ(r.segmentCenter, platform::ui::Point(200 + 512, 150));

    HomeGeometry p = computeHomeGeometry(phone667(), 375, 667, 1);
    // The row's text width is the screen width less 40.
    EXPECT_EQ(p.ptrToDirTextFieldWidth, 335);
    RowLayout q = rowLayout(p, 1);
    EXPECT_FALSE(q.showsSegment);
    EXPECT_FALSE(q.showsOrientationTag);
    // What the count field (60) and a further 72 leave of the 335 points: 203.
    EXPECT_EQ(q.nameFieldSize, platform::ui::Size(335 - 60 - 72, 30));

    // Turning the same phone on its side brings back the segment and the orientation tag that
    // portrait leaves out.
    HomeGeometry l = computeHomeGeometry(phone667(), 667, 375, 3);
    EXPECT_TRUE(rowLayout(l, 1).showsSegment);
    EXPECT_TRUE(rowLayout(l, 1).showsOrientationTag);
}

// The arguments are the row, the rows of the layout, a value that is 0 for an empty slot, the
// number of sets and the offset of the window. A row needs a place in the layout, a set in its
// slot and an offset below the set count.
TEST(HomeLayout, RowShownRule) {
    EXPECT_TRUE(homeRowIsShown(1, 4, 3, 3, 0));
    EXPECT_TRUE(homeRowIsShown(3, 4, 3, 3, 0));
    EXPECT_FALSE(homeRowIsShown(4, 4, 0, 3, 0));  // no set in slot 4
    EXPECT_FALSE(homeRowIsShown(3, 2, 3, 3, 0));  // not in a two-row layout
    EXPECT_FALSE(homeRowIsShown(2, 1, 3, 3, 0));
    EXPECT_FALSE(homeRowIsShown(1, 4, 3, 3, 3));  // offset at the set count
}

// The profile's scale picks the margins: scale 3 leaves 5 points at each side and takes 44 from
// the height, scale 2 leaves 7.5 and takes 66. The rest of the height depends on where the last
// row sits, with v being 50 points in these layouts.
TEST(Thumbwheel, GeometryOnScale3AndScale2Profiles) {
    // Scale 3, portrait, four rows: H = Hs - 44 - row4 - 3 v.
    HomeGeometry g3 = computeHomeGeometry(proPhone(), 393, 852, 1);
    auto one = computeThumbwheelGeometry(g3, 1);
    // 852 - 44 - 250 - 150 = 408, with row 4 at 250.
    EXPECT_EQ(one.containerFrame, platform::ui::Rect(5, 150, 383, 408));
    // The demarcation is half the container height.
    EXPECT_FLOAT_EQ(one.demarc, 204);
    // An argument of 1 gives a content height of 1.25 containers, here 510. From 2 on another
    // formula applies, checked below as 408 + 4.5 * 204 = 1326.
    EXPECT_DOUBLE_EQ(one.contentHeight, 1.25 * 408);
    auto two = computeThumbwheelGeometry(g3, 2);
    // The container moves down by 50 points against the case of 1 but keeps its height.
    EXPECT_EQ(two.containerFrame.y(), 200);
    EXPECT_EQ(two.containerFrame.height(), 408);
    EXPECT_DOUBLE_EQ(two.contentHeight, 408 + 4.5 * 204);
    // Scale 3 in landscape (one row): H = Hs - 44 - row1 - v, top v / 2 + row1.
    auto land3 = computeThumbwheelGeometry(computeHomeGeometry(proPhone(), 852, 393, 3), 2);
    // The top is 25 + 50 = 75 and the height 393 - 44 - 50 - 50 = 249. The width is again the
    // screen less 10.
    EXPECT_EQ(land3.containerFrame, platform::ui::Rect(5, 75, 842, 249));

    // Scale 2, portrait, four rows: W - 15, Hs - 66 - row4 - 3 v.
    HomeGeometry g2 = computeHomeGeometry(phone667(), 375, 667, 1);
    auto one2 = computeThumbwheelGeometry(g2, 1);
    // 667 - 66 - 250 - 150 = 201.
    EXPECT_EQ(one2.containerFrame, platform::ui::Rect(7.5, 150, 360, 201));
    auto two2 = computeThumbwheelGeometry(g2, 2);
    EXPECT_EQ(two2.containerFrame.y(), 200);
    EXPECT_DOUBLE_EQ(two2.contentHeight, 201 + 4.5 * 100.5);
    // Scale 2, two-row portrait layout: row 2; landscape phone: row 1 + v.
    auto twoRows = computeThumbwheelGeometry(computeHomeGeometry(smallPhone(), 375, 812, 1), 2);
    // Only two rows here, so row 2 at 150 takes the place of row 4 and the height grows to 446.
    EXPECT_EQ(twoRows.containerFrame, platform::ui::Rect(7.5, 200, 360, 812 - 66 - 150 - 150));
    auto land2 = computeThumbwheelGeometry(computeHomeGeometry(smallPhone(), 812, 375, 3), 1);
    EXPECT_EQ(land2.containerFrame, platform::ui::Rect(7.5, 75, 797, 375 - 66 - 50 - 50));
    // An iPad in landscape: row 4 + 2 v.
    auto padLand = computeThumbwheelGeometry(computeHomeGeometry(pad(), 1366, 1024, 3), 5);
    // All four rows stay in landscape, with row 4 at 200, which leaves a height of 658.
    EXPECT_EQ(padLand.containerFrame, platform::ui::Rect(7.5, 250, 1351, 1024 - 66 - 200 - 100));
}

// A band is the position divided by the band height s, rounded down, and the forced position of a
// set is the middle of its band. The two must stay inverse to each other, or forcing the wheel to
// one set would select another.
TEST(Thumbwheel, BandsAndForcedPositionsCoverEverySet) {
    const float s = 100;
    // Positions at or below zero belong to no band. That differs from band 0, which is the first
    // set.
    EXPECT_FALSE(thumbwheelBand(0, s));
    EXPECT_FALSE(thumbwheelBand(-20, s));
    EXPECT_EQ(thumbwheelBand(0.5, s), 0);
    EXPECT_EQ(thumbwheelBand(99.9, s), 0);
    // A boundary belongs to the band that starts there: 99.9 is still band 0, 100 is band 1.
    EXPECT_EQ(thumbwheelBand(100, s), 1);
    EXPECT_EQ(thumbwheelBand(14950, s), 149);
    EXPECT_EQ(thumbwheelBand(29950, s), 299);  // beyond the old 150-mark end
    // A band height of 0 yields no band instead of a division by zero.
    EXPECT_FALSE(thumbwheelBand(50, 0));
    EXPECT_EQ(thumbwheelForcedPosition(0, s, 300), 50.0f);
    // (149 + 0.5) * 100 = 14950.
    EXPECT_EQ(thumbwheelForcedPosition(149, s, 300), 14950.0f);
    EXPECT_EQ(thumbwheelForcedPosition(299, s, 300), 29950.0f);
    // Valid set numbers run from 0 to count - 1, so 300 of 300 has no position.
    EXPECT_FALSE(thumbwheelForcedPosition(300, s, 300));
    EXPECT_FALSE(thumbwheelForcedPosition(-1, s, 300));
    // The round trip for every set number; a missing or shifted band shows up as a different n.
    for (int n = 0; n < 300; ++n) EXPECT_EQ(thumbwheelBand(*thumbwheelForcedPosition(n, s, 300), s), n);
}

TEST(Toolbar, SlotsPerState) {
    struct Case {
        const char* name;
        HomeDeviceClass d;
        float w, h;
        ToolbarInputs in;
        // Indexed by slot number from 1 to 5; element 0 is a filler that the loop never reads.
        std::array<bool, 6> shown;
    };
    // The two profiles lie on either side of the memory limit: with RGB entries and no sets, slot
    // 4 shows at 2900 and stays hidden at 2899.
    HomeDeviceClass smallMem = proPhone();
    smallMem.phyMemInMB = 2900;
    HomeDeviceClass tooSmall = proPhone();
    tooSmall.phyMemInMB = 2899;
    ToolbarInputs none;
    ToolbarInputs sets;
    sets.imageButtonsLoadedWithVududadoro = true;
    sets.setCount = 3;
    ToolbarInputs rgbOnly;
    rgbOnly.rgbEntryCount = 2;
    Case cases[] = {
        {"no set", proPhone(), 393, 852, none, {false, false, false, true, false, true}},
        {"sets", proPhone(), 393, 852, sets, {false, true, true, true, true, true}},
        {"rgb 2900", smallMem, 393, 852, rgbOnly, {false, false, false, true, true, true}},
        {"rgb 2899", tooSmall, 393, 852, rgbOnly, {false, false, false, true, false, true}},
        {"mac", hometest::macPad(), 1366, 1024, sets, {false, true, true, true, true, false}},
        {"phone landscape", proPhone(), 852, 393, sets, {false, true, true, false, true, true}},
    };
    for (const auto& c : cases) {
        // The table gives no orientation, so it is derived from the sides: 3 for a wide screen, 1
        // for a tall one.
        const int o = c.w > c.h ? 3 : 1;
        HomeGeometry g = computeHomeGeometry(c.d, c.w, c.h, o);
        ToolbarPlan p = planMainToolbar(g, c.in);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_EQ(p.slotShown[k], c.shown[k]) << c.name << " slot " << k;
            // Five slots divide the width into six equal parts, so slot 3 of a 393-point screen is
            // centred at 196.5. Hidden slots keep their places, which is why the centre is checked
            // whether or not the slot shows.
            EXPECT_DOUBLE_EQ(p.slotCenter[k].x, c.w * k / 6.0) << c.name;
            EXPECT_DOUBLE_EQ(p.slotCenter[k].y, p.side / 2) << c.name;
        }
    }
    // Where the toolbar sits: 20 points above the bottom on a large full-screen phone, 30 on a pad.
    auto phone = planMainToolbar(computeHomeGeometry(proPhone(), 393, 852, 1), sets);
    EXPECT_EQ(phone.side, 44);
    // 852 less the 20-point margin less half of the 44-point side puts the centre at y = 810.
    EXPECT_EQ(phone.toolbarCenter, platform::ui::Point(196.5, 852 - 20 - 22));
    // The offset is the distance from the screen bottom to the toolbar centre, 20 + 22 = 42. On
    // the pad it is 30 + 33 = 63.
    EXPECT_FLOAT_EQ(phone.mainToolbarCustomHeightOffset, 42);
    auto padPlan = planMainToolbar(computeHomeGeometry(pad(), 1024, 1366, 1), sets);
    EXPECT_EQ(padPlan.side, 66);
    EXPECT_FLOAT_EQ(padPlan.mainToolbarCustomHeightOffset, 63);
    // The same small phone without the full-screen flag, which changes the offset to 40.5.
    HomeDeviceClass plain = smallPhone();
    plain.iPhoneX = false;
    EXPECT_FLOAT_EQ(
        planMainToolbar(computeHomeGeometry(plain, 375, 812, 1), sets).mainToolbarCustomHeightOffset, 40.5);
    // The toolbar's centre moves with the scrolled content, so a positive content offset is added
    // to its y: 810 + 120 = 930.
    ToolbarInputs scrolled = sets;
    scrolled.contentOffsetY = 120;
    EXPECT_EQ(planMainToolbar(computeHomeGeometry(proPhone(), 393, 852, 1), scrolled).toolbarCenter.y,
              810 + 120);
    // A negative offset, as when the content is pulled down past its top, must not move the
    // toolbar.
    scrolled.contentOffsetY = -30;
    EXPECT_EQ(planMainToolbar(computeHomeGeometry(proPhone(), 393, 852, 1), scrolled).toolbarCenter.y, 810);
}

// The directory is empty from start to end, so the registration alone decides whether the prune
// takes it.
TEST(SetFilling, PruneSkipsADirectoryBeingFilled) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    fs::create_directories(sets / "bl_001");
    SetFillingRegistry registry;
    {
        // Registers the directory for the lifetime of this object; the closing brace ends the
        // filling.
        SetFillingRegistry::Scope filling(registry, sets / "bl_001");
        // A differently spelled path to the same directory must match, since the writer and the
        // prune may build their paths in different ways.
        EXPECT_TRUE(registry.isBeingFilled(sets / "./bl_001"));
        // The prune returns whether it removed a set, so false together with the existing
        // directory shows that it was skipped.
        EXPECT_FALSE(pruneSetsDirectory(sets, docs, {"bl_001"}, registry));
        EXPECT_TRUE(fs::exists(sets / "bl_001"));
    }
    EXPECT_FALSE(registry.isBeingFilled(sets / "bl_001"));
    EXPECT_TRUE(pruneSetsDirectory(sets, docs, {"bl_001"}, registry));
    EXPECT_FALSE(fs::exists(sets / "bl_001"));
}

// The prune takes its counts from the cache, so a stale count could keep an empty set or delete
// one that still has photos. Each step changes the files, refreshes, and checks the count and the
// prune's answer: 3 photos, then 1, then none.
TEST(SetFilling, CachedCountsFollowChangesOfTheDirectory) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path dir = hometest::makeSet(docs, 4, 3);
    SetFillingRegistry registry;
    SetIndexCache cache;
    const fs::path sets = docs / "Vududadoro";
    EXPECT_FALSE(pruneSetsDirectory(sets, docs, cache.refresh(sets), registry, &cache));
    // Stops the test before the next line would dereference a null pointer.
    ASSERT_NE(cache.find("bl_004"), nullptr);
    EXPECT_EQ(cache.find("bl_004")->entries.size(), 3u);
    fs::remove(dir / "zlt_04_002.jpg");
    fs::remove(dir / "zlt_04_003.jpg");
    EXPECT_FALSE(pruneSetsDirectory(sets, docs, cache.refresh(sets), registry, &cache));  // one photo stays
    EXPECT_EQ(cache.find("bl_004")->entries.size(), 1u);
    fs::remove(dir / "zlt_04_001.jpg");
    EXPECT_TRUE(pruneSetsDirectory(sets, docs, cache.refresh(sets), registry, &cache));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(cache.refresh(sets).empty());
}

// One thread fills 20 sets while the main thread prunes without pause. At each moment a set is
// either registered or already holds photos, and either is enough to keep it.
TEST(SetFilling, AWriterOnAnotherThreadNeverLosesItsSet) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    fs::create_directories(sets);
    SetFillingRegistry registry;
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    std::thread writer([&] {
        for (int run = 1; run <= 20; ++run) {
            const fs::path dir = sets / ("bl_" + std::to_string(100 + run));
            // Registered before the directory is created. In the other order a prune could find it
            // empty and unregistered and remove it before the first write.
            SetFillingRegistry::Scope filling(registry, dir);
            fs::create_directories(dir);
            for (int n = 1; n <= 3; ++n) {
                const std::string bytes = "photo";
                if (!platform::files::writeAtomically(dir / ("zlt_" + std::to_string(n) + ".jpg"),
                                                      bytes.data(), bytes.size()))
                    lost.fetch_add(1);
            }
        }
        done = true;
    });
    while (!done) {
        // The names may be out of date by the time the prune looks at them, and this is the race
        // the test wants to provoke.
        std::vector<std::string> names = platform::files::listDirectory(sets);
        pruneSetsDirectory(sets, docs, names, registry);
    }
    // Joined before the checks, so the last writes and the last registration are finished.
    writer.join();
    EXPECT_EQ(lost.load(), 0);
    // Counts the directories as well, because a set that vanished after its writes succeeded would
    // not raise lost.
    EXPECT_EQ(platform::files::listDirectory(sets).size(), 20u);
}

// The capture run's way of making a set: the directory is registered before
// it exists, so a prune between its creation and its first photo cannot take it.
TEST(SetFilling, ANewRunsSetIsRegisteredBeforeItExists) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    fs::create_directories(sets);
    auto& defaults = platform::UserDefaults::standard();
    // The standard defaults are shared by the whole process, so the counter gets a known start
    // value here.
    defaults.setInteger("burstlingCntr", 0);
    SetFillingRegistry registry;
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    std::thread writer([&] {
        for (int run = 1; run <= 20; ++run) {
            // The registry goes into the call because the registration has to happen inside it,
            // between choosing the path and creating the directory.
            const NewSetDirectory dir = createVizodCaptureSubDir(sets, defaults, {}, &registry);
            if (!dir.created) {
                lost.fetch_add(1);
                continue;
            }
            for (int n = 1; n <= 3; ++n) {
                const std::string bytes = "photo";
                if (!platform::files::writeAtomically(dir.path / ("zlt_" + std::to_string(n) + ".jpg"),
                                                      bytes.data(), bytes.size()))
                    lost.fetch_add(1);
            }
            // No Scope object ends this filling, so it is ended by hand, and only after all three
            // photos are written.
            registry.endFilling(dir.path);
        }
        done = true;
    });
    while (!done) pruneSetsDirectory(sets, docs, platform::files::listDirectory(sets), registry);
    writer.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(platform::files::listDirectory(sets).size(), 20u);
}

// The hidden partial file of an interrupted write is no photo of the set:
// not its name, not its count, and the prune does not count it either.
TEST(SetIndex, HiddenEntriesAreNeitherNamedNorCounted) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    const fs::path dir = hometest::makeSet(docs, 1, 3);
    std::ofstream(dir / ".zlt_01_004.jpg.vd.77.1.2.tmp") << "partial";
    const fs::path lone = hometest::makeSet(docs, 2, 1);
    std::ofstream(lone / ".zlt_02_002.jpg.vd.77.1.3.tmp") << "partial";
    // Runs after the partial files are written, since each new file renews its directory's time
    // and would undo the order.
    hometest::orderSetsByNumber(docs);
    SetIndexCache cache;
    SetFillingRegistry registry;
    const fs::path empty = sets / "bl_003";  // only a partial file: no photo
    fs::create_directories(empty);
    std::ofstream(empty / ".zlt_03_001.jpg.vd.77.1.4.tmp") << "partial";
    // True because of bl_003 alone; the checks below show which directory went.
    EXPECT_TRUE(pruneSetsDirectory(sets, docs, cache.refresh(sets), registry, &cache));
    EXPECT_TRUE(fs::exists(lone));    // one photo and a partial file: a set of one photo
    EXPECT_FALSE(fs::exists(empty));  // a partial file alone counts as nothing
    HomeWindow w;
    clearHomeWindow(w);
    // Refreshed again after the prune, so the removed bl_003, which was the newest directory, does
    // not take slot 1.
    fillHomeWindow(w, sets, cache.refresh(sets), 0, &cache);
    // Window slots count from 1, newest set first.
    EXPECT_EQ(w.nameOfFirstPhotoInSubDir[1], "zlt_02_001.jpg");  // the newer set
    EXPECT_EQ(w.numOfFilesInDocsDirForSet[1], 1);
    EXPECT_EQ(w.nameOfFirstPhotoInSubDir[2], "zlt_01_001.jpg");
    EXPECT_EQ(w.numOfFilesInDocsDirForSet[2], 3);
    EXPECT_EQ(w.ptrsToPhotosInSubDir[2].size(), 3u);
    // Reads the set without the cache and has to agree with it: 4 files on disk, 3 entries.
    EXPECT_EQ(sortedEntriesOfSet(dir).size(), 3u);
}

// A FIFO in a set (or as a set) is listed and counted like any entry, and
// nothing that looks at it waits for a writer.
TEST(SetIndex, AFifoInASetNeverHangsThePass) {
    // Opening a FIFO for reading normally blocks until a writer opens it, and no writer ever comes
    // here. A regression would therefore show as a test that hangs, not as a failed check.
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    const fs::path dir = hometest::makeSet(docs, 1, 2);
    // Number 000 sorts before 001, so the FIFO becomes the set's first photo, the one the home
    // screen looks at.
    ASSERT_EQ(::mkfifo((dir / "zlt_01_000.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((sets / "bl_002").c_str(), 0644), 0);
    RecordingHomeHost host{docs, proPhone(), ui::Size(393, 852)};
    platform::UserDefaults store;
    HomeScreen home{host, Settings(store)};
    host.setHomeScreen(&home);
    host.updateUI(UpdateUIMode::rebuild);
    EXPECT_EQ(home.state.window.nameOfFirstPhotoInSubDir[1], "zlt_01_000.jpg");
    // Two photos and the FIFO.
    EXPECT_EQ(home.state.window.numOfFilesInDocsDirForSet[1], 3);
    // An entry that cannot be read as a picture has width 0.
    EXPECT_EQ(home.pictureWidth((dir / "zlt_01_000.jpg").string()), 0);
    EXPECT_FALSE(platform::files::readAll(dir / "zlt_01_000.jpg").has_value());
}

// The index lists only what changed: a second pass over unchanged sets and a
// wheel step list nothing, a photo added to one set lists that set alone.
TEST(SetIndex, PassesListOnlyTheDirectoriesThatChanged) {
    vdtest::TempDir tmp;
    const fs::path docs = tmp.path();
    const fs::path sets = docs / "Vududadoro";
    // Twelve sets are more than the four rows a layout can show, so the index also covers sets
    // outside the window.
    for (int n = 1; n <= 12; ++n) hometest::makeSet(docs, n, 2);
    hometest::orderSetsByNumber(docs);
    // Times well in the past: a time of this very moment is not trusted.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(3);
    // The sets directory itself needs an old time too, or it would be listed again on the next
    // pass and spoil the counts below.
    fs::last_write_time(sets, old);
    SetIndexCache cache;
    const std::vector<std::string> first = cache.refresh(sets);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first.front(), "bl_012");
    const size_t afterFirst = cache.listings();
    // Twelve sets and the sets directory itself.
    EXPECT_EQ(afterFirst, 13u);
    EXPECT_EQ(cache.refresh(sets), first);
    // Stands for a wheel step, which names just the sets in view. The result is still the full
    // list.
    EXPECT_EQ(cache.refreshFor(sets, {"bl_012", "bl_011"}), first);
    EXPECT_EQ(cache.listings(), afterFirst);

    // A photo added to the oldest set: that set alone is listed, and it becomes the newest.
    std::ofstream(sets / "bl_001" / "zlt_01_003.jpg") << "x";
    // Writing the photo set the time to now. An hour ago is old enough to be trusted and still
    // newer than the other sets, which lie about 1000 hours back.
    fs::last_write_time(sets / "bl_001", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::vector<std::string> second = cache.refresh(sets);
    // One more listing, not two: adding a file inside bl_001 leaves the time of the sets directory
    // as it was.
    EXPECT_EQ(cache.listings(), afterFirst + 1);
    EXPECT_EQ(second.front(), "bl_001");
    ASSERT_NE(cache.find("bl_001"), nullptr);
    EXPECT_EQ(cache.find("bl_001")->entries.size(), 3u);

    // A new set changes the sets directory: it is listed again, with the new set.
    hometest::makeSet(docs, 13, 2);
    // Only bl_001 is named, yet the new set must appear, so the sets directory has to be checked
    // whatever names are passed.
    EXPECT_EQ(cache.refreshFor(sets, {"bl_001"}).size(), 13u);
}

}  // namespace

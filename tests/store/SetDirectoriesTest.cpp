/*
 * Checks how set directories get their numbers and names, using real files in a temporary
 * container and the user defaults entry that holds the last number drawn. A test plants files or
 * presets the counter, calls the store functions, then compares the returned number and path with
 * the counter left behind. The counter and the directories on disk both matter: a number must be
 * above the counter and also free in the directories consulted. The name helpers are checked from
 * plain tables and need no container.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/PhotoNames.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

namespace {

// Member order matters: container is built first, because dirs takes its documents path and
// because its constructor points the defaults at the fresh container and empties them. A test
// therefore starts with a counter of zero.
struct Store : ::testing::Test {
    vdtest::ContainerScope container;
    vd::StoreDirs dirs{container.documents()};
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    // Only this one directory exists at the start; the others appear when a test puts a file into
    // them.
    void SetUp() override { fs::create_directories(dirs.vududadoro()); }
    // The parent directories are made first because an ofstream does not create them and would
    // silently write nothing.
    void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
};

}  // namespace

TEST_F(Store, SetNumbersAndTheResetFlag) {
    auto first = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults);
    EXPECT_EQ(first.setNumber, 1);
    EXPECT_EQ(first.path, dirs.vududadoro() / "bl_001");
    EXPECT_TRUE(first.created && fs::is_directory(first.path));

    // With the flag set the stored 41 is ignored: the next set is 1, not 42.
    defaults.setInteger(vd::settings::kBurstlingCntr.name, 41);
    defaults.setBool(vd::settings::kResetBurstlingCounter.name, true);
    // Frees the name bl_001. Left in place, it would be passed over and the reset would end at 2.
    fs::remove(first.path);
    auto reset = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults);
    EXPECT_EQ(reset.path.filename(), "bl_001");
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 1);
    // The flag works once. It is cleared by the draw, so the next call counts on from the stored
    // number.
    EXPECT_FALSE(defaults.boolForKey(vd::settings::kResetBurstlingCounter.name));

    // 999 + 1 gives 1000. Three digits are a minimum width, so the name grows to bl_1000 instead
    // of being cut.
    defaults.setInteger(vd::settings::kBurstlingCntr.name, 999);
    auto big = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults);
    EXPECT_EQ(big.setNumber, 1000);
    EXPECT_EQ(big.path.filename(), "bl_1000");
}

TEST_F(Store, AnExistingSetIsNeverReused) {
    // After a reset by the flag while sets remain, and with a RAW companion of an older set.
    touch(dirs.vududadoro() / "bl_001" / "zlt_01_001.jpg");
    touch(dirs.vududadoro() / "bl_002");  // even a plain file of that name
    touch(dirs.raw() / "bl_003" / "zlt_03_301.dng");
    // The flag discards the 7 and the search starts at 1. Numbers 1 and 2 are taken in the main
    // directory and 3 only in the RAW directory, so the first free one is 4.
    defaults.setInteger(vd::settings::kBurstlingCntr.name, 7);
    defaults.setBool(vd::settings::kResetBurstlingCounter.name, true);
    auto s = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults, {dirs.raw()});
    EXPECT_EQ(s.setNumber, 4);
    EXPECT_EQ(s.path.filename(), "bl_004");
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 4);
    EXPECT_TRUE(fs::exists(dirs.vududadoro() / "bl_001" / "zlt_01_001.jpg"));
    EXPECT_TRUE(fs::is_empty(s.path));
    // Drawing a number alone goes on from the stored 4 and gives 5.
    EXPECT_EQ(vd::drawSetNumber({dirs.vududadoro(), dirs.raw()}, defaults), 5);
}

TEST_F(Store, ConcurrentWritersGetDistinctSets) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends only to its own element, so the
    // results need no lock.
    std::vector<std::vector<vd::NewSetDirectory>> got(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                got[t].push_back(vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults));
        });
    // The results are read only after all writers have finished.
    for (auto& t : threads) t.join();
    std::set<int> numbers;
    for (const auto& g : got)
        for (const auto& s : g) {
            EXPECT_TRUE(s.created);
            EXPECT_EQ(s.path.filename(), vd::setDirectoryName(s.setNumber));
            numbers.insert(s.setNumber);
        }
    // Equal numbers would collapse in the set, so 80 entries from 8 threads with 10 calls each
    // prove that none was handed out twice. A counter of exactly 80 also shows that none was
    // skipped.
    EXPECT_EQ(numbers.size(), 80u);
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 80);
}

TEST_F(Store, AMissingVududadoroDirectoryStillUsesUpTheNumber) {
    // Plain remove is enough here, since SetUp leaves the directory empty.
    fs::remove(dirs.vududadoro());
    auto s = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults);
    // The missing parent is not created on the way, so making the set fails, yet the counter has
    // already moved from 0 to 1.
    EXPECT_FALSE(s.created);
    EXPECT_EQ(s.setNumber, 1);
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 1);
}

TEST_F(Store, CounterResetsOnlyWhenEverythingIsEmpty) {
    // The paths in present are created before the call; resets tells whether the counter may then
    // go back to 0.
    struct Case {
        const char* what;
        std::vector<fs::path> present;
        bool resets;
    } cases[] = {
        {"all empty", {}, true},
        {"a file in RGB3", {dirs.rgb3() / "a.rgb3"}, false},
        {"an empty set directory", {dirs.vududadoro() / "bl_004" / ""}, false},
        {"a file deep in Rgb", {dirs.rgb() / "x" / "y.rgb"}, false},
        {"RAW is not consulted", {dirs.raw() / "bl_001" / "z.dng"}, true},
    };
    for (const auto& c : cases) {
        // Wipes the whole documents tree, so files from one case cannot decide the next.
        fs::remove_all(dirs.documents);
        fs::create_directories(dirs.vududadoro());
        for (const auto& p : c.present) {
            // A path built with a trailing empty component has an empty filename. That marks an
            // entry to be made as a bare directory instead of a file.
            if (p.filename().empty())
                fs::create_directories(p);
            else
                touch(p);
        }
        // Any nonzero value would do: it tells a counter that was reset to 0 from one left alone.
        defaults.setInteger(vd::settings::kBurstlingCntr.name, 17);
        EXPECT_EQ(vd::resetSetCounterIfPossible(dirs, defaults), c.resets) << c.what;
        EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), c.resets ? 0 : 17) << c.what;
    }
    fs::remove_all(dirs.documents);  // missing directories count as empty
    defaults.setInteger(vd::settings::kBurstlingCntr.name, 17);
    EXPECT_TRUE(vd::resetSetCounterIfPossible(dirs, defaults));
}

TEST(SetNames, NumbersFromPhotoNamesAndPhotoNames) {
    // The number comes from the middle part of a name such as zlt_12_005. Names that do not fit
    // give 0, and a number too large for an int is held at 2147483647 instead of wrapping.
    struct Case {
        const char* name;
        int n;
    } cases[] = {{"zlt_12_005.heic", 12}, {"zlt_12.jpg", 0},     {"a_b_c_d.jpg", 0},
                 {"zlt_x7_001.jpg", 0},   {"zlt_07_001.jpg", 7}, {"zlt_99999999999_001.jpg", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(vd::getSetNumFromNameOfFirstPhoto(c.name), c.n) << c.name;

    // Plain paths, file URLs and bare names may be mixed; the order of the input is kept.
    EXPECT_EQ(vd::stripOffAllButLastPathComponent({"/a/b/zlt_01_001.mp4", "file:///x/y/Tx.mov", "n"}),
              (std::vector<std::string>{"zlt_01_001.mp4", "Tx.mov", "n"}));
    EXPECT_TRUE(vd::stripOffAllButLastPathComponent({}).empty());

    // The set number is padded to at least two digits and the photo number to three, so set 7 with
    // photo 45 becomes zlt_07_045.
    EXPECT_EQ(vd::photoFileName(7, vd::PhotoKind::Burst, 45, false), "zlt_07_045.jpg");
    EXPECT_EQ(vd::photoFileName(123, vd::PhotoKind::Burst, 5, false), "zlt_123_005.jpg");
    // The kind shifts the photo number: ProRaw photo 2 is written as 502.
    EXPECT_EQ(vd::rawDngFileName(7, vd::PhotoKind::ProRaw, 2), "zlt_07_502.dng");
    // Without photoOutput the kind is Burst even if heic is set. With heic on, mode 0 gives
    // Portrait, mode 1 PhotoOutput, and mode 2 lets format choose. With heic off, the rows follow
    // format alone: 0 PhotoOutput, 2 Raw, 3 ProRaw.
    struct Kind {
        bool photoOutput, heic;
        int mode, format;
        vd::PhotoKind kind;
    } kinds[] = {
        {false, true, 0, 0, vd::PhotoKind::Burst},       {true, true, 0, 0, vd::PhotoKind::Portrait},
        {true, true, 1, 2, vd::PhotoKind::PhotoOutput},  {true, true, 2, 2, vd::PhotoKind::Raw},
        {true, true, 2, 3, vd::PhotoKind::ProRaw},       {true, true, 2, 1, vd::PhotoKind::PhotoOutput},
        {true, false, 0, 0, vd::PhotoKind::PhotoOutput}, {true, false, 0, 2, vd::PhotoKind::Raw},
        {true, false, 1, 3, vd::PhotoKind::ProRaw},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(vd::photoKindForRun(k.photoOutput, k.heic, k.mode, k.format), k.kind)
            << k.photoOutput << k.heic << k.mode << k.format;
}

TEST_F(Store, ANewSetIsHandedOutRegisteredAsBeingFilled) {
    vd::SetFillingRegistry registry;
    touch(dirs.vududadoro() / "bl_001" / "zlt_01_001.jpg");
    // The counter is at 0, so number 1 is tried first and found occupied, and the set ends up as
    // 2.
    auto s = vd::createVizodCaptureSubDir(dirs.vududadoro(), defaults, {}, &registry);
    ASSERT_TRUE(s.created);
    EXPECT_EQ(s.path.filename(), "bl_002");
    EXPECT_TRUE(registry.isBeingFilled(s.path));
    EXPECT_FALSE(registry.isBeingFilled(dirs.vududadoro() / "bl_001"));  // passed over: unregistered again
    // The registration outlasts the creating call; it stays until the one filling the set ends it.
    registry.endFilling(s.path);
    EXPECT_FALSE(registry.isBeingFilled(s.path));
    // A directory that cannot be made leaves no registration behind.
    auto failed = vd::createVizodCaptureSubDir(dirs.documents / "missing", defaults, {}, &registry);
    EXPECT_FALSE(failed.created);
    EXPECT_FALSE(registry.isBeingFilled(failed.path));
}

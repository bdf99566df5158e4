#include <gtest/gtest.h>

#include <fstream>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/Deletion.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << p.filename().string();
}

// Photos 1..n of set `set` in dir, as plain files (the trim looks at names only).
void tenPhotos(const fs::path& dir, int n = 10) {
    for (int k = 1; k <= n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "zlt_03_0%02d.jpg", k);
        touch(dir / name);
    }
}

std::vector<int> remaining(const fs::path& dir) {
    std::vector<int> out;
    for (const auto& p : vd::getPhotosOfSet(dir))
        out.push_back(std::stoi(p.filename().string().substr(8, 2)));
    return out;
}

std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(Deletion, TrimKeepsExactlyTheRange) {
    struct Case {
        int begin, end;
        std::vector<int> keep;
    } cases[] = {
        {3, 8, range(3, 8)},
        {999, 8, range(1, 8)},
        {3, 999, range(3, 10)},
        {1, 10, range(1, 10)},
        {999, 999, range(1, 10)},
        {8, 3, range(1, 10)},
        {0, 5, range(1, 10)},
        {3, 11, range(1, 10)},
        {-4, 5, range(1, 10)},
        {11, 999, range(1, 10)},
        {5, 5, {5}},
    };
    for (const auto& c : cases) {
        vdtest::TempDir dir;
        tenPhotos(dir.path());
        auto r = vd::deleteSelectedPhotosFromBurstling(dir.path(), c.begin, c.end);
        EXPECT_EQ(remaining(dir.path()), c.keep) << c.begin << ".." << c.end;
        EXPECT_EQ(r.removed, 10 - static_cast<int>(c.keep.size()));
        EXPECT_EQ(r.firstPhotoRemoved, c.keep.front() != 1);
    }
}

struct DeleteModes : ::testing::Test {
    vdtest::ContainerScope container;
    vd::StoreDirs dirs{container.documents()};
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    void SetUp() override { defaults.setInteger(vd::settings::kBurstlingCntr.name, 12); }
};

TEST_F(DeleteModes, OneSet) {
    tenPhotos(dirs.vududadoro() / "bl_003");
    tenPhotos(dirs.vududadoro() / "bl_004");
    touch(dirs.documents / "bl_009" / "keep.jpg");  // a set-like directory outside Vududadoro

    EXPECT_FALSE(
        vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteOneSet, dirs.documents / "bl_009", dirs, defaults));
    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteOneSet, dirs.vududadoro(), dirs, defaults));
    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(
        vd::kDeleteOneSet, dirs.vududadoro() / "bl_003" / ".." / ".." / "bl_009", dirs, defaults));
    EXPECT_TRUE(fs::exists(dirs.documents / "bl_009" / "keep.jpg"));

    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteOneSet, dirs.vududadoro() / "bl_003", dirs,
                                                      defaults));
    EXPECT_FALSE(fs::exists(dirs.vududadoro() / "bl_003"));
    EXPECT_TRUE(fs::exists(dirs.vududadoro() / "bl_004"));
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 12);

    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteOneSet, dirs.vududadoro() / "bl_004", dirs,
                                                      defaults));
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 0);  // the last set went
}

TEST_F(DeleteModes, AllSetsAndEmptyingADirectory) {
    tenPhotos(dirs.vududadoro() / "bl_003");
    touch(dirs.videos() / "zlt_03_001.mp4");
    touch(dirs.videos() / "story.mp4");
    touch(dirs.videos() / "zlt");
    touch(dirs.rgb3() / "a.rgb3");

    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteAllSets, dirs.documents, dirs, defaults));
    EXPECT_TRUE(fs::exists(dirs.documents / "Vududadoro"));
    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteAllSets, dirs.vududadoro(), dirs, defaults));
    EXPECT_FALSE(fs::exists(dirs.vududadoro()));
    EXPECT_FALSE(fs::exists(dirs.videos() / "zlt_03_001.mp4"));
    EXPECT_TRUE(fs::exists(dirs.videos() / "story.mp4"));
    EXPECT_TRUE(fs::exists(dirs.videos() / "zlt"));
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 12);  // RGB3 still holds a file

    // Mode 2 empties the Inbox, keeps it, and never follows a link out of it.
    vdtest::TempDir outside;
    touch(outside.path() / "precious.jpg");
    touch(dirs.inbox() / "a.zltx");
    touch(dirs.inbox() / "sub" / "b.zlta");
    fs::create_directory_symlink(outside.path(), dirs.inbox() / "link");
    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kEmptyDirectory, dirs.inbox(), dirs, defaults));
    EXPECT_TRUE(fs::is_directory(dirs.inbox()));
    EXPECT_TRUE(fs::is_empty(dirs.inbox()));
    EXPECT_TRUE(fs::exists(outside.path() / "precious.jpg"));

    touch(dirs.inbox() / "c");
    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(3, dirs.inbox(), dirs, defaults));
    EXPECT_TRUE(fs::exists(dirs.inbox() / "c"));
}

TEST(DeleteByDate, RemovesExactlyTheChosenSets) {
    // A container whose own path contains "/zlt".
    vdtest::TempDir tmp;
    fs::path vud = tmp.path() / "zlt_container" / "Documents" / "Vududadoro";
    for (const char* s : {"bl_007", "bl_008", "bl_012"}) touch(vud / s / "zlt_00_001.jpg");
    touch(vud / "bl_007" / "zlt_07_001.jpg");
    touch(vud / "bl_012" / "zlt_12_001.jpg");
    touch(tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb");

    auto lists = vd::setupArrayForDeleteByDate(
        {(vud / "bl_007" / "zlt_07_001.jpg").string(),
         "file://" + (vud / "bl_012" / "zlt_12_001.jpg").string(),
         (tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb").string(),
         (vud / "zlt_99_001.jpg").string(), (vud / "bl_008" / "nounderscore").string()},
        vud);
    EXPECT_EQ(lists.sortedListOfPtrsToSubDirsForDeleteByDate,
              (std::vector<fs::path>{vud / "bl_007", vud / "bl_012"}));
    EXPECT_EQ(lists.sortedListOfSetNumsForDeleteByDate, (std::vector<std::string>{"07", "12"}));

    EXPECT_EQ(vd::deleteSetsByDate(lists, vud), 2);
    EXPECT_FALSE(fs::exists(vud / "bl_007"));
    EXPECT_FALSE(fs::exists(vud / "bl_012"));
    EXPECT_TRUE(fs::exists(vud / "bl_008" / "zlt_00_001.jpg"));
    EXPECT_TRUE(fs::exists(tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb"));

    EXPECT_EQ(vd::pathFromFileUrl("file:///a/b%20c/zlt_01_001.jpg"), fs::path("/a/b c/zlt_01_001.jpg"));
    EXPECT_EQ(vd::pathFromFileUrl("file://localhost/a"), fs::path("/a"));
}

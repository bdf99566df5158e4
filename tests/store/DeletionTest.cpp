/*
 * Checks the store's deleting operations against real files in temporary directories: trimming a
 * set to a range, deleting one set, all sets or the sets of chosen photos, emptying a directory,
 * and clearing old temporary files at start. Each test builds a tree of small files, calls the
 * operation, then looks at what is left on disk as well as at the result. Half of the work is
 * refusals: paths outside the sets directory, links that lead out of it, and names that merely
 * resemble the store's own must leave the files as they were. The settings object is shared by the
 * whole process, so the fixture sets its counter before each test that reads it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "Fixtures.h"

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "store/Deletion.h"
#include "store/Leftovers.h"
#include "store/MipMarks.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent directories first, since an ofstream does not create them. The file holds its
// own name, so it is not empty, and the temporary stream closes it at the end of the statement.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << p.filename().string();
}

// Photos 1..n of set `set` in dir, as plain files (the trim looks at names only).
void tenPhotos(const fs::path& dir, int n = 10) {
    for (int k = 1; k <= n; ++k) {
        char name[32];
        // The number has a fixed 0 and two digits, so k = 1 gives zlt_03_001.jpg and k = 10 gives
        // zlt_03_010.jpg. This holds for n up to 99.
        std::snprintf(name, sizeof name, "zlt_03_0%02d.jpg", k);
        touch(dir / name);
    }
}

// Reads the photo numbers back from the names: in zlt_03_010.jpg the characters at 8 and 9 are the
// last two digits, "10". The order is the one getPhotosOfSet returns, and the tests compare it
// with an ascending range.
std::vector<int> remaining(const fs::path& dir) {
    std::vector<int> out;
    for (const auto& p : vd::getPhotosOfSet(dir))
        out.push_back(std::stoi(p.filename().string().substr(8, 2)));
    return out;
}

// Both ends are included; a greater than b gives an empty vector.
std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

// A set directory inside its own sets directory, as the store expects.
struct SetDirFixture {
    // Set up before the constructor body runs, which path() relies on, and removed from use only
    // after the fixture ends.
    vdtest::TempDir tmp;
    SetDirFixture() { fs::create_directories(path()); }
    fs::path top() const { return tmp.path() / "Vududadoro"; }
    fs::path path() const { return top() / "bl_004"; }
};

}  // namespace

// In these rows 999 leaves a side open: {999, 8} keeps 1 to 8 and {3, 999} keeps 3 to 10. A row
// that expects 1 to 10 for a range that is reversed, starts below 1 or reaches past photo 10 means
// that the trim refuses it whole and does not clamp it: {3, 11} removes nothing, not even photos 1
// and 2.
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
        // A trim deletes files, so each row starts from a new directory with all ten photos.
        SetDirFixture dir;
        tenPhotos(dir.path());
        auto r = vd::deleteSelectedPhotosFromBurstling(dir.path(), c.begin, c.end, dir.top());
        EXPECT_EQ(remaining(dir.path()), c.keep) << c.begin << ".." << c.end;
        // For {3, 8} six photos stay, so four must be reported as removed.
        EXPECT_EQ(r.removed, 10 - static_cast<int>(c.keep.size()));
        // The flag concerns photo 1 alone: {999, 8} removes photos 9 and 10 and still reports
        // false.
        EXPECT_EQ(r.firstPhotoRemoved, c.keep.front() != 1);
    }
}

struct DeleteModes : ::testing::Test {
    vdtest::ContainerScope container;
    // Built from container, so it has to stay declared after it; members are initialised in the
    // order of declaration.
    vd::StoreDirs dirs{container.documents()};
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Any value but 0 would do: the tests tell a counter that was reset from one that was left
    // alone.
    void SetUp() override { defaults.setInteger(vd::settings::kBurstlingCntr.name, 12); }
};

TEST_F(DeleteModes, OneSet) {
    tenPhotos(dirs.vududadoro() / "bl_003");
    tenPhotos(dirs.vududadoro() / "bl_004");
    touch(dirs.documents / "bl_009" / "keep.jpg");  // a set-like directory outside Vududadoro

    // Three targets that must be refused: a directory beside the sets directory, the sets
    // directory itself, and a path that begins inside it but climbs out through "..". The last
    // resolves to the same bl_009 as the first, so comparing the path's beginning would not be
    // enough.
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
    // bl_004 is still there, so the counter must keep its value.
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

    // Deleting all sets has to be given the sets directory itself; its parent is refused before
    // anything goes.
    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteAllSets, dirs.documents, dirs, defaults));
    EXPECT_TRUE(fs::exists(dirs.documents / "Vududadoro"));
    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteAllSets, dirs.vududadoro(), dirs, defaults));
    EXPECT_FALSE(fs::exists(dirs.vududadoro()));
    // Deleting all sets also reaches into the videos directory, but there it goes by name:
    // zlt_03_001.mp4 goes, while story.mp4 and the bare "zlt" stay.
    EXPECT_FALSE(fs::exists(dirs.videos() / "zlt_03_001.mp4"));
    EXPECT_TRUE(fs::exists(dirs.videos() / "story.mp4"));
    EXPECT_TRUE(fs::exists(dirs.videos() / "zlt"));
    EXPECT_EQ(defaults.integerForKey(vd::settings::kBurstlingCntr.name), 12);  // RGB3 still holds a file

    // Mode 2 empties the Inbox, keeps it, and never follows a link out of it.
    vdtest::TempDir outside;
    touch(outside.path() / "precious.jpg");
    touch(dirs.inbox() / "a.zltx");
    touch(dirs.inbox() / "sub" / "b.zlta");
    // The link itself has to go, since the Inbox must end up empty, while the file behind it must
    // survive.
    fs::create_directory_symlink(outside.path(), dirs.inbox() / "link");
    EXPECT_TRUE(vd::deleteOneOrAllVududadoroInDocsDir(vd::kEmptyDirectory, dirs.inbox(), dirs, defaults));
    EXPECT_TRUE(fs::is_directory(dirs.inbox()));
    EXPECT_TRUE(fs::is_empty(dirs.inbox()));
    EXPECT_TRUE(fs::exists(outside.path() / "precious.jpg"));

    touch(dirs.inbox() / "c");
    // An unsupported mode must report failure and leave the directory's contents in place.
    EXPECT_FALSE(vd::deleteOneOrAllVududadoroInDocsDir(3, dirs.inbox(), dirs, defaults));
    EXPECT_TRUE(fs::exists(dirs.inbox() / "c"));
}

TEST(DeleteByDate, RemovesExactlyTheChosenSets) {
    // A container whose own path contains "/zlt".
    vdtest::TempDir tmp;
    fs::path vud = tmp.path() / "zlt_container" / "Documents" / "Vududadoro";
    // Each set also gets a photo that is not among the chosen ones, which shows later that a
    // chosen set goes as a whole and that bl_008 stays.
    for (const char* s : {"bl_007", "bl_008", "bl_012"}) touch(vud / s / "zlt_00_001.jpg");
    touch(vud / "bl_007" / "zlt_07_001.jpg");
    touch(vud / "bl_012" / "zlt_12_001.jpg");
    touch(tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb");

    // Of the five entries two count, one given as a plain path and one as a file URL. The others
    // name a file outside the sets directory, a photo lying directly in it with no set directory
    // between, and a name without an underscore.
    auto lists = vd::setupArrayForDeleteByDate(
        {(vud / "bl_007" / "zlt_07_001.jpg").string(),
         "file://" + (vud / "bl_012" / "zlt_12_001.jpg").string(),
         (tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb").string(),
         (vud / "zlt_99_001.jpg").string(), (vud / "bl_008" / "nounderscore").string()},
        vud);
    // The two lists run in parallel: bl_007 belongs to "07" and bl_012 to "12" at the same index.
    EXPECT_EQ(lists.sortedListOfPtrsToSubDirsForDeleteByDate,
              (std::vector<fs::path>{vud / "bl_007", vud / "bl_012"}));
    EXPECT_EQ(lists.sortedListOfSetNumsForDeleteByDate, (std::vector<std::string>{"07", "12"}));

    // The result counts sets, not files: four photos go, but the answer is 2.
    EXPECT_EQ(vd::deleteSetsByDate(lists, vud), 2);
    EXPECT_FALSE(fs::exists(vud / "bl_007"));
    EXPECT_FALSE(fs::exists(vud / "bl_012"));
    EXPECT_TRUE(fs::exists(vud / "bl_008" / "zlt_00_001.jpg"));
    EXPECT_TRUE(fs::exists(tmp.path() / "zlt_container" / "Documents" / "Rgb" / "zlt_05_001.rgb"));

    // A file URL becomes a path by dropping the scheme and a localhost host and decoding percent
    // escapes, here %20 to a space.
    EXPECT_EQ(vd::pathFromFileUrl("file:///a/b%20c/zlt_01_001.jpg"), fs::path("/a/b c/zlt_01_001.jpg"));
    EXPECT_EQ(vd::pathFromFileUrl("file://localhost/a"), fs::path("/a"));
}

// A set directory that is a link to a directory outside the container is
// listed, but nothing that deletes or rewrites acts on it or through it.
TEST(LinkedSet, NoOperationChangesAFileOutsideTheSetsDirectory) {
    vdtest::TempDir tmp;
    const fs::path vud = tmp.path() / "Documents" / "Vududadoro";
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(vud);
    // Photo 2 carries a primary mark so that clearing would have something to rewrite, and with
    // four photos a trim to 2..3 would have 1 and 4 to delete. Each operation below could
    // therefore do visible damage if it followed a link.
    auto photos = storetest::makeSet(outside, 9,
                                     {storetest::record(1), storetest::record(2, " pMIP", " xxxx"),
                                      storetest::record(3), storetest::record(4)});
    fs::create_directory_symlink(outside, vud / "bl_009");
    // A real set whose photos are links to the outside photos.
    fs::create_directories(vud / "bl_010");
    for (size_t k = 0; k < photos.size(); ++k)
        fs::create_symlink(photos[k], vud / "bl_010" / photos[k].filename());
    std::vector<platform::Data> before;
    for (const auto& p : photos) before.push_back(storetest::slurp(p));

    // The operations run one after another on the same files with nothing restored between them,
    // so the first name reported is the one to look at; later ones may fail from the same damage.
    struct Op {
        const char* what;
        std::function<void()> run;
    } ops[] = {
        {"trim", [&] { vd::deleteSelectedPhotosFromBurstling(vud / "bl_009", 2, 3, vud); }},
        {"mark", [&] { vd::updateExifUserCommentForBurstling(vud / "bl_009", 3, 999, 999, false, vud); }},
        {"clear", [&] { vd::updateExifUserCommentForBurstling(vud / "bl_009", 301, 999, 999, true, vud); }},
        {"trim through links", [&] { vd::deleteSelectedPhotosFromBurstling(vud / "bl_010", 2, 3, vud); }},
        {"mark through links",
         [&] { vd::updateExifUserCommentForBurstling(vud / "bl_010", 3, 999, 999, false, vud); }},
        {"clear through links",
         [&] { vd::updateExifUserCommentForBurstling(vud / "bl_010", 301, 999, 999, true, vud); }},
        {"delete one set",
         [&] {
             vd::deleteOneOrAllVududadoroInDocsDir(vd::kDeleteOneSet, vud / "bl_009",
                                                   vd::StoreDirs{tmp.path() / "Documents"},
                                                   platform::UserDefaults::standard());
         }},
        {"delete by date",
         [&] {
             // The lists are filled by hand, past the filtering of setupArrayForDeleteByDate, so
             // deleteSetsByDate has to refuse the linked set on its own.
             vd::DeleteByDateLists l;
             l.sortedListOfPtrsToSubDirsForDeleteByDate = {vud / "bl_009"};
             l.sortedListOfSetNumsForDeleteByDate = {"09"};
             vd::deleteSetsByDate(l, vud);
         }},
    };
    for (const auto& op : ops) {
        op.run();
        // is_symlink looks at the link and not at its target, so this also fails when an operation
        // removes just the link.
        EXPECT_TRUE(fs::is_symlink(vud / "bl_009")) << op.what;
        for (size_t k = 0; k < photos.size(); ++k)
            EXPECT_EQ(storetest::slurp(photos[k]), before[k]) << op.what << " photo " << k + 1;
    }
    // The links of the real set are no photos: a trim leaves them too.
    EXPECT_TRUE(vd::getPhotosOfSet(vud / "bl_010").empty());
}

// Here bl_003 is a real directory and the link is one level higher, at the sets directory.
// Checking the last path component alone would let it pass.
TEST(LinkedSet, ASetsDirectoryThatIsALinkIsRefusedAsWell) {
    vdtest::TempDir tmp;
    const fs::path real = tmp.path() / "elsewhere";
    tenPhotos(real / "bl_003");
    fs::create_directories(tmp.path() / "Documents");
    const fs::path vud = tmp.path() / "Documents" / "Vududadoro";
    fs::create_directory_symlink(real, vud);
    EXPECT_FALSE(vd::isSetDirectoryPath(vud / "bl_003", vud));
    // A trim to 2..3 would otherwise remove eight of the ten photos.
    EXPECT_EQ(vd::deleteSelectedPhotosFromBurstling(vud / "bl_003", 2, 3, vud).removed, 0);
    EXPECT_EQ(remaining(real / "bl_003"), range(1, 10));
}

TEST(Leftovers, StartRemovesOnlyOurOldTemporaryFiles) {
    vdtest::TempDir tmp;
    const fs::path vud = tmp.path() / "Vududadoro";
    const fs::path set = vud / "bl_001";
    const fs::path tmpDir = tmp.path() / "tmp";
    const fs::path outside = tmp.path() / "outside";
    tenPhotos(set, 2);
    fs::create_directories(tmpDir);
    fs::create_directories(outside);
    // The pattern looked for is a leading dot, a name, ".vd.", three numbers separated by dots,
    // and ".tmp".
    const std::string ours = ".zlt_01_004.jpg.vd.4242.123456.7.tmp";
    touch(set / ours);
    touch(tmpDir / ".org.vududadoro.app.plist.vd.17.9.0.tmp");
    touch(set / ".zlt_01_005.jpg.vd.4242.123456.8.tmp");  // written after the start: a write in progress
    touch(set / ".hidden-but-not-ours.tmp");
    touch(set / ".x.vd.1.2.tmp");  // two numbers only
    touch(outside / ours);
    fs::create_directory_symlink(outside, vud / "bl_002");
    // The link has a matching name and points to a file that is made old below, so neither name
    // nor age would spare it; being a link must.
    fs::create_symlink(outside / ours, set / ".zlt_01_006.jpg.vd.1.2.3.tmp");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // Ageing comes after all the writing, because a write would renew the time. The .zlt_01_005
    // file is left out on purpose and keeps its fresh time.
    for (const fs::path& p : {set / ours, tmpDir / ".org.vududadoro.app.plist.vd.17.9.0.tmp",
                              set / ".hidden-but-not-ours.tmp", set / ".x.vd.1.2.tmp", outside / ours})
        fs::last_write_time(p, old);
    // The assumed start lies between the two ages: files two hours old are from before it, the one
    // just written is from after it.
    const auto started = std::chrono::system_clock::now() - std::chrono::hours(1);

    // The names the writers make are the names the start looks for.
    EXPECT_TRUE(platform::files::isTemporarySiblingName(
        platform::files::temporarySibling(set / "zlt_01_009.jpg").filename().string()));
    // Two files qualify, one in the set and one in the extra directory passed in the list.
    EXPECT_EQ(vd::removeLeftoverTemporaryFiles(vud, {tmpDir}, started), 2u);
    EXPECT_FALSE(fs::exists(set / ours));
    EXPECT_TRUE(fs::is_empty(tmpDir));
    EXPECT_TRUE(fs::exists(set / ".zlt_01_005.jpg.vd.4242.123456.8.tmp"));
    EXPECT_TRUE(fs::exists(set / ".hidden-but-not-ours.tmp"));
    EXPECT_TRUE(fs::exists(set / ".x.vd.1.2.tmp"));
    EXPECT_TRUE(fs::exists(outside / ours));  // neither through the linked set nor through a link
    EXPECT_TRUE(fs::is_symlink(set / ".zlt_01_006.jpg.vd.1.2.3.tmp"));
    EXPECT_EQ(remaining(set), range(1, 2));
}

// The launch path end to end: directories, bookkeeping keys, settings
// defaults, and the second launch's housekeeping.
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <locale>

#include "AppTestSupport.h"
#include "app/AppVersion.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
using platform::UserDefaults;

// Starts the app over a documents directory and a settings file, then checks what is on disk, in
// the defaults and in the recorders' call logs. A starting condition such as a camera catalogue, a
// device profile or an old directory has to be in place before launch(), because the choices it
// affects are made during that call. Tests of the second start plant their files and settings
// between launch() and relaunch(). UserDefaults::standard() shows the running app's values, while
// a second UserDefaults or readFile() on the preferences file shows what was really written.
class LaunchTest : public AppTest {};

TEST_F(LaunchTest, FreshInstallLaysOutTheDocumentsTreeAndRecordsTheLaunch) {
    launch();

    // The whole set is compared, so an extra directory fails just as a missing one does; a new
    // directory in the launch layout has to be added here too.
    EXPECT_EQ(entries(docs()), (std::set<std::string>{"Vududadoro", "ZLTX", "Audio", "Misc", "rgb3x",
                                                      "Videos", "Videos_OTF", "Videos_ALog", "Tmp"}));
    EXPECT_EQ(entries(docs() / "Misc"),
              (std::set<std::string>{"ScreenShots", "Thumbnails", "Watermarks", "Benchmarks", "Captions"}));
    EXPECT_TRUE(entries(docs() / "Tmp").empty());

    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.stringForKey("appVerPrevString"), "10.31");
    EXPECT_EQ(d.stringForKey("osVerPrevString"), "17.7.1");
    EXPECT_TRUE(d.boolForKey("previousInstallDetected"));
    EXPECT_EQ(d.integerForKey("phyMemInMB"), 8192);
    auto stamp = d.objectForKey("timestampOfFirstLaunchOf_v8_37");
    // This has to be an ASSERT, because the next line dereferences the date; a missing key or a
    // value of another type ends the test here.
    ASSERT_TRUE(stamp && stamp->isDate());
    // 1.6e9 seconds after 1970 falls in September 2020, a lower bound that rejects a zero or unset
    // stamp without tying the test to today's clock.
    EXPECT_GT(stamp->date()->secondsSince1970, 1.6e9);
    EXPECT_EQ(d.integerForKey("captureLimitSegMode"), 1);
    EXPECT_EQ(d.integerForKey("7PlusVizodMode"), 2);  // both cameras offer 12 Mpx at 30 fps
    EXPECT_EQ(d.integerForKey("thumbnailsCntr"), 0);

    // Written to disk, readable by the owner only.
    struct stat st {};
    ASSERT_EQ(stat(platform::sandbox::preferencesFile().c_str(), &st), 0);
    // The mask drops the file type bits, so a regular file's mode of 0100600 compares as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second object on the same file reads the stored copy; asking standard() again would pass
    // even if nothing had been saved.
    auto onDisk = UserDefaults(platform::sandbox::preferencesFile());
    EXPECT_EQ(onDisk.stringForKey("appVerPrevString"), "10.31");
    EXPECT_EQ(onDisk.integerForKey("phyMemInMB"), 8192);

    // The controller and the hand-overs of the cold start.
    vd::ContainerVC& vc = *app->containerVC;
    EXPECT_EQ(vc.currentViewIndex(), vd::ViewIndex::home);
    EXPECT_TRUE(vc.freshInstallation());
    EXPECT_TRUE(vc.applicationIsActive());
    ASSERT_TRUE(vc.view());
    ASSERT_TRUE(vc.containerView2());
    EXPECT_EQ(vc.containerView2()->superview(), vc.view());
    EXPECT_EQ(vc.view()->frame().size, platform::ui::Size(393, 852));
    EXPECT_EQ(rec.home->log.count("processDocsDir 0 0"), 1u);  // only viewDidLoad's pass
    EXPECT_EQ(rec.share->log.count("processZltxRxFiles"), 1u);
    EXPECT_GE(rec.navigation->log.count("configSwipeGestureRecognizers 1"), 1u);
    EXPECT_EQ(vc.homeLaunchState().indexNumForRow[1], 999);
    EXPECT_EQ(vc.homeLaunchState().usMIP, 999);
    EXPECT_EQ(vc.captureSizing().sizeOf12MpxPhotos, 36578304);
    EXPECT_EQ(vc.captureSizing().sizeOfTrueDepthPhotos, 21455424);
    EXPECT_FLOAT_EQ(vc.mvcScaleDownFactorSliderValue(), 2.0f);
    EXPECT_TRUE(vc.userIsHereInTheStates());
}

TEST_F(LaunchTest, FreshInstallWithoutTwelveMegapixelFrontCameraStartsAtEightMegapixels) {
    // The override has to come before launch(), which picks the mode from the cameras and stores
    // it. With 12 Mpx on both cameras the stored mode is 2, here it is 0, and captureLimitSegMode
    // is 1 either way.
    platform::av::setCameraCatalogueOverride(eightMpxFrontCatalogue());
    launch();
    EXPECT_EQ(UserDefaults::standard().integerForKey("7PlusVizodMode"), 0);
    EXPECT_EQ(UserDefaults::standard().integerForKey("captureLimitSegMode"), 1);
}

TEST_F(LaunchTest, VersionTextStaysInTheCLocaleUnderAGermanLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string setlocale() returns may be overwritten by the next
    // setlocale() call.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // Switches C++ streams as well as C formatting. It comes after the setlocale() check because
    // std::locale throws for a name that is not installed, where the test should skip.
    std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    launch();
    // Both locales go back before the checks, so a failing ASSERT cannot leave the process German
    // for later tests. The C++ one goes first: setting a named global locale also sets the C
    // locale, which would undo the saved one if the order were reversed.
    std::locale::global(previous);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(vd::appVersionString(), "10.31");
    EXPECT_EQ(UserDefaults::standard().stringForKey("appVerPrevString"), "10.31");
    auto onDisk = readFile(platform::sandbox::preferencesFile());
    ASSERT_TRUE(onDisk);
    EXPECT_NE(onDisk->find("<string>10.31</string>"), std::string::npos);
    // "10,31" is what number formatting gives for 10.31 under a decimal-comma locale.
    EXPECT_EQ(onDisk->find("10,31"), std::string::npos);
}

TEST_F(LaunchTest, SecondLaunchKeepsTheBookkeepingAndPrunesTheEarlierLayout) {
    launch();
    auto& d = UserDefaults::standard();
    // As stored (the file keeps whole seconds).
    auto stamp =
        UserDefaults(platform::sandbox::preferencesFile()).objectForKey("timestampOfFirstLaunchOf_v8_37");
    ASSERT_TRUE(stamp && stamp->isDate());
    // Each value differs from what a fresh install stores (1, 2 and 0), so a second launch that
    // applied the defaults again would show up below.
    d.setInteger("captureLimitSegMode", 2);  // the user's choice in between
    d.setInteger("7PlusVizodMode", 1);
    d.setInteger("thumbnailsCntr", 7);
    d.synchronize();

    // Stands for data outside the documents tree. A link in Tmp points here, and keep.txt
    // disappears if the clean-up goes through that link.
    TempDir outside;
    writeFile(outside.path() / "keep.txt", "outside");
    // The earlier layout, and leftovers.
    fs::create_directory(docs() / "ScreenShots");          // empty: goes
    writeFile(docs() / "Thumbnails" / "t1.jpg", "thumb");  // holds a file: stays
    writeFile(docs() / "Benchmarks" / "b.txt", "bench");
    fs::create_directory(docs() / "Captions");
    // Both directories get a wm.png with different contents to force a name clash. The current
    // file keeps its name, the old one arrives as wm_1.png, and logo.png, which clashes with
    // nothing, moves under its own name.
    writeFile(docs() / "Watermarks" / "wm.png", "old watermark");
    writeFile(docs() / "Watermarks" / "logo.png", "logo");
    writeFile(docs() / "Misc" / "Watermarks" / "wm.png", "current watermark");
    fs::create_directories(docs() / "Rgb" / "bl_001" / "empty");  // only directories: goes
    writeFile(docs() / "RGB3" / "x.rgb3", "rgb3");
    fs::create_directory(docs() / "RGBX");
    fs::create_directory(docs() / "Targets");
    writeFile(docs() / "RAW" / "bl_001" / "zlt_01_001.dng", "dng");
    fs::create_directory(docs() / "OTF_Videos");
    writeFile(docs() / "ProRes422HQ" / "pr_1.MOV", "movie");
    writeFile(docs() / "Misc" / "Thumbnails" / "map_1.jpg", "map");
    writeFile(docs() / "Tmp" / "crash" / "nested" / "left.bin", "left over");
    fs::create_directory_symlink(outside.path(), docs() / "Tmp" / "link");
    fs::create_directory(docs() / "Inbox");
    writeFile(docs() / "Inbox" / "shared.zltx", "inbox");

    relaunch();

    auto& d2 = UserDefaults::standard();
    EXPECT_EQ(d2.objectForKey("timestampOfFirstLaunchOf_v8_37"), stamp);
    EXPECT_EQ(d2.integerForKey("captureLimitSegMode"), 2);
    EXPECT_EQ(d2.integerForKey("7PlusVizodMode"), 1);
    EXPECT_EQ(d2.integerForKey("thumbnailsCntr"), 7);  // Misc/Thumbnails holds a map
    EXPECT_FALSE(app->containerVC->freshInstallation());

    // An old directory goes when it holds no file at any depth. Rgb has only nested directories
    // and goes, while RAW stays for one file two levels down. Watermarks goes although it held two
    // files, because they are moved out first.
    std::set<std::string> top = entries(docs());
    for (const char* gone : {"ScreenShots", "Captions", "Watermarks", "Rgb", "RGBX", "Targets", "OTF_Videos"})
        EXPECT_EQ(top.count(gone), 0u) << gone;
    for (const char* kept : {"Thumbnails", "Benchmarks", "RGB3", "RAW", "ProRes422HQ", "Inbox"})
        EXPECT_EQ(top.count(kept), 1u) << kept;
    EXPECT_EQ(readFile(docs() / "Thumbnails" / "t1.jpg"), "thumb");
    EXPECT_EQ(readFile(docs() / "RAW" / "bl_001" / "zlt_01_001.dng"), "dng");

    // The user's watermark images moved, none replaced.
    EXPECT_EQ(readFile(docs() / "Misc" / "Watermarks" / "wm.png"), "current watermark");
    EXPECT_EQ(readFile(docs() / "Misc" / "Watermarks" / "wm_1.png"), "old watermark");
    EXPECT_EQ(readFile(docs() / "Misc" / "Watermarks" / "logo.png"), "logo");

    // Tmp emptied without following its link; the Inbox left alone.
    EXPECT_TRUE(entries(docs() / "Tmp").empty());
    EXPECT_EQ(readFile(outside.path() / "keep.txt"), "outside");
    EXPECT_EQ(readFile(docs() / "Inbox" / "shared.zltx"), "inbox");
}

TEST_F(LaunchTest, EmptyOldWatermarksDirectoryIsRemoved) {
    // Planted before the very first launch, so this clean-up must not depend on an earlier launch
    // having been recorded.
    fs::create_directory(docs() / "Watermarks");
    launch();
    EXPECT_FALSE(fs::exists(docs() / "Watermarks"));
    EXPECT_TRUE(fs::is_directory(docs() / "Misc" / "Watermarks"));
}

TEST_F(LaunchTest, LinkedTmpDirectoryIsNotEmptied) {
    TempDir outside;
    writeFile(outside.path() / "keep.txt", "outside");
    // Here Tmp itself is the link, not an entry inside a real Tmp, so emptying it by path would
    // delete the files of the directory it points to.
    fs::create_directory_symlink(outside.path(), docs() / "Tmp");
    launch();
    EXPECT_EQ(readFile(outside.path() / "keep.txt"), "outside");
}

// A kill during a run's writing leaves a hidden partial photo in the set;
// the next start removes it (and a settings leftover in tmp/), nothing else.
TEST_F(LaunchTest, StartRemovesTheLeftoversOfAnInterruptedWrite) {
    const fs::path set = docs() / "Vududadoro" / "bl_001";
    writeFile(set / "zlt_01_001.jpg", "photo 1");
    writeFile(set / "zlt_01_002.jpg", "photo 2");
    // The temporary's name is a dot, the target's file name, ".vd.", three number fields and
    // ".tmp". The clean-up goes by this shape together with the file's age.
    const fs::path partial = set / ".zlt_01_003.jpg.vd.31337.2718.2.tmp";
    const fs::path settings = platform::sandbox::tmpDirectory() / ".x.plist.vd.31337.2718.3.tmp";
    writeFile(partial, "part");
    writeFile(settings, "part");
    // 24 * 400 hours is 400 days, certainly before this process started. The times are set after
    // the files are written, since writing sets them to now.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(partial, old);
    fs::last_write_time(settings, old);
    // A killed video, RAW, lossless or Misc write leaves its temporary in
    // that folder; only our own names from before this process go.
    std::vector<fs::path> leftovers;
    // The list mixes top-level folders with ones a level down, such as RAW/raw_001 and ZLTX/Kept,
    // so a sweep of the top level alone would leave files behind.
    for (const char* dir : {"Videos", "Videos_OTF", "Videos_ALog", "RAW/raw_001", "rgb3x", "Misc/Thumbnails",
                            "Misc/Benchmarks", "Misc/ScreenShots", "Audio", "ZLTX/Kept"}) {
        const fs::path p = docs() / dir / ".DuVo_8.mp4.vd.31337.2718.4.tmp";
        writeFile(p, "part");
        fs::last_write_time(p, old);
        leftovers.push_back(p);
    }
    // Each of these two files misses just one condition for removal: the first has our name but is
    // new, the second is old but has another name. Both must survive, so neither name nor age may
    // be enough alone.
    const fs::path fresh = docs() / "Videos" / ".DuVo_9.mp4.vd.31337.2718.5.tmp";  // newer than this process
    const fs::path foreign = docs() / "Videos" / ".DuVo_8.mp4.tmp";                 // not one of our names
    writeFile(fresh, "in progress");
    writeFile(foreign, "theirs");
    fs::last_write_time(foreign, old);
    launch();
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(settings));
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(entries(set), (std::set<std::string>{"zlt_01_001.jpg", "zlt_01_002.jpg"}));
}

TEST_F(LaunchTest, InboxCleanupEmptiesTheInboxWithoutFollowingLinks) {
    // The files are planted after the launch, so only the explicit cleanupTheInboxDir() call below
    // can account for their removal.
    launch();
    TempDir outside;
    writeFile(outside.path() / "keep.txt", "outside");
    writeFile(docs() / "Inbox" / "a.bin", "a");
    writeFile(docs() / "Inbox" / "sub" / "b.bin", "b");
    fs::create_directory_symlink(outside.path(), docs() / "Inbox" / "link");
    app->containerVC->cleanupTheInboxDir();
    // The directory itself stays; the nested folder and the link go, but not what the link points
    // to.
    EXPECT_TRUE(fs::is_directory(docs() / "Inbox"));
    EXPECT_TRUE(entries(docs() / "Inbox").empty());
    EXPECT_EQ(readFile(outside.path() / "keep.txt"), "outside");
}

TEST_F(LaunchTest, PendingDeleteAllRunsBeforeTheFirstSetIndexPass) {
    launch();
    // The request is stored and written out between two launches, as a setting changed while the
    // app is not running would be.
    UserDefaults::standard().setBool("deleteAllVududadoroAtNextLaunch", true);
    UserDefaults::standard().synchronize();
    writeFile(docs() / "Inbox" / "old.bin", "x");

    relaunch();
    auto calls = rec.store->log.calls();
    // Besides asking for exactly one deletion, this stops the test when the log is empty, where
    // calls.front() would be undefined.
    ASSERT_EQ(rec.store->log.count("deleteOneOrAllVududadoroInDocsDir 1 0"), 1u);
    EXPECT_NE(calls.front().find((docs() / "Vududadoro").string()), std::string::npos);
    EXPECT_TRUE(entries(docs() / "Inbox").empty());
    // The flag has to be cleared once it is served, or each later launch would delete everything
    // again.
    EXPECT_FALSE(UserDefaults::standard().boolForKey("deleteAllVududadoroAtNextLaunch"));
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
}

TEST_F(LaunchTest, ShippedSettingsDefaultsAreRegisteredAtLaunch) {
    launch();
    auto& d = UserDefaults::standard();
    // The test stores neither value, so they can only come from the registered defaults. The
    // comparison allows for rounding, as 0.9 and 0.85 have no exact binary form.
    EXPECT_FLOAT_EQ(d.floatForKey("jpegCompFactor"), 0.9f);
    EXPECT_FLOAT_EQ(d.floatForKey("heicCompFactor"), 0.85f);
    EXPECT_FALSE(app->containerVC->cameraFailSafeEn());
}

}  // namespace
}  // namespace vdtest

#include "app/ToolkitWindowHost.h"
#include "platform/ui/Image.h"

namespace vdtest {
namespace {

TEST_F(LaunchTest, RootViewFillsTheToolkitWindow) {
    // The delegate is built by hand instead of through launch(), so that the test can pass in this
    // host and keep a pointer to inspect its window afterwards.
    auto host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(393, 852));
    app = std::make_unique<vd::AppDelegate>(rec.services(), rec.share, host);
    ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    EXPECT_TRUE(host->isVisible());
    ASSERT_TRUE(app->containerVC->view());
    EXPECT_TRUE(app->containerVC->view()->window() == &host->window());
    EXPECT_EQ(app->containerVC->view()->frame(), platform::ui::Rect(0, 0, 393, 852));
    platform::ui::Image shot = host->window().snapshot(1.0);
    ASSERT_FALSE(shot.isNull());
    // The home container's near-white grey covers the window (the empty home
    // screen's icon sits in the middle).
    platform::ui::Color c = shot.pixel(shot.pixelWidth() / 2, 30);
    // Each channel may lie between 0.95 and 0.99, so pure white at 1.0 fails as well as a darker
    // colour.
    EXPECT_NEAR(c.r, 0.97, 0.02);
    EXPECT_NEAR(c.g, 0.97, 0.02);
    EXPECT_NEAR(c.b, 0.97, 0.02);
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

TEST_F(LaunchTest, OnAMacFilesArriveInTheGroupContainerAndTheCameraIsNotAsked) {
    platform::DeviceProfile mac = testProfile();
    mac.platform = "iPad13,18";
    mac.idiom = platform::Idiom::Pad;
    mac.iOSAppOnMac = true;
    // Has to come before launch(), which picks the receive directory and decides about the camera
    // question from the current device.
    platform::Device::setCurrent(mac);
    TempDir group;
    platform::sandbox::setAppGroupContainer(group.path() / "group");
    // An open status is what makes a phone ask for access, so the zero count at the end is due to
    // the Mac profile and not to a question already answered.
    rec.camera->videoStatus = vd::AuthorizationStatus::NotDetermined;
    launch();

    EXPECT_EQ(app->pathToSharedContainerRxSubDir, group.path() / "group" / "Rx");
    EXPECT_TRUE(std::filesystem::is_directory(group.path() / "group" / "Rx"));
    EXPECT_TRUE(std::filesystem::is_directory(group.path() / "group" / "Tx"));
    // Received files go to the group container's Rx here, so the ZLTX directory of a phone install
    // must not appear in the documents.
    EXPECT_EQ(entries(docs()).count("ZLTX"), 0u);
    EXPECT_EQ(rec.share->log.calls(),
              std::vector<std::string>{"processZltxRxFiles " + (group.path() / "group" / "Rx").string()});
    EXPECT_EQ(rec.camera->log.count("requestAccessForVideo"), 0u);
}

}  // namespace
}  // namespace vdtest

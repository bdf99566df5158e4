// Sharing through the controller with its own home screen and sharing, in a
// toolkit window: containers received at launch and on return to the
// foreground, files the system opens, a home row's share through the share
// sheet (there and back again), AirDrop by date with its progress screen.
#include <fstream>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/ContainerShare.h"
#include "formats/ZltxLayout.h"
#include "home/HomeScreen.h"
#include "formats/ZltxPackager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ShareSheet.h"
#include "support/platform/ui/RecordingActivityPresenter.h"
#include "platform/ui/ViewController.h"
#include "share/ShareController.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

const ui::Color kRed(0.8f, 0.1f, 0.1f), kGreen(0.1f, 0.7f, 0.2f), kBlue(0.1f, 0.2f, 0.8f);

std::vector<fs::path> filesOf(const fs::path& dir) {
    std::vector<fs::path> out;
    auto names = platform::files::listDirectory(dir, true);
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back(dir / n);
    return out;
}
std::vector<std::uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ShareFlowTest : public AppTest {
  protected:
    ~ShareFlowTest() override { ui::setActivityPresenter(nullptr); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    fs::path zltxDir() const { return docs() / "ZLTX"; }
    fs::path row1() { return vc().services().home->pathToSubDir(1); }
    // A container of a set's photos packed into `dir`; the set directory is removed.
    fs::path containerOfSet(int number, int photos, ui::Color colour, const fs::path& dir,
                            std::vector<std::vector<std::uint8_t>>* originals = nullptr) {
        fs::path set = makePhotoSet(number, photos, colour);
        auto files = filesOf(set);
        if (originals)
            for (auto& f : files) originals->push_back(bytesOf(f));
        fs::create_directories(dir);
        auto r = vd::packZltxContainers(files, 10.31f, dir);
        EXPECT_TRUE(r.ok) << r.error;
        fs::remove_all(set);
        return r.containers.empty() ? fs::path() : r.containers.front();
    }
    std::shared_ptr<ui::AlertController> presentedAlert() {
        auto p = vc().viewController()->presentedViewController();
        return std::dynamic_pointer_cast<ui::AlertController>(p);
    }
};

TEST_F(ShareFlowTest, TheLaunchReceivesIntoRowOneAndShowsWhatItRefused) {
    makePhotoSet(1, 3, kRed);
    fs::path c = containerOfSet(5, 4, kGreen, zltxDir());
    fs::rename(c, zltxDir() / "a.zltx");
    writeFile(zltxDir() / "b.zltx", "this is no container at all");
    writeFile(zltxDir() / "notes.txt", "left alone");
    writeFile(docs() / "Inbox" / "keep.txt", "untouched");

    launchInWindowWithOwnSharing();
    ASSERT_FALSE(row1().empty());
    EXPECT_TRUE(fs::exists(row1() / "zltx_005_001.jpg"));
    EXPECT_TRUE(fs::exists(row1() / "zltx_005_004.jpg"));
    EXPECT_FALSE(fs::exists(zltxDir() / "a.zltx"));
    EXPECT_TRUE(fs::exists(zltxDir() / "Kept" / "b.zltx"));
    EXPECT_TRUE(fs::exists(zltxDir() / "notes.txt"));
    EXPECT_TRUE(fs::exists(docs() / "Inbox" / "keep.txt"));

    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "\nNot Received");
    EXPECT_EQ(alert->message(), "\"b.zltx\": damaged: its contents do not fit the file");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_not_received.png").string(), 1.0));
    EXPECT_TRUE(driver().tap("Dismiss"));
    EXPECT_FALSE(presentedAlert());

    // The kept file is not offered again.
    app->applicationWillEnterForeground();
    finishReceives();
    EXPECT_FALSE(presentedAlert());
}

// Forty damaged containers and a hundred links, folders and FIFOs named
// "*.zltx": the alert fits the screen with a count and the first few reasons,
// and the next launch shows nothing for the entries it already reported.
TEST_F(ShareFlowTest, ManyRefusalsGiveAnAlertThatFitsAndSpecialEntriesAreReportedOnce) {
    makePhotoSet(1, 3, kRed);
    const fs::path outside = docs().parent_path() / "outside.zltx";
    writeFile(outside, "a target outside the container");
    for (int i = 0; i < 40; ++i) writeFile(zltxDir() / ("damaged_" + std::to_string(100 + i) + ".zltx"), "no container");
    for (int i = 0; i < 100; ++i) {
        const fs::path p = zltxDir() / ("special_" + std::to_string(100 + i) + ".zltx");
        if (i % 3 == 0) fs::create_symlink(outside, p);
        else if (i % 3 == 1) fs::create_directory(p);
        else ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    }
    launchInWindowWithOwnSharing();
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "\nNot Received");
    const std::string m = alert->message();
    EXPECT_TRUE(m.starts_with("140 files:\n")) << m;
    EXPECT_LE(std::count(m.begin(), m.end(), '\n'), 7) << m;
    EXPECT_TRUE(m.ends_with("and 135 more (see the log)")) << m;
    auto dismiss = driver().find("Dismiss");
    ASSERT_TRUE(dismiss);
    const ui::Point c = ui::UiDriver::centerOf(*dismiss);
    const ui::Size screen = vc().screenSize();
    EXPECT_GT(c.y, 0);
    EXPECT_LT(c.y, screen.height) << "Dismiss below the screen";
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_not_received_many.png").string(), 1.0));
    EXPECT_TRUE(driver().tap("Dismiss"));
    EXPECT_FALSE(presentedAlert());
    // The link's target is untouched; every entry went to Kept as itself.
    EXPECT_EQ(platform::files::readAll(outside).value_or(std::vector<std::uint8_t>{}).size(), 30u);
    EXPECT_TRUE(fs::is_symlink(zltxDir() / "Kept" / "special_100.zltx"));

    // The next launch: nothing to report.
    app.reset();
    host.reset();
    loop().runPending();
    platform::UserDefaults::standard().attach(platform::sandbox::preferencesFile());
    rec = Recorders();
    launchInWindowWithOwnSharing();
    EXPECT_FALSE(presentedAlert());
}

// A container of 80 photos is received as a set of the first 76, said so,
// and not called "Not Received".
TEST_F(ShareFlowTest, EightyItemsAreReceivedAsSeventySixAndSaidSo) {
    makePhotoSet(1, 3, kRed);
    fs::path set = makePhotoSet(9, 80, kGreen);
    auto files = filesOf(set);
    std::vector<std::uint32_t> lengths;
    std::vector<std::vector<std::uint8_t>> bytes;
    for (auto& f : files) bytes.push_back(bytesOf(f)), lengths.push_back(static_cast<std::uint32_t>(bytes.back().size()));
    auto h = vd::zltxHeaderFor(files, lengths, 10.31f);
    h.itemCount = 80;
    std::vector<std::uint8_t> out;
    auto hb = vd::zltx::encodeHeader(h);
    out.insert(out.end(), hb.begin(), hb.end());
    for (auto l : lengths) {
        auto d = vd::zltx::encodeDescriptor({vd::zltx::ZltxItemType::Jpg, l});
        out.insert(out.end(), d.begin(), d.end());
    }
    for (auto& b : bytes) {
        out.insert(out.end(), b.begin(), b.end());
        out.insert(out.end(), b.size() % 4, 0);
    }
    fs::remove_all(set);
    fs::create_directories(zltxDir());
    writeFile(zltxDir() / "eighty.zltx", std::string(out.begin(), out.end()));

    launchInWindowWithOwnSharing();
    ASSERT_FALSE(row1().empty());
    EXPECT_EQ(filesOf(row1()).size(), 76u);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "\nReceived");
    EXPECT_EQ(alert->message(), "\"eighty.zltx\": received as " + row1().filename().string() + ", 76 of 80 items taken");
    EXPECT_TRUE(driver().tap("Dismiss"));
}

// The HEIC decompression bomb (8 x 16 declared, 16384 x 16384 planes): a
// container of two is refused with its reason; one already first in the
// newest set is neither decoded on the main thread nor shown.
TEST_F(ShareFlowTest, HeicBombsAreRefusedOnArrivalAndNeverHoldTheHomeScreen) {
    auto bomb = platform::files::readAll(fs::path(VD_FUZZ_CORPUS_DIR) / "decode" / "hostile-grid-16384-declared-8x16.heic");
    ASSERT_TRUE(bomb);
    makePhotoSet(1, 3, kRed);
    const fs::path newest = makePhotoSet(2, 2, kGreen);
    fs::remove(newest / "zlt_02_001.jpg");
    ASSERT_TRUE(platform::files::writeAtomically(newest / "zlt_02_001.heic", bomb->data(), bomb->size()));
    // Two bombs as a container: 12 + 8 + the items with their zero bytes.
    std::vector<std::uint8_t> c;
    vd::zltx::ZltxHeader h;
    h.versionMajor = 10, h.versionMinor = 31, h.setNumber = 7, h.itemCount = 2, h.firstPhotoNumber = 1;
    h.lastPhotoNumber = 2;
    const auto S = static_cast<std::uint32_t>(bomb->size());
    h.totalLength = 2 * S;
    auto hb = vd::zltx::encodeHeader(h);
    c.insert(c.end(), hb.begin(), hb.end());
    for (int k = 0; k < 2; ++k) {
        auto d = vd::zltx::encodeDescriptor({vd::zltx::ZltxItemType::Heic, S});
        c.insert(c.end(), d.begin(), d.end());
    }
    for (int k = 0; k < 2; ++k) {
        c.insert(c.end(), bomb->begin(), bomb->end());
        c.insert(c.end(), S % 4, 0);
    }
    writeFile(zltxDir() / "bombs.zltx", std::string(c.begin(), c.end()));

    launchInWindowWithOwnSharing();
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "\"bombs.zltx\": refused: item 1 is not a readable HEIC photo");
    EXPECT_TRUE(fs::exists(zltxDir() / "Kept" / "bombs.zltx"));
    EXPECT_TRUE(driver().tap("Dismiss"));
    // The home lists the bombed set first; its photo is decoded off the main thread and not shown.
    auto& home = *vc().homeScreen();
    EXPECT_EQ(row1().filename(), "bl_002");
    home.finishPictureDecodes();
    EXPECT_EQ(home.pictureDecodesOnMainThread(), 0);
    EXPECT_EQ(home.views.imageButton1->image().pixelWidth(), 1);
    EXPECT_EQ(home.views.imageButton_Label[1]->text(), "");
    // The window answers: the thumbwheel moves to the next set, whose picture shows.
    auto d = driver();
    d.hover(ui::UiDriver::centerOf(*home.views.customNavThumbwheelView));
    EXPECT_TRUE(d.pressKey(ui::keys::kDownArrow));
    EXPECT_EQ(home.state.blPtrOffset, 1);
    home.finishPictureDecodes();
    EXPECT_GT(home.views.imageButton1->image().pixelWidth(), 1);
}

// A large container is received behind the progress screen on the receive
// worker: the window keeps turning, the set is listed when it is whole.
TEST_F(ShareFlowTest, AReceiveRunsBehindTheProgressScreenWhileTheWindowAnswers) {
    makePhotoSet(1, 3, kRed);
    launchInWindowWithOwnSharing();
    // Two photos of 48 MB each: small JPEGs followed by data after their end.
    fs::path set = makePhotoSet(6, 2, kBlue);
    for (auto& f : filesOf(set)) {
        auto b = bytesOf(f);
        b.resize(48u << 20, 0x5A);
        ASSERT_TRUE(platform::files::writeAtomically(f.string() + ".big", b.data(), b.size()));
        fs::rename(f.string() + ".big", f);
    }
    fs::create_directories(zltxDir());
    auto r = vd::packZltxContainers(filesOf(set), 10.31f, zltxDir());
    ASSERT_TRUE(r.ok) << r.error;
    fs::remove_all(set);

    app->applicationWillEnterForeground();
    // Back at once: the progress screen is up, the set not listed yet.
    ASSERT_TRUE(vc().services().share->receiveIsActive());
    auto& controller = dynamic_cast<vd::ContainerShare&>(*vc().services().share).controller();
    ASSERT_TRUE(controller.receivingView());
    EXPECT_TRUE(controller.receivingView()->superview());
    EXPECT_EQ(row1().filename(), "bl_001");
    int turns = 0;
    platform::dispatch::Timer tick;
    tick.schedule(0.005, [&] { ++turns; }, true);
    EXPECT_TRUE(loop().runUntil([&] { return !vc().services().share->receiveIsActive(); }, 60));
    tick.invalidate();
    EXPECT_GT(turns, 0) << "the main loop did not turn during the receive";
    EXPECT_FALSE(controller.receivingView());
    EXPECT_EQ(filesOf(row1()).size(), 2u);
    EXPECT_EQ(fs::file_size(row1() / "zltx_006_001.jpg"), 48u << 20);
}

// Quitting during a receive leaves the set whole or not there, never a part
// of it under a set name.
TEST_F(ShareFlowTest, QuittingDuringAReceiveLeavesNoPartialSet) {
    makePhotoSet(1, 3, kRed);
    launchInWindowWithOwnSharing();
    containerOfSet(8, 30, kGreen, zltxDir());
    app->applicationWillEnterForeground();
    app.reset();
    host.reset();
    for (const auto& n : platform::files::listDirectory(docs() / "Vududadoro")) {
        if (n == "bl_001") continue;
        EXPECT_FALSE(n.starts_with("bl_") && filesOf(docs() / "Vududadoro" / n).size() != 30u) << n;
    }
}

// No photo a person chose is lost to the set-index pass: a set of one photo
// (a hold released after its first photo) stays through every refresh and
// launch, and a one-item container is refused with its reason and kept whole.
TEST_F(ShareFlowTest, OnePhotoSetsStayAndAOneItemContainerIsKept) {
    makePhotoSet(1, 3, kRed);
    const fs::path lone = makePhotoSet(2, 1, kBlue);
    fs::path c = containerOfSet(9, 1, kGreen, zltxDir());
    const auto bytes = bytesOf(c);
    launchInWindowWithOwnSharing();
    EXPECT_EQ(row1(), lone);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "\"" + c.filename().string() + "\": fewer than two photos in it");
    EXPECT_EQ(bytesOf(zltxDir() / "Kept" / c.filename()), bytes);
    EXPECT_TRUE(driver().tap("Dismiss"));
    vc().updateUI(vd::UpdateUIMode::rebuild);
    loop().runPending();
    EXPECT_EQ(row1(), lone);
    // The next launch.
    app.reset();
    host.reset();
    loop().runPending();
    platform::UserDefaults::standard().attach(platform::sandbox::preferencesFile());
    rec = Recorders();
    launchInWindowWithOwnSharing();
    EXPECT_EQ(row1(), lone);
    EXPECT_EQ(filesOf(lone).size(), 1u);
    EXPECT_FALSE(vc().homeScreen()->state.subDirWasRemovedInProcessDocsDir);
}

TEST_F(ShareFlowTest, AnOpenedContainerStaysWhereItIsAndALockedDeviceIgnoresIt) {
    makePhotoSet(1, 3, kRed);
    launchInWindowWithOwnSharing();
    fs::path c = containerOfSet(7, 3, kBlue, docs().parent_path() / "elsewhere");

    platform::Device::setProtectedDataAvailable(false);
    EXPECT_TRUE(app->applicationOpenURL(c));
    finishReceives();
    platform::Device::setProtectedDataAvailable(true);
    EXPECT_FALSE(fs::exists(row1() / "zltx_007_001.jpg"));

    EXPECT_TRUE(app->applicationOpenURL(c));
    finishReceives();
    EXPECT_TRUE(fs::exists(row1() / "zltx_007_003.jpg"));
    EXPECT_TRUE(fs::exists(c));
}

TEST_F(ShareFlowTest, ARowSharedAsAContainerByAirDropComesBackAsANewSet) {
    makePhotoSet(5, 9, kBlue);
    std::vector<std::vector<std::uint8_t>> originals;
    for (auto& f : filesOf(docs() / "Vududadoro" / "bl_005")) originals.push_back(bytesOf(f));
    launchInWindowWithOwnSharing();
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    // Nearby devices: this container's own receive directory.
    ui::setActivityPresenter(std::make_shared<ui::FolderActivityPresenter>(zltxDir(), docs() / "Files"));

    vc().services().share->configShareSupportv3(1);
    auto& controller = dynamic_cast<vd::ContainerShare&>(*vc().services().share).controller();
    ASSERT_TRUE(loop().runUntil([&] { return !controller.rowShareIsPacking(); }, 60));
    ASSERT_TRUE(driver().find("AirDrop"));
    EXPECT_EQ(filesOf(docs() / "Tmp"), std::vector<fs::path>{docs() / "Tmp" / "zlt_05_001.zltx"});
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_sheet_over_home.png").string(), 1.0));
    EXPECT_TRUE(driver().tap("AirDrop"));
    platform::dispatch::drainGlobalQueue();
    loop().runPending();
    EXPECT_TRUE(filesOf(docs() / "Tmp").empty());
    EXPECT_TRUE(fs::exists(zltxDir() / "zlt_05_001.zltx"));
    // A container share in the US with no accepted rating request offers it.
    EXPECT_EQ(rec.menu->log.count("presentRatingsRequestAC"), 1u);

    app->applicationWillEnterForeground();
    finishReceives();
    auto got = filesOf(row1());
    ASSERT_EQ(got.size(), originals.size());
    EXPECT_EQ(got.front().filename(), "zltx_005_001.jpg");
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bytesOf(got[i]), originals[i]) << got[i];
    EXPECT_FALSE(fs::exists(zltxDir() / "zlt_05_001.zltx"));
}

TEST_F(ShareFlowTest, ARowSharedAsFilesGivesAirDropEveryPhotoAndAPickGoneStopsTheShare) {
    makePhotoSet(4, 12, kGreen);
    launchInWindowWithOwnSharing();
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);

    vc().services().share->configShareSupportv3(1);
    loop().runPending();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].items, filesOf(row1()));
    EXPECT_EQ(recorder->calls[0].excludedActivityTypes.size(), 9u);
    EXPECT_FALSE(recorder->calls[0].popoverSourcePoint);  // an iPhone
    EXPECT_EQ(rec.menu->log.count("presentRatingsRequestAC"), 0u);

    // A container share whose photo went missing meanwhile: nothing is shared.
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    auto& controller = dynamic_cast<vd::ContainerShare&>(*vc().services().share).controller();
    auto picks = filesOf(row1());
    fs::path gone = picks[2];
    fs::remove(gone);
    controller.proceedWithPicks({picks[6], gone, picks[8]});
    ASSERT_TRUE(loop().runUntil([&] { return !controller.rowShareIsPacking(); }, 60));
    EXPECT_EQ(recorder->calls.size(), 1u);
    EXPECT_TRUE(filesOf(docs() / "Tmp").empty());
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "\nNot Shared");
    EXPECT_EQ(alert->message(), gone.filename().string() + " could not be read");
}

// A row of large photos shared as a container is packed on the share worker
// behind the packaging screen: the window keeps turning, the sheet comes
// when the container is whole.
TEST_F(ShareFlowTest, ARowSharedAsAContainerIsPackedBehindTheProgressScreenWhileTheWindowAnswers) {
    fs::path set = makePhotoSet(6, 3, kBlue);
    for (auto& f : filesOf(set)) {  // 48 MB each: small JPEGs followed by data after their end
        auto b = bytesOf(f);
        b.resize(48u << 20, 0x5A);
        ASSERT_TRUE(platform::files::writeAtomically(f.string() + ".big", b.data(), b.size()));
        fs::rename(f.string() + ".big", f);
    }
    launchInWindowWithOwnSharing();
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    auto& controller = dynamic_cast<vd::ContainerShare&>(*vc().services().share).controller();

    vc().services().share->configShareSupportv3(1);
    // Back at once: the packaging screen is up, no sheet yet.
    ASSERT_TRUE(controller.rowShareIsPacking());
    EXPECT_TRUE(driver().find(vd::share::kPackagingText));
    EXPECT_TRUE(recorder->calls.empty());
    int turns = 0;
    platform::dispatch::Timer tick;
    tick.schedule(0.005, [&] { ++turns; }, true);
    EXPECT_TRUE(loop().runUntil([&] { return !controller.rowShareIsPacking(); }, 60));
    tick.invalidate();
    EXPECT_GT(turns, 0) << "the main loop did not turn during the pack";
    EXPECT_FALSE(driver().find(vd::share::kPackagingText));
    ASSERT_EQ(recorder->calls.size(), 1u);
    const fs::path container = docs() / "Tmp" / "zlt_06_001.zltx";
    EXPECT_EQ(recorder->calls[0].items, std::vector<fs::path>{container});
    EXPECT_TRUE(filesOf(docs() / "Tmp").empty());  // the completion emptied Tmp
}

// Quitting while a row is packed leaves no container under its name unless it is whole.
TEST_F(ShareFlowTest, QuittingDuringARowsPackLeavesNoPartialContainer) {
    fs::path set = makePhotoSet(7, 4, kGreen);
    std::uintmax_t bytes = 0;
    for (auto& f : filesOf(set)) {
        auto b = bytesOf(f);
        b.resize(24u << 20, 0x33);
        ASSERT_TRUE(platform::files::writeAtomically(f.string() + ".big", b.data(), b.size()));
        fs::rename(f.string() + ".big", f);
        bytes += b.size();
    }
    launchInWindowWithOwnSharing();
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    ui::setActivityPresenter(std::make_shared<ui::RecordingActivityPresenter>());
    vc().services().share->configShareSupportv3(1);
    app.reset();
    host.reset();
    for (const auto& f : filesOf(docs() / "Tmp")) {
        if (f.filename().string().starts_with(".")) continue;  // a hidden temporary, removed at the next launch
        EXPECT_GT(fs::file_size(f), bytes) << f;
    }
}

TEST_F(ShareFlowTest, AirDropByDatePacksTheDaysSetsBehindItsProgressScreen) {
    auto s1 = makePhotoSet(1, 10, kRed), s2 = makePhotoSet(2, 12, kGreen), s3 = makePhotoSet(3, 8, kBlue);
    launchInWindowWithOwnSharing();
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    fs::path audio = docs() / "Audio" / "240105143012345.zlta";
    writeFile(audio, std::string(4, '\0'));

    vc().services().share->setupArraysForAirDropByDate({filesOf(s1)[0], filesOf(s2)[0], filesOf(s3)[0]}, {audio});
    ASSERT_TRUE(driver().find(vd::share::kPackagingText));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_airdrop_by_date_progress.png").string(), 1.0));

    platform::dispatch::drainGlobalQueue();
    loop().runPending();
    EXPECT_FALSE(driver().find(vd::share::kPackagingText));
    ASSERT_EQ(recorder->calls.size(), 1u);
    const fs::path tmp = docs() / "Tmp";
    EXPECT_EQ(recorder->calls[0].items, (std::vector<fs::path>{tmp / "zlt_01_001.zltx", tmp / "zlt_02_001.zltx",
                                                               tmp / "zlt_03_001.zltx", audio}));
    EXPECT_TRUE(filesOf(tmp).empty());  // the completion emptied Tmp
    EXPECT_EQ(rec.menu->log.count("presentRatingsRequestAC"), 1u);
}

TEST_F(ShareFlowTest, TheAirDropWithZltxSwitchWritesItsSettingAtOnce) {
    launchInWindowWithOwnSharing();
    auto& controller = dynamic_cast<vd::ContainerShare&>(*vc().services().share).controller();
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, false);
    controller.configUseZltxForAirDropSwitch(*vc().view(), 393);
    auto sw = controller.useZltxWithAirDropSwitch();
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->isOn());
    EXPECT_TRUE(driver().find("AirDrop with ZLTX"));
    driver().tap(*sw);
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(vc().userSettings().get(vd::settings::kUseZltxWithAirDropEn));
    // Built again, it reads the setting back and leaves one switch on the screen.
    controller.configUseZltxForAirDropSwitch(*vc().view(), 393);
    EXPECT_TRUE(controller.useZltxWithAirDropSwitch()->isOn());
    EXPECT_EQ(driver().findAll("AirDrop with ZLTX").size(), 1u);
}

}  // namespace
}  // namespace vdtest

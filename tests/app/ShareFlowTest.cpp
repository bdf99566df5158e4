// Sharing through the controller with its own home screen and sharing, in a
// toolkit window: containers received at launch and on return to the
// foreground, files the system opens, a home row's share through the share
// sheet (there and back again), AirDrop by date with its progress screen.
#include <fstream>

#include "AppTestSupport.h"
#include "app/ContainerShare.h"
#include "formats/ZltxPackager.h"
#include "home/HomeScreen.h"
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
    EXPECT_EQ(alert->message(), "b.zltx: not a zltx container");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_not_received.png").string(), 1.0));
    EXPECT_TRUE(driver().tap("Dismiss"));
    EXPECT_FALSE(presentedAlert());

    // The kept file is not offered again.
    app->applicationWillEnterForeground();
    loop().runPending();
    EXPECT_FALSE(presentedAlert());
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
    EXPECT_EQ(alert->message(), c.filename().string() + ": fewer than two photos in it");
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
    platform::Device::setProtectedDataAvailable(true);
    EXPECT_FALSE(fs::exists(row1() / "zltx_007_001.jpg"));

    EXPECT_TRUE(app->applicationOpenURL(c));
    loop().runPending();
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
    ASSERT_TRUE(driver().find("AirDrop"));
    EXPECT_EQ(filesOf(docs() / "Tmp"), std::vector<fs::path>{docs() / "Tmp" / "zlt_05_001.zltx"});
    EXPECT_TRUE(driver().savePng((screenshotDir() / "share_sheet_over_home.png").string(), 1.0));
    EXPECT_TRUE(driver().tap("AirDrop"));
    loop().runPending();
    EXPECT_TRUE(filesOf(docs() / "Tmp").empty());
    EXPECT_TRUE(fs::exists(zltxDir() / "zlt_05_001.zltx"));
    // A container share in the US with no accepted rating request offers it.
    EXPECT_EQ(rec.menu->log.count("presentRatingsRequestAC"), 1u);

    app->applicationWillEnterForeground();
    loop().runPending();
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
    EXPECT_EQ(recorder->calls.size(), 1u);
    EXPECT_TRUE(filesOf(docs() / "Tmp").empty());
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "\nNot Shared");
    EXPECT_EQ(alert->message(), gone.filename().string() + " could not be read");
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

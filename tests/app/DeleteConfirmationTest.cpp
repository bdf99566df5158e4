// Delete confirmations: the delete-all alert, the one-set and by-date
// confirmation view, and the Mac's delete-everything dialog, with the real
// set store doing the deletions.
#include "AppTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::UserDefaults;

// Drives the controller with taps and direct calls, then reads the outcome from the files under
// docs(), the user defaults and the home screen calls recorded in rec.home. Where such calls are
// expected, the log is cleared just before the action, so that those made during the launch do not
// count.
class DeleteConfirmationTest : public AppTest {
  protected:
    // Null when nothing is presented or the top controller is not an alert, so the tests also use
    // it to check that an alert has gone.
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    // ASSERT_TRUE in a helper returns from the helper alone: with a null button the failure is
    // recorded, nothing is tapped and the calling test goes on. The loop then runs whatever the
    // tap queued.
    void tapButton(const std::shared_ptr<ui::Button>& b) {
        ASSERT_TRUE(b);
        ui::UiDriver(window()).tap(*b);
        loop().runPending();
    }
};

TEST_F(DeleteConfirmationTest, DeleteAllAlertTextsForOneAndForTwelveSets) {
    // One set and twelve, because the message has a singular and a plural form. The alert is never
    // answered here, so the first pass leaves the setting on and its set on disk; the second has
    // to undo both before it launches.
    for (int n : {1, 12}) {
        SCOPED_TRACE(n);
        // The previous pass's application ends before its files are taken away.
        app.reset();
        UserDefaults::standard().setBool("deleteAllVududadoroAtNextLaunch",
                                         false);  // else the launch deletes
        std::error_code ec;
        // With the error code the call reports a failure there instead of throwing.
        fs::remove_all(docs() / "Vududadoro", ec);
        for (int k = 1; k <= n; ++k) makeSet(k, 2);
        launchInWindow();
        // Turned on only after the launch, and the check is then called directly, so the sets are
        // still there to be counted in the message.
        UserDefaults::standard().setBool("deleteAllVududadoroAtNextLaunch", true);
        vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->attributedTitle().text, "\nConfirm Delete");
        EXPECT_EQ(alert->attributedTitle().font->name, "helveticaNeue-Bold");
        EXPECT_EQ(alert->attributedTitle().font->pointSize, 20);
        EXPECT_EQ(alert->attributedMessage().text,
                  n == 1 ? "\n1 Burstling\nwill be Deleted\n" : "\n12 Vududadoro\nwill be Deleted\n");
        EXPECT_EQ(alert->attributedMessage().font->pointSize, 18);
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "Confirm Delete");
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[0]->titleTextColor(), ui::Color::red());
        EXPECT_EQ(alert->actions()[1]->title(), "Dismiss");
        EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Cancel);
        // The panel's look: border, corner and background colour.
        auto bg = alert->view()->subviews()[0]->subviews()[0]->subviews()[0];
        // bg is reached through three levels of first subviews below the alert's root view, so a
        // change to that nesting breaks these checks even when the look is unchanged.
        EXPECT_EQ(bg->backgroundColor(), vd::CustomColors::customColorText());
        EXPECT_EQ(bg->borderColor(), vd::CustomColors::customColorAppIcon());
        EXPECT_DOUBLE_EQ(bg->borderWidth(), 3.33);  // the test device is of the scale-3 class
        EXPECT_DOUBLE_EQ(bg->cornerRadius(), 6.67);
        EXPECT_EQ(entries(docs() / "Vududadoro").size(), size_t(n));  // nothing deleted yet
    }
}

TEST_F(DeleteConfirmationTest, ConfirmDeleteEmptiesSetsCounterAndAudio) {
    for (int k = 1; k <= 3; ++k) makeSet(k, 2);
    writeFile(docs() / "Audio" / "zla_01.zlta", "audio");
    writeFile(docs() / "Audio" / "zla_02.zlta", "audio");
    launchInWindow();
    auto& d = UserDefaults::standard();
    // Set to the number of sets, so that the 0 expected below can only come from a reset.
    d.setInteger("burstlingCntr", 3);
    d.setBool("deleteAllVududadoroAtNextLaunch", true);
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    rec.home->log.clear();
    tapAction(alert, "Confirm Delete");

    EXPECT_FALSE(shownAlert());
    // The controller lets the alert go once it is answered.
    std::weak_ptr<ui::AlertController> answered = alert;
    // This drops the test's own reference. The weak pointer expires only if no one else holds the
    // alert, so an action handler that captured it strongly would show up here.
    alert.reset();
    EXPECT_TRUE(answered.expired());
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
    EXPECT_TRUE(entries(docs() / "Vududadoro").empty());
    EXPECT_EQ(d.integerForKey("burstlingCntr"), 0);
    EXPECT_TRUE(fs::is_directory(docs() / "Audio"));
    EXPECT_TRUE(entries(docs() / "Audio").empty());
    EXPECT_FALSE(d.boolForKey("deleteAllVududadoroAtNextLaunch"));
    EXPECT_EQ(rec.home->log.count("cleanupImageButtons"), 1u);
    // At least once, since the rebuild may configure the toolbar more than once; the image buttons
    // above must be cleaned up exactly once.
    EXPECT_GE(rec.home->log.count("configMainToolbar"), 1u);
    EXPECT_TRUE(vc().homeLayout().homeViewIV);
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(DeleteConfirmationTest, DismissDeletesNothingAndClearsTheSetting) {
    makeSet(1, 2);
    makeSet(2, 2);
    writeFile(docs() / "Audio" / "zla_01.zlta", "audio");
    launchInWindow();
    auto& d = UserDefaults::standard();
    d.setBool("deleteAllVududadoroAtNextLaunch", true);
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    tapAction(alert, "Dismiss");
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(entries(docs() / "Vududadoro").size(), 2u);
    EXPECT_EQ(entries(docs() / "Audio").size(), 1u);
    // Dismissing has to clear the setting too: left on, it would make the next launch delete the
    // sets the user has just kept.
    EXPECT_FALSE(d.boolForKey("deleteAllVududadoroAtNextLaunch"));
    EXPECT_EQ(swipeCount(), 1u);
}

// With nothing to delete there is no question to ask, yet the setting is still consumed and the
// sets folder is there afterwards.
TEST_F(DeleteConfirmationTest, SettingOnWithoutSetsRebuildsAndClearsIt) {
    launchInWindow();
    auto& d = UserDefaults::standard();
    d.setBool("deleteAllVududadoroAtNextLaunch", true);
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    EXPECT_FALSE(shownAlert());
    EXPECT_FALSE(d.boolForKey("deleteAllVududadoroAtNextLaunch"));
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
}

TEST_F(DeleteConfirmationTest, RowConfirmationShowsTheSetAndDeletesOnlyIt) {
    fs::path set1 = makeSet(1, 30);
    fs::path set2 = makeSet(2, 3);
    {
        // The first photo: a real 40 x 30 JPEG, as the camera stores them.
        std::vector<std::uint8_t> px(40 * 30 * 3, 0);
        // Steps over whole RGB triples and sets the first byte of each, which makes the picture
        // plain red. It has to be a real image because the view's picture is checked further down.
        for (size_t i = 0; i < px.size(); i += 3) px[i] = 230;
        platform::imageio::ImageView v{px.data(), 40, 30, 0, platform::imageio::PixelLayout::RGB};
        auto bytes = platform::imageio::encodeJpeg(v, {});
        ASSERT_TRUE(bytes);
        // Takes the place of the set's first photo rather than adding one, so the text below still
        // counts 30.
        ASSERT_TRUE(platform::files::writeAtomically(set1 / "zlt_01_001.jpg", bytes->data(), bytes->size()));
    }
    launchInWindow();
    // Row 2 stands for set 1, so the test fails if the row number is taken for the set number.
    rec.home->rowPaths[2] = set1;
    vc().presentConfirmDeleteOfSingleSetAC(2);

    // cd keeps the views alive after they leave the screen, which lets the test check later that
    // the old view has no superview, besides finding none in a fresh lookup.
    const auto cd = confirmDeleteOnScreen();
    ASSERT_TRUE(cd.view && cd.picture && cd.info && cd.info2 && cd.deleteButton && cd.dismissButton);
    EXPECT_EQ(cd.view->superview(), vc().containerView2());
    EXPECT_EQ(cd.view->zPosition(), 10001);
    EXPECT_EQ(cd.view->frame(), ui::Rect(0, 0, 393, 852));
    EXPECT_FALSE(cd.picture->image().isNull());
    EXPECT_EQ(cd.info->text(), "30 Photos will be Deleted !");
    EXPECT_EQ(cd.info2->text(), "zlt_01_001.jpg");
    // In the 393 x 852 container this is (98.25, 745.5), and the dismiss button mirrors it at
    // (294.75, 745.5).
    EXPECT_EQ(cd.deleteButton->center(), ui::Point(0.25 * 393, 0.875 * 852));
    EXPECT_EQ(cd.dismissButton->center(), ui::Point(0.75 * 393, 0.875 * 852));

    rec.home->log.clear();
    tapButton(cd.deleteButton);
    EXPECT_FALSE(fs::exists(set1));
    EXPECT_TRUE(fs::exists(set2));
    EXPECT_FALSE(confirmDeleteOnScreen().view);
    EXPECT_FALSE(cd.view->superview());
    EXPECT_EQ(rec.home->log.count("enEditButtonAction"), 1u);  // back in the delete mode
    EXPECT_EQ(rec.home->log.count("removeImageButton1Label"), 1u);
    // The list held in memory must follow the disk, or the home screen would still offer the
    // deleted set.
    EXPECT_EQ(vc().homeLayout().listOfFilesInDocsDir, std::vector<std::string>{"bl_002"});
}

TEST_F(DeleteConfirmationTest, RowDismissDeletesNothing) {
    fs::path set1 = makeSet(1, 4);
    launchInWindow();
    rec.home->rowPaths[1] = set1;
    vc().presentConfirmDeleteOfSingleSetAC(1);
    const auto cd = confirmDeleteOnScreen();
    ASSERT_TRUE(cd.dismissButton);
    tapButton(cd.dismissButton);
    EXPECT_TRUE(fs::exists(set1));
    EXPECT_EQ(entries(set1).size(), 4u);
    EXPECT_FALSE(confirmDeleteOnScreen().view);
    EXPECT_FALSE(cd.view->superview());
}

TEST_F(DeleteConfirmationTest, ByDateConfirmationDeletesThoseSetsOnly) {
    for (int k : {7, 8, 12, 13}) makeSet(k, 2);
    launchInWindow();
    auto& d = UserDefaults::standard();
    // The counter equals the highest set number and must still be 13 after three sets go, unlike
    // after a delete-all, which resets it.
    d.setInteger("burstlingCntr", 13);
    // Path of a set's first photo: 7 gives bl_007/zlt_07_001.jpg. The controller is handed photos,
    // but whole set folders are expected to go.
    auto url = [&](int k) {
        return (docs() / "Vududadoro" / platform::str::format("bl_%03d", k) /
                platform::str::format("zlt_%02d_001.jpg", k))
            .string();
    };
    vc().setupArrayForDeleteByDate({url(7), url(8), url(12)}, "Dec 18, 2026 (3 sets)");
    const auto cd = confirmDeleteOnScreen();
    ASSERT_TRUE(cd.view && cd.info && cd.info2 && cd.deleteButton);
    EXPECT_EQ(cd.info->text(), "Dec 18, 2026 (3 sets)");
    // Set numbers with two digits, while the line above shows the caller's title unchanged.
    EXPECT_EQ(cd.info2->text(), "07, 08, 12");
    tapButton(cd.deleteButton);
    EXPECT_EQ(entries(docs() / "Vududadoro"), std::set<std::string>{"bl_013"});
    EXPECT_EQ(d.integerForKey("burstlingCntr"), 13);
    // The row confirmation goes back to the delete mode after deleting; this one does not.
    EXPECT_EQ(rec.home->log.count("enEditButtonAction"), 0u);
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(DeleteConfirmationTest, ByDateWithNoSetLeftShowsNothingAndRestoresTheHomeScreen) {
    launchInWindow();
    vc().configSwipeGestureRecognizers(vd::ViewIndex::none);  // the by-date dialog took the swipes
    loop().runPending();
    rec.home->log.clear();
    vc().setupArrayForDeleteByDate({}, "Dec 18, 2026 (0 sets)");
    EXPECT_FALSE(confirmDeleteOnScreen().view);
    // Checked before the loop runs again, so the toolbar has to be restored within the call
    // itself; the swipes are looked at only after the loop has run.
    EXPECT_EQ(rec.home->log.count("configMainToolbar"), 1u);
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
    vc().confirmDeleteButtonAction();  // a stray Delete has nothing to act on
    // An empty selection must not end up removing the folder that holds all the sets.
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
}

TEST_F(DeleteConfirmationTest, MacProceedEmptiesSetsAndAudio) {
    makeSet(1, 2);
    writeFile(docs() / "Audio" / "zla_01.zlta", "audio");
    launchInWindow();
    // Opened directly, without the setting that leads to the other delete-all alert.
    vc().presentDeleteAllOnAppleSiMacDialog();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->attributedTitle().text, "Confirm Delete ALL");
    EXPECT_EQ(
        alert->attributedMessage().text,
        "\nTap Proceed to delete ALL the Vuzad Vududadoro AND ALL the Audio Data stored inside Vududadoro.");
    EXPECT_EQ(alert->actions()[0]->title(), "Proceed");
    EXPECT_EQ(alert->actions()[1]->title(), "Dismiss");
    // The same nested view as in the other alert, but with the light colour.
    EXPECT_EQ(alert->view()->subviews()[0]->subviews()[0]->subviews()[0]->backgroundColor(),
              vd::CustomColors::customColorTextLight());
    tapAction(alert, "Proceed");
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
    EXPECT_TRUE(entries(docs() / "Vududadoro").empty());
    EXPECT_TRUE(fs::is_directory(docs() / "Audio"));
    EXPECT_TRUE(entries(docs() / "Audio").empty());
    EXPECT_TRUE(vc().homeLayout().homeViewIV);
}

}  // namespace
}  // namespace vdtest

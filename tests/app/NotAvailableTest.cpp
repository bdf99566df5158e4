// The application as shipped, driven through a toolkit window: a way into a
// subsystem that is not built yet shows the shell's alert instead of doing
// nothing.
#include "AppTestSupport.h"
#include "common/SettingsCatalogue.h"
#include "home/HomeScreen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;

class NotAvailableTest : public AppTest {
  protected:
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
};

TEST_F(NotAvailableTest, TheToolbarsButtonsOfUnbuiltFeaturesSayTheyAreNotAvailable) {
    struct Case {
        const char* button;
        std::shared_ptr<ui::Button> vd::HomeViews::*field;
        const char* message;
    };
    const Case cases[] = {
        {"menu", &vd::HomeViews::toolbarMenuButton, "\nThe main menu is not available in this build"},
    };
    makePhotoSet(1, 3, ui::Color(0.8f, 0.1f, 0.1f));
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().homeScreen());
    ASSERT_FALSE(shownAlert());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const auto& button = vc().homeScreen()->views.*(c.field);
        ASSERT_TRUE(button);
        ui::UiDriver d(window());
        d.tap(*button);
        loop().runPending();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert, vc().featureNotAvailableAC());
        EXPECT_EQ(alert->message(), c.message);
        auto dismiss = alert->buttonForAction("Dismiss");
        ASSERT_TRUE(dismiss);
        d.tap(*dismiss);
        loop().runPending();
        EXPECT_FALSE(shownAlert());
        EXPECT_FALSE(vc().featureNotAvailableAC());
        // The home screen is still there to go on with.
        EXPECT_TRUE(button->superview());
    }
}

TEST_F(NotAvailableTest, ASizeTransitionClosesTheAlertWithTheOtherDialogs) {
    launchInWindowAsShipped();
    ui::UiDriver(window()).tap(*vc().homeScreen()->views.toolbarMenuButton);
    loop().runPending();
    ASSERT_TRUE(vc().featureNotAvailableAC());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(vc().featureNotAvailableAC());
    EXPECT_FALSE(shownAlert());
}

// The main menu's alert leads to the stand-in of the in-app settings dialog,
// whose "AirDrop with ZLTX" switch writes its setting at once and shows the
// stored value when the dialog opens again; a size transition closes it.
TEST_F(NotAvailableTest, TheMenuLeadsToTheInAppSettingsWithTheAirDropWithZltxSwitch) {
    makePhotoSet(1, 3, ui::Color(0.8f, 0.1f, 0.1f));
    launchInWindowAsShipped();
    ui::UiDriver d(window());
    auto openDialog = [&] {
        d.tap(*vc().homeScreen()->views.toolbarMenuButton);
        loop().runPending();
        auto alert = shownAlert();
        EXPECT_TRUE(alert && alert == vc().featureNotAvailableAC());
        EXPECT_TRUE(d.tap("In App Settings"));
        loop().runPending();
        EXPECT_FALSE(vc().featureNotAvailableAC());
        return shownAlert();
    };
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, false);
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    auto label = d.find("AirDrop with ZLTX");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), dialog->view());
    auto switchOf = [](const std::shared_ptr<ui::AlertController>& ac) {
        std::shared_ptr<ui::Switch> found;
        for (const auto& v : ac->view()->subviews())
            if (auto s = std::dynamic_pointer_cast<ui::Switch>(v)) found = s;
        return found;
    };
    auto toggle = switchOf(dialog);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isOn());
    d.tap(*toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(vc().userSettings().get(vd::settings::kUseZltxWithAirDropEn));
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_in_app_settings_airdrop_zltx.png").string(), 1.0));
    ASSERT_TRUE(d.tap("Dismiss"));
    loop().runPending();
    EXPECT_FALSE(shownAlert());

    dialog = openDialog();
    ASSERT_TRUE(dialog);
    toggle = switchOf(dialog);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace vdtest

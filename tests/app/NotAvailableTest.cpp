// The application as shipped, driven through a toolkit window: a way into a
// subsystem that is not built yet shows the shell's alert instead of doing
// nothing. (Every toolbar button now leads to a built screen; the menus'
// unbuilt entries are driven in MenuFlowTest.)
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

TEST_F(NotAvailableTest, ASizeTransitionClosesTheAlertWithTheOtherDialogs) {
    launchInWindowAsShipped();
    // Every menu entry now leads to a built screen, so the shell's alert is
    // raised directly, as a way into an unbuilt subsystem would.
    vc().presentFeatureNotAvailableAC("A later feature");
    loop().runPending();
    ASSERT_TRUE(vc().featureNotAvailableAC());
    EXPECT_EQ(shownAlert(), vc().featureNotAvailableAC());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(vc().featureNotAvailableAC());
    EXPECT_FALSE(shownAlert());
}

// The main menu leads to the in-app settings dialog, whose "AirDrop with
// ZLTX" switch (sharing's control) writes its setting at once and shows the
// stored value when the dialog opens again; a size transition closes it.
TEST_F(NotAvailableTest, TheMenuLeadsToTheInAppSettingsWithTheAirDropWithZltxSwitch) {
    makePhotoSet(1, 3, ui::Color(0.8f, 0.1f, 0.1f));
    launchInWindowAsShipped();
    ui::UiDriver d(window());
    auto openDialog = [&] {
        d.tap(*vc().homeScreen()->views.toolbarMenuButton);
        loop().runPending();
        EXPECT_FALSE(vc().featureNotAvailableAC());
        EXPECT_TRUE(d.tap("In App Settings"));
        loop().runPending();
        return shownAlert();
    };
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, false);
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    auto label = d.find("AirDrop with ZLTX");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), dialog->view());
    auto toggle = d.findAs<ui::Switch>("useZltxWithAirDropSwitch");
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
    toggle = d.findAs<ui::Switch>("useZltxWithAirDropSwitch");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace vdtest

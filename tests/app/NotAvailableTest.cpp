// The application as shipped, driven through a toolkit window: a way into a
// subsystem that is not built yet shows the shell's alert instead of doing
// nothing.
#include "AppTestSupport.h"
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

}  // namespace
}  // namespace vdtest

// The application as shipped, driven through a toolkit window: a way into a
// subsystem that is not built yet shows the shell's alert instead of doing
// nothing. (Every toolbar button now leads to a built screen; the menus'
// unbuilt entries are driven in MenuFlowTest.)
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

TEST_F(NotAvailableTest, ASizeTransitionClosesTheAlertWithTheOtherDialogs) {
    launchInWindowAsShipped();
    ui::UiDriver d(window());
    // Holding the gear: the More menu, whose target scoring is not built.
    d.longPress(*vc().homeScreen()->views.toolbarMenuButton, 0.8);
    loop().runPending();
    ASSERT_TRUE(d.tap("Score Targets"));
    loop().runPending();
    ASSERT_TRUE(vc().featureNotAvailableAC());
    EXPECT_EQ(shownAlert(), vc().featureNotAvailableAC());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(vc().featureNotAvailableAC());
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace vdtest

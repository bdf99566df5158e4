// The root view and the home container (updateUI). The home screen's own
// content (rows, image buttons, thumbwheel, toolbar) is built by the home
// screen on this container.
#include "app/ContainerVC.h"
#include "app/ContainerView.h"
#include "app/LaunchBookkeeping.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"

namespace vd {
namespace ui = platform::ui;

ContainerView::ContainerView(ui::Rect frame) : ui::View(frame) {
    setBackgroundColor(CustomColors::customColorBorders());
}

void ContainerVC::updateUI(std::int32_t mode) {
    auto& d = platform::UserDefaults::standard();
    const bool settingsPass = mode == 0 || mode == 2;
    const bool rebuild = mode != 0;

    root.bpcBadgeNotificationEn = d.boolForKey(keys::kBpcBadgeNotificationEn);
    if (root.containerView2) {
        root.containerView2->removeFromSuperview();
        root.containerView2.reset();
    }
    root.deviceOrientation = screenSize_.height >= screenSize_.width ? 1 : 3;

    root.outWidth = static_cast<float>(static_cast<std::int32_t>(screenSize_.width));
    root.outHeight = static_cast<float>(static_cast<std::int32_t>(screenSize_.height));
    ui::Rect frame(0, 0, root.outWidth, root.outHeight);

    if (mode == 0 && !root.containerView)
        root.containerView = std::make_shared<ContainerView>(frame);
    else if (root.containerView)
        root.containerView->setFrame(frame);

    auto container = std::make_shared<ui::ScrollView>(frame);
    container->setCenter(ui::Point(root.outWidth / 2, root.outHeight / 2));
    if (settingsPass) root.enDarkModeUI = d.boolForKey(keys::kEnDarkModeUI);
    container->setBackgroundColor(root.enDarkModeUI ? CustomColors::customColorDarkModeDark()
                                                    : CustomColors::customColorBorders());
    root.inWidth = static_cast<float>(container->frame().width());
    root.inHeight = static_cast<float>(container->frame().height());
    container->setContentSize(container->frame().size);
    root.containerView2 = container;
    if (root.containerView) root.containerView->addSubview(container);

    if (rebuild) {
        services_.home->configP3LabelTags();
        services_.home->processDocsDir(0, home.blPtrOffset);
    }
    root.appLaunchedFromLoadView = mode == 0;
}

}  // namespace vd

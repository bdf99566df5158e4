#include "support/platform/ui/AlertActions.h"

#include <algorithm>

#include "platform/ui/Controls.h"

namespace platform::ui {

bool tapAlertAction(UiDriver& driver, AlertController& alert, const std::string& title) {
    auto b = alert.buttonForAction(title);
    if (!b) return false;
    // The nearest list the button scrolls in: its offset brings the button into view.
    for (ViewPtr up = b->superview(); up; up = up->superview()) {
        auto list = std::dynamic_pointer_cast<ScrollView>(up);
        if (!list) continue;
        const double top = b->convertPointToView({0, 0}, list.get()).y;  // in the list's content
        const double visible = list->bounds().height();
        const double y = std::max(0.0, std::min(top - 10, list->contentSize().height - visible));
        list->setContentOffset({0, y});
        break;
    }
    driver.tap(*b);
    driver.settle();
    return true;
}

}  // namespace platform::ui

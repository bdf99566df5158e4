/*
 * Stores a presented sheet as a call before the completion is posted, so a test can inspect it
 * once present() returns.
 */
#include "support/platform/ui/RecordingActivityPresenter.h"

#include "platform/dispatch/Dispatch.h"

namespace platform::ui {

void RecordingActivityPresenter::present(ActivitySheet sheet, ViewController*) {
    Call call;
    if (sheet.delegate) {
        call.placeholder = sheet.delegate->activityViewControllerPlaceholderItem();
        // Without a delegate, or with an empty answer, the recorded call keeps an empty item list.
        if (!answer.empty()) call.items = sheet.delegate->itemsForActivityType(answer);
    }
    call.allowsProminentActivity = sheet.allowsProminentActivity;
    call.excludedActivityTypes = sheet.excludedActivityTypes;
    call.popoverSourcePoint = sheet.popoverSourcePoint;
    calls.push_back(call);
    ShareResult r;
    r.activityType = answer;
    r.completed = !answer.empty();
    if (sheet.completion) dispatch::mainAsync([c = sheet.completion, r] { c(r); });
}

}  // namespace platform::ui

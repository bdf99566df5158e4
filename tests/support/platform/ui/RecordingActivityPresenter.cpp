#include "support/platform/ui/RecordingActivityPresenter.h"

#include "platform/dispatch/Dispatch.h"

namespace platform::ui {
namespace fs = std::filesystem;

void RecordingActivityPresenter::present(const std::vector<fs::path>& items, ViewController*,
                                         ShareCompletion completion) {
    calls.push_back({items});
    ShareResult r;
    r.activityType = answer;
    r.completed = !answer.empty();
    if (completion) dispatch::mainAsync([completion, r] { completion(r); });
}

}  // namespace platform::ui

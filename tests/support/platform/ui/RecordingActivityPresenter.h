// The tests' share sheet: records what was offered and answers at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ShareSheet.h"

namespace platform::ui {

// Records each sheet and answers with `answer` ("" = cancelled), asking the
// delegate for that activity's items; it copies nothing.
class RecordingActivityPresenter : public ActivityPresenter {
  public:
    struct Call {
        std::filesystem::path placeholder;
        std::vector<std::filesystem::path> items;  // what `answer` received
        bool allowsProminentActivity = false;
        std::vector<std::string> excludedActivityTypes;
        std::optional<Point> popoverSourcePoint;
    };
    std::vector<Call> calls;
    std::string answer = kActivityAirDrop;
    void present(ActivitySheet sheet, ViewController* presenter) override;
};

}  // namespace platform::ui

// The tests' share sheet: records what was offered and answers at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/ShareSheet.h"

namespace platform::ui {

// Records what was offered and answers with `answer` ("" = cancelled).
class RecordingActivityPresenter : public ActivityPresenter {
  public:
    struct Call {
        std::vector<std::filesystem::path> items;
    };
    std::vector<Call> calls;
    std::string answer = kActivityAirDrop;
    void present(const std::vector<std::filesystem::path>& items, ViewController* presenter,
                 ShareCompletion completion) override;
};

}  // namespace platform::ui

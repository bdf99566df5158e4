// The More menu's "Developer Tools": the developer benchmarks, test sets and
// probes, one entry each, "Dismiss" last (the toolbar back). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/DialogStyle.h"

namespace vd::diag {

struct DeveloperToolsEntry {
    std::string title;
    std::function<void()> run;  // called after the menu is gone
};

// The entries' titles in their order.
std::vector<std::string> developerToolsTitles();

// Presents the menu; returns it (nullptr without a presenter).
std::shared_ptr<platform::ui::AlertController> presentDeveloperToolsMenu(
    const DiagnosticsUiHost& host, std::vector<DeveloperToolsEntry> entries);

}  // namespace vd::diag

// Two developer dialogs, each a question with a proceed and a dismiss action:
// the capture performance analysis (its proceed asks for access to the Photos
// library and computes nothing) and "SME Functions" (its proceed prints the
// vector-length probe). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "diagnostics/DialogStyle.h"
#include "platform/dispatch/Context.h"

namespace vd::diag {

// "Determining vector length of SVE in streaming mode \n  0 bits\n": the count
// is taken over a block of 32 zero values, 32 bits for each value above zero.
std::string sizeOfVectorRegsText();

inline constexpr const char* kCapturePerfAnalysisTitle =
    "OK to\nCalculate And Present\nYour (native) Vuzad mode\nCapture Perf Results ?";

struct ProbeDialogsHost : DiagnosticsUiHost {
    // The console line's writer (default: the log).
    std::function<void(const std::string&)> console;
};

class ProbeDialogs {
  public:
    explicit ProbeDialogs(ProbeDialogsHost host);
    ~ProbeDialogs();
    ProbeDialogs(const ProbeDialogs&) = delete;
    ProbeDialogs& operator=(const ProbeDialogs&) = delete;

    void presentVizodModeCapturePerfAnalysisAC();
    void calculateAndPresentVizodModeCapturePerfResults();
    void presentSmeFunctionsDialog();
    void runSizeOfVectorRegsCode();

    const std::shared_ptr<platform::ui::AlertController>& vizodModeCapturePerfAnalysisAC() const {
        return perfAC_;
    }
    const std::shared_ptr<platform::ui::AlertController>& smeFunctionsAC() const { return smeAC_; }

  private:
    void present(std::shared_ptr<platform::ui::AlertController>& field, const std::string& title,
                 const std::string& proceed, std::function<void()> onProceed, const std::string& dismiss);

    ProbeDialogsHost host_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> perfAC_, smeAC_;
};

}  // namespace vd::diag

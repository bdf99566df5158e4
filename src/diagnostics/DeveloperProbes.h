// The developer probes: the "Prime the Pump 3 sec" switch and the statistics
// table (shown in a "Developer Probes" dialog of the Key STATs look), a
// free-memory sampler, the pixel formats, the video encoders, the battery
// state and the presentation-time difference of consecutive photos. The
// console lines go through the log. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DialogStyle.h"
#include "diagnostics/PresentationTime.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/VideoEncoders.h"

namespace vd::diag {

// "Name: %s\n", "Display Name: %s\n", "Id: %s\n" and 25 "=" per encoder.
std::string encoderListText(const std::vector<platform::media::VideoEncoderInfo>& encoders);
// The FourCC codes our camera frames come in, as text ("420v", ...).
std::vector<std::string> getListOfPixelFormatTypes();

struct DeveloperProbesHost : DiagnosticsUiHost {
    std::function<std::int64_t()> freeMemoryBytes;
    // One free-memory sample in bytes and MiB (the controller's figures follow it).
    std::function<void(std::int64_t bytes, std::int32_t mb)> freeMemorySampled;
    std::function<std::optional<std::string>()> batteryState;
    std::function<std::vector<platform::media::VideoEncoderInfo>()> videoEncoders;
    // The UserCommentRecords of the newest set's photos, in photo order.
    std::function<std::vector<std::string>()> recordsOfTheNewestSet;
};

class DeveloperProbes {
  public:
    explicit DeveloperProbes(DeveloperProbesHost host);
    ~DeveloperProbes();
    DeveloperProbes(const DeveloperProbes&) = delete;
    DeveloperProbes& operator=(const DeveloperProbes&) = delete;

    void presentDeveloperProbesAC();
    void configSpinItUpEnSwitch();
    void configCaptureStatsTableView();

    // One sample; re-arms itself every 0.5 s while debugTimerEn, at most 100 samples from 0.
    void freeRunGetBytesOfFreeMemory();
    void setDebugTimerEn(bool en) { debugTimerEn_ = en; }
    std::int32_t debugTimerCntr() const { return debugTimerCntr_; }
    bool samplerRunning() const { return debugTimer_.isValid(); }
    void stopSampler();

    std::optional<std::string> reportBatteryState();
    std::vector<std::string> getListOfHwEncoders();
    // "%0.1f ms" for each photo after the first of the newest set.
    std::vector<std::string> presentationTimeDeltasOfTheNewestSet();

    bool userEnablesSpinItUp() const { return userEnablesSpinItUp_; }
    const std::shared_ptr<platform::ui::AlertController>& developerProbesAC() const { return ac_; }
    const std::shared_ptr<platform::ui::AlertController>& probeResultAC() const { return resultAC_; }
    const platform::ui::ViewPtr& captureStatsTableView() const { return table_; }
    const std::shared_ptr<platform::ui::Switch>& spinItUpEnSwitch() const { return switch_; }

  private:
    void showResult(const std::string& title, const std::string& message);

    DeveloperProbesHost host_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> ac_, resultAC_;
    platform::ui::ViewPtr firstSubview_, table_;
    std::shared_ptr<platform::ui::Switch> switch_;
    std::shared_ptr<platform::ui::Label> switchLabel_;
    bool userEnablesSpinItUp_ = false;
    bool debugTimerEn_ = false;
    std::int32_t debugTimerCntr_ = 0;
    platform::dispatch::Timer debugTimer_;
};

}  // namespace vd::diag

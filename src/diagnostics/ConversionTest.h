// The conversion test of benchmark mode: 90 timed conversions of one 12 Mpx
// frame from BGRA to packed RGB888 on the main thread, 1/36 s apart, behind a
// progress bar, then the timings and the frame rates they allow. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureSlots.h"
#include "common/SettingsCatalogue.h"
#include "diagnostics/DialogStyle.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"

namespace vd::diag {

inline constexpr std::int32_t kConversionTestCycles = 90;
inline constexpr std::int32_t kConversionTestWidth = 4032, kConversionTestHeight = 3024;

struct ConversionResults {
    std::int32_t cycles = 0;
    float first = 0, minimum = 100.0f, maximum = 0, average = 0;
    // nullopt: no rate can be had (fewer than 2 cycles, or a worst time of 0 ms).
    std::optional<std::int32_t> singleTapFps, longPressFps;
    bool goodToGo = false;
};
// From the cycle times t1 ... tN in milliseconds.
ConversionResults getConversionResults(const std::vector<float>& times);
std::string conversionResultsMessage(const ConversionResults& r);
inline constexpr const char* kConversionResultsTitle = "\nBenchmark Mode\nTest Results";
inline constexpr const char* kNotEnoughMemoryForTheTest = "\nNot enough memory for the test.\n";

struct ConversionTestHost : DiagnosticsUiHost {
    // Milliseconds on a monotonic clock (default: the steady clock).
    std::function<double()> clockMs;
    // The test's buffers (default: ByteBuffer::allocate); nullptr when the memory cannot be had.
    std::function<std::shared_ptr<ByteBuffer>(std::size_t)> allocate;
    // Benchmark mode was turned off (the controller's copy follows).
    std::function<void()> benchmarkModeTurnedOff;
};

class ConversionTest {
  public:
    ConversionTest(ConversionTestHost host, Settings settings);
    ~ConversionTest();
    ConversionTest(const ConversionTest&) = delete;
    ConversionTest& operator=(const ConversionTest&) = delete;

    void presentBenchmarkModeStartDialog();
    // One cycle; arms the next.
    void runBenchmarkModeTest();
    void presentBenchmarkModeTestResults();

    bool benchmarkModeTestIsActive() const { return active_; }
    std::int32_t benchmarkModeTestCntr() const { return cntr_; }
    const std::vector<float>& benchmarkModeTestArray() const { return times_; }
    const platform::ui::ViewPtr& benchmarkModeTestBackingView() const { return backing_; }
    const std::shared_ptr<platform::ui::AlertController>& benchmarkModeStartAC() const { return startAC_; }
    const std::shared_ptr<platform::ui::AlertController>& benchmarkModeTestResultsAC() const {
        return resultsAC_;
    }

  private:
    void turnBenchmarkModeOff();
    void endCycles(bool outOfMemory);
    void presentResults(const std::string& message);

    ConversionTestHost host_;
    Settings settings_;
    platform::dispatch::Context context_;
    bool active_ = false;
    std::int32_t cntr_ = 0;
    std::vector<float> times_;
    platform::dispatch::Timer timer_;
    platform::ui::ViewPtr backing_;
    std::shared_ptr<platform::ui::ProgressView> progress_;
    std::shared_ptr<ByteBuffer> bgraDataBM_, rgbBufferBM_;
    std::shared_ptr<platform::ui::AlertController> startAC_, resultsAC_;
};

}  // namespace vd::diag

// The tests' stand-in for the capture engine's host: records every call as
// one line and answers with settable facts. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureHost.h"

namespace vd {

// Records every call as one line ("cameraUi configCameraUiEnableButton",
// "indicator primeThePumpIndicatorView green", ...). Thread-safe.
class RecordingCaptureHost : public CaptureHost {
  public:
    void leaveTheCamera() override;
    void exitTheCamera(std::int32_t code) override;
    void updateUI(UpdateUIMode mode) override;
    void vizodCameraStartButtonAction() override;
    void configCameraSwipes() override;
    std::uint64_t checkFlashStorage() override;
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override;
    void resetBenchmarkTimingReport() override;
    MultiViewState multiViewState() const override;
    bool livePreviewStep(const platform::av::SampleBufferRef& frame) override;
    std::int64_t getInterfaceOrientation() override;
    float audioSessionOutputVolume() override;

    // Settings of the stand-in.
    void setInterfaceOrientation(std::int64_t o);
    void setOutputVolume(float v);
    // What the controller does on leaveTheCamera besides recording it.
    void setLeaveTheCameraAction(std::function<void()> action);
    void setFreeFlashMB(std::uint64_t mb);
    void setMultiViewState(const MultiViewState& s);

    // Adds a line of the test's own (the engine's events, in order with the calls).
    void note(std::string line) { add(std::move(line)); }
    std::vector<std::string> calls() const;
    bool contains(const std::string& line) const;
    int count(const std::string& line) const;
    // Index of the first line equal to `line` at or after `from`, or -1.
    int indexOf(const std::string& line, int from = 0) const;
    void clear();

  private:
    void add(std::string line);
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::uint64_t freeFlashMB_ = 100000;
    MultiViewState mvc_;
    std::int64_t orientation_ = 1;
    float volume_ = 0.5f;
    std::function<void()> leaveAction_;
};

}  // namespace vd

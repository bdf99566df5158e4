// The device's key figures and the per-resolution capture statistics: the
// "Key STATs" dialog (version, OS, memory) and from it "Capture STATs" (the
// statistics table with the reset switch, the benchmark-mode switch and its
// tolerance segment). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::diag {

// "17.7.1" -> {17, 7, 1}; missing parts are 0.
struct OsVersion {
    std::int32_t major = 0, minor = 0, patch = 0;
};
OsVersion parseOsVersion(const std::string& text);

// "\n\nVududadoro v10.31\n\niOS 17.7.1" + "\n\n5.77 GB DRAM\n\n" (the patch only when it is at least 1).
std::string keyStatsMessage(float appVerFloat, const OsVersion& os, std::int32_t phyMemInMB);

// One class's figures as Capture STATs shows them.
struct ClassFigures {
    std::int32_t sets = 0, photos = 0, maxPhotos = 0;
    // photos / sets in single precision, 0 without sets.
    float average() const { return sets >= 1 ? float(photos) / float(sets) : 0.0f; }
};
// The four classes in the catalogue's order (12Mpx, 4K, 8Mpx, 7Mpx) as stored, read
// between updates and resets.
std::array<ClassFigures, 4> readCaptureStatistics(const Settings& s);
// Camera frames the runs lost, and the sets that lost any.
struct LostFrameFigures {
    std::int32_t sets = 0, frames = 0;
};
LostFrameFigures readLostCameraFrames(const Settings& s);
// The three shown lines ("\n12 Mpx: 3 / 105 / 35.0 / 45", "\n\n4K: ...", "\n\n8 Mpx: ..."), once
// a run has lost camera frames the line "\nLost frames: 12 / 2 sets", and ten newlines.
std::string captureStatsMessage(const std::array<ClassFigures, 4>& figures, LostFrameFigures lost = {});

inline constexpr const char* kKeyStatsTitle = "\nKey STATs";
inline constexpr const char* kCaptureStatsTitle = "\nCapture STATs\n\nSets / Photos / Avg / Max";

struct KeyStatsDevice {
    bool iPhone6P = false;
    float dialogVertAdjust = 95.0f;
    std::int32_t phyMemInMB = 0;
    std::string osVersion;  // "17.7.1"
    float appVerFloat = 0;
};

struct KeyStatsHost {
    std::function<platform::ui::ViewController*()> presenter;
    std::function<KeyStatsDevice()> device;
    std::function<void()> configMainToolbar;
    // Zeroes the twelve statistics keys (never interleaved with a run's update).
    std::function<void()> resetCaptureStatistics;
    // The benchmark settings as loaded or just changed (the controller's copies follow them).
    std::function<void(bool benchmarkModeEn, std::int64_t benchmarkModeSegMode)> benchmarkSettingsChanged;
};

class KeyStatsDialogs {
  public:
    KeyStatsDialogs(KeyStatsHost host, Settings settings);
    ~KeyStatsDialogs();
    KeyStatsDialogs(const KeyStatsDialogs&) = delete;
    KeyStatsDialogs& operator=(const KeyStatsDialogs&) = delete;

    void presentCheckDramAC();
    void presentCaptureStatsAC();
    // Both dialogs go (a size transition), each through its presenter so that
    // it goes even when another one was presented over it; the toolbar is left
    // to the caller.
    void cleanupForTransition();

    const std::shared_ptr<platform::ui::AlertController>& checkDramAC() const { return checkDramAC_; }
    const std::shared_ptr<platform::ui::AlertController>& captureStatsAC() const { return captureStatsAC_; }
    const std::shared_ptr<platform::ui::Switch>& resetCaptureStatsSwitch() const { return resetCaptureStatsSwitch_; }
    const std::shared_ptr<platform::ui::Switch>& benchmarkModeSwitch() const { return benchmarkModeSwitch_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& benchmarkModeSeg() const { return benchmarkModeSeg_; }
    bool benchmarkModeEn() const { return benchmarkModeEn_; }
    std::int64_t benchmarkModeSegMode() const { return benchmarkModeSegMode_; }
    const OsVersion& osVer() const { return osVer_; }

  private:
    void present(const std::shared_ptr<platform::ui::AlertController>& ac, std::function<void()> completion);
    void style(platform::ui::AlertController& ac, const std::string& title, const std::string& message);
    void configResetCaptureStatsSwitch();
    void configBenchmarkModeSwitch();
    void configBenchmarkModeSegment();
    void resetCaptureStatsSwitchAction(platform::ui::Switch& sw);
    void benchmarkModeSwitchAction(platform::ui::Switch& sw);
    void benchmarkModeSegmentAction(platform::ui::SegmentedControl& seg);
    double dialogWidth() const;
    void publishBenchmarkSettings();

    KeyStatsHost host_;
    Settings settings_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> checkDramAC_, captureStatsAC_;
    platform::ui::ViewPtr captureStatusDialogFirstSubview_, captureStatsDialogFirstSubview_;
    std::shared_ptr<platform::ui::Switch> resetCaptureStatsSwitch_, benchmarkModeSwitch_;
    std::shared_ptr<platform::ui::Label> resetCaptureStatsSwitchLabel_, benchmarkModeSwitchLabel_;
    std::shared_ptr<platform::ui::SegmentedControl> benchmarkModeSeg_;
    bool resetCaptureStatsEn_ = false;
    bool benchmarkModeEn_ = false;
    std::int64_t benchmarkModeSegMode_ = 0;
    OsVersion osVer_;
};

}  // namespace vd::diag

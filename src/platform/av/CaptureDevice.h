// A simulated capture device (the stand-in for AVCaptureDevice) built from a
// device of the camera catalogue, with device discovery and the camera
// authorisation answer.
//
// Configuration follows the platform's rules: every setter needs the
// configuration lock (lockForConfiguration), and a setter called without it,
// or with a value the active format does not support, changes nothing and
// returns false (the platform would raise; we report on stderr instead).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/CameraCatalogue.h"

namespace platform::av {

enum class WhiteBalanceMode : int { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };
enum class TorchMode : int { Off = 0, On = 1, Auto = 2 };

struct WhiteBalanceGains {
    float redGain = 1.0f, greenGain = 1.0f, blueGain = 1.0f;
};

class CaptureDevice {
  public:
    explicit CaptureDevice(CameraDevice info);

    const CameraDevice& info() const { return info_; }
    const std::string& uniqueID() const { return info_.uniqueID; }
    DeviceType deviceType() const { return info_.deviceType; }
    Position position() const { return info_.position; }
    const std::vector<CameraFormat>& formats() const { return info_.formats; }

    // Configuration lock. Fails when the test control refuses it.
    bool lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    int activeFormatIndex() const;
    std::optional<CameraFormat> activeFormat() const;
    bool setActiveFormat(int index);

    double activeVideoMinFrameDuration() const;  // seconds
    double activeVideoMaxFrameDuration() const;
    bool setActiveVideoMinFrameDuration(double seconds);
    bool setActiveVideoMaxFrameDuration(double seconds);
    // The duration frames are delivered at: the minimum frame duration.
    double frameDuration() const;

    ColorSpace activeColorSpace() const;
    bool setActiveColorSpace(ColorSpace c);

    bool isVideoHDREnabled() const;
    bool automaticallyAdjustsVideoHDREnabled() const;
    bool setAutomaticallyAdjustsVideoHDREnabled(bool on);
    bool setVideoHDREnabled(bool on);

    FocusMode focusMode() const;
    bool isFocusModeSupported(FocusMode m) const { return info_.isFocusModeSupported(m); }
    bool setFocusMode(FocusMode m);

    ExposureMode exposureMode() const;
    bool isExposureModeSupported(ExposureMode m) const { return info_.isExposureModeSupported(m); }
    bool setExposureMode(ExposureMode m);
    float exposureTargetBias() const;
    float minExposureTargetBias() const { return -8.0f; }
    float maxExposureTargetBias() const { return 8.0f; }
    bool setExposureTargetBias(float ev);
    double exposureDuration() const;  // seconds
    float iso() const;
    // Custom exposure: duration (seconds) and ISO within the active format's ranges;
    // kExposureDurationCurrent / kISOCurrent keep the current value. A value outside
    // the format's range is refused and changes nothing.
    static constexpr double kExposureDurationCurrent = -1.0;
    static constexpr float kISOCurrent = -1.0f;
    bool setExposureModeCustom(double durationSeconds, float iso);
    // The longest exposure the active format allows (seconds; 0 without a format).
    double activeMaxExposureDuration() const;

    // Focus lens position, 0 (near) to 1 (far); 0.5 is in focus for the simulated scene.
    float lensPosition() const;
    bool isLockingFocusWithCustomLensPositionSupported() const {
        return info_.lockingFocusWithCustomLensPositionSupported;
    }
    // Locks the focus at `position` (0..1); refused outside that range or without support.
    bool setFocusModeLockedWithLensPosition(float position);

    WhiteBalanceMode whiteBalanceMode() const;
    bool setWhiteBalanceMode(WhiteBalanceMode m);
    WhiteBalanceGains deviceWhiteBalanceGains() const;
    // Gains must lie in [1, maxWhiteBalanceGain]; others are refused.
    bool setWhiteBalanceModeLockedWithGains(WhiteBalanceGains g);
    float maxWhiteBalanceGain() const { return info_.maxWhiteBalanceGain; }
    bool isLockingWhiteBalanceWithCustomDeviceGainsSupported() const { return true; }
    bool isWhiteBalanceModeSupported(WhiteBalanceMode) const { return true; }

    bool hasTorch() const { return info_.hasTorch; }
    TorchMode torchMode() const;
    float torchLevel() const;
    bool setTorchModeOnWithLevel(float level);
    bool setTorchMode(TorchMode m);

    double videoZoomFactor() const;
    bool setVideoZoomFactor(double factor);

    // Test controls: refuse the configuration lock; record every successful
    // configuration call ("lockForConfiguration", "setExposureMode 2", ...).
    void setLockRefused(bool refused);
    void setRecording(bool on);
    std::vector<std::string> operationLog() const;
    void clearOperationLog();

  private:
    bool requireLock(const char* what) const;
    void meterTheScene();
    void record(std::string entry);

    const CameraDevice info_;
    mutable std::mutex mu_;
    bool locked_ = false;
    bool lockRefused_ = false;
    bool recording_ = false;
    std::vector<std::string> log_;
    int activeFormat_ = -1;
    double minFrameDuration_ = 1.0 / 30.0;
    double maxFrameDuration_ = 1.0 / 30.0;
    ColorSpace colorSpace_ = ColorSpace::sRGB;
    bool videoHDR_ = false;
    bool autoVideoHDR_ = true;
    FocusMode focusMode_ = FocusMode::ContinuousAutoFocus;
    ExposureMode exposureMode_ = ExposureMode::ContinuousAutoExposure;
    float bias_ = 0.0f;
    double exposureDuration_ = 1.0 / 60.0;
    float iso_ = 100.0f;
    WhiteBalanceMode wbMode_ = WhiteBalanceMode::ContinuousAutoWhiteBalance;
    WhiteBalanceGains wbGains_;
    TorchMode torchMode_ = TorchMode::Off;
    float torchLevel_ = 0.0f;
    double zoom_ = 1.0;
    float lensPosition_ = 0.5f;
};

// Discovery of built-in devices of one type at one position, in catalogue
// order, from the current device's catalogue. The same catalogue device is
// always the same CaptureDevice object.
std::vector<std::shared_ptr<CaptureDevice>> discoverDevices(DeviceType type, Position position);
// Tests: forgets every device object (call after installing another catalogue).
void resetDevicesForTesting();

// Camera authorisation.
enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
AuthorizationStatus authorizationStatusForVideo();
// Asks for access; the completion runs on a worker thread with the answer. A
// denied or restricted status answers NO at once; an undetermined one answers
// as the simulation says, or never when it says nothing.
void requestAccessForVideo(std::function<void(bool granted)> completion);
// Tests: the status and the answer to a request (nullopt: never answered).
void setSimulatedAuthorization(AuthorizationStatus status, std::optional<bool> answer = true);

}  // namespace platform::av

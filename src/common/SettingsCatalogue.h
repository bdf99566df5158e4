// Every setting the application reads or writes, declared once: its key, its
// type, its default and how a stored value is sanitised. Code names a setting
// only through these declarations and reads and writes it through `Settings`,
// the typed accessors over one user-defaults store. The settings that the
// shipped settings bundle shows are marked `bundled`; their defaults are the
// bundle's "DefaultValue"s (a test compares the two).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace vd {
namespace settings {

enum class Type { Bool, Integer, Real, String, Date, Object };

inline constexpr std::int64_t kNoIntBound = std::numeric_limits<std::int64_t>::max();

struct BoolKey {
    const char* name;
    bool def = false;
    bool bundled = false;
};

// A stored value outside [min, max], or 0 when `zeroIsDefault`, reads as the default.
struct IntKey {
    const char* name;
    std::int64_t def = 0;
    bool bundled = false;
    std::int64_t min = -kNoIntBound;
    std::int64_t max = kNoIntBound;
    bool zeroIsDefault = false;
};

// A stored value that is no finite number, lies outside [min, max] or is 0
// when `zeroIsDefault` reads as the default.
struct RealKey {
    const char* name;
    double def = 0.0;
    bool bundled = false;
    double min = -std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::max();
    bool zeroIsDefault = false;
};

// A string; absent reads as `def` (empty when there is none).
struct StringKey {
    const char* name;
    const char* def = nullptr;
    bool bundled = false;
};
// A date (seconds since 1970); absent means "no date".
struct DateKey {
    const char* name;
};
// Any property-list value (an array or a dictionary); absent by default.
struct ObjectKey {
    const char* name;
};

// ---- Shown in the settings bundle.
inline constexpr IntKey kNumOfCameraBackToBackCaptureRuns{"numOfCameraBackToBackCaptureRuns", 0, true};
inline constexpr IntKey kCameraShutterCaptureDelay{"cameraShutterCaptureDelay", 0, true};
inline constexpr BoolKey kProCaptureEn{"proCaptureEn", true, true};  // the single-tap shutter
inline constexpr BoolKey kCameraDelayIndicatorEn{"cameraDelayIndicatorEn", false, true};
inline constexpr BoolKey kCustomB2BEn{"customB2BEn", false, true};
inline constexpr RealKey kCameraShutterAngle{"cameraShutterAngle", 0.0, true};
inline constexpr RealKey kCameraFailSafeThreshold{"cameraFailSafeThreshold", 0.0, true};
// The lossy qualities of the photo encoders, in (0, 1].
inline constexpr RealKey kJpegCompFactor{"jpegCompFactor", 0.9, true, 0.0, 1.0, true};
inline constexpr RealKey kHeicCompFactor{"heicCompFactor", 0.85, true, 0.0, 1.0, true};
inline constexpr BoolKey kBpcBadgeNotificationEn{"bpcBadgeNotificationEn", false, true};

// ---- Camera choices.
inline constexpr BoolKey kAvCapturePhotoOutputEn{"avCapturePhotoOutputEn", false, true};
inline constexpr BoolKey kAppleLog4KCaptureEn{"appleLog4KCaptureEn"};  // 10-bit 4:2:2 in 4K
inline constexpr BoolKey kFireworksModeEn{"fireworksModeEn"};
inline constexpr BoolKey k4K60En{"4K60En"};
inline constexpr IntKey k7PlusVizodMode{"7PlusVizodMode"};
// The photo limit of a run, by its segment (0 10, 1 20, 2 30 photos; 3 and more the
// large limits); a key never written reads as 0. The camera's and the engine's
// fields start from this default until the store is read; a fresh installation
// stores kFreshInstallationCaptureLimitSegMode.
inline constexpr IntKey kCaptureLimitSegMode{"captureLimitSegMode", 0};
inline constexpr BoolKey kIntelligentCameraStartupSwitchEn{"intelligentCameraStartupSwitchEn"};
inline constexpr BoolKey kCameraExtMicEn{"cameraExtMicEn"};
inline constexpr BoolKey kCameraIntMicEn{"cameraIntMicEn"};
inline constexpr IntKey kAudioCaptureIntMicSegMode{"audioCaptureIntMicSegMode"};
inline constexpr IntKey kSrgbP3d65HlgApplelogSegMode{"srgbP3d65HlgApplelogSegMode"};
inline constexpr IntKey kOnTheFlyVideoMakerSegMode{"onTheFlyVideoMakerSegMode"};
inline constexpr IntKey kCameraSlidersSegMode{"cameraSlidersSegMode"};  // the camera sliders' group
inline constexpr BoolKey kRemoteCameraShutterEn{"remoteCameraShutterEn"};
inline constexpr BoolKey kUserEnablesVideoHDR{"userEnablesVideoHDR"};
inline constexpr BoolKey kCustomWatermarkToggleSwitchEn{"customWatermarkToggleSwitchEn"};
inline constexpr BoolKey kDeleteAllJpegHeicPhotos{"deleteAllJpegHeicPhotos"};
inline constexpr BoolKey kDeleteAllRgbPhotos{"deleteAllRgbPhotos"};
inline constexpr ObjectKey kInitCaptureRunInfoArray{"initCaptureRunInfoArray"};

// What a fresh installation stores (storeFreshInstallationCaptureDefaults); the
// resolution mode depends on the cameras (getFreshInstallationVizodMode).
inline constexpr std::int64_t kFreshInstallationCaptureLimitSegMode = 1;  // 20 photos per run

// ---- In-app settings and modes.
inline constexpr IntKey kRgb2Rgb3SegMode{"rgb2Rgb3SegMode"};
inline constexpr BoolKey kUseZltxWithAirDropEn{"useZltxWithAirDropEn"};
// How often the person accepted the rating request; 0 until then.
inline constexpr IntKey kRequestReviewCntrForV1027{"requestReviewCntrFor_v10_27"};
inline constexpr BoolKey kBenchmarkModeEn{"benchmarkModeEn"};
inline constexpr IntKey kBenchmarkModeSegMode{"benchmarkModeSegMode"};
// The developer tools: the test sets were made once, the last screenshot's
// number, the CPU benchmark's best rates (photos per second).
inline constexpr BoolKey kDisableGenTestSets{"disableGenTestSets"};
inline constexpr IntKey kScreenShotsCntr{"screenShotsCntr", 0, false, 0, 999};
inline constexpr RealKey kMaxCaptureInFps{"maxCaptureInFps", 0.0, false, 0.0};
inline constexpr RealKey kMaxPostInFpsSrgbJpeg{"maxPostInFps_sRGB_JPEG", 0.0, false, 0.0};
inline constexpr RealKey kMaxPostInFpsP3d65Jpeg{"maxPostInFps_P3D65_JPEG", 0.0, false, 0.0};
inline constexpr RealKey kMaxPostInFpsP3d65Heic{"maxPostInFps_P3D65_HEIC", 0.0, false, 0.0};
inline constexpr BoolKey kBvmSlideshowEn{"bvmSlideshowEn"};
inline constexpr BoolKey kVideoMakerCapturedAudioEn{"videoMakerCapturedAudioEn"};
inline constexpr BoolKey kPowerUserEn{"powerUserEn"};
inline constexpr BoolKey kEnDarkModeUI{"enDarkModeUI"};
inline constexpr BoolKey kDeleteAllVududadoroAtNextLaunch{"deleteAllVududadoroAtNextLaunch"};
inline constexpr BoolKey kBadgeNotificationRequestWasDenied{"badgeNotificationRequestWasDenied"};
// The in-app settings' "More Settings" (start-up choices and the delay indicator's neighbours).
inline constexpr BoolKey kStartupInTheCamera{"startupInTheCamera"};
inline constexpr IntKey kCameraStartupCamera{"cameraStartupCamera"};
inline constexpr IntKey kBackCameraStartupResolution{"backCameraStartupResolution"};
// When the person last accepted the rating request.
inline constexpr DateKey kUserOkTimestamp{"userOkTimestamp"};
// What the rating prompt's observer saw after an accepted request.
inline constexpr BoolKey kAppStoreRatingsDialogWasPresented{"appStoreRatingsDialogWasPresented"};
inline constexpr BoolKey kAppStoreRatingsDialogWasNotPresented{"appStoreRatingsDialogWasNotPresented"};
// Appearances of the rating prompt in quick succession.
inline constexpr IntKey kRequestReviewCntrForV837{"requestReviewCntrFor_v8_37"};
inline constexpr BoolKey kDoNotPresentDramDisclaimerDialog{"doNotPresentDramDisclaimerDialog"};
// Web addresses the menu opens (empty: none configured).
inline constexpr StringKey kStoreReviewAddress{"storeReviewAddress"};
inline constexpr StringKey kUserGuideWebAddress{"userGuideWebAddress"};

// ---- Multi-view capture.
inline constexpr BoolKey kMvcMasterEn{"mvcMasterEn"};
inline constexpr BoolKey kMvcSlaveEn{"mvcSlaveEn"};
inline constexpr BoolKey kMvcNetworkingSwitchEn{"mvcNetworkingSwitchEn"};
inline constexpr StringKey kVududadoroTvSecretCode{"vududadoroTvSecretCode"};
// The desktop-viewer link: the code this device's peer sessions prove, and the
// code used while that one is absent or empty.
inline constexpr StringKey kMultiViewCaptureSecretCode{"multiViewCaptureSecretCode"};
inline constexpr StringKey kFallbackSessionCode{"fallbackSessionCode", "Up Tide Up !", true};
// The desktop viewer's own settings file: the code it proves to an instance.
inline constexpr StringKey kViewerSecretCode{"viewerSecretCode"};
inline constexpr IntKey kMvcRedGreenBlueSegMode{"mvcRedGreenBlueSegMode"};
// The multi-view view's sub-view switches.
inline constexpr BoolKey kMvc1SwitchEn{"mvc1SwitchEn"};
inline constexpr BoolKey kMvc2SwitchEn{"mvc2SwitchEn"};
// A stored 0 reads as 2.
inline constexpr IntKey kMvcScaleDownFactorSliderValue{
    "mvcScaleDownFactorSliderValue", 2, false, -kNoIntBound, kNoIntBound, true};
// The six digits of the home screen's secret-code fields, 1..6 (index 0 unused).
inline constexpr std::array<IntKey, 7> kMvcSecretCodeTF{IntKey{""},
                                                        IntKey{"mvcSecretCodeTF_1"},
                                                        IntKey{"mvcSecretCodeTF_2"},
                                                        IntKey{"mvcSecretCodeTF_3"},
                                                        IntKey{"mvcSecretCodeTF_4"},
                                                        IntKey{"mvcSecretCodeTF_5"},
                                                        IntKey{"mvcSecretCodeTF_6"}};

// ---- Launch bookkeeping.
inline constexpr DateKey kTimestampOfFirstLaunch{"timestampOfFirstLaunchOf_v8_37"};
inline constexpr StringKey kAppVerPrevString{"appVerPrevString"};
inline constexpr StringKey kOsVerPrevString{"osVerPrevString"};
inline constexpr BoolKey kPreviousInstallDetected{"previousInstallDetected"};
inline constexpr IntKey kPhyMemInMB{"phyMemInMB"};
inline constexpr IntKey kThumbnailsCntr{"thumbnailsCntr"};
inline constexpr RealKey kDeltaTimeUserOkToWillResignActiveToDidBecomeActive{
    "deltaTimeUserOkToWillResignActiveToDidBecomeActive"};
inline constexpr IntKey kResidentSizeMaxAllTimeMaxInMB{"residentSizeMaxAllTimeMaxInMB"};

// ---- Counters.
// The last set number drawn; a negative or too large count restarts from 0.
inline constexpr IntKey kBurstlingCntr{"burstlingCntr", 0, false, 0,
                                       std::numeric_limits<std::int32_t>::max() - 1};
inline constexpr BoolKey kResetBurstlingCounter{"resetBurstlingCounter"};
inline constexpr IntKey kStartButtonCntr{"startButtonCntr"};
inline constexpr IntKey kMovieNameCntr{"movieNameCntr"};
// The number of the last video name ("DuVo_%d"), and the story counter the
// videos carry as their content identifier.
inline constexpr IntKey kBvmNameCntr{"bvmNameCntr"};
inline constexpr IntKey kVsmCntr{"vsmCntr"};
// The number of videos started from the story maker's output settings.
inline constexpr IntKey kVideoMakerMakeVideoCntr{"videoMakerMakeVideoCntr"};

// ---- Capture statistics: run dates, and per resolution class the number of
// sets, of photos, and the most photos of one run.
inline constexpr DateKey kTimestampAtLastGoodCaptureRun{"timestampAtLastGoodCaptureRun"};
inline constexpr DateKey kTimestampAtLastGoodCaptureRun_1{"timestampAtLastGoodCaptureRun_1"};
inline constexpr DateKey kTimestampAtLastGreatCaptureRun{"timestampAtLastGreatCaptureRun"};
inline constexpr DateKey kTimestampAtLastGreatCaptureRun_1{"timestampAtLastGreatCaptureRun_1"};

// Camera frames that runs lost (a frame arriving more than a frame late
// stands for the frames missed before it), and the sets that lost any.
inline constexpr IntKey kNumOfSetsWithLostCameraFrames{"numOfSetsWithLostCameraFrames"};
inline constexpr IntKey kTotalNumOfLostCameraFrames{"totalNumOfLostCameraFrames"};

struct CaptureStatisticsKeyTriple {
    const char* resolutionClass;
    IntKey sets, photos, maxPhotos;
};
inline constexpr std::array<CaptureStatisticsKeyTriple, 4> kCaptureStatistics{{
    {"12Mpx", {"numOf12MpxSets"}, {"totalNumOf12MpxPhotos"}, {"maxNumOf12MpxPhotosEverCaptured"}},
    {"4K", {"numOf4KSets"}, {"totalNumOf4KPhotos"}, {"maxNumOf4KPhotosEverCaptured"}},
    {"8Mpx", {"numOf8MpxSets"}, {"totalNumOf8MpxPhotos"}, {"maxNumOf8MpxPhotosEverCaptured"}},
    {"7Mpx", {"numOf7MpxSets"}, {"totalNumOf7MpxPhotos"}, {"maxNumOf7MpxPhotosEverCaptured"}},
}};

// One row of the table, for the tests and the settings bundle.
struct Entry {
    std::string name;
    Type type;
    platform::Value def;  // Null for strings, dates and objects
    bool bundled = false;
};

// Every setting, in declaration order; names are unique.
const std::vector<Entry>& catalogue();
const Entry* find(std::string_view name);

// The sanitisers ("0 or out of range reads as the default").
std::int64_t sanitized(const IntKey& k, std::int64_t stored);
double sanitized(const RealKey& k, double stored);

}  // namespace settings

// Typed accessors over one user-defaults store (not owned). A key that was
// neither written nor registered reads as the catalogue's default. Writers
// notify the store's observers: `subscribe` is the change signal screens use.
// Copyable; safe to use from any thread.
class Settings {
  public:
    Settings(platform::UserDefaults& store) : store_(&store) {}  // NOLINT: a view of the store

    bool get(const settings::BoolKey& k) const;
    std::int64_t get(const settings::IntKey& k) const;
    std::int32_t get32(const settings::IntKey& k) const { return static_cast<std::int32_t>(get(k)); }
    double get(const settings::RealKey& k) const;
    float getFloat(const settings::RealKey& k) const { return static_cast<float>(get(k)); }
    std::string get(const settings::StringKey& k) const;
    // True when the key holds a string (also an empty one).
    bool has(const settings::StringKey& k) const;
    std::optional<platform::Date> get(const settings::DateKey& k) const;
    std::optional<platform::Value> get(const settings::ObjectKey& k) const;

    void set(const settings::BoolKey& k, bool v);
    void set(const settings::IntKey& k, std::int64_t v);
    void set(const settings::RealKey& k, double v);
    void set(const settings::StringKey& k, const std::string& v);
    void set(const settings::DateKey& k, platform::Date v);
    void set(const settings::ObjectKey& k, platform::Value v);
    void remove(const settings::DateKey& k);
    void remove(const settings::ObjectKey& k);

    bool synchronize() { return store_->synchronize(); }
    platform::UserDefaults& store() const { return *store_; }

    // Calls `onChange` with the key of every write to the store (on the
    // writer's thread) until the returned subscription is destroyed; the
    // subscription must not outlive the store.
    using Subscription = std::shared_ptr<void>;
    [[nodiscard]] Subscription subscribe(std::function<void(const std::string& key)> onChange) const;

  private:
    platform::UserDefaults* store_;
};

}  // namespace vd

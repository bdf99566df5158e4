/*
 * Builds one table that describes settings of several types in a common row form, and implements
 * the typed accessors that read and write them in a user-defaults store. The accessors do not go
 * through the table: a key descriptor carries its own name, default and bounds. Numbers are
 * checked when they are read, not when they are written, so a bad value already in the store is
 * caught too. Nothing is cached here, so copies of Settings over one store see the same values.
 */
#include "common/SettingsCatalogue.h"

#include <cmath>

namespace vd {
namespace settings {
namespace {

Entry entry(const BoolKey& k) {
    return {k.name, Type::Bool, platform::Value(k.def), k.bundled};
}
Entry entry(const IntKey& k) {
    return {k.name, Type::Integer, platform::Value(k.def), k.bundled};
}
Entry entry(const RealKey& k) {
    return {k.name, Type::Real, platform::Value(k.def), k.bundled};
}
Entry entry(const StringKey& k) {
    // A null `def` must become a Null value, since building a std::string from a null pointer is
    // undefined.
    return {k.name, Type::String, k.def ? platform::Value(std::string(k.def)) : platform::Value(), k.bundled};
}
Entry entry(const DateKey& k) {
    return {k.name, Type::Date, platform::Value(), false};
}
Entry entry(const ObjectKey& k) {
    return {k.name, Type::Object, platform::Value(), false};
}

std::vector<Entry> makeCatalogue() {
    std::vector<Entry> t = {
        entry(kNumOfCameraBackToBackCaptureRuns),
        entry(kCameraShutterCaptureDelay),
        entry(kProCaptureEn),
        entry(kCameraDelayIndicatorEn),
        entry(kCustomB2BEn),
        entry(kCameraShutterAngle),
        entry(kCameraFailSafeThreshold),
        entry(kJpegCompFactor),
        entry(kHeicCompFactor),
        entry(kBpcBadgeNotificationEn),

        entry(kAvCapturePhotoOutputEn),
        entry(kAppleLog4KCaptureEn),
        entry(kFireworksModeEn),
        entry(k4K60En),
        entry(k7PlusVizodMode),
        entry(kCaptureLimitSegMode),
        entry(kIntelligentCameraStartupSwitchEn),
        entry(kCameraExtMicEn),
        entry(kCameraIntMicEn),
        entry(kAudioCaptureIntMicSegMode),
        entry(kSrgbP3d65HlgApplelogSegMode),
        entry(kOnTheFlyVideoMakerSegMode),
        entry(kCameraSlidersSegMode),
        entry(kRemoteCameraShutterEn),
        entry(kUserEnablesVideoHDR),
        entry(kCustomWatermarkToggleSwitchEn),
        entry(kDeleteAllJpegHeicPhotos),
        entry(kDeleteAllRgbPhotos),
        entry(kInitCaptureRunInfoArray),

        entry(kRgb2Rgb3SegMode),
        entry(kUseZltxWithAirDropEn),
        entry(kRequestReviewCntrForV1027),
        entry(kBenchmarkModeEn),
        entry(kBenchmarkModeSegMode),
        entry(kDisableGenTestSets),
        entry(kScreenShotsCntr),
        entry(kMaxCaptureInFps),
        entry(kMaxPostInFpsSrgbJpeg),
        entry(kMaxPostInFpsP3d65Jpeg),
        entry(kMaxPostInFpsP3d65Heic),
        entry(kBvmSlideshowEn),
        entry(kVideoMakerCapturedAudioEn),
        entry(kPowerUserEn),
        entry(kEnDarkModeUI),
        entry(kDeleteAllVududadoroAtNextLaunch),
        entry(kBadgeNotificationRequestWasDenied),
        entry(kStartupInTheCamera),
        entry(kCameraStartupCamera),
        entry(kBackCameraStartupResolution),
        entry(kUserOkTimestamp),
        entry(kAppStoreRatingsDialogWasPresented),
        entry(kAppStoreRatingsDialogWasNotPresented),
        entry(kRequestReviewCntrForV837),
        entry(kDoNotPresentDramDisclaimerDialog),
        entry(kStoreReviewAddress),
        entry(kUserGuideWebAddress),

        entry(kMvcMasterEn),
        entry(kMvcSlaveEn),
        entry(kMvcNetworkingSwitchEn),
        entry(kVududadoroTvSecretCode),
        entry(kMultiViewCaptureSecretCode),
        entry(kFallbackSessionCode),
        entry(kViewerSecretCode),
        entry(kMvcRedGreenBlueSegMode),
        entry(kMvcScaleDownFactorSliderValue),

        entry(kTimestampOfFirstLaunch),
        entry(kAppVerPrevString),
        entry(kOsVerPrevString),
        entry(kPreviousInstallDetected),
        entry(kPhyMemInMB),
        entry(kThumbnailsCntr),
        entry(kDeltaTimeUserOkToWillResignActiveToDidBecomeActive),
        entry(kResidentSizeMaxAllTimeMaxInMB),

        entry(kBurstlingCntr),
        entry(kResetBurstlingCounter),
        entry(kStartButtonCntr),
        entry(kMovieNameCntr),
        entry(kVideoMakerMakeVideoCntr),

        entry(kTimestampAtLastGoodCaptureRun),
        entry(kTimestampAtLastGoodCaptureRun_1),
        entry(kTimestampAtLastGreatCaptureRun),
        entry(kTimestampAtLastGreatCaptureRun_1),
    };
    // Index 0 is the unused placeholder, so the loop starts at 1 and adds six rows.
    for (size_t i = 1; i < kMvcSecretCodeTF.size(); ++i) t.push_back(entry(kMvcSecretCodeTF[i]));
    for (const auto& c : kCaptureStatistics) {
        t.push_back(entry(c.sets));
        t.push_back(entry(c.photos));
        t.push_back(entry(c.maxPhotos));
    }
    t.push_back(entry(kNumOfSetsWithLostCameraFrames));
    t.push_back(entry(kTotalNumOfLostCameraFrames));
    return t;
}

}  // namespace

const std::vector<Entry>& catalogue() {
    // Built on the first call, which the language makes thread-safe for a local static, and not
    // changed afterwards; references and pointers to its rows stay valid until the program exits.
    static const std::vector<Entry> table = makeCatalogue();
    return table;
}

// A linear scan that compares by content. The result points into the static table, so the caller
// must not free it; an unknown name gives null.
const Entry* find(std::string_view name) {
    for (const Entry& e : catalogue())
        if (e.name == name) return &e;
    return nullptr;
}

// Both bounds are inclusive, and a value outside them becomes the default instead of being
// clamped. For kScreenShotsCntr (0 to 999) a stored 999 stays, while 1000 reads as 0; for
// kMvcScaleDownFactorSliderValue a stored 0 reads as 2.
std::int64_t sanitized(const IntKey& k, std::int64_t stored) {
    if (stored < k.min || stored > k.max || (k.zeroIsDefault && stored == 0)) return k.def;
    return stored;
}

double sanitized(const RealKey& k, double stored) {
    // The finite test is needed for NaN, which compares false with both bounds and would pass
    // them. For kJpegCompFactor 0.0 lies inside the bounds, so only `zeroIsDefault` turns it into
    // 0.9.
    if (!std::isfinite(stored) || stored < k.min || stored > k.max || (k.zeroIsDefault && stored == 0.0))
        return k.def;
    return stored;
}

}  // namespace settings

bool Settings::get(const settings::BoolKey& k) const {
    // Presence is asked first so that a stored false is not taken for an absent key; this matters
    // where the default is true, as for kProCaptureEn.
    return store_->hasKey(k.name) ? store_->boolForKey(k.name) : k.def;
}

std::int64_t Settings::get(const settings::IntKey& k) const {
    return store_->hasKey(k.name) ? settings::sanitized(k, store_->integerForKey(k.name)) : k.def;
}

double Settings::get(const settings::RealKey& k) const {
    if (!store_->hasKey(k.name)) return k.def;
    // Read as an object so that its type can be checked before it is converted. The test of `v`
    // also covers a key that another thread removes after hasKey.
    auto v = store_->objectForKey(k.name);
    // A value that is no number at all is no setting either.
    if (!v || !v->isNumber()) return k.def;
    return settings::sanitized(k, v->toReal());
}

std::string Settings::get(const settings::StringKey& k) const {
    // The default stands in only for an absent key. A stored empty string does not bring it back,
    // so a caller that wants a fallback for empty text has to test for that itself.
    if (k.def && !store_->hasKey(k.name)) return k.def;
    return store_->stringForKey(k.name);
}

bool Settings::has(const settings::StringKey& k) const {
    auto v = store_->objectForKey(k.name);
    return v && v->isString();
}

std::optional<platform::Date> Settings::get(const settings::DateKey& k) const {
    auto v = store_->objectForKey(k.name);
    // A value of another type under this key reads as no date, just like an absent one.
    if (!v || !v->date()) return std::nullopt;
    return *v->date();
}

std::optional<platform::Value> Settings::get(const settings::ObjectKey& k) const {
    return store_->objectForKey(k.name);
}

void Settings::set(const settings::BoolKey& k, bool v) {
    store_->setBool(k.name, v);
}
void Settings::set(const settings::IntKey& k, std::int64_t v) {
    store_->setInteger(k.name, v);
}
// Stored unchecked: setting kJpegCompFactor to 0.0 writes 0.0, and the next get returns 0.9.
void Settings::set(const settings::RealKey& k, double v) {
    store_->setDouble(k.name, v);
}
void Settings::set(const settings::StringKey& k, const std::string& v) {
    store_->setObject(k.name, platform::Value(v));
}
void Settings::set(const settings::DateKey& k, platform::Date v) {
    store_->setObject(k.name, platform::Value(v));
}
void Settings::set(const settings::ObjectKey& k, platform::Value v) {
    store_->setObject(k.name, std::move(v));
}
void Settings::remove(const settings::DateKey& k) {
    store_->removeObjectForKey(k.name);
}
void Settings::remove(const settings::ObjectKey& k) {
    store_->removeObjectForKey(k.name);
}

// The subscription is a null shared_ptr whose deleter does the work: the deleter runs when the
// last copy goes, even though the pointer is null. It therefore tests false while it is active, so
// don't use that test to see whether one is held. The lambda captures the store and not `this`, so
// the Settings object may go first.
Settings::Subscription Settings::subscribe(std::function<void(const std::string& key)> onChange) const {
    platform::UserDefaults* store = store_;
    const std::uint64_t id = store->addObserver(std::move(onChange));
    return std::shared_ptr<void>(nullptr, [store, id](void*) { store->removeObserver(id); });
}

}  // namespace vd

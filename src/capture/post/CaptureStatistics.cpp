#include "capture/post/CaptureStatistics.h"

namespace vd {
namespace {

void writeDate(platform::UserDefaults& d, const std::string& key, double t) {
    if (hasTime(t))
        d.setObject(key, platform::Value(platform::Date{t}));
    else
        d.removeObjectForKey(key);
}

void shiftDates(platform::UserDefaults& d, ATime& latest, ATime& previous, const std::string& key,
                double now) {
    previous.store(latest.load());
    writeDate(d, key + "_1", previous.load());
    latest.store(now);
    writeDate(d, key, now);
    d.synchronize();
}

}  // namespace

std::optional<std::string> captureStatisticsClass(std::int32_t w) {
    switch (w) {
        case 4032:
            return "12Mpx";
        case 3840:
            return "4K";
        case 3264:
            return "8Mpx";
        case 3088:
            return "7Mpx";
        default:
            return std::nullopt;
    }
}

CaptureStatisticsKeys captureStatisticsKeys(const std::string& c) {
    return {"numOf" + c + "Sets", "totalNumOf" + c + "Photos", "maxNumOf" + c + "PhotosEverCaptured"};
}

void updateCaptureStatistics(platform::UserDefaults& d, std::int32_t imageCaptureWidth, std::int32_t count) {
    static const char* kClasses[] = {"12Mpx", "4K", "8Mpx", "7Mpx"};
    const auto cls = captureStatisticsClass(imageCaptureWidth);
    // The set and photo keys are read first, then the maxima, as the Capture STATs dialog reads them.
    std::int64_t sets = 0, photos = 0, maxPhotos = 0;
    for (const char* c : kClasses) {
        const auto k = captureStatisticsKeys(c);
        const auto s = d.integerForKey(k.sets), p = d.integerForKey(k.photos);
        if (cls && *cls == c) sets = s, photos = p;
    }
    if (cls) {
        const auto k = captureStatisticsKeys(*cls);
        d.setInteger(k.sets, sets + 1);
        d.setInteger(k.photos, photos + count);
    }
    for (const char* c : kClasses) {
        const auto m = d.integerForKey(captureStatisticsKeys(c).maxPhotos);
        if (cls && *cls == c) maxPhotos = m;
    }
    if (cls && count > maxPhotos) d.setInteger(captureStatisticsKeys(*cls).maxPhotos, count);
    d.synchronize();
}

void updateRunQualityDates(platform::UserDefaults& d, CaptureState& s, std::int32_t count, double now) {
    if (count >= kGoodCaptureRunPhotos)
        shiftDates(d, s.timestampAtLastGoodCaptureRun, s.timestampAtLastGoodCaptureRun_1,
                   "timestampAtLastGoodCaptureRun", now);
    if (count >= kGreatCaptureRunPhotos)
        shiftDates(d, s.timestampAtLastGreatCaptureRun, s.timestampAtLastGreatCaptureRun_1,
                   "timestampAtLastGreatCaptureRun", now);
}

}  // namespace vd

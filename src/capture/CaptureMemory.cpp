// The capture engine: the memory budget and run limits, the warm-up buffers and the slot reserve.
#include "capture/CaptureEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "capture/CaptureEngineInternal.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/pixels/Pixels.h"

namespace vd {

namespace av = platform::av;
namespace px = platform::pixels;
namespace dispatch = platform::dispatch;
namespace str = platform::str;
using namespace engine_detail;

// ---------------------------------------------------------------------------
// Memory budget and limits

void CaptureEngine::checkAvailableMemory(std::int32_t) {
    CaptureState& s = *state_;
    // Blocks kept in the slot reserve are memory the next photos can have.
    const auto free = static_cast<std::int64_t>(
                          std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX)) +
                      s.slotReserveBytes.load();
    s.freeMemInBytes.store(free);
    s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    const bool raw = s.avCapturePhotoOutputEn.load() && s.jpegHeicRawProRawSegMode.load() == 2;
    const std::int64_t bytes = bytesPerCapturedPhoto(s.imageCaptureWidth.load(), s.imageCaptureHeight.load(),
                                                     raw, s.numOfBytesPerCapturedPhoto.load());
    s.numOfBytesPerCapturedPhoto.store(bytes);
    const std::int32_t n = photosThatFit(free, bytes);
    s.numOfPhotosBasedUponAvailMem.store(n);
    if (n < s.numOfPhotosBasedUponAvailMem_min.load()) s.numOfPhotosBasedUponAvailMem_min.store(n);
    if (n > s.numOfPhotosBasedUponAvailMem_max.load()) s.numOfPhotosBasedUponAvailMem_max.store(n);
}

void CaptureEngine::setVizodCaptureRunLimit(bool keep, std::optional<std::uint64_t> freeStorageMB) {
    CaptureState& s = *state_;
    if (!keep) checkAvailableMemory(0);
    RunLimitInputs in;
    in.keep = keep;
    in.currentLimit = s.maxVizodCaptureLimit.load();
    in.photosThatFit = s.numOfPhotosBasedUponAvailMem.load();
    in.userDefinedVizodCaptureLimit = s.userDefinedVizodCaptureLimit.load();
    in.captureLimitSegMode = s.captureLimitSegMode.load();
    in.resolutionMode = s.k7PlusVizodMode.load();
    in.photoOutputPath = s.avCapturePhotoOutputEn.load();
    in.photoOutputMode = s.portRawMultiExpSegMode.load();
    in.fileFormatMode = s.jpegHeicRawProRawSegMode.load();
    in.dualCameraPortrait = s.iPhone7PlusDualCameraEn.load();
    in.lastRunAborted = s.abortVizodCaptureRun_1.load();
    in.phyMemInMB = s.phyMemInMB.load();
    in.freeStorageMB = freeStorageMB;
    in.bytesPerPhotoFile = bytesPerPhotoFileEstimate(s.numOfBytesPerCapturedPhoto.load(),
                                                     s.avCapturePhotoOutputEn.load() &&
                                                         s.jpegHeicRawProRawSegMode.load() >= 2);
    const RunLimitResult r = computeRunLimit(in);
    if (r.largeLimit) setVizodCaptureRunLimitv2(s.captureLimitSegMode.load());
    s.numOfPhotosBasedUponAvailMem.store(r.photosThatFit);
    s.maxVizodCaptureLimit.store(r.limit);
    if (!keep) {
        WarmUpInputs w;
        w.limit = r.limit;
        w.smallMemoryDevice = s.phyMemInMB.load() < kSmallMemoryDeviceMB;
        w.intelligentCameraStartupEn = s.intelligentCameraStartupEn.load();
        w.captureLimitSegMode = s.captureLimitSegMode.load();
        w.fireworksModeEn = s.fireworksModeEn.load();
        const double t = wallNow();
        w.msSinceLastGreatRun = msSince(t, s.timestampAtLastGreatCaptureRun.load());
        w.msSincePreviousGreatRun = msSince(t, s.timestampAtLastGreatCaptureRun_1.load());
        w.msSinceLastGoodRun = msSince(t, s.timestampAtLastGoodCaptureRun.load());
        w.msSincePreviousGoodRun = msSince(t, s.timestampAtLastGoodCaptureRun_1.load());
        s.varDelay.store(warmUpDelayMs(w));
    }
}

void CaptureEngine::setVizodCaptureRunLimitv2(std::int32_t mode) {
    CaptureState& s = *state_;
    const LargeLimit l = largeLimitFor(mode, s.phyMemInMB.load(), s.k7PlusVizodMode.load());
    s.userDefinedVizodCaptureLimit.store(l.userDefinedVizodCaptureLimit);
    s.customPrimeThePumpThreshold.store(l.customPrimeThePumpThreshold);
    if (l.newCaptureLimitSegMode) s.captureLimitSegMode.store(*l.newCaptureLimitSegMode);
    const std::int32_t seg = l.segmentShown;
    s.publish([seg](CaptureRunState& d) { d.captureLimitSegmentIndex = seg; });
}

void CaptureEngine::updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) {
    CaptureState& s = *state_;
    if (mode == 0) checkAvailableMemory(0);
    if (mode != 0 && mode != 1) return;
    const std::int32_t limit = s.maxVizodCaptureLimit.load();
    std::int32_t value = limit;
    IndicatorColor color = IndicatorColor::green;
    if (mode == 0) {
        if (s.captureTimingViolationDidOccur.load()) {
            const std::int32_t cntr = s.captureCntr.load();
            if (cntr >= limit) return;
            value = cntr;
            color = IndicatorColor::white;
        } else if (s.numOfPhotosBasedUponAvailMem.load() < limit) {
            value = s.numOfPhotosBasedUponAvailMem.load();
            color = IndicatorColor::yellow;
        }
    }
    const std::string text = str::format("%0d", value);
    s.publish([&](CaptureRunState& d) {
        d.numOfPhotosText = text;
        d.numOfPhotosColor = color;
    });
}

void CaptureEngine::prepForHigherPerf(std::int32_t frameMode) {
    preconditionMemory(*state_, frameMode, options_.maxPrepFrames);
}

void CaptureEngine::preconditionMemory(CaptureState& s, std::int32_t frameMode, std::int64_t maxPrepFrames) {
    const auto free = static_cast<std::int64_t>(
        std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
    s.freeMemInBytes.store(free);
    s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    if (s.freeMemInMB.load() < 512) return;
    int h = 6944, w = 9248;
    if (frameMode == 0)
        h = 3024, w = 4032;
    else if (frameMode == 1)
        h = 3472, w = 4624;
    else if (frameMode == 2)
        h = 6048, w = 8064;
    const std::size_t bgraBytes = static_cast<std::size_t>(w) * h * 4;
    const std::int64_t frameMB = static_cast<std::int64_t>(bgraBytes) / kBytesPerMB;
    const std::int64_t r = frameMB > 0 ? s.freeMemInMB.load() / frameMB : 0;
    std::int64_t n = (r > 48 && s.phyMemInMB.load() > 5000) ? 45 : std::min<std::int64_t>(r, 33) - 3;
    n = std::min<std::int64_t>(n, maxPrepFrames);
    if (n < 1) return;
    try {
        std::vector<std::uint8_t> bgra(bgraBytes, 0xFF);
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(w) * h * 3);
        std::vector<SlotData> copies;
        for (std::int64_t i = 0; i < n; ++i) {
            px::bgraToRgb888(px::ConstPlane{bgra.data(), bgra.size(), static_cast<std::size_t>(w) * 4}, w, h,
                             px::MutableBuffer{dst.data(), dst.size()});
            auto c = ByteBuffer::copyOf(dst.data(), dst.size());
            if (!c) break;
            copies.push_back(std::move(c));
        }
    } catch (const std::bad_alloc&) {
        // Pre-conditioning is best effort.
    }
}

std::optional<platform::Array> CaptureEngine::readInitCaptureRunInfoFromUserDefaults() const {
    auto v = settings().get(settings::kInitCaptureRunInfoArray);
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

// ---------------------------------------------------------------------------
// Warm-up buffers and re-arm

void CaptureEngine::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    CaptureState& s = *state_;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX));
        s.freeMemInBytes.store(free);
        s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    std::vector<SlotData> released;
    {
        std::lock_guard lock(s.slotsMutex);
        released = s.slots.releasePixels(keepFirstTen);
    }
    recycleSlotData(std::move(released));
    measure();
}

void CaptureEngine::recycleSlotData(std::vector<SlotData> released) {
    CaptureState& s = *state_;
    const std::size_t frameBytes = static_cast<std::size_t>(std::max(0, s.captureFrameWidth.load())) *
                                   static_cast<std::size_t>(std::max(0, s.captureFrameHeight.load())) * 3;
    // Sort out the blocks nobody else holds; a block is freed here unless the reserve keeps it.
    // A block can stand in two slots (the working frame and slot 1, slots 90 and 91): one reference each.
    std::sort(released.begin(), released.end());
    released.erase(std::unique(released.begin(), released.end()), released.end());
    std::vector<SlotData> unique;
    for (auto& d : released) {
        if (d.use_count() == 1) unique.push_back(std::move(d));
    }
    released.clear();
    std::lock_guard lock(s.slotsMutex);
    for (auto& d : unique) {
        if (frameBytes && d->size() == frameBytes && s.slots.reserve.size() < CaptureSlots::kReserveMax &&
            d.use_count() == 1)
            s.slots.reserve.push_back(std::const_pointer_cast<ByteBuffer>(d));
    }
    s.slotReserveBytes.store(static_cast<std::int64_t>(s.slots.reserveBytes()));
}

void CaptureEngine::releaseSlotReserve() {
    CaptureState& s = *state_;
    std::vector<std::shared_ptr<ByteBuffer>> gone;
    {
        std::lock_guard lock(s.slotsMutex);
        gone.swap(s.slots.reserve);
        s.slotReserveBytes.store(0);
    }
}

SlotData CaptureEngine::takeSlotBuffer(std::size_t bytes) {
    CaptureState& s = *state_;
    {
        std::lock_guard lock(s.slotsMutex);
        auto& r = s.slots.reserve;
        for (std::size_t i = r.size(); i-- > 0;) {
            if (r[i]->size() != bytes) continue;
            std::shared_ptr<ByteBuffer> b = std::move(r[i]);
            r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
            s.slotReserveBytes.store(static_cast<std::int64_t>(s.slots.reserveBytes()));
            return b;
        }
    }
    return ByteBuffer::allocate(bytes);
}

}  // namespace vd

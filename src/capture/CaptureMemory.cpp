// The capture engine: the memory budget and run limits, the warm-up buffers and the slot pool.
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
#include "platform/foundation/UserDefaults.h"
#include "platform/pixels/Pixels.h"

namespace vd {

namespace av = platform::av;
namespace px = platform::pixels;
namespace dispatch = platform::dispatch;
using namespace engine_detail;

// ---------------------------------------------------------------------------
// Memory budget and limits

void CaptureEngine::checkAvailableMemory(std::int32_t) {
    // Refreshes the whole memory budget in one pass: free bytes, slot size, then the photos that
    // fit. Later steps read these counters instead of measuring again, so a caller needing current
    // figures must call this first.
    CaptureState& s = *state_;
    // Free blocks of the slot pool are memory the next photos can have.
    const auto free =
        static_cast<std::int64_t>(std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX)) +
        s.buffers.slotPool.freeBytes();
    // The host's figure is unsigned, so it is capped at INT64_MAX before the cast; a larger value
    // would otherwise turn negative and read as no memory at all.
    s.counters.freeMemInBytes.store(free);
    s.counters.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    const bool raw = s.choices.avCapturePhotoOutputEn.load() && s.choices.jpegHeicRawProRawSegMode.load() == 2;
    const std::int64_t bytes =
        bytesPerCapturedPhoto(s.device.imageCaptureWidth.load(), s.device.imageCaptureHeight.load(), raw,
                              s.counters.numOfBytesPerCapturedPhoto.load());
    // The stored size is also the fallback for the next call: with a width or height of 0,
    // bytesPerCapturedPhoto hands back this same value.
    s.counters.numOfBytesPerCapturedPhoto.store(bytes);
    const std::int32_t n = photosThatFit(free, bytes);
    s.counters.numOfPhotosBasedUponAvailMem.store(n);
    // The lowest and highest figures seen are kept beside the current one, and both are updated
    // from the raw count, before an aborted run can lower the current one to 40.
    if (n < s.counters.numOfPhotosBasedUponAvailMem_min.load())
        s.counters.numOfPhotosBasedUponAvailMem_min.store(n);
    if (n > s.counters.numOfPhotosBasedUponAvailMem_max.load())
        s.counters.numOfPhotosBasedUponAvailMem_max.store(n);
}

// Gathers the inputs from the shared state, lets computeRunLimit decide and stores the result.
// With keep set, the present limit is the starting point, so repeated calls can lower it but not
// raise it, and both the memory figures and the planned warm-up stay as they are. Without a
// storage figure the storage check is left out.
void CaptureEngine::setVizodCaptureRunLimit(bool keep, std::optional<std::uint64_t> freeStorageMB) {
    CaptureState& s = *state_;
    // This has to come before the inputs are filled, because both the photo count and the slot
    // size read below are written by it.
    if (!keep) checkAvailableMemory(0);
    RunLimitInputs in;
    in.keep = keep;
    in.currentLimit = s.counters.maxVizodCaptureLimit.load();
    in.photosThatFit = s.counters.numOfPhotosBasedUponAvailMem.load();
    in.userDefinedVizodCaptureLimit = s.choices.userDefinedVizodCaptureLimit.load();
    in.captureLimitSegMode = s.choices.captureLimitSegMode.load();
    in.resolutionMode = s.choices.k7PlusVizodMode.load();
    in.photoOutputPath = s.choices.avCapturePhotoOutputEn.load();
    in.photoOutputMode = s.choices.portRawMultiExpSegMode.load();
    in.fileFormatMode = s.choices.jpegHeicRawProRawSegMode.load();
    in.dualCameraPortrait = s.choices.iPhone7PlusDualCameraEn.load();
    in.lastRunAborted = s.run.abortVizodCaptureRun_1.load();
    in.phyMemInMB = s.device.phyMemInMB.load();
    in.freeStorageMB = freeStorageMB;
    // Every format value from 2 up on the photo-output path is budgeted a whole slot per file;
    // other formats get a quarter of it.
    in.bytesPerPhotoFile =
        bytesPerPhotoFileEstimate(s.counters.numOfBytesPerCapturedPhoto.load(),
                                  s.choices.avCapturePhotoOutputEn.load() && s.choices.jpegHeicRawProRawSegMode.load() >= 2);
    const RunLimitResult r = computeRunLimit(in);
    // The result serves only as a signal here: the call looks the row up again and stores it in
    // the settings. The inputs were read beforehand, so this run's limit does not come from the
    // newly stored values.
    if (r.largeLimit) setVizodCaptureRunLimitv2(s.choices.captureLimitSegMode.load());
    s.counters.numOfPhotosBasedUponAvailMem.store(r.photosThatFit);
    s.counters.maxVizodCaptureLimit.store(r.limit);
    if (!keep) {
        // The warm-up is planned after the limit is known because its length grows with the limit,
        // and it is recomputed only along with a fresh memory measurement.
        WarmUpInputs w;
        w.limit = r.limit;
        w.smallMemoryDevice = s.device.phyMemInMB.load() < kSmallMemoryDeviceMB;
        w.intelligentCameraStartupEn = s.run.intelligentCameraStartupEn.load();
        w.captureLimitSegMode = s.choices.captureLimitSegMode.load();
        w.fireworksModeEn = s.choices.fireworksModeEn.load();
        // One clock reading serves all four run dates, so their ages are comparable with each
        // other.
        const double t = wallNow();
        w.msSinceLastGreatRun = msSince(t, s.counters.timestampAtLastGreatCaptureRun.load());
        w.msSincePreviousGreatRun = msSince(t, s.counters.timestampAtLastGreatCaptureRun_1.load());
        w.msSinceLastGoodRun = msSince(t, s.counters.timestampAtLastGoodCaptureRun.load());
        w.msSincePreviousGoodRun = msSince(t, s.counters.timestampAtLastGoodCaptureRun_1.load());
        s.choices.varDelay.store(warmUpDelayMs(w));
    }
}

// Copies the table row into the settings and publishes its segment. The table may also rewrite the
// mode: segment 4 at 12 Mpx with 4000 MB stores a limit of 40, a threshold of 45 and mode 3.
void CaptureEngine::setVizodCaptureRunLimitv2(std::int32_t mode) {
    CaptureState& s = *state_;
    const LargeLimit l = largeLimitFor(mode, s.device.phyMemInMB.load(), s.choices.k7PlusVizodMode.load());
    s.choices.userDefinedVizodCaptureLimit.store(l.userDefinedVizodCaptureLimit);
    s.choices.customPrimeThePumpThreshold.store(l.customPrimeThePumpThreshold);
    if (l.newCaptureLimitSegMode) s.choices.captureLimitSegMode.store(*l.newCaptureLimitSegMode);
    const std::int32_t seg = l.segmentShown;
    s.publish([seg](CaptureRunState& d) { d.captureLimitSegmentIndex = seg; });
}

// Publishes the photos-per-set figure together with what it stands for. Mode 0 measures the memory
// and picks the figure, mode 1 shows the plain limit, and other modes change nothing.
void CaptureEngine::updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) {
    CaptureState& s = *state_;
    if (mode == 0) checkAvailableMemory(0);
    if (mode != 0 && mode != 1) return;
    const std::int32_t limit = s.counters.maxVizodCaptureLimit.load();
    std::int32_t value = limit;
    PhotosPerSet basis = PhotosPerSet::limit;
    if (mode == 0) {
        // A late frame takes precedence over the memory figure. With a limit of 30 and 12 photos
        // captured, 12 is published as captured; without a late frame, room for 18 publishes 18 as
        // memoryBound.
        if (s.run.captureTimingViolationDidOccur.load()) {
            const std::int32_t cntr = s.counters.captureCntr.load();
            // The run reached its limit despite the late frame, so the figure already published
            // stays.
            if (cntr >= limit) return;
            value = cntr;
            basis = PhotosPerSet::captured;
        } else if (s.counters.numOfPhotosBasedUponAvailMem.load() < limit) {
            value = s.counters.numOfPhotosBasedUponAvailMem.load();
            basis = PhotosPerSet::memoryBound;
        }
    }
    s.publish([value, basis](CaptureRunState& d) {
        d.numOfPhotos = value;
        d.numOfPhotosBasis = basis;
    });
}

// Primes the pool on the calling thread, unlike primeSlotPoolAsync, so the blocks are resident on
// return as far as memory allowed.
void CaptureEngine::prepForHigherPerf(std::int32_t) {
    const auto [bytes, blocks] = slotPoolNeed();
    preconditionMemory(*state_, bytes, std::min<std::size_t>(blocks, std::max(0, options_.maxPrepFrames)));
}

// Works on the state it is handed and touches no engine member, which lets the background task run
// it without an engine. Returns the number of blocks newly made, 0 when there was nothing to do.
std::size_t CaptureEngine::preconditionMemory(CaptureState& s, std::size_t blockBytes, std::size_t blocks) {
    const auto free = static_cast<std::int64_t>(
        std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
    // The free-memory counters are refreshed even when the early return below finds no blocks to
    // prime.
    s.counters.freeMemInBytes.store(free);
    s.counters.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    if (blockBytes == 0 || blocks == 0) return 0;
    // Never more than the free memory allows, keeping a margin for the rest of the system.
    const std::int64_t room =
        (free + s.buffers.slotPool.freeBytes() - 512 * kBytesPerMB) / static_cast<std::int64_t>(blockBytes);
    // Blocks of another size do not count towards the present stock.
    const std::size_t have =
        s.buffers.slotPool.blockBytes() == blockBytes ? s.buffers.slotPool.capacity() : 0;
    // Below the 512 MB margin the room can come out negative; it is then taken as 0 before the
    // cast, which would otherwise make it a huge count.
    const std::size_t most = have + static_cast<std::size_t>(std::max<std::int64_t>(0, room));
    const std::size_t made = s.buffers.slotPool.prime(blockBytes, std::min(blocks, most));
    if (made > 0)
        VD_LOG(platform::log::kLogCapture, Info,
               "%zu slot blocks of %zu bytes made resident (%zu in the pool)", made, blockBytes,
               s.buffers.slotPool.capacity());
    return made;
}

// Returns bytes per block and number of blocks for the next run. At 4032 x 3024 with a limit of 30
// that is 36578304 bytes and 32 blocks, unless maxPrepFrames is lower. An unknown size gives 0
// bytes and a limit of 0 gives 0 blocks, and priming stops on either.
std::pair<std::size_t, std::size_t> CaptureEngine::slotPoolNeed() const {
    const CaptureState& s = *state_;
    std::size_t w = static_cast<std::size_t>(std::max(0, s.device.imageCaptureWidth.load()));
    std::size_t h = static_cast<std::size_t>(std::max(0, s.device.imageCaptureHeight.load()));
    // The frames as the camera delivers them, once a frame of this format has been seen.
    if (s.device.captureFrameWidth.load() == s.device.imageCaptureWidth.load() &&
        s.device.captureFrameHeight.load() > 0) {
        // The widths are equal at this point, so in effect only the height is corrected to that of
        // the delivered frame.
        w = static_cast<std::size_t>(s.device.captureFrameWidth.load());
        h = static_cast<std::size_t>(s.device.captureFrameHeight.load());
    }
    // A run cannot use more photos than there are slots, so a larger limit must not inflate the
    // pool.
    const std::int32_t limit = std::clamp(s.counters.maxVizodCaptureLimit.load(), 0, CaptureSlots::kCount);
    // The run's photos, the working frame and one conversion in flight.
    const std::size_t blocks = limit > 0 ? static_cast<std::size_t>(limit) + 2 : 0;
    return {w * h * 3, std::min<std::size_t>(blocks, std::max(0, options_.maxPrepFrames))};
}

void CaptureEngine::primeSlotPoolAsync() {
    const auto [bytes, blocks] = slotPoolNeed();
    if (bytes == 0 || blocks == 0) return;
    // A pool that already has the right block size and enough blocks needs no background task.
    if (state_->buffers.slotPool.blockBytes() == bytes && state_->buffers.slotPool.capacity() >= blocks)
        return;
    // The task shares ownership of the state, so it can finish even if the engine is destroyed
    // meanwhile.
    std::shared_ptr<CaptureState> st = state_;
    // Plain copies, because a lambda cannot capture structured bindings before C++20.
    const std::size_t b = bytes, n = blocks;
    dispatch::globalHighAsync([st, b, n] { preconditionMemory(*st, b, n); });
}

const SlotPool& CaptureEngine::slotPool() const {
    return state_->buffers.slotPool;
}

std::optional<platform::Array> CaptureEngine::readInitCaptureRunInfoFromUserDefaults() const {
    // A missing setting and one holding something other than an array both come back as nullopt.
    auto v = settings().get(settings::kInitCaptureRunInfoArray);
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

// ---------------------------------------------------------------------------
// Warm-up buffers and re-arm

void CaptureEngine::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    // Drops the pixels of the warm-up slots and records the free memory around it. The figure here
    // is the host's alone, without the pool's free blocks that checkAvailableMemory adds, and the
    // photo count is not recomputed.
    CaptureState& s = *state_;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX));
        s.counters.freeMemInBytes.store(free);
        s.counters.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    std::vector<SlotData> released;
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        // Under the lock the buffers only change owner, which keeps the time the slots are blocked
        // short.
        released = s.buffers.slots.releasePixels(keepFirstTen);
    }
    // Blocks nobody else holds go back to the slot pool here, outside the slots' lock.
    released.clear();
    measure();
}

void CaptureEngine::releaseSlotReserve() {
    state_->buffers.slotPool.release();
}

std::shared_ptr<ByteBuffer> CaptureEngine::takeSlotBuffer(std::size_t bytes, bool mayAllocate) {
    return state_->buffers.slotPool.take(bytes, mayAllocate);
}

}  // namespace vd

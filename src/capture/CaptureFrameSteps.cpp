// The capture engine: the frame handler's per-frame steps, the capture slots and the pixel conversions.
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
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/pixels/Pixels.h"

namespace vd {

namespace av = platform::av;
namespace px = platform::pixels;
namespace dispatch = platform::dispatch;
using namespace engine_detail;

// ---------------------------------------------------------------------------
// Slots and conversions

void CaptureEngine::shiftCameraCapture(std::int32_t) {
    std::lock_guard lock(state_->buffers.slotsMutex);
    state_->buffers.slots.shift();
}

// Buffer and flag change under the mutex that a conversion holds from start to end, so the buffer
// can't vanish under a frame being converted.
void CaptureEngine::freeRgbBuffer() {
    CaptureState& s = *state_;
    std::lock_guard lock(s.buffers.rgbBufferMutex);
    s.buffers.rgbBuffer.reset();
    s.run.rgbBufferNotYetFreed.store(false);
}

// Sizes the buffer as the largest of the configured photo size, the stored planar size and the
// first frame's own need. A configured 3840 x 2160 asks for 24,883,200 bytes. Conversions later
// use this size as their upper bound.
void CaptureEngine::allocateRgbBuffer(const av::SampleBufferRef& first) {
    CaptureState& s = *state_;
    // Negative dimensions count as 0; cast to size_t unclamped they would turn into enormous
    // sizes.
    std::size_t need = static_cast<std::size_t>(std::max(0, s.device.imageCaptureWidth.load())) *
                       static_cast<std::size_t>(std::max(0, s.device.imageCaptureHeight.load())) * 3;
    if (first && first->imageBuffer) {
        const av::PixelBuffer& pb = *first->imageBuffer;
        std::size_t frameBytes = 0;
        if (pb.isPlanar()) {
            need = std::max<std::size_t>(need, static_cast<std::size_t>(std::max<std::int64_t>(
                                                   0, s.device.sizeOfYpCbCrPhotos.load())));
            // The same 2 and 4 bytes per plane element as the packed copy uses. Planes of 3840 x
            // 2160 and 1920 x 2160 need 16,588,800 bytes each, 33,177,600 together, which is more
            // than the RGB size.
            frameBytes = static_cast<std::size_t>(pb.plane(0).width) * 2 * pb.plane(0).height +
                         static_cast<std::size_t>(pb.plane(1).width) * 4 * pb.plane(1).height;
        } else {
            frameBytes = static_cast<std::size_t>(pb.width()) * pb.height() * 3;
        }
        need = std::max(need, frameBytes);
    }
    std::lock_guard lock(s.buffers.rgbBufferMutex);
    // The buffer of the previous warm-up serves again when it has the size.
    if (s.buffers.rgbBuffer.size() == need && need > 0) {
        s.run.rgbBufferNotYetFreed.store(true);
        return;
    }
    // The old block goes before the new one is requested, so the two need not fit in memory
    // together. The flag stays false if the size is 0 or the allocation fails.
    s.buffers.rgbBuffer.reset();
    s.run.rgbBufferNotYetFreed.store(false);
    if (need == 0) return;
    s.buffers.rgbBuffer.block = ByteBuffer::allocateUnique(need);
    if (s.buffers.rgbBuffer.block) s.run.rgbBufferNotYetFreed.store(true);
    // Created once and kept for later warm-ups, under the same lock that the conversion holds when
    // it uses the bands.
    if (!s.buffers.conversionBands)
        s.buffers.conversionBands =
            std::make_unique<px::RowBands>(px::RowBands::helpersFor(std::thread::hardware_concurrency()));
}

namespace {
// A BGRA frame into its slot, in bands when the engine has its conversion threads.
bool convertBgraFrame(CaptureState& s, const px::ConstPlane& src, int w, int h, px::MutableBuffer dst) {
    // The caller holds rgbBufferMutex, which also guards conversionBands. Without bands the whole
    // frame is converted by the plain call.
    return s.buffers.conversionBands ? s.buffers.conversionBands->bgraToRgb888(src, w, h, dst)
                                     : px::bgraToRgb888(src, w, h, dst);
}
}  // namespace

// Returns null when there is no image, the format isn't handled, the warm-up buffer is empty, the
// frame doesn't fit, the conversion fails or no slot buffer is available. Only a frame that
// doesn't fit or convert adds to framesDroppedForSize; a missing slot buffer doesn't.
SlotData CaptureEngine::getRgbImageDataFromBgraSampleBuffer(std::int32_t n, const av::SampleBufferRef& frame,
                                                            bool mayAllocate) {
    CaptureState& s = *state_;
    if (!frame || !frame->imageBuffer) return nullptr;
    const av::PixelBuffer& pb = *frame->imageBuffer;
    s.run.bgra2rgbInProgress.store(true);
    SlotData result;
    {
        std::lock_guard lock(s.buffers.rgbBufferMutex);
        px::MutableBuffer dst{s.buffers.rgbBuffer.data(), s.buffers.rgbBuffer.size()};
        const bool rawMode = s.choices.k4kWithx422En.load() && s.device.imageCaptureWidth.load() == 3840 &&
                             s.choices.userEnablesRgbInZltxCaptureAndLocalStore.load();
        if (rawMode && pb.isPlanar()) {
            if (!s.buffers.rgbBuffer.empty()) {
                // Both planes, row by row without their padding, bounded by the buffer.
                const av::PlaneInfo& p0 = pb.plane(0);
                const av::PlaneInfo& p1 = pb.plane(1);
                const std::size_t n0 = px::copyPlanePacked(
                    px::ConstPlane{pb.baseAddress(0), pb.bytesAvailable(0), p0.bytesPerRow},
                    static_cast<std::size_t>(p0.width) * 2, p0.height, dst, 0);
                // The second plane starts right behind the first, at offset n0, and is tried only
                // if the first was copied. Hence n1 == 0 stands for a failure of either plane.
                const std::size_t n1 =
                    n0 ? px::copyPlanePacked(
                             px::ConstPlane{pb.baseAddress(1), pb.bytesAvailable(1), p1.bytesPerRow},
                             static_cast<std::size_t>(p1.width) * 4, p1.height, dst, n0)
                       : 0;
                // The slot buffer is requested only after both planes are packed, at their exact
                // total, so a frame that doesn't fit takes none.
                std::shared_ptr<ByteBuffer> out = n1 ? takeSlotBuffer(n0 + n1, mayAllocate) : nullptr;
                if (out) std::memcpy(out->mutableData(), s.buffers.rgbBuffer.data(), n0 + n1);
                if (out)
                    result = std::move(out);
                else if (!n1)
                    s.counters.framesDroppedForSize.fetch_add(1);
            }
        } else if (pb.pixelFormat() == av::kPixelFormatBGRA) {
            const int w = pb.width(), h = pb.height();
            if (n == 1 && s.device.imageCaptureWidth.load() == 3088) s.device.imageCaptureHeight.store(h);
            if (!s.buffers.rgbBuffer.empty()) {
                // Converted straight into the slot's new buffer; the conversion
                // buffer only bounds the frame size the warm-up allowed for.
                const std::size_t need = static_cast<std::size_t>(w) * h * 3;
                std::shared_ptr<ByteBuffer> out;
                // The size is checked first so that an oversized frame takes no slot buffer. A
                // 1920 x 1080 frame needs 6,220,800 bytes.
                if (need <= s.buffers.rgbBuffer.size()) out = takeSlotBuffer(need, mayAllocate);
                // A null `out` for a frame that fits goes to the else branch: the result stays
                // null and no size drop is counted.
                if (need > s.buffers.rgbBuffer.size() ||
                    (out && !convertBgraFrame(
                                s, px::ConstPlane{pb.baseAddress(0), pb.bytesAvailable(0), pb.bytesPerRow(0)},
                                w, h, px::MutableBuffer{out->mutableData(), out->size()}))) {
                    s.counters.framesDroppedForSize.fetch_add(1);
                } else {
                    s.device.captureFrameWidth.store(w);
                    s.device.captureFrameHeight.store(h);
                    result = std::move(out);
                }
            }
        }
    }
    // No path returns inside the locked block, so the flag set above is cleared on each of them.
    s.run.bgra2rgbInProgress.store(false);
    return result;
}

// ---------------------------------------------------------------------------
// The frame handler

void CaptureEngine::captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb,
                                                       const av::CaptureConnection& c) {
    // Read before the frame is handled, so a frame that disarms the run is still timed, and one
    // that arms it isn't.
    const bool armed = sb && sb->mediaType == av::MediaType::Video && state_->run.enableVizodCapture.load();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = armed ? platform::process::threadCpuSeconds() : 0.0;
    captureOutput(sb, &c);
    if (!armed) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = (platform::process::threadCpuSeconds() - cpuStart) * 1000.0;
    std::lock_guard lock(frameTimesMutex_);
    // A full history loses its older half in one go, which keeps the costly front erase rare. Both
    // vectors are cut and extended together, so an index means the same frame in both.
    if (frameTimes_.size() >= kFrameTimesKept) {
        frameTimes_.erase(frameTimes_.begin(), frameTimes_.begin() + kFrameTimesKept / 2);
        frameCpuTimes_.erase(frameCpuTimes_.begin(), frameCpuTimes_.begin() + kFrameTimesKept / 2);
    }
    frameTimes_.push_back(ms);
    frameCpuTimes_.push_back(cpuMs);
}

// Returns a copy made under the lock, so the caller can read it while frames keep arriving.
std::vector<double> CaptureEngine::armedFrameHandlerMs() const {
    std::lock_guard lock(frameTimesMutex_);
    return frameTimes_;
}

std::vector<double> CaptureEngine::armedFrameHandlerCpuMs() const {
    std::lock_guard lock(frameTimesMutex_);
    return frameCpuTimes_;
}

void CaptureEngine::captureOutputDidDropSampleBuffer(const av::SampleBufferRef&,
                                                     const av::CaptureConnection&) {
    // The stall monitor's dot turns yellow; the next monitored buffer colours it blue again.
    CaptureState& s = *state_;
    if (s.device.phyMemInMB.load() < kSmallMemoryDeviceMB && !s.choices.avCapturePhotoOutputEn.load())
        s.publish([](CaptureRunState& d) { d.frameStall = FrameStallMark::notMonitored; });
}

// ---------------------------------------------------------------------------
// The frame-stall monitor

namespace {
constexpr double kFrameStallMs = 500;
constexpr std::int32_t kMonitoredBufferLimit = 301;
}  // namespace

// Reschedules itself until one of three things ends the watch: the flag is cleared, a stall is
// found, or enough buffers have passed or the multi-view link is ready. With the last frame at
// 12.0 s, a check at 12.6 s sees 600 ms and reports a stall.
void CaptureEngine::monitorForAppleCameraFrameworkBugTimer() {
    CaptureState& s = *state_;
    if (!s.run.monitorForAppleCameraFrameworkBug.load()) return;
    const double last = s.counters.frameArrivalTime.load();
    // Before a first frame has arrived the gap counts as 0, so a slow start isn't taken for a
    // stall.
    const double ms = hasTime(last) ? (dispatch::mainNow() - last) * 1000.0 : 0.0;
    if (ms > kFrameStallMs) {
        // Clearing the flag and not rescheduling means one watch reports at most one stall;
        // captureOutput turns it on again at a warm-up.
        s.run.monitorForAppleCameraFrameworkBug.store(false);
        events_.emit({CaptureEventKind::stall});
    } else if (s.counters.aaplBugMonCntr.load() < kMonitoredBufferLimit && !host_.multiViewState().mvcCCReady) {
        stallMonitorTimer_.schedule(0.1, context_.wrap([this] { monitorForAppleCameraFrameworkBugTimer(); }));
    } else {
        // Watched long enough: the dot goes.
        s.publish([](CaptureRunState& d) { d.frameStallMonitorEn = false; });
    }
}

// Blocks the calling thread for thirty short sleeps, but only on a device at or above the
// small-memory limit whose photo count is 29 or less.
void CaptureEngine::settlePause() {
    const CaptureState& s = *state_;
    if (s.device.phyMemInMB.load() >= kSmallMemoryDeviceMB &&
        s.counters.numOfPhotosBasedUponAvailMem.load() <= 29)
        for (int i = 0; i < 30; ++i) av::MediaClock::sleepFor(0.01);
}

// Runs one buffer through a fixed sequence in which each early return decides what later steps
// see. Bookkeeping for the stall monitor comes first, then the busy checks, the audio branch, the
// cycle time and finally the capture steps. steps_ must be set before the first buffer arrives, as
// it is dereferenced unchecked.
void CaptureEngine::captureOutput(const av::SampleBufferRef& sb, const av::CaptureConnection* connection) {
    if (!sb) return;
    CaptureState& s = *state_;
    CaptureRunSteps& steps = *steps_.load();
    // Either source can mark the buffer as audio; the connection may be null.
    const bool audio = sb->mediaType == av::MediaType::Audio ||
                       (connection && connection->mediaType() == av::MediaType::Audio);
    // Output switch delay.
    if (s.run.cameraShutterWasTriggeredRemotely.load() &&
        s.counters.remoteCameraShutterCaptureDelayCntr.fetch_add(1) < 10)
        return;
    // Stall monitor of a small-memory device: every warm-up turns it on and
    // checks once; the check's timer then watches the video frames' arrival.
    if (!audio) s.counters.frameArrivalTime.store(dispatch::mainNow());
    if (!audio && s.device.phyMemInMB.load() < kSmallMemoryDeviceMB && s.run.primeThePump.load() &&
        s.counters.cameraIdleCntr.load() == 1 && !s.choices.avCapturePhotoOutputEn.load()) {
        // Set before the check is posted, since the check returns at once when it finds the flag
        // clear.
        s.run.monitorForAppleCameraFrameworkBug.store(true);
        onMain([](CaptureEngine& e) { e.monitorForAppleCameraFrameworkBugTimer(); });
    }
    // Read once so that the counter and the published mark agree for this buffer.
    const bool monitored = s.run.monitorForAppleCameraFrameworkBug.load();
    if (monitored) s.counters.aaplBugMonCntr.fetch_add(1);
    s.publish([&](CaptureRunState& d) {
        d.frameStall = monitored ? FrameStallMark::monitored : FrameStallMark::notMonitored;
    });
    // Live-preview step of a multi-view slave.
    if (!audio && host_.livePreviewStep(sb)) return;
    if (s.run.processCapturedPhotosIsActive.load() || s.run.triggerEfficientCameraRestartIsActive.load()) return;
    // Sampled once and handed to both the warm-up and the capture steps, so the two treat this
    // frame alike even if the flag changes meanwhile.
    const bool armed = s.run.enableVizodCapture.load();
    auto dev = device();
    const double exposure = dev ? dev->exposureDuration() : 0.0;
    s.counters.exposureDurationInSecs.store(exposure);
    // Sits before the audio branch, so audio buffers arriving during the warm-up reset the shift
    // counters too.
    if (s.run.primeThePump.load()) {
        s.counters.intCameraCaptureShiftCntr.store(0);
        s.counters.extCameraCaptureShiftCntr.store(0);
    }
    // Audio leaves before the timestamp exchange; otherwise the cycle time would measure the gap
    // to a sound buffer instead of the previous video frame.
    if (audio) {
        steps.audioPath(*this, sb);
        return;
    }
    // Cycle time.
    const double t = now();
    // The exchange stores this frame's time and yields the previous one: 10.040 after 10.000 gives
    // 40 ms. The first frame has no predecessor and gets 0.
    const double prev = s.counters.captureTimestamp.exchange(t);
    const double cycleMs = hasTime(prev) ? (t - prev) * 1000.0 : 0.0;
    // A step that returns true has used up the frame. The timestamp is already stored, so the next
    // cycle is still measured from this frame.
    if (steps.volumeShutterStep(*this, sb, cycleMs)) return;
    if (s.run.divideResBy4InProgress.load()) return;
    if (steps.topShotWindowStep(*this, sb, cycleMs)) return;
    s.counters.totalNumOfCameraIdleCycles.fetch_add(1);
    // Carry-over of an aborted run, then the warm-up.
    if (s.run.abortVizodCaptureRun_1.load() && !s.run.primeThePump.load() && s.counters.cameraIdleCntr.load() >= 1 &&
        !armed) {
        // Cleared as the carry-over is handled, so the limit and photo count are reset once per
        // abort rather than on each idle frame.
        s.run.abortVizodCaptureRun_1.store(false);
        setVizodCaptureRunLimit(false);
        updateNumOfPhotosPerVududadorOtatus(0);
    }
    // The warm-up goes ahead of the capture steps, which therefore see the state it leaves behind
    // for this same frame.
    if (s.run.primeThePump.load()) warmUpSteps(sb, cycleMs, armed);
    steps.captureSteps(*this, sb, cycleMs, armed);
    steps.failSafeCheck(*this);
}

}  // namespace vd

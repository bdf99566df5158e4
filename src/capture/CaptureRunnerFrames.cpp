// The capture engine's run: its steps on the frame thread (the audio path, the volume shutter, the top-shot
// window, the capture steps and the fail-safe check).
#include "capture/CaptureRunner.h"

#include "capture/CaptureLimits.h"
#include "capture/CaptureRunnerInternal.h"
#include "capture/post/CaptureStatistics.h"
#include "store/UserCommentRecord.h"

namespace vd {

namespace av = platform::av;

using namespace runner_detail;

namespace {

constexpr std::int32_t kCountdownFrames = 300;
constexpr float kAppVerFloat = 10.31f;

const platform::Dict* exifOf(const platform::Dict& meta) {
    auto it = meta.find(av::kExifDictionaryKey);
    return it == meta.end() ? nullptr : it->second.dict();
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame handler steps

void CaptureRunner::audioPath(CaptureEngine&, const av::SampleBufferRef& sb) {
    CaptureState& s = s_;
    const double t = nowMedia();
    const double prev = s.counters.audioCaptureTimestamp.exchange(t);
    const float cycle = hasTime(prev) ? static_cast<float>((t - prev) * 1000.0) : 0.0f;
    if (s.run.enableVizodCapture.load() && options_.audio)
        options_.audio->processCapturedAudioSample(sb, s.counters.captureCntr.load(),
                                                   s.counters.longPressCaptureCntr.load(),
                                                   s.counters.maxVizodCaptureLimit.load(), cycle);
    failSafeCheck(engine_);
}

bool CaptureRunner::volumeShutterStep(CaptureEngine&, const av::SampleBufferRef&, double) {
    CaptureState& s = s_;
    if (!s.choices.remoteCameraShutterEn.load()) return false;
    using Press = VolumeFrameOutcome::Press;
    const VolumeFrameOutcome out =
        volume_.onFrame({host_.audioSessionOutputVolume(), s.run.primeThePump.load(), s.choices.singleTapShutterEn.load(),
                         s.counters.captureCntr.load(), s.counters.longPressCaptureCntr.load()});
    switch (out.press) {
        case Press::StartRun:
            onMain([](CaptureRunner& r) { r.vizodCameraStartButtonAction(); });
            break;
        case Press::BeginHold:
            s.counters.topShotCountdownCntrBegin.store(nowMedia());
            onMain([](CaptureRunner& r) { r.handleLongPress(LongPressState::began); });
            break;
        case Press::EndHold:
            // Released as the on-screen shutter is: the run ends and is written.
            s.run.proCaptureDisabledCaptureEn.store(false);
            s.counters.topShotCountdownCntr.store(0);
            s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = kNoProgress; });
            break;
        case Press::None:
            break;
    }
    if (out.advanceCountdown) {
        const std::int32_t c = s.counters.topShotCountdownCntr.fetch_add(1) + 1;
        s.publish([c](CaptureRunState& d) {
            d.topShotCountdownProgress = static_cast<float>(c) / static_cast<float>(kCountdownFrames);
        });
    }
    return false;
}

void CaptureRunner::resetVolumeShutter(float volume, bool endHold) {
    volume_.resetBaseline(volume, endHold);
}

bool CaptureRunner::topShotWindowStep(CaptureEngine&, const av::SampleBufferRef& sb, double cycleMs) {
    CaptureState& s = s_;
    if (!s.choices.topShotEn.load()) return false;
    // The start of the window at the first frame after a warm-up.
    if (!s.run.primeThePump.load() && s.run.topShotStartEn.exchange(false)) {
        const bool big = s.choices.maxNumOfTopShotPhotos.load() == 21;
        s.counters.captureCntr.store(big ? 10 : 5);
        s.counters.maxVizodCaptureLimit.store(big ? 21 : 11);
        s.counters.topShotCountdownCntrBegin.store(nowMedia());
        s.counters.topShotCountdownCntr.store(1);
        s.publish([big, cycleMs](CaptureRunState& d) {
            d.runCounter = RunCounter::topShotWindow;
            d.runCounterPhotos = big ? 10 : 5;
            d.runCounterMs = cycleMs;
            d.photosStatusTopShot = true;
            d.topShotCountdownProgress = 1.0f / kCountdownFrames;
        });
    }
    // The window: the latest frames before the shutter, pixels only.
    const std::int32_t cc = s.counters.captureCntr.load();
    if (!s.run.primeThePump.load() && !s.run.enableVizodCapture.load() && !s.run.processCapturedPhotosIsActive.load() &&
        (cc == 5 || cc == 10) && s.counters.maxVizodCaptureLimit.load() == s.choices.maxNumOfTopShotPhotos.load()) {
        {
            std::lock_guard lock(s.buffers.slotsMutex);
            for (int k = 1; k < cc; ++k)
                s.buffers.slots[k].rgbImageData = s.buffers.slots[k + 1].rgbImageData;
            s.buffers.slots[cc].rgbImageData = s.buffers.slots.rgbImageData;
        }
        SlotData frame = engine_.getRgbImageDataFromBgraSampleBuffer(cc, sb);
        {
            std::lock_guard lock(s.buffers.slotsMutex);
            s.buffers.slots.rgbImageData = std::move(frame);
        }
        const std::int32_t c = s.counters.topShotCountdownCntr.fetch_add(1) + 1;
        if (c == kCountdownFrames) {
            if (auto sess = [&] {
                    std::lock_guard lock(s.device.sessionMutex);
                    return s.device.captureSession;
                }())
                sess->stopRunning();
            onMain([](CaptureRunner& r) { r.host_.leaveTheCamera(); });
            return true;
        }
        s.publish([c, cc, cycleMs](CaptureRunState& d) {
            d.runCounter = RunCounter::topShotWindow;
            d.runCounterPhotos = cc;
            d.runCounterMs = cycleMs;
            d.topShotCountdownProgress = static_cast<float>(c) / kCountdownFrames;
        });
    }
    return false;
}

void CaptureRunner::setFrameStepObserverForTesting(std::function<void(FrameStep)> observer) {
    std::lock_guard lock(frameStepMutex_);
    frameStepObserved_.store(static_cast<bool>(observer));
    frameStepObserver_ = std::move(observer);
}

void CaptureRunner::frameStep(FrameStep step) {
    if (!frameStepObserved_.load(std::memory_order_relaxed)) return;
    std::function<void(FrameStep)> observer;
    {
        std::lock_guard lock(frameStepMutex_);
        observer = frameStepObserver_;
    }
    if (observer) observer(step);
}

namespace {

// The frame's ISO and exposure time for the camera screen's labels.
void publishExposureLabels(CaptureState& s, const platform::Dict& meta) {
    if (const platform::Dict* exif = exifOf(meta)) {
        auto iso = exif->find(av::kExifISOSpeedRatings);
        if (iso != exif->end()) {
            std::int64_t v = 0;
            if (const auto* a = iso->second.array(); a && !a->empty())
                v = a->front().toInteger();
            else
                v = iso->second.toInteger();
            s.publish([v](CaptureRunState& d) { d.iso = v; });
        }
        auto et = exif->find(av::kExifExposureTime);
        if (et != exif->end() && et->second.toReal() > 0) {
            const double seconds = et->second.toReal();
            s.publish([seconds](CaptureRunState& d) { d.exposureTimeSeconds = seconds; });
        }
    }
}

// The armed frame's number in the run (a held press at its limit keeps it).
std::int32_t countArmedFrame(CaptureState& s, std::int32_t cc, std::int32_t limit, bool single, bool held,
                             double cycleMs) {
    if (single) {
        ++cc;
    } else {
        if (!held || (cc < limit && !s.run.captureTimingViolation.load())) ++cc;
        s.counters.longPressCaptureCntr.fetch_add(1);
    }
    s.counters.captureCntr.store(cc);
    // A frame that comes more than a frame late stands for the camera frames lost before it.
    if (cc >= 2)
        s.counters.lostCameraFramesInRun.fetch_add(
            lostCameraFramesBefore(cycleMs, s.choices.vizodCameraPhotoCaptureRate.load()));
    return cc;
}

// Returns the frame's number after the drop, if any.
std::int32_t dropFirstPhotoAfterLateFrame(CaptureState& s, CaptureEngine& engine, std::int32_t cc,
                                          double cycleMs) {
    // The first late frame of a run at the full frame rate drops the run's first photo.
    if (cc >= 3 && cycleMs > 50.0 && !s.run.captureTimingViolationDidOccur.load() &&
        !s.choices.avCapturePhotoOutputEn.load() && s.choices.vizodPhotoCaptureRateSegMode.load() == 0) {
        s.run.captureTimingViolationDidOccur.store(true);
        s.run.captureTimingViolation.store(true);
        engine.shiftCameraCapture(2);
        cc = s.counters.captureCntr.fetch_sub(1) - 1;
    }
    return cc;
}

// The photos per set after a late frame, and the run's counter on the camera screen.
void publishRunCounter(CaptureState& s, std::int32_t cc, std::int32_t limit) {
    if (s.run.captureTimingViolationDidOccur.load()) {
        if (cc < limit)
            s.publish([cc](CaptureRunState& d) {
                d.numOfPhotos = cc;
                d.numOfPhotosBasis = PhotosPerSet::captured;
            });
    }
    if (cc == 1) {
        // The camera screen hides the run's counter for the first photo.
        s.publish([](CaptureRunState& d) { d.runCounter = RunCounter::hidden; });
    } else if (cc >= 2 && s.run.enableCameraPipelineStatistics.load()) {
        s.publish([cc](CaptureRunState& d) {
            d.runCounter = RunCounter::photos;
            d.runCounterPhotos = cc;
        });
    }
}

// The run's progress bar and the photo-captured event.
void publishCaptureProgress(CaptureState& s, CaptureEngine& engine, std::int32_t cc, std::int32_t limit) {
    float fraction = limit > 0 ? static_cast<float>(cc) / static_cast<float>(limit) : 0.0f;
    if (s.choices.topShotEn.load()) {
        const int pre = s.choices.maxNumOfTopShotPhotos.load() == 21 ? 10 : 5;
        fraction = cc > pre && limit > pre ? static_cast<float>(cc - pre) / static_cast<float>(limit - pre) : 0.0f;
    }
    s.publish([fraction](CaptureRunState& d) { d.captureProgress = fraction; });
    engine.events().emit({CaptureEventKind::photoCaptured, cc});
}

void storeFrameInSlot(CaptureState& s, CaptureEngine& engine, const av::SampleBufferRef& sb,
                      const platform::Dict& meta, std::int32_t cc, bool single, double cycleMs) {
    // Storing the frame into slot `cc`, with its metadata and record.
    UserCommentCaptureFields f;
    f.appVerFloat = kAppVerFloat;
    f.startButtonCntr = s.counters.startButtonCntr.load();
    f.wideColorEn = s.choices.wideColorEn.load();
    f.cycleTimeMs = static_cast<float>(cycleMs);
    f.singleTapShutterEn = single;
    // After the late-frame roll the stored photos keep their numbers (slot k holds photo k + 1),
    // so the frames that follow are numbered one on: numbers stay unique and consecutive.
    f.captureCntr = cc + (s.run.captureTimingViolationDidOccur.load() && single ? 1 : 0);
    f.longPressCaptureCntr = s.counters.longPressCaptureCntr.load();
    f.vizodCameraPhotoCaptureRate = s.choices.vizodCameraPhotoCaptureRate.load();
    f.userEnablesVideoHDR = s.choices.userEnablesVideoHDR.load();
    f.presentationTime = sb->presentationTimeStamp.seconds();
    if (s.counters.cameraIdleCntr.load() > 0 && cc >= 1 && cc <= CaptureSlots::kCount) {
        std::string record = makeUserCommentRecord(f);
        SlotData pixels = engine.getRgbImageDataFromBgraSampleBuffer(cc, sb);
        std::lock_guard lock(s.buffers.slotsMutex);
        CaptureSlot& slot = s.buffers.slots[cc];
        slot.rgbImageData = std::move(pixels);
        slot.metaDict = meta;
        slot.exifUserComment = std::move(record);
        if (cc <= CaptureSlots::kMatteSlots) {
            s.buffers.slots.pem[static_cast<std::size_t>(cc)] = s.buffers.slots.pem[0];
            s.buffers.slots.depthData[static_cast<std::size_t>(cc)] = s.buffers.slots.depthData[0];
        }
    }
}

}  // namespace

void CaptureRunner::captureSteps(CaptureEngine&, const av::SampleBufferRef& sb, double cycleMs, bool armed) {
    CaptureState& s = s_;
    if (armed) frameStep(FrameStep::begun);
    const bool single = s.choices.singleTapShutterEn.load();
    // The hold is read once for the frame: a release on the main thread while
    // the frame is handled takes effect at the next frame, so the roll, the
    // count and the end test agree about this one.
    const bool held = s.run.proCaptureDisabledCaptureEn.load();
    // Rolling long press: a held press at its limit (or after a late frame) drops its oldest photo.
    if (armed && !single && held &&
        (s.counters.captureCntr.load() >= s.counters.maxVizodCaptureLimit.load() ||
         s.run.captureTimingViolation.load())) {
        s.counters.intCameraCaptureShiftCntr.fetch_add(1);
        engine_.shiftCameraCapture(1);
    }
    if (armed) frameStep(FrameStep::rolled);
    // Metadata and labels.
    const platform::Dict meta = sb->attachments;
    publishExposureLabels(s, meta);
    if (!armed) return;

    // Counting the frame.
    std::int32_t cc = s.counters.captureCntr.load();
    const std::int32_t limit = s.counters.maxVizodCaptureLimit.load();
    cc = countArmedFrame(s, cc, limit, single, held, cycleMs);
    frameStep(FrameStep::counted);
    if (s.choices.benchmarkModeEn.load() && s.choices.vizodPhotoCaptureRateSegMode.load() == 0) {
        const auto window = benchmarkCycleWindow(s.choices.benchmarkModeSegMode.load());
        if (window && !window->contains(cycleMs)) host_.logBenchmarkTimingLine(benchmarkLineFields(s, cycleMs));
    }
    cc = dropFirstPhotoAfterLateFrame(s, engine_, cc, cycleMs);
    publishRunCounter(s, cc, limit);
    // The run's colour profile at its first photo.
    const std::int32_t topShotFirst =
        s.choices.topShotEn.load() ? (s.choices.maxNumOfTopShotPhotos.load() == 21 ? 11 : 6) : 1;
    if (cc == 1 || cc == topShotFirst) {
        auto it = meta.find("kCGImageDestinationICCProfile");
        if (it != meta.end() && it->second.data()) {
            std::lock_guard lock(iccMutex_);
            iccProfile_ = *it->second.data();
        }
    }
    publishCaptureProgress(s, engine_, cc, limit);
    storeFrameInSlot(s, engine_, sb, meta, cc, single, cycleMs);
    frameStep(FrameStep::stored);
    // The cap after a warm-up that ended early.
    if (s.run.terminatePrimeThePumpEarlyBecauseOfTimingViolation.load() && cc >= 11 &&
        s.counters.maxVizodCaptureLimit.load() > s.counters.maxCaptureLimitDueToMemPressure.load()) {
        s.counters.maxVizodCaptureLimit.store(s.counters.maxCaptureLimitDueToMemPressure.load());
        engine_.setVizodCaptureRunLimit(true);
    }
    // The end test.
    const bool ends =
        single ? (cc >= s.counters.maxVizodCaptureLimit.load() || s.run.abortVizodCaptureRun.load()) : !held;
    if (ends) endOfRun();
}

void CaptureRunner::failSafeCheck(CaptureEngine&) {
    CaptureState& s = s_;
    if (s.run.primeThePump.load() || s.run.enableVizodCapture.load() || !s.choices.cameraFailSafeEn.load() ||
        !s.choices.cameraFailSafeProgressIsPresented.load())
        return;
    const double begin = s.counters.cameraFailSafeBegin.load();
    if (!hasTime(begin)) return;
    const double t = nowMedia() - begin;
    const float threshold = s.choices.cameraFailSafeThreshold.load();
    if (threshold <= t) {
        s.choices.cameraFailSafeProgressIsPresented.store(false);
        s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = kNoProgress; });
        onMain([](CaptureRunner& r) { r.host_.leaveTheCamera(); });
    } else {
        const float p = static_cast<float>(t / threshold);
        s.publish([p](CaptureRunState& d) { d.topShotCountdownProgress = p; });
    }
}

}  // namespace vd

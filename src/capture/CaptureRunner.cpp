#include "capture/CaptureRunner.h"

#include <fstream>
#include <iterator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "capture/CaptureLimits.h"
#include "capture/post/CaptureStatistics.h"
#include "capture/post/PhotoMetadata.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Properties.h"
#include "platform/foundation/UserDefaults.h"
#include "store/PhotoNames.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"
#include "store/SetLists.h"
#include "store/UserCommentRecord.h"

namespace vd {

namespace av = platform::av;
namespace dispatch = platform::dispatch;
namespace str = platform::str;
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kCountdownFrames = 300;
constexpr float kAppVerFloat = 10.31f;
// Packed RGB888 sizes of the camera's frame geometries.
constexpr std::size_t kSlotSizes[] = {36578304, 24883200, 23970816, 21492480, 21455424};

double nowMedia() {
    return av::MediaClock::now();
}

double systemWallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Waits, yielding, until `busy` is clear or `realSeconds` have passed; true when it cleared.
bool waitWhile(const std::atomic<bool>& busy, double realSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (busy.load()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::yield();
    }
    return true;
}

const platform::Dict* exifOf(const platform::Dict& meta) {
    auto it = meta.find(av::kExifDictionaryKey);
    return it == meta.end() ? nullptr : it->second.dict();
}

// Why a photo got no file: a full storage, a storage that refuses writes, or a
// photo that never had pixels to write.
WriteFailure writeFailureOf(PhotoOutcome o, const fs::path& setDir) {
    if (o == PhotoOutcome::ConversionFailed || o == PhotoOutcome::EncodingFailed) return WriteFailure::notEncoded;
    std::error_code ec;
    const fs::space_info sp = fs::space(setDir, ec);
    if (!ec && sp.available < 1024 * 1024) return WriteFailure::diskFull;
    return WriteFailure::notWritable;
}

}  // namespace

CaptureRunner::CaptureRunner(CaptureEngine& engine) : CaptureRunner(engine, Options{}) {}

CaptureRunner::CaptureRunner(CaptureEngine& engine, Options options)
    : engine_(engine),
      s_(engine.state()),
      host_(engine.host()),
      options_(std::move(options)) {
    if (options_.dirs.documents.empty()) options_.dirs = StoreDirs::standard();
    engine_.setRunSteps(this);
}

CaptureRunner::~CaptureRunner() {
    engine_.setRunSteps(nullptr);
    context_.end();
    // A worker still writing finishes before the runner goes.
    std::unique_lock lock(writtenMutex_);
    writtenCv_.wait_for(lock, std::chrono::duration<double>(options_.workerWaitSeconds),
                        [&] { return jobsEnded_ >= jobsStarted_; });
}

void CaptureRunner::onMain(std::function<void(CaptureRunner&)> f) {
    context_.post([this, f = std::move(f)] { f(*this); });
}

platform::Data CaptureRunner::iccProfile() const {
    std::lock_guard lock(iccMutex_);
    return iccProfile_;
}

std::int64_t CaptureRunner::runsWritten() const {
    std::lock_guard lock(writtenMutex_);
    return runsWritten_;
}

bool CaptureRunner::waitForRunsWritten(std::int64_t count, double realSeconds) const {
    std::unique_lock lock(writtenMutex_);
    return writtenCv_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                               [&] { return runsWritten_ > count; });
}

void CaptureRunner::freeRgbBuffer() {
    std::lock_guard lock(s_.buffers.rgbBufferMutex);
    s_.buffers.rgbBuffer.reset();
    s_.run.rgbBufferNotYetFreed.store(false);
}

// ---------------------------------------------------------------------------
// Shutter and arming

void CaptureRunner::vizodCameraStartButtonAction() {
    CaptureState& s = s_;
    // A run that is armed, being written or re-armed takes no second shutter.
    if (s.run.enableVizodCapture.load() || s.run.processCapturedPhotosIsActive.load() ||
        s.run.triggerEfficientCameraRestartIsActive.load())
        return;
    s.counters.cameraFailSafeBegin.store(nowMedia());
    const std::int64_t o = host_.getInterfaceOrientation();
    static constexpr std::int32_t kOrientation[4] = {0, 0, 1, 2};
    if (o >= 1 && o <= 4) s.run.vizodCaptureOrientation.store(kOrientation[o - 1]);
    // ProRes mode records a movie instead of a run.
    if (s.choices.proResMatchEn.load()) {
        Settings d = engine_.settings();
        const std::int64_t n = d.get(settings::kMovieNameCntr) + 1;
        d.set(settings::kMovieNameCntr, n);
        d.synchronize();
        const fs::path movie =
            options_.dirs.documents / "Videos_ALog" / str::format("pr_%0d.MOV", static_cast<int>(n));
        // The interface orientation is the video orientation (the numberings agree); unknown: portrait.
        if (auto mfo = engine_.movieFileOutput(); mfo && mfo->connection().isVideoOrientationSupported())
            mfo->connection().setVideoOrientation(o >= 2 && o <= 4 ? static_cast<int>(o) : 1);
        engine_.events().emit({CaptureEventKind::movieShutter, 0, WriteFailure::none, movie});
        return;
    }
    s.counters.startButtonActionBegin.store(nowMedia());
    s.run.primeThePump_1.store(false);
    s.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    s.publish([](CaptureRunState& d) {
        d.captureProgress = 0.0f;
        d.postOpsProgress = 0.0;
        d.writeProgress = 0.0f;
        d.photosOnDisk = 0;
        d.photosNotWritten = 0;
        d.writeFailure = WriteFailure::none;
        d.runAborted = false;
        d.conversionFailed = false;
        d.iccStep = false;
        d.phase = RunPhase::armed;
    });
    s.counters.longPressCaptureCntr.store(0);
    if (!(s.choices.remoteCameraShutterEn.load() && !s.choices.singleTapShutterEn.load()))
        s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = kNoProgress; });
    s.run.captureInProgress.store(true);
    s.counters.totalNumOfCameraIdleCycles.store(0);
    vizodCameraStartButtonActionv2();
}

void CaptureRunner::vizodCameraStartButtonActionv2() {
    CaptureState& s = s_;
    if (s.counters.startButtonCntr.load() < 255) s.counters.startButtonCntr.fetch_add(1);
    // A top-shot run keeps the frames of its window (slots 1 to 10).
    const bool topShotWaiting =
        s.choices.topShotEn.load() && (s.counters.captureCntr.load() == 5 || s.counters.captureCntr.load() == 10);
    engine_.cleanupPrimeThePumpObjects(topShotWaiting);
    // The storage guard: a run is limited to the photos that fit the free storage.
    engine_.setVizodCaptureRunLimit(false, host_.checkFlashStorage());
    if (topShotWaiting) s.counters.maxVizodCaptureLimit.store(s.choices.maxNumOfTopShotPhotos.load());
    // No photo fits the memory: the low-memory state (a full storage leaves the camera, below).
    if (s.counters.maxVizodCaptureLimit.load() < 1 && s.counters.numOfPhotosBasedUponAvailMem.load() < 1) {
        refuseRunForLowMemory();
        return;
    }
    engine_.updateNumOfPhotosPerVududadorOtatus(1);
    // The shutter delay of a follow-on run of a back-to-back series.
    const std::int32_t act = s.counters.numOfBackToBackCaptureRunsAct.load();
    const std::int32_t delay = s.choices.cameraShutterCaptureDelay.load();
    // The camera screen owns the delay's timers, which every way out of the
    // camera cancels; without the indicator or a torch the run is armed now.
    if (delay >= 1 && act >= 1 && act < s.counters.numOfBackToBackCaptureRunsExp.load() &&
        host_.shutterDelayStep())
        return;
    // Arm at once; the arming flag goes last. A run with no photo that fits
    // (memory or storage) is not armed: the camera is left, as after a
    // warm-up without room.
    if (s.counters.maxVizodCaptureLimit.load() < 1) {
        VD_LOG(platform::log::kLogCapture, Warning, "run not armed: no photo fits the free memory and storage");
        engine_.stopCaptureSession();
        engine_.releaseSlotReserve();
        host_.leaveTheCamera();
        return;
    }
    s.counters.enableVizodCaptureStartTimestamp.store(nowMedia());
    s.counters.numWritten.store(0);
    s.counters.lostCameraFramesInRun.store(0);
    armedGeneration_.store(s.counters.cameraSessionGeneration.load());
    s.run.enableVizodCapture.store(true);
    engine_.events().emit({CaptureEventKind::runArmed});
    // The photo output's first request follows the arming.
    if (s.choices.avCapturePhotoOutputEn.load()) {
        if (s.choices.portRawMultiExpSegMode.load() != 0) {
            s.counters.rawCaptureCntr.store(0);
            s.counters.captureCntr2.store(0);
        }
        if (PhotoOutputSteps* photo = engine_.photoOutputSteps()) photo->runArmed();
    }
}

void CaptureRunner::triggerDelayedCapture() {
    // A delay that outlived the camera arms nothing.
    if (!s_.run.inTheCamera.load() || !s_.run.vizodCameraUserInterfaceIsPresented.load()) {
        VD_LOG(platform::log::kLogCapture, Info, "delayed run not armed: the camera was left");
        return;
    }
    if (s_.counters.maxVizodCaptureLimit.load() < 1 && s_.counters.numOfPhotosBasedUponAvailMem.load() < 1) {
        refuseRunForLowMemory();
        return;
    }
    armedGeneration_.store(s_.counters.cameraSessionGeneration.load());
    engine_.triggerDelayedCapture();
}

// No photo fits in memory: the run is not armed (a limit below 1 would never
// be reached). The photos-per-set indicator shows 0 in red and the camera
// warms up again, which brings the start button back, or leaves the camera
// when memory stays short.
void CaptureRunner::refuseRunForLowMemory() {
    CaptureState& s = s_;
    VD_LOG(platform::log::kLogCapture, Warning, "no photo fits in the free memory; the run is not armed");
    s.run.captureInProgress.store(false);
    s.counters.numOfBackToBackCaptureRunsAct.store(0);
    postRearm(s.counters.cameraSessionGeneration.load());
    // Over the re-armed screen.
    onMain([](CaptureRunner& r) {
        r.s_.publish([](CaptureRunState& d) {
            d.numOfPhotos = 0;
            d.numOfPhotosBasis = PhotosPerSet::noneFit;
        });
    });
}

void CaptureRunner::handleLongPress(LongPressState state) {
    switch (state) {
        case LongPressState::began:
            if (s_.run.enableVizodCapture.load() || s_.run.processCapturedPhotosIsActive.load()) return;
            s_.run.proCaptureDisabledCaptureEn.store(true);
            vizodCameraStartButtonAction();
            break;
        case LongPressState::changed:
            break;
        case LongPressState::ended:
        case LongPressState::cancelled:
        case LongPressState::failed:
            // However the press ends, the hold ends and the run is written.
            s_.run.proCaptureDisabledCaptureEn.store(false);
            break;
    }
}

void CaptureRunner::setProCaptureDisabledCaptureEn(bool held) {
    s_.run.proCaptureDisabledCaptureEn.store(held);
}

bool CaptureRunner::proCaptureDisabledCaptureEn() const {
    return s_.run.proCaptureDisabledCaptureEn.load();
}

void CaptureRunner::abortVizodCaptureRun() {
    s_.run.abortVizodCaptureRun.store(true);
    s_.counters.numOfBackToBackCaptureRunsAct.store(0);
    std::lock_guard lock(workerMutex_);
    if (workerJob_) workerJob_->photos.abortVizodCaptureRun.store(true);
}

void CaptureRunner::didReceiveMemoryWarning() {
    // The spare slot blocks kept for the next photos go back to the system.
    engine_.releaseSlotReserve();
    if (!s_.run.processCapturedPhotosIsActive.load()) return;
    s_.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(true);
    std::lock_guard lock(workerMutex_);
    if (workerJob_) workerJob_->photos.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(true);
}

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

// ---------------------------------------------------------------------------
// End of the run

void CaptureRunner::endOfRun() {
    CaptureState& s = s_;
    const std::int64_t generation = armedGeneration_.load();
    s.run.monitorForAppleCameraFrameworkBug.store(false);
    if (!s.choices.singleTapShutterEn.load() &&
        s.counters.captureCntr.load() > s.counters.maxVizodCaptureLimit.load()) {
        engine_.shiftCameraCapture(3);
        s.counters.captureCntr.fetch_sub(1);
    }
    if (s.run.rgbBufferNotYetFreed.load()) freeRgbBuffer();
    s.run.enableVizodCapture.store(false);
    s.run.primeThePump.store(false);
    auto dropRun = [&] {
        if (options_.audio) options_.audio->dropRunAudio();
        // Nothing of an aborted RAW run is kept either.
        {
            std::lock_guard lock(s.buffers.slotsMutex);
            s.buffers.slots.releaseRawDngData();
        }
        s.counters.rawCaptureCntr.store(0);
        s.run.abortVizodCaptureRun_1.store(true);
        postRearm(generation);
    };
    // An aborted run writes nothing.
    if (s.run.abortVizodCaptureRun.load()) {
        dropRun();
        return;
    }
    // A lossless run makes no set directory: its photos go to Documents/rgb3x,
    // and the worker draws the set number at its first photo. Like every
    // written run it is handed off: the worker re-arms the camera when it ends.
    if (losslessRun()) {
        processCapturedPhotos({}, 0);
        return;
    }
    // Every written run gets a set directory of its own, registered as being
    // filled before it exists: no prune can take it before its first photo.
    const NewSetDirectory dir = createVizodCaptureSubDir(options_.dirs.vududadoro(), engine_.settings().store(),
                                                         {options_.dirs.raw()}, &SetFillingRegistry::shared());
    if (!dir.created) {
        VD_LOG(platform::log::kLogCapture, Error,
               "the run's set directory %s could not be made; nothing is written", dir.path.string().c_str());
        const std::int32_t lost = std::max<std::int32_t>(1, s.counters.captureCntr.load());
        s.publish([lost](CaptureRunState& d) {
            d.phase = RunPhase::failed;
            d.photosOnDisk = 0;
            d.photosNotWritten = lost;
            d.writeFailure = WriteFailure::setDirectory;
        });
        engine_.events().emit({CaptureEventKind::failure, 0, WriteFailure::setDirectory});
        dropRun();
        return;
    }
    if (s.run.abortVizodCaptureRun.load()) {
        std::error_code ec;
        fs::remove(dir.path, ec);
        SetFillingRegistry::shared().endFilling(dir.path);
        dropRun();
        return;
    }
    // The run's slots move to the worker, which writes the set, makes the
    // on-the-fly video and re-arms the camera: the frame queue goes on at once
    // (its frames are ignored while the worker runs) and never waits for the disk.
    processCapturedPhotos(dir.path, dir.setNumber);
}

void CaptureRunner::makeOnTheFlyVideo(const RunJob& job) {
    CaptureState& s = s_;
    OnTheFlyVideoInput in;
    in.setDir = job.setDir;
    in.photos = getPhotosOfSet(job.setDir);  // no hidden temporary file
    in.onTheFlyVideoMakerSegMode = job.onTheFlyVideoMakerSegMode;
    in.imageCaptureWidth = job.imageCaptureWidth;
    in.vizodCaptureOrientation = job.vizodCaptureOrientation;
    in.singleTapShutterEn = job.singleTapShutterEn;
    // Only a set whose first photo reads as an image.
    if (in.photos.empty()) return;
    const auto props = platform::imageio::copyProperties(in.photos.front());
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return;
    s.run.onTheFlyVideoMakerIsActive.store(true);
    if (withServices([&](CaptureRunServices& v) { return v.craftVideoStory(in); })) {
        // The camera waits for the video, as long as it waits for a worker.
        const auto active = [this] { return withServices([](CaptureRunServices& v) { return v.videoMakerIsActive(); }); };
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.workerWaitSeconds);
        while (active() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (active())
            VD_LOG(platform::log::kLogCapture, Warning, "the on-the-fly video is still being made; the camera goes on");
    }
    s.run.onTheFlyVideoMakerIsActive.store(false);
}

void CaptureRunner::releaseServices() {
    std::lock_guard lock(servicesMutex_);
    servicesReleased_ = true;
}

void CaptureRunner::postRearm(std::int64_t generation) {
    onMain([generation](CaptureRunner& r) {
        // A camera left (or started anew) since the run was armed is not re-armed.
        if (r.s_.counters.cameraSessionGeneration.load() != generation) return;
        r.engine_.triggerEfficientCameraRestart();
    });
}

bool CaptureRunner::isValidSlotSize(const RunJob& job, std::size_t bytes) {
    if (bytes == 0) return false;
    for (std::size_t v : kSlotSizes)
        if (bytes == v) return true;
    const auto yuv = job.sizeOfYpCbCrPhotos;
    if (yuv > 0 && bytes == static_cast<std::size_t>(yuv)) return true;
    auto frameBytes = [](std::int32_t w, std::int32_t h) {
        return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 : 0;
    };
    return bytes == frameBytes(job.captureFrameWidth, job.captureFrameHeight) ||
           bytes == frameBytes(job.imageCaptureWidth, job.imageCaptureHeight);
}

void CaptureRunner::processCapturedPhotos(const fs::path& setDir, std::int32_t setNumber) {
    CaptureState& s = s_;
    auto job = std::make_shared<RunJob>();
    job->setDir = setDir;
    job->setNumber = setNumber;
    job->generation = armedGeneration_.load();
    job->captureCntr = s.counters.captureCntr.load();
    job->rawCaptureCntr = s.counters.rawCaptureCntr.load();
    job->maxVizodCaptureLimit = s.counters.maxVizodCaptureLimit.load();
    job->lostCameraFrames = s.counters.lostCameraFramesInRun.load();
    job->intCameraCaptureShiftCntr = s.counters.intCameraCaptureShiftCntr.load();
    job->extCameraCaptureShiftCntr = s.counters.extCameraCaptureShiftCntr.load();
    job->startButtonCntr = s.counters.startButtonCntr.load();
    job->singleTapShutterEn = s.choices.singleTapShutterEn.load();
    job->numOfCameraBackToBackCaptureRuns = s.choices.numOfCameraBackToBackCaptureRuns.load();
    job->wideColorEn = s.choices.wideColorEn.load();
    job->userEnablesHeicPhotoCapture = s.choices.userEnablesHeicPhotoCapture.load();
    job->onTheFlyVideoMakerSegMode = s.choices.onTheFlyVideoMakerSegMode.load();
    job->topShotEn = s.choices.topShotEn.load();
    job->avCapturePhotoOutputEn = s.choices.avCapturePhotoOutputEn.load();
    job->portRawMultiExpSegMode = s.choices.portRawMultiExpSegMode.load();
    job->jpegHeicRawProRawSegMode = s.choices.jpegHeicRawProRawSegMode.load();
    job->srgbP3d65HlgApplelogSegMode = s.choices.srgbP3d65HlgApplelogSegMode.load();
    job->wideTeleNoneFrontCameraMode = s.choices.wideTeleNoneFrontCameraMode.load();
    job->vizodCaptureOrientation = s.run.vizodCaptureOrientation.load();
    job->intelligentCameraStartupEn = s.run.intelligentCameraStartupEn.load();
    job->customWatermarkEn = s.choices.customWatermarkEn.load();
    if (job->customWatermarkEn) {
        std::lock_guard lock(s.choices.watermarkMutex);
        job->watermarkFiles = s.choices.watermarkFiles;
    }
    job->imageCaptureWidth = s.device.imageCaptureWidth.load();
    job->imageCaptureHeight = s.device.imageCaptureHeight.load();
    job->captureFrameWidth = s.device.captureFrameWidth.load();
    job->captureFrameHeight = s.device.captureFrameHeight.load();
    job->sizeOfYpCbCrPhotos = s.device.sizeOfYpCbCrPhotos.load();
    job->iccProfile = iccProfile();
    RunPhotos& rs = job->photos;
    {
        // Ownership moves; no pixel is copied.
        std::lock_guard lock(s.buffers.slotsMutex);
        for (int n = 1; n <= CaptureSlots::kCount; ++n)
            rs.slots[n] = std::move(s.buffers.slots[n]), s.buffers.slots[n] = {};
        rs.slots.rawDngData = std::move(s.buffers.slots.rawDngData);
        s.buffers.slots.releaseRawDngData();
        for (int n = 1; n <= CaptureSlots::kMatteSlots; ++n) {
            rs.slots.pem[static_cast<std::size_t>(n)] =
                std::move(s.buffers.slots.pem[static_cast<std::size_t>(n)]);
            rs.slots.depthData[static_cast<std::size_t>(n)] =
                std::move(s.buffers.slots.depthData[static_cast<std::size_t>(n)]);
        }
    }
    rs.captureCntr.store(job->captureCntr);
    rs.longPressCaptureCntr.store(s.counters.longPressCaptureCntr.load());
    s.run.processCapturedPhotosIsActive.store(true);
    {
        // From here on the abort and a memory warning reach the run's photos.
        std::lock_guard lock(workerMutex_);
        rs.abortVizodCaptureRun.store(s.run.abortVizodCaptureRun.load());
        rs.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(
            s.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.load());
        workerJob_ = job;
    }
    s.publish([](CaptureRunState& d) {
        d.frameStall = FrameStallMark::notMonitored;
        d.phase = RunPhase::writing;
    });
    s.run.primeThePump_1.store(false);
    {
        std::lock_guard lock(writtenMutex_);
        ++jobsStarted_;
    }
    dispatch::globalHighAsync([this, job] { worker(job); });
}

void CaptureRunner::finishWorker(RunJob& job) {
    CaptureState& s = s_;
    bool aborted = false;
    {
        std::lock_guard lock(workerMutex_);
        aborted = job.photos.abortVizodCaptureRun.load();
        s.run.abortVizodCaptureRun_1.store(aborted);
        if (workerJob_.get() == &job) workerJob_.reset();
    }
    s.run.cameraShutterWasTriggeredRemotely.store(false);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    {
        // What the writing left of the run's slots goes now, before the video.
        std::lock_guard lock(job.photos.slotsMutex);
        job.photos.slots = CaptureSlots{};
    }
    // A set that got no file at all is not left behind as an empty directory.
    if (!job.setDir.empty()) {
        std::error_code ec;
        if (fs::is_directory(job.setDir, ec) && fs::is_empty(job.setDir, ec) && !ec) fs::remove(job.setDir, ec);
        SetFillingRegistry::shared().endFilling(job.setDir);
    }
    s.publish([aborted](CaptureRunState& d) {
        d.phase = d.photosNotWritten > 0 ? RunPhase::failed : RunPhase::written;
        d.runAborted = aborted;
    });
    // The run's end, which the frame queue handed off: the on-the-fly video
    // of the set (the camera waits for it), then the re-arm. The video is
    // pending before the writing ends, so whoever waits for the run's work
    // (the shell going away, a test) never finds both flags down between them.
    const bool video = !job.setDir.empty() && !aborted && job.craftHevcVideo &&
                       !intelligentStartupRun_.load() && options_.services;
    if (video) s.run.onTheFlyVideoMakerIsActive.store(true);
    s.run.processCapturedPhotosIsActive.store(false);
    // The encoders' working memory goes back to the system with the run.
    platform::memory::giveBackFreedMemory();
    // Whoever looks for the new set hears which one it is.
    CaptureEvent written{CaptureEventKind::runWritten};
    written.setDirectory = job.setDir;
    written.setNumber = job.setNumber;
    engine_.events().emit(written);
    // Without a video the re-arm is on the main queue before anyone hears
    // that the run is written.
    if (!video) postRearm(job.generation);
    {
        std::lock_guard lock(writtenMutex_);
        ++runsWritten_;
        writtenCv_.notify_all();
    }
    if (video) {
        try {
            makeOnTheFlyVideo(job);
        } catch (...) {
            VD_LOG(platform::log::kLogCapture, Error, "the on-the-fly video of set %d failed", job.setNumber);
        }
        s.run.onTheFlyVideoMakerIsActive.store(false);
        postRearm(job.generation);
    }
    std::lock_guard lock(writtenMutex_);
    ++jobsEnded_;
    writtenCv_.notify_all();
}

CaptureRunner::RunEncoding CaptureRunner::beginWorker(RunJob& job, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    // A lossless run draws its number at its first photo.
    if (!job.setDir.empty()) s.counters.getBurstlingCntr.store(job.setNumber);
    // The RAW DNG companions of a photo-output RAW run.
    if (rawRun(job)) writeRawDngCompanions(job);
    s.counters.cameraIdleCntr.store(0);
    if (job.numOfCameraBackToBackCaptureRuns >= 1) {
        s.counters.numOfBackToBackCaptureRunsAct.fetch_add(1);
        s.choices.singleTapShutterEn.store(true);
        job.singleTapShutterEn = true;
    }
    // The run's audio companion file.
    if (options_.audio) {
        if (auto audio = options_.audio->takeRunAudio()) {
            if (!writeZltaAudioFile(options_.dirs.documents / "Audio", *audio, job.intCameraCaptureShiftCntr,
                                    job.extCameraCaptureShiftCntr, subsecTimeOriginalOfSlot1(rs),
                                    dateTimeOriginalOfSlot1(rs)))
                VD_LOG(platform::log::kLogCapture, Error, "the run's audio file was not written");
        }
    }
    s.counters.numWritten.store(0);
    s.counters.numWriteFailed.store(0);
    {
        std::lock_guard lock(s.run.writeFailureMutex);
        s.run.writeFailureReason.clear();
    }
    if (!job.singleTapShutterEn) engine_.events().emit({CaptureEventKind::runWriting});
    RunEncoding enc;
    enc.colorMode = job.wideColorEn ? 1 : 0;
    s.choices.cameraColorMode.store(enc.colorMode);
    // A run that streams to the desktop viewer is encoded as JPEG, or as HEIC when that is chosen.
    enc.stream = host_.photoStreamPort();
    if (enc.stream && !(enc.streamFormat = enc.stream->photoStreamRun(supportsHEIC()))) enc.stream = nullptr;
    enc.heic = enc.stream ? enc.streamFormat == PhotoStreamFormat::heic
                          : supportsHEIC() && job.userEnablesHeicPhotoCapture && enc.colorMode == 1;
    // A stored 0 or a value out of range encodes at the shipped default.
    enc.quality = defaults.getFloat(enc.heic ? settings::kHeicCompFactor : settings::kJpegCompFactor);
    engine_.readInitCaptureRunInfoFromUserDefaults();
    s.run.captureInProgress.store(false);
    defaults.set(settings::kStartButtonCntr, job.startButtonCntr);
    defaults.synchronize();
    job.craftHevcVideo = job.onTheFlyVideoMakerSegMode >= 1 && supportsHEIC() && enc.colorMode == 1;
    return enc;
}

std::int32_t CaptureRunner::countRunPhotos(RunJob& job, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    // Count the photos the run really holds.
    std::int32_t count = 0;
    {
        std::lock_guard lock(rs.slotsMutex);
        for (int n = 1; n <= CaptureSlots::kCount; ++n) {
            const SlotData& d = rs.slots[n].rgbImageData;
            if (d && isValidSlotSize(job, d->size())) ++count;
        }
        if (count == job.maxVizodCaptureLimit + 1) {
            --count;
            rs.slots.shift();
        }
        rs.slots[CaptureSlots::kCount] = {};
    }
    // The capture statistics count the photos written, after the writing.
    if (job.topShotEn && count > job.captureCntr) count = job.captureCntr;
    if (job.craftHevcVideo && count < 25) job.craftHevcVideo = false;
    if (job.craftHevcVideo) {
        // No on-the-fly video when memory is short.
        const auto free =
            static_cast<std::int64_t>(std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX));
        const auto freeMB = static_cast<std::int32_t>(std::min<std::int64_t>(free / kBytesPerMB, INT32_MAX));
        s.counters.freeMemInBytes.store(free);
        s.counters.freeMemInMB.store(freeMB);
        if (freeMB <= kOnTheFlyVideoMinFreeMB) job.craftHevcVideo = false;
    }
    updateRunQualityDates(defaults, s, count, systemWallNow());
    s.counters.numOfCapturedPhotos.store(count);
    return count;
}

PhotoRunSettings CaptureRunner::photoRunSettings(RunJob& job, const RunEncoding& enc, Settings& defaults,
                                                 WatermarkImages& watermark) {
    PhotoRunSettings ps;
    ps.setDirectory = job.setDir;
    ps.setNumber = job.setNumber;
    ps.heic = enc.heic;
    ps.kind = photoKindForRun(job.avCapturePhotoOutputEn, enc.heic, job.portRawMultiExpSegMode,
                              job.jpegHeicRawProRawSegMode);
    ps.quality = enc.quality;
    ps.cameraColorMode = enc.colorMode;
    ps.iccProfile = std::move(job.iccProfile);
    ps.width = job.captureFrameWidth > 0 ? job.captureFrameWidth : job.imageCaptureWidth;
    ps.height = job.captureFrameHeight > 0 ? job.captureFrameHeight : job.imageCaptureHeight;
    ps.vizodCaptureOrientation = job.vizodCaptureOrientation;
    ps.frontCamera = job.wideTeleNoneFrontCameraMode == kCameraModeFront;
    ps.threads = options_.encoderThreads;
    ps.files = options_.photoFiles;
    ps.portraitAuxiliary = job.avCapturePhotoOutputEn && job.portRawMultiExpSegMode == 0;
    // The user's watermark, read afresh for every run while it is switched on;
    // not on the first run of an intelligent start-up, nor after a memory warning.
    if (job.customWatermarkEn && defaults.get(settings::kCustomWatermarkToggleSwitchEn) &&
        !job.intelligentCameraStartupEn &&
        !job.photos.didReceiveMemoryWarningDuringProcessCapturedPhotos.load()) {
        watermark = loadWatermarkImages(job.watermarkFiles, options_.watermarkDecoder
                                                                ? options_.watermarkDecoder
                                                                : decodeWatermarkWithImageIo);
        if (watermark.any()) ps.watermark = &watermark;
    }
    return ps;
}

void CaptureRunner::addEncodingCallbacks(PhotoRunCallbacks& cb, std::int32_t count) {
    // Photos are encoded in parallel; the progress shown only ever moves forward.
    auto postOps = std::make_shared<std::atomic<double>>(0.0);
    const PhotoRunCallbacks& obs = options_.observer;
    cb.photoConverted = [this, &obs](std::int32_t n, bool failed) {
        s_.counters.rgbToBgraLoopCntr.fetch_add(1);
        if (failed) s_.publish([](CaptureRunState& d) { d.conversionFailed = true; });
        if (obs.photoConverted) obs.photoConverted(n, failed);
    };
    cb.photoEncoded = [this, &obs, postOps, count](std::int32_t n, double p) {
        double prev = postOps->load();
        while (p > prev && !postOps->compare_exchange_weak(prev, p)) {
        }
        if (p > prev) {
            // The counter shows the photos encoded so far (they finish out of order).
            const auto encoded = static_cast<std::int32_t>(std::lround(p * count));
            s_.publish([p, encoded](CaptureRunState& d) {
                d.postOpsProgress = std::max(d.postOpsProgress, p);
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = encoded;
            });
            engine_.events().emit({CaptureEventKind::progress, n});
        }
        if (obs.photoEncoded) obs.photoEncoded(n, p);
    };
    cb.iccEmbedded = [this, &obs](std::int32_t n, double p) {
        s_.publish([p, n](CaptureRunState& d) {
            d.iccStep = true;
            d.postOpsProgress = p;
            d.runCounter = RunCounter::photos;
            d.runCounterPhotos = n;
        });
        engine_.events().emit({CaptureEventKind::progress, n});
        if (obs.iccEmbedded) obs.iccEmbedded(n, p);
    };
}

void CaptureRunner::addWritingCallbacks(PhotoRunCallbacks& cb, RunJob& job) {
    const PhotoRunCallbacks& obs = options_.observer;
    RunPhotos& rs = job.photos;
    // The writer reports each photo on disk under its name (numWritten counts
    // only those) and, apart, each photo that got no file.
    cb.photoWritten = [this, &obs](std::int32_t numWritten, std::int32_t reference) {
        s_.counters.numWritten.store(numWritten);
        const float p = reference > 0 ? static_cast<float>(numWritten) / static_cast<float>(reference) : 1.0f;
        const std::int32_t onDisk = numWritten;
        s_.publish([p, onDisk](CaptureRunState& d) {
            d.writeProgress = p;
            d.photosOnDisk = onDisk;
            d.runCounter = RunCounter::photos;
            d.runCounterPhotos = onDisk;
        });
        engine_.events().emit({CaptureEventKind::photoWritten, numWritten});
        if (obs.photoWritten) obs.photoWritten(numWritten, reference);
    };
    cb.photoFailed = [this, &obs, dir = job.setDir](std::int32_t n, PhotoOutcome o) {
        if (o != PhotoOutcome::AlreadyExists && o != PhotoOutcome::NotEncoded) {
            const WriteFailure why = writeFailureOf(o, dir);
            s_.publish([why, n](CaptureRunState& d) {
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = n;  // the photos through the writing
                ++d.photosNotWritten;
                if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
            });
            engine_.events().emit({CaptureEventKind::photoFailed, n, why});
        }
        if (obs.photoFailed) obs.photoFailed(n, o);
    };
    cb.writingEnded = [this, &obs, &rs](bool aborted) {
        // The run's outcome is in the engine's state before anyone hears of the end.
        s_.counters.numWriteFailed.store(rs.numWriteFailed.load());
        {
            std::scoped_lock lock(s_.run.writeFailureMutex, rs.writeFailureMutex);
            s_.run.writeFailureReason = rs.writeFailureReason;
        }
        if (obs.writingEnded) obs.writingEnded(aborted);
    };
}

void CaptureRunner::writeEncodedRun(RunJob& job, const RunEncoding& enc, const PhotoRunSettings& ps,
                                    const PhotoRunCallbacks& cb, std::int32_t count, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    s.counters.rgbToBgraLoopCntr.store(0);
    s.run.rgbToBgraLoopIsActive.store(true);
    struct LoopEnds {
        CaptureState& s;
        ~LoopEnds() { s.run.rgbToBgraLoopIsActive.store(false); }
    } loopEnds{s};
    // A run streaming its slots' pixels keeps them (at most the photos
    // that stream) until they have gone; the set is written as usual.
    std::vector<SlotData> slotPixels;
    if (enc.stream &&
        (enc.streamFormat == PhotoStreamFormat::rgb || enc.streamFormat == PhotoStreamFormat::bgra)) {
        std::lock_guard lock(rs.slotsMutex);
        for (int n = 1; n <= std::min(count, kMaxStreamedPhotos); ++n)
            slotPixels.push_back(rs.slots[n].rgbImageData);
    }
    const PhotoRunResult result = writePhotoRun(rs, ps, count, cb);
    if (!result.failures.empty() && !result.aborted)
        VD_LOG(platform::log::kLogCapture, Error, "%zu photo(s) of set %d got no file (%s)",
               result.failures.size(), job.setNumber, result.failureReason.c_str());
    if (result.written > 0) {
        updateCaptureStatistics(defaults, job.imageCaptureWidth, result.written);
        if (job.lostCameraFrames > 0) {
            VD_LOG(platform::log::kLogCapture, Warning, "set %d lost %d camera frames between its photos",
                   job.setNumber, job.lostCameraFrames);
            addLostCameraFrames(defaults, job.lostCameraFrames);
        }
    }
    {
        std::lock_guard lock(launchRunsMutex_);
        launchRuns_.push_back(result.written);
        if (launchRuns_.size() > 16) launchRuns_.erase(launchRuns_.begin());
    }
    if (enc.stream && !slotPixels.empty())
        streamSlotPixels(*enc.stream, *enc.streamFormat, count, std::move(slotPixels));
    else if (enc.stream)
        streamWrittenPhotos(*enc.stream, *enc.streamFormat, job.setDir, result.names);
}

void CaptureRunner::worker(std::shared_ptr<RunJob> job) {
    struct End {
        CaptureRunner* r;
        RunJob* j;
        ~End() { r->finishWorker(*j); }
    } end{this, job.get()};
    try {
        Settings defaults = engine_.settings();
        const RunEncoding enc = beginWorker(*job, defaults);
        const std::int32_t count = countRunPhotos(*job, defaults);
        if (job->setDir.empty()) {
            storeLosslessRun(*job, count);
            return;
        }
        // Encoding and writing.
        WatermarkImages watermark;
        const PhotoRunSettings ps = photoRunSettings(*job, enc, defaults, watermark);
        // The first photo of the run ends an intelligent start-up: the runs after it are ordinary ones.
        intelligentStartupRun_.store(job->intelligentCameraStartupEn);
        s_.run.intelligentCameraStartupEn.store(false);
        PhotoRunCallbacks cb;
        addEncodingCallbacks(cb, count);
        addWritingCallbacks(cb, *job);
        if (count >= 1) writeEncodedRun(*job, enc, ps, cb, count, defaults);
    } catch (const std::exception& e) {
        VD_LOG(platform::log::kLogCapture, Error, "writing the set failed: %s", e.what());
    } catch (...) {
        VD_LOG(platform::log::kLogCapture, Error, "writing the set failed");
    }
}

bool CaptureRunner::rawRun(const RunJob& job) {
    const std::int32_t format = job.jpegHeicRawProRawSegMode;
    return job.avCapturePhotoOutputEn && job.portRawMultiExpSegMode == 2 && (format == 2 || format == 3);
}

void CaptureRunner::writeRawDngCompanions(RunJob& job) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    const std::int32_t count = std::min(job.rawCaptureCntr, CaptureSlots::kRawSlots);
    if (count < 1 || rs.abortVizodCaptureRun.load()) return;
    const PhotoKind kind = photoKindForRun(true, false, 2, job.jpegHeicRawProRawSegMode);
    // The run's own directory: its number is the set's, which no RAW set bears yet.
    const fs::path root = options_.dirs.raw();
    const fs::path dir = root / str::format("bl_%03d", job.setNumber);
    std::error_code ec;
    fs::create_directories(root, ec);
    const auto made = platform::files::makeDirectoryExclusively(dir);
    auto fail = [&](WriteFailure why, std::int32_t lost) {
        s.publish([why, lost](CaptureRunState& d) {
            d.photosNotWritten += lost;
            if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
        });
        engine_.events().emit({CaptureEventKind::failure, 0, why});
    };
    if (made != platform::files::MakeDirectory::created) {
        VD_LOG(platform::log::kLogCapture, Error, "the RAW set %s %s; its DNG files are not written",
               dir.string().c_str(), made == platform::files::MakeDirectory::exists ? "exists already" : "could not be made");
        fail(WriteFailure::setDirectory, count);
        return;
    }
    std::int32_t written = 0;
    for (std::int32_t k = 1; k <= count; ++k) {
        if (rs.abortVizodCaptureRun.load()) break;
        CaptureSlots::RawDngData data;
        {
            std::lock_guard lock(rs.slotsMutex);
            data = std::move(rs.slots.rawDngData[static_cast<std::size_t>(k)]);
        }
        const fs::path file = dir / rawDngFileName(job.setNumber, kind, k);
        if (data && !data->empty() && platform::files::writeAtomically(file, data->data(), data->size())) {
            ++written;
            const float p = static_cast<float>(written) / static_cast<float>(count);
            s.publish([p, written](CaptureRunState& d) {
                d.writeProgress = p;
                d.photosOnDisk = written;
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = written;
            });
            engine_.events().emit({CaptureEventKind::photoWritten, written});
        } else {
            VD_LOG(platform::log::kLogCapture, Error, "RAW photo %d of set %d got no file", k, job.setNumber);
            const WriteFailure why = data && !data->empty() ? writeFailureOf(PhotoOutcome::WriteFailed, dir)
                                                            : WriteFailure::notCaptured;
            fail(why, 1);
        }
    }
    // An aborted run leaves no RAW set behind.
    if (written == 0) fs::remove(dir, ec);
    s.counters.numWritten.store(written);
}

// The set's files as written, in photo order: each photo's encoded bytes go to
// the viewer, which may end the run's streaming early; the set stays whole.
void CaptureRunner::streamWrittenPhotos(PhotoStreamPort& stream, PhotoStreamFormat format, const fs::path& dir,
                                        const std::vector<std::string>& names) {
    if (names.empty() || !stream.beginPhotoStream(format, static_cast<std::int32_t>(names.size()))) return;
    std::int32_t n = 0;
    for (const std::string& name : names) {
        ++n;
        std::ifstream in(dir / name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            VD_LOG(platform::log::kLogCapture, Warning, "photo %d could not be read for the viewer", n);
            break;
        }
        if (!stream.streamPhoto(n, std::move(bytes))) {
            VD_LOG(platform::log::kLogCapture, Info, "the run's streaming ended after photo %d", n);
            break;
        }
    }
}

// The run's slots in photo order, their pixels unchanged; a slot the run
// lost ends the streaming there, as a photo that could not be read does.
void CaptureRunner::streamSlotPixels(PhotoStreamPort& stream, PhotoStreamFormat format, std::int32_t photoCount,
                                     std::vector<SlotData> slots) {
    if (!stream.beginPhotoStream(format, photoCount)) return;
    std::int32_t n = 0;
    for (SlotData& slot : slots) {
        ++n;
        if (!slot || slot->size() == 0) {
            VD_LOG(platform::log::kLogCapture, Warning, "photo %d has no pixels for the viewer", n);
            break;
        }
        std::vector<std::uint8_t> bytes(slot->data(), slot->data() + slot->size());
        slot.reset();
        if (!stream.streamPhoto(n, std::move(bytes))) {
            VD_LOG(platform::log::kLogCapture, Info, "the run's streaming ended after photo %d", n);
            break;
        }
    }
}

bool CaptureRunner::losslessRun() const {
    return s_.choices.k4kWithx422En.load() && s_.choices.userEnablesRgbInZltxCaptureAndLocalStore.load() &&
           s_.device.imageCaptureWidth.load() == 3840;
}

void CaptureRunner::storeLosslessRun(RunJob& job, std::int32_t count) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    const auto start = std::chrono::steady_clock::now();
    const fs::path dir = options_.dirs.documents / "rgb3x";
    const std::int32_t colourMode = job.srgbP3d65HlgApplelogSegMode;
    std::int32_t setNumber = 0;
    std::int32_t stored = 0;
    s.publish([](CaptureRunState& d) { d.writeProgress = 0; });
    for (std::int32_t i = 1; i <= count && i <= CaptureSlots::kCount; ++i) {
        if (rs.abortVizodCaptureRun.load()) break;
        if (i == 1) {
            // The number is drawn like a set directory's, passing over numbers
            // that files of the lossless store (or set directories) bear.
            setNumber = drawSetNumber({options_.dirs.vududadoro(), options_.dirs.raw()}, engine_.settings().store(),
                                      [&](std::int32_t n) {
                                          return withServices([&](CaptureRunServices& v) {
                                              return v.rgbInZltxSetNumberInUse(dir, n);
                                          });
                                      });
            s.counters.getBurstlingCntr.store(setNumber);
            job.setNumber = setNumber;
        }
        SlotData data;
        platform::Dict meta;
        {
            std::lock_guard lock(rs.slotsMutex);
            data = std::move(rs.slots[i].rgbImageData);
            rs.slots[i].rgbImageData.reset();
            meta = std::move(rs.slots[i].metaDict);
            rs.slots[i].metaDict.clear();
        }
        LosslessPhotoStored r;
        if (data && data->size() > 0) {
            LosslessRunPhoto p;
            p.dir = dir;
            p.setNumber = setNumber;
            p.photoNumber = i;
            p.frame = data->data();
            p.length = data->size();
            p.metadata = &meta;
            p.colourMode = colourMode;
            r = withServices([&](CaptureRunServices& v) { return v.packageRgbInZltx(p); });
        } else {
            r.error = "the photo has no frame";
        }
        data.reset();  // the slot's frame goes as soon as it is stored
        if (r.stored) {
            s.counters.numWritten.store(++stored);
            const float progress = static_cast<float>(stored) / static_cast<float>(count);
            s.publish([progress, stored](CaptureRunState& d) {
                d.writeProgress = progress;
                d.photosOnDisk = stored;
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = stored;
            });
            engine_.events().emit({CaptureEventKind::photoWritten, stored});
        } else {
            VD_LOG(platform::log::kLogCapture, Error, "lossless photo %d of set %d was not stored: %s", i, setNumber,
                   r.error.c_str());
            const WriteFailure why = writeFailureOf(PhotoOutcome::WriteFailed, dir);
            s.publish([why](CaptureRunState& d) {
                ++d.photosNotWritten;
                if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
            });
            engine_.events().emit({CaptureEventKind::photoFailed, i, why});
        }
    }
    if (stored > 0) updateCaptureStatistics(engine_.settings(), job.imageCaptureWidth, stored);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.publish([seconds](CaptureRunState& d) {
        d.writeProgress = kNoProgress;
        d.runCounter = RunCounter::storedSeconds;
        d.runCounterSeconds = seconds;
    });
}

// ---------------------------------------------------------------------------
// Leaving the camera

void CaptureRunner::stopCaptureSession() {
    engine_.stopCaptureSession();
}

void CaptureRunner::exitTheCamera(std::int32_t) {
    CaptureState& s = s_;
    // A re-arm still queued belongs to the camera being left.
    s.counters.cameraSessionGeneration.fetch_add(1);
    s.publish([](CaptureRunState& d) {
        d.topShotCountdownProgress = kNoProgress;
        d.cameraPrepProgress = kNoProgress;
        d.runCounter = RunCounter::hidden;
        d.photosStatusTopShot = false;
    });
    s.run.vizodCameraUserInterfaceIsPresented.store(false);
    s.run.enableVizodCapture.store(false);
    s.run.primeThePump.store(false);
    // A conversion in progress finishes first.
    waitWhile(s.run.bgra2rgbInProgress, options_.workerWaitSeconds);
    waitWhile(s.run.rgb2bgraInProgress, options_.workerWaitSeconds);
    // Stop the session (the frame handler finishes its frame) and release it.
    engine_.stopCaptureSession();
    {
        std::lock_guard lock(s.device.sessionMutex);
        s.device.captureSession.reset();
    }
    s.counters.cameraIdleCntr.store(0);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    engine_.cleanupPrimeThePumpObjects(false);
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        s.buffers.slots.releaseAllPixels();
        s.buffers.slots.releaseRawDngData();
    }
    s.counters.rawCaptureCntr.store(0);
    if (PhotoOutputSteps* photo = engine_.photoOutputSteps()) photo->cameraLeft();
    engine_.releaseSlotReserve();
    if (s.run.rgbBufferNotYetFreed.load()) freeRgbBuffer();
    s.run.inTheCamera.store(false);
    // The camera screen takes its controls off; the home screen starts at its newest sets.
    engine_.events().emit({CaptureEventKind::cameraLeft});
    {
        std::lock_guard lock(s.device.sessionMutex);
        s.device.videoDataOutput.reset();
        s.device.videoDataOutputQueue.reset();
        s.device.deviceInput.reset();
    }
}

void CaptureRunner::vizodCameraCancelButtonAction() {
    // A live-preview frame being scaled on the frame queue: wait for it, checking every 0.2 s,
    // for at most 1 s (the session's stop then waits for the frame handler to finish its frame).
    for (int i = 0; i < kPreviewScalingChecks && s_.run.divideResBy4InProgress.load(); ++i)
        dispatch::pauseMain(kPreviewScalingCheckSeconds);
    if (s_.run.divideResBy4InProgress.load())
        VD_LOG(platform::log::kLogCapture, Warning, "leaving the camera while a preview frame is still being scaled");
    exitTheCamera(0);
    host_.updateUI(UpdateUIMode::rebuild);
    s_.counters.cameraStartupRetryCntr.store(0);
}

}  // namespace vd

namespace vd {

namespace {

// Encodes without making a file: every photo counts as written.
class NoPhotoFiles : public PhotoFiles {
  public:
    int writeDurably(const fs::path&, const std::uint8_t*, std::size_t) override { return 0; }
    int publish(const fs::path&, const fs::path&) override { return 0; }
    int flushDirectory(const fs::path&) override { return 0; }
    void discard(const fs::path&) override {}
};

}  // namespace

std::vector<std::int32_t> CaptureRunner::photoCountsOfThisLaunch() const {
    std::lock_guard lock(launchRunsMutex_);
    return launchRuns_;
}

bool CaptureRunner::processSuppliedSlots(SuppliedRun run, std::function<void(const SuppliedRunResult&)> done) {
    if (s_.run.processCapturedPhotosIsActive.load() || s_.run.enableVizodCapture.load()) return false;
    if (suppliedRunActive_.exchange(true)) return false;
    {
        std::lock_guard lock(writtenMutex_);
        ++jobsStarted_;
    }
    auto shared = std::make_shared<SuppliedRun>(std::move(run));
    // It always runs: the runner waits for every job it started before it goes.
    dispatch::globalHighAsync([this, shared, done = std::move(done)] { suppliedWorker(std::move(*shared), done); });
    return true;
}

void CaptureRunner::suppliedWorker(SuppliedRun run, const std::function<void(const SuppliedRunResult&)>& done) {
    SuppliedRunResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        auto rs = std::make_shared<RunPhotos>();
        const std::size_t frameBytes = static_cast<std::size_t>(std::max(0, run.width)) *
                                       static_cast<std::size_t>(std::max(0, run.height)) * 3;
        // Only the leading slots that hold a frame of the run's size are the run.
        std::int32_t count = 0;
        {
            std::lock_guard lock(rs->slotsMutex);
            for (auto& slot : run.slots) {
                if (count >= CaptureSlots::kCount - 1) break;
                if (!slot.rgbImageData || frameBytes == 0 || slot.rgbImageData->size() != frameBytes) break;
                rs->slots[count + 1] = std::move(slot);
                ++count;
            }
        }
        run.slots.clear();
        result.photos = count;
        PhotoRunSettings ps;
        NoPhotoFiles noFiles;
        if (run.writeFiles && count > 0) {
            const NewSetDirectory dir = createVizodCaptureSubDir(
                options_.dirs.vududadoro(), engine_.settings().store(), {options_.dirs.raw()},
                &SetFillingRegistry::shared());
            if (!dir.created) {
                VD_LOG(platform::log::kLogCapture, Error, "the set directory %s could not be made",
                       dir.path.string().c_str());
                count = 0;
            } else {
                result.setDir = dir.path;
                result.setNumber = dir.setNumber;
                s_.counters.getBurstlingCntr.store(dir.setNumber);
            }
            ps.files = options_.photoFiles;
        } else {
            ps.files = &noFiles;
        }
        if (count > 0) {
            Settings defaults = engine_.settings();
            ps.setDirectory = result.setDir;
            ps.setNumber = result.setNumber;
            ps.heic = run.heic && supportsHEIC() && run.cameraColorMode == 1;
            ps.kind = photoKindForRun(false, ps.heic, 0, 0);
            ps.quality = defaults.getFloat(ps.heic ? settings::kHeicCompFactor : settings::kJpegCompFactor);
            ps.cameraColorMode = run.cameraColorMode;
            ps.width = run.width;
            ps.height = run.height;
            ps.threads = options_.encoderThreads;
            rs->captureCntr.store(count);
            const PhotoRunResult r = writePhotoRun(*rs, ps, count, {});
            result.encoded = r.encoded;
            result.written = r.written;
            if (!r.failures.empty())
                VD_LOG(platform::log::kLogCapture, Error, "%zu supplied photo(s) got no file (%s)", r.failures.size(),
                       r.failureReason.c_str());
            if (run.countStatistics && r.written > 0) updateCaptureStatistics(defaults, run.width, r.written);
        }
        if (!result.setDir.empty()) {
            std::error_code ec;
            if (fs::is_directory(result.setDir, ec) && fs::is_empty(result.setDir, ec) && !ec)
                fs::remove(result.setDir, ec);
            SetFillingRegistry::shared().endFilling(result.setDir);
        }
    } catch (const std::exception& e) {
        VD_LOG(platform::log::kLogCapture, Error, "the supplied run failed: %s", e.what());
    } catch (...) {
        VD_LOG(platform::log::kLogCapture, Error, "the supplied run failed");
    }
    result.workerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    suppliedRunActive_.store(false);
    platform::memory::giveBackFreedMemory();
    CaptureEvent written{CaptureEventKind::runWritten};
    written.setDirectory = result.setDir;
    written.setNumber = result.setNumber;
    engine_.events().emit(written);
    if (done) done(result);
    std::lock_guard lock(writtenMutex_);
    ++runsWritten_;
    ++jobsEnded_;
    writtenCv_.notify_all();
}

}  // namespace vd

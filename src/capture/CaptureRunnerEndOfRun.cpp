// The capture engine's run: the end of a run (the hand-off to the worker, the on-the-fly video and
// the re-arm).
#include "capture/CaptureRunner.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/imageio/Properties.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"
#include "store/SetLists.h"

namespace vd {

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

// Packed RGB888 sizes of the camera's frame geometries.
constexpr std::size_t kSlotSizes[] = {36578304, 24883200, 23970816, 21492480, 21455424};

}  // namespace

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

}  // namespace vd

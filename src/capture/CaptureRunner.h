// The capture run around the engine's frame handler: the shutter and the
// arming of a run, the frame handler's run steps (volume-button shutter,
// rolling long press, top-shot window, storing armed frames, the end of a
// run, the camera fail-safe, the audio path), the post-capture worker that
// writes a run as one new set directory, the re-arm of the camera, and the
// way out of the camera.
//
// Threads: the shutter, the abort, the long-press entry points and leaving
// the camera run on the main thread; the run steps on the frame handler's
// queues; the worker on the high-priority global queue. At the end of a run
// the frame queue makes one `RunJob` (the run's slots, moved, with the run's
// choices, counters and set) and hands it to the worker, so that nothing
// outside the worker (memory warnings, leaving the camera) frees a photo the
// worker has not finished, the worker reads nothing of the engine's live
// state, and the frame queue goes on at once: the worker writes the set,
// makes the on-the-fly video and re-arms the camera. Every end of the worker
// marks the run as written and publishes the set it made; every wait for it
// is bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureEngine.h"
#include "capture/CaptureRunSteps.h"
#include "capture/RunJob.h"
#include "capture/VolumeShutterRule.h"
#include "capture/post/PhotoWriting.h"
#include "capture/post/ZltaAudioFile.h"
#include "platform/dispatch/Context.h"
#include "store/StoreDirs.h"

namespace vd {

// The run's audio as audio capture keeps it.
class RunAudioSource {
  public:
    virtual ~RunAudioSource() = default;
    // One audio buffer of an armed run (on "AudioDataOutputQueue").
    virtual void processCapturedAudioSample(const platform::av::SampleBufferRef& sb, std::int32_t captureCntr,
                                            std::int32_t longPressCaptureCntr,
                                            std::int32_t maxVizodCaptureLimit, float audioCycleTimeMs) = 0;
    // The run's recording, taken out; nullopt when the run recorded no buffer.
    virtual std::optional<RunAudio> takeRunAudio() = 0;
    // Forgets the recording of a run that is not written (abort).
    virtual void dropRunAudio() {}
};

// What the on-the-fly video of a written set is made of.
struct OnTheFlyVideoInput {
    std::filesystem::path setDir;
    std::vector<std::filesystem::path> photos;  // the set's photos in name order
    std::int32_t onTheFlyVideoMakerSegMode = 0;  // 1 "H.264", 2 "HEVC"
    std::int32_t imageCaptureWidth = 0;
    std::int32_t vizodCaptureOrientation = 0;  // 0: held in portrait
    bool singleTapShutterEn = true;
};

// One photo of a 10-bit 4K run for the lossless store (Documents/rgb3x).
struct LosslessRunPhoto {
    std::filesystem::path dir;
    std::int32_t setNumber = 0;
    std::int32_t photoNumber = 0;  // from 1
    const std::uint8_t* frame = nullptr;  // the slot's x422 frame, plane 0 then plane 1
    std::size_t length = 0;
    const platform::Dict* metadata = nullptr;
    std::int32_t colourMode = 0;  // 0 sRGB, 1 P3 D65, 2 HLG, 3 ALog
};
struct LosslessPhotoStored {
    bool stored = false;
    std::string error;  // why not
};

// The neighbours a run hands work to; each has a stand-in that does nothing.
class CaptureRunServices {
  public:
    virtual ~CaptureRunServices() = default;
    // Starts the on-the-fly video of a written set; false when it did not start.
    virtual bool craftVideoStory(const OnTheFlyVideoInput& /*input*/) { return false; }
    // A video job is running (any thread).
    virtual bool videoMakerIsActive() const { return false; }
    // Lossless store (on the worker's queue): whether files in `dir` already
    // bear set number `n`, and the storing of one photo of a run.
    virtual bool rgbInZltxSetNumberInUse(const std::filesystem::path& /*dir*/, std::int32_t /*n*/) { return false; }
    virtual LosslessPhotoStored packageRgbInZltx(const LosslessRunPhoto& /*photo*/) {
        return {false, "the lossless store is not available in this build"};
    }
};

enum class LongPressState { began, changed, ended, cancelled, failed };

// A run whose slots come from elsewhere than the camera (the test sets, the
// CPU benchmark): photo n of `slots` is slot n + 1.
struct SuppliedRun {
    std::vector<CaptureSlot> slots;
    std::int32_t width = 4032, height = 3024;
    std::int32_t cameraColorMode = 1;  // 0 sRGB, 1 Display P3
    bool heic = false;
    // false: every photo is encoded and counted as written, but no file is made
    // and no set directory is created.
    bool writeFiles = true;
    // The capture statistics count the photos written.
    bool countStatistics = true;
};
struct SuppliedRunResult {
    std::filesystem::path setDir;  // empty when no file was to be written or the directory failed
    std::int32_t setNumber = 0;
    std::int32_t photos = 0;   // slots that held a frame of the run's size
    std::int32_t encoded = 0;
    std::int32_t written = 0;  // counted as written (on disk when writeFiles)
    double workerMs = 0;       // the encoding and writing, on the monotonic clock
};

class CaptureRunner : public CaptureRunSteps {
  public:
    struct Options {
        StoreDirs dirs;                   // the Documents tree (default: the standard one)
        RunAudioSource* audio = nullptr;  // none: runs have no audio
        CaptureRunServices* services = nullptr;
        // Longest wait of leaving the camera for a conversion, of the worker for the
        // on-the-fly video and of the runner's end for its worker, in real seconds.
        double workerWaitSeconds = 600.0;
        int encoderThreads = 0;      // photos encoded at once; 0: chosen from the cores and the memory
        PhotoFiles* photoFiles = nullptr;  // the writing's file operations; none: the real file system
        PhotoRunCallbacks observer;  // also told of the run's progress (any thread)
        // Decodes the user's watermark files (PNG); none: only what the image layer reads.
        WatermarkDecoder watermarkDecoder;
    };

    CaptureRunner(CaptureEngine& engine, Options options);
    explicit CaptureRunner(CaptureEngine& engine);
    ~CaptureRunner() override;
    CaptureRunner(const CaptureRunner&) = delete;
    CaptureRunner& operator=(const CaptureRunner&) = delete;

    // ---- shutter and arming (main thread) ----
    void vizodCameraStartButtonAction();
    void vizodCameraStartButtonActionv2();
    // The file operations of the runs that start from now on (none: the real file system).
    void setPhotoFiles(PhotoFiles* files) { options_.photoFiles = files; }
    // The neighbours are going (the application quits while a worker still
    // writes or waits for its video): from now on the worker no longer calls
    // them and goes on with their stand-ins. Waits for a call in progress.
    void releaseServices();
    void triggerDelayedCapture();
    // The start button's long press: began arms a hold-to-capture run; ended,
    // cancelled and failed all release the hold.
    void handleLongPress(LongPressState state);
    void setProCaptureDisabledCaptureEn(bool held);
    bool proCaptureDisabledCaptureEn() const;
    // The abort button (any thread): nothing more of the run is written.
    void abortVizodCaptureRun();
    // A memory warning while a run is written: later photos get no watermark.
    void didReceiveMemoryWarning();
    // The volume-button shutter's baseline is `volume` (the camera set-up, the
    // return to the foreground); with `endHold` no remote hold is in progress.
    void resetVolumeShutter(float volume, bool endHold);
    const VolumeShutterRule& volumeShutter() const { return volume_; }

    // The photo-output path ends its run (a RAW run at its limit or release, a
    // run whose photos kept failing), on the capture queue: written, or with
    // the abort flag dropped, then re-armed.
    void endPhotoOutputRun() { endOfRun(); }

    // ---- leaving the camera (main thread) ----
    void exitTheCamera(std::int32_t code);
    // Leaves the camera; a preview frame being scaled holds it up for at most
    // kPreviewScalingChecks x kPreviewScalingCheckSeconds (main loop's clock).
    void vizodCameraCancelButtonAction();
    static constexpr int kPreviewScalingChecks = 5;
    static constexpr double kPreviewScalingCheckSeconds = 0.2;
    void stopCaptureSession();

    // ---- the post-capture worker ----
    // Hands the run in the engine's slots to the worker for `setDir` (frame
    // queue): the slots, choices and counters of the run become its `RunJob`.
    void processCapturedPhotos(const std::filesystem::path& setDir, std::int32_t setNumber);
    // The worker's one entry for supplied slots: encodes (and writes) `run` on
    // the high-priority queue as one run, reports through "run written" and
    // then hands its result to `done` on the worker's thread. Any thread; one
    // supplied run at a time (false while another runs or a camera run writes).
    bool processSuppliedSlots(SuppliedRun run, std::function<void(const SuppliedRunResult&)> done);
    // The photos written by each camera run of this launch, oldest first (the last 16).
    std::vector<std::int32_t> photoCountsOfThisLaunch() const;
    // A supplied run is being encoded.
    bool suppliedRunActive() const { return suppliedRunActive_.load(); }
    // Runs written (or ended) so far; waits up to `realSeconds` for the count to pass `count`.
    std::int64_t runsWritten() const;
    bool waitForRunsWritten(std::int64_t count, double realSeconds) const;

    // ---- frame handler steps ----
    void audioPath(CaptureEngine&, const platform::av::SampleBufferRef& sb) override;
    bool volumeShutterStep(CaptureEngine&, const platform::av::SampleBufferRef& sb,
                           double cycleTimeMs) override;
    bool topShotWindowStep(CaptureEngine&, const platform::av::SampleBufferRef& sb, double cycleMs) override;
    void captureSteps(CaptureEngine&, const platform::av::SampleBufferRef& sb, double cycleTimeMs,
                      bool armed) override;
    void failSafeCheck(CaptureEngine&) override;

    // The run's ICC profile (taken at its first photo).
    platform::Data iccProfile() const;

    // Tests: the points of an armed frame's capture steps, told on the frame's
    // queue as the frame passes them (a release of the hold at each of them).
    enum class FrameStep { begun, rolled, counted, stored };
    void setFrameStepObserverForTesting(std::function<void(FrameStep)> observer);

  private:
    void frameStep(FrameStep step);
    mutable std::mutex frameStepMutex_;
    std::function<void(FrameStep)> frameStepObserver_;  // frameStepMutex_
    std::atomic<bool> frameStepObserved_{false};

    void onMain(std::function<void(CaptureRunner&)> f);
    void endOfRun();
    void postRearm(std::int64_t generation);
    void makeOnTheFlyVideo(const RunJob& job);
    void worker(std::shared_ptr<RunJob> job);
    // How the worker encodes a run, settled as it starts.
    struct RunEncoding {
        PhotoStreamPort* stream = nullptr;  // the desktop viewer the run streams to, if any
        std::optional<PhotoStreamFormat> streamFormat;
        bool heic = false;
        float quality = 0.0f;
        std::int32_t colorMode = 0;
    };
    // The worker's steps, in their order: its start (companion files, counters,
    // the encoding), the count of the run's photos, then either the lossless
    // branch or the set's settings, callbacks and writing.
    RunEncoding beginWorker(RunJob& job, Settings& defaults);
    std::int32_t countRunPhotos(RunJob& job, Settings& defaults);
    PhotoRunSettings photoRunSettings(RunJob& job, const RunEncoding& enc, Settings& defaults,
                                      WatermarkImages& watermark);
    void addEncodingCallbacks(PhotoRunCallbacks& cb, std::int32_t count);
    void addWritingCallbacks(PhotoRunCallbacks& cb, RunJob& job);
    void publishPhotoOnDisk(std::int32_t onDisk, std::int32_t ofCount);
    void writeEncodedRun(RunJob& job, const RunEncoding& enc, const PhotoRunSettings& ps,
                         const PhotoRunCallbacks& cb, std::int32_t count, Settings& defaults);
    // The worker's lossless branch: the run's slots as RGB3x files, no set directory.
    void storeLosslessRun(RunJob& job, std::int32_t count);
    bool losslessRun() const;
    // A RAW run of the photo output, and its DNG files in Documents/RAW/bl_NNN.
    static bool rawRun(const RunJob& job);
    void writeRawDngCompanions(RunJob& job);
    void streamSlotPixels(PhotoStreamPort& stream, PhotoStreamFormat format, std::int32_t photoCount,
                          std::vector<SlotData> slots);
    void streamWrittenPhotos(PhotoStreamPort& stream, PhotoStreamFormat format, const std::filesystem::path& dir,
                             const std::vector<std::string>& names);
    void finishWorker(RunJob& job);
    static bool isValidSlotSize(const RunJob& job, std::size_t bytes);
    void freeRgbBuffer();
    void refuseRunForLowMemory();

    void suppliedWorker(SuppliedRun run, const std::function<void(const SuppliedRunResult&)>& done);
    // A supplied run's steps between taking its slots and taking an empty set away again: where its
    // photos go, their writing; then its end, taken or failed.
    std::int32_t openSuppliedSet(const SuppliedRun& run, std::int32_t count, PhotoFiles& noFiles,
                                 PhotoRunSettings& ps, SuppliedRunResult& result);
    void writeSuppliedPhotos(const SuppliedRun& run, RunPhotos& rs, PhotoRunSettings& ps, std::int32_t count,
                             SuppliedRunResult& result);
    void endSuppliedRun(const SuppliedRunResult& result,
                        const std::function<void(const SuppliedRunResult&)>& done);

    CaptureEngine& engine_;
    CaptureState& s_;
    std::atomic<bool> suppliedRunActive_{false};
    mutable std::mutex launchRunsMutex_;
    std::vector<std::int32_t> launchRuns_;
    CaptureHost& host_;
    Options options_;
    CaptureRunServices defaultServices_;
    // Calls `f` with the neighbours, or with their stand-ins once released.
    template <class F>
    decltype(auto) withServices(F&& f) {
        std::lock_guard lock(servicesMutex_);
        return f(options_.services && !servicesReleased_ ? *options_.services : defaultServices_);
    }
    std::mutex servicesMutex_;
    bool servicesReleased_ = false;  // servicesMutex_
    platform::dispatch::Context context_;
    std::atomic<std::int64_t> armedGeneration_{0};
    VolumeShutterRule volume_;
    // The run the worker wrote last was the first of an intelligent start-up.
    std::atomic<bool> intelligentStartupRun_{false};

    mutable std::mutex iccMutex_;
    platform::Data iccProfile_;

    // The run being written, which the abort and a memory warning reach.
    mutable std::mutex workerMutex_;
    std::shared_ptr<RunJob> workerJob_;

    // "Run written": set by every end of the worker.
    mutable std::mutex writtenMutex_;
    mutable std::condition_variable writtenCv_;
    std::int64_t runsWritten_ = 0;
    std::int64_t jobsStarted_ = 0;
    std::int64_t jobsEnded_ = 0;  // written, and the video and the re-arm that follow done
};

}  // namespace vd

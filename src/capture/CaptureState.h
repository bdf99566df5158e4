// The capture engine's shared state, in parts: what the camera and the device
// are (`device`: the session objects, the format's geometry, the profile's
// facts), the engine's pixel buffers (`buffers`: the capture slots, the slot
// pool, the conversion buffers), its numbers (`counters`: the run's and the
// warm-up's counters and times, the memory and limit figures), the choices of
// the current stay in the camera (`choices`: the camera and its format, the
// settings the set-up loads, the limits) and the run's flags (`run`: the run
// state, the intelligent start-up, the warm-up, the pixel conversions), and
// beside them the published display value. The frame handler (on
// "VideoDataOutputQueue" and "AudioDataOutputQueue", and on the photo
// output's threads), the main thread and the post-capture worker all read
// and write it, so every scalar is an atomic and the slots, the conversion
// buffers and the strings sit behind their mutexes.
//
// Times are seconds on the media clock (platform::av::MediaClock); the run
// dates are wall-clock seconds since 1970. NaN marks an absent time.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureRunState.h"
#include "capture/CaptureSlots.h"
#include "capture/FormatChoice.h"
#include "capture/post/Watermarks.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MovieFileOutput.h"
#include "platform/pixels/RowBands.h"

namespace vd {

using AInt = std::atomic<std::int32_t>;
using ALong = std::atomic<std::int64_t>;
using ABool = std::atomic<bool>;
using ATime = std::atomic<double>;
using ASize = std::atomic<std::size_t>;
inline constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
inline bool hasTime(double t) {
    return !std::isnan(t);
}

// What the camera and the device are: the session objects of the current
// stay in the camera, the active format's geometry and rates, and the
// device profile's facts.
struct CaptureDevicePart {
    // The session objects, replaced at every camera start (sessionMutex).
    mutable std::mutex sessionMutex;
    std::shared_ptr<platform::av::CaptureSession> captureSession;
    std::shared_ptr<platform::av::CaptureDevice> captureDevice;
    std::shared_ptr<platform::av::CaptureDeviceInput> deviceInput;
    std::shared_ptr<platform::av::VideoDataOutput> videoDataOutput;
    std::shared_ptr<platform::dispatch::SerialQueue> videoDataOutputQueue;
    std::shared_ptr<platform::av::MovieFileOutput> movieFileOutput;  // ProRes mode only
    ABool cameraUseIsAuthorized{false};

    // The active format.
    AInt imageCaptureWidth{0};
    AInt imageCaptureHeight{0};
    // The size of the frames the camera really delivers (set from the first
    // converted frame of each warm-up); slot data holds frames of this size.
    AInt captureFrameWidth{0};
    AInt captureFrameHeight{0};
    std::atomic<double> frameRateRangeMin{0}, frameRateRangeMax{0};  // frameRateRange; 0/0 when none
    ALong sizeOfYpCbCrPhotos{0};
    ABool supportsVideoHDR{false};

    // The device profile.
    AInt phyMemInMB{8192};
    // Set by the owner before the first start (main thread).
    CameraCapabilityFlags capabilities = kDefaultFormatCapabilityFlags;
    ABool iPhoneX{true};
};

// The engine's pixel buffers: the capture slots, the visit's pool of slot
// blocks, the conversion buffers and the threads that convert in bands.
struct CaptureBuffersPart {
    // The capture slots (slotsMutex).
    mutable std::mutex slotsMutex;
    CaptureSlots slots;

    mutable std::mutex rgbBufferMutex;
    // The conversion buffer: mapped when the warm-up starts and touched only
    // where a conversion writes into it (the two-plane frames); a BGRA frame
    // is converted straight into its slot block and only checked against its size.
    struct RgbBuffer {
        std::unique_ptr<ByteBuffer> block;
        std::size_t size() const { return block ? block->size() : 0; }
        bool empty() const { return size() == 0; }
        std::uint8_t* data() { return block ? block->mutableData() : nullptr; }
        void reset() { block.reset(); }
    };
    RgbBuffer rgbBuffer;  // rgbBufferMutex
    // The threads that convert a frame in bands beside the frame thread; made
    // with the first conversion buffer and kept for the engine's life.
    std::unique_ptr<platform::pixels::RowBands> conversionBands;  // rgbBufferMutex
    mutable std::mutex bgraBufferMutex;
    std::vector<std::uint8_t> bgraBuffer;  // bgraBufferMutex

    // The pixel blocks of the camera visit (thread-safe by itself).
    SlotPool slotPool;
    // Blocks of the visit to make resident at the camera start: the run's
    // limit, the working frame and one conversion in flight.
    ASize slotPoolTarget{0};
};

// The engine's numbers, per run and live: the run's counters and times, the
// warm-up's counters, the memory and limit figures, the run-quality dates
// and the camera visit's generation.
struct CaptureCountersPart {
    // The set-up's run counts and the fail-safe's start.
    ATime cameraFailSafeBegin{kNoTime};
    AInt startButtonCntr{0};
    AInt numOfBackToBackCaptureRunsExp{0};
    AInt numOfBackToBackCaptureRunsAct{0};

    // The run-quality dates and the camera's start times.
    ATime timestampAtLastGoodCaptureRun{kNoTime}, timestampAtLastGoodCaptureRun_1{kNoTime};
    ATime timestampAtLastGreatCaptureRun{kNoTime}, timestampAtLastGreatCaptureRun_1{kNoTime};
    ATime topOfSetupCameraTimestamp{kNoTime};                                        // wall clock
    ATime topOfStartCameraTimestamp{kNoTime}, topOfStartCameraTimestamp_1{kNoTime};  // media clock

    // Memory and limits.
    ALong freeMemInBytes{0};
    AInt freeMemInMB{0};
    ALong numOfBytesPerCapturedPhoto{0};
    AInt numOfPhotosBasedUponAvailMem{0};
    AInt numOfPhotosBasedUponAvailMem_min{999};
    AInt numOfPhotosBasedUponAvailMem_max{0};
    AInt maxVizodCaptureLimit{0};

    // The run.
    ATime enableVizodCaptureStartTimestamp{kNoTime};
    AInt captureCntr{0};
    AInt longPressCaptureCntr{0};
    AInt lostCameraFramesInRun{0};  // camera frames lost between the photos of the run
    AInt numWritten{0};             // photos of the run on disk under their names
    // The photos of the run that got no file (why the first got none is the
    // state's writeFailureReason); the worker resets it when it starts on a
    // run and sets it before the end of the writing.
    AInt numWriteFailed{0};
    AInt numOutstanding{0};
    AInt numOfCapturedPhotos{0};
    // RAW photos of the photo-output path's run in its RAW slots (buffers.slots.rawDngData).
    AInt rawCaptureCntr{0};
    AInt captureCntr2{0};
    AInt intCameraCaptureShiftCntr{0};
    AInt extCameraCaptureShiftCntr{0};
    AInt topShotCountdownCntr{0};
    ATime captureTimestamp{kNoTime};
    ATime audioCaptureTimestamp{kNoTime};
    AInt remoteCameraShutterCaptureDelayCntr{0};
    AInt numOfCameraSliderSingleTaps{0};
    std::atomic<double> exposureDurationInSecs{0};
    ATime topShotCountdownCntrBegin{kNoTime};
    ATime startButtonActionBegin{kNoTime};
    AInt getBurstlingCntr{0};
    // Every camera start and every departure from the camera begins a new
    // generation; a re-arm belongs to the generation that armed its run.
    ALong cameraSessionGeneration{0};

    // The warm-up, the camera start's retries and the frame-stall monitor's
    // count of monitored buffers and main clock at the latest video frame.
    AInt cameraIdleCntr{0};
    AInt totalNumOfCameraIdleCycles{0};
    AInt primeThePumpOnCntr{0};
    AInt primeThePumpOffCntr{0};
    AInt postPrimeThePumpCntr{0};
    AInt maxCaptureLimitDueToMemPressure{999};
    ATime cameraIdleTimeoutBegin{kNoTime};
    AInt cameraStartupRetryCntr{0};
    ATime cameraStartupRetryBegin{kNoTime};
    AInt aaplBugMonCntr{0};
    ATime frameArrivalTime{kNoTime};
    std::atomic<std::uint64_t> diskFreeSpaceSnapshot{0};

    // The conversions: the photos the worker's loop converted, the frames
    // that did not fit, and the camera frames lost during the run.
    AInt rgbToBgraLoopCntr{0};
    ALong framesDroppedForSize{0};  // frames that did not fit the conversion buffer
    // Video frames the camera delivered late or not at all during the current
    // run (gaps in presentation time beyond 1.5 frame durations, in frames).
    AInt runFramesLost{0};
    ALong runLastPresentationNs{-1};
};

// The choices of the current stay in the camera: the camera and its format,
// the settings the set-up loads and the limits. Written by the camera set-up
// (main thread) and by the warm-up's limit rules; read by the frame thread,
// the post-capture worker and the main thread.
struct CaptureSetUpPart {
    // The camera choice and format.
    AInt wideTeleNoneFrontCameraMode{0};
    ABool iPhone7PlusTelephotoEn{false};
    ABool iPhoneXTrueDepthCameraEn{false};
    ABool iPhone7PlusDualCameraEn{false};
    ABool avCapturePhotoOutputEn{false};
    AInt portRawMultiExpSegMode{0};
    AInt jpegHeicRawProRawSegMode{0};
    AInt k7PlusVizodMode{2};
    AInt k7PlusVizodModeOrig{2};
    ABool k4K60En{false};
    ABool k4kWithx422En{false};
    AInt onTheFlyVideoMakerSegMode{0};
    ABool userEnablesRgbInZltxCaptureAndLocalStore{false};
    AInt srgbP3d65HlgApplelogSegMode{0};
    AInt vizodCameraPhotoCaptureRate{30};
    ABool proResMatchEn{false};
    std::atomic<float> cameraShutterAngle{0};
    ABool exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting{false};
    ABool wideColorEn{false};
    AInt cameraColorMode{0};
    ABool userEnablesVideoHDR{false};
    AInt lastCameraMode{1};

    // The settings loaded by the set-up.
    std::atomic<float> cameraFailSafeThreshold{0};
    ABool cameraFailSafeEn{false};
    ABool cameraFailSafeProgressIsPresented{false};
    ABool remoteCameraShutterEn{false};
    ABool singleTapShutterEn{settings::kProCaptureEn.def};
    ABool singleTapShutterEn_orig{settings::kProCaptureEn.def};
    AInt cameraShutterCaptureDelay{0};
    ABool customB2BEn{false};
    ABool fireworksModeEn{false};
    AInt numOfCameraBackToBackCaptureRuns{0};
    ABool cameraIntMicEn{false};
    ABool cameraExtMicEn{false};
    ABool benchmarkModeEn{false};
    AInt benchmarkModeSegMode{0};
    ABool backWide2xModeEn{false};
    ABool topShotEn{false};
    ABool prepForMaxPerfEn{false};
    ABool nuclearOptionEn{false};
    ABool customWatermarkEn{false};
    // The watermark files found at the last camera set-up (under watermarkMutex).
    std::mutex watermarkMutex;
    WatermarkFiles watermarkFiles;

    // The limits.
    AInt userDefinedVizodCaptureLimit{30};
    AInt customPrimeThePumpThreshold{35};
    AInt captureLimitSegMode{static_cast<std::int32_t>(settings::kCaptureLimitSegMode.def)};
    AInt varDelay{1000};

    // The run's choices.
    ABool userEnablesHeicPhotoCapture{false};
    AInt vizodPhotoCaptureRateSegMode{0};  // 0 the full frame rate
    AInt maxNumOfTopShotPhotos{11};
};

// The run's state flags, the intelligent start-up, the warm-up and the pixel
// conversions. Written by the frame thread, the post-capture worker and the
// main thread as the run goes; read by all three and by the snapshot.
struct CaptureRunFlagsPart {
    // The run state.
    ABool inTheCamera{false};
    ABool enableVizodCapture{false};
    // Why the first photo of the run without a file got none ("No space left
    // on device", ...; writeFailureMutex); set with counters.numWriteFailed.
    mutable std::mutex writeFailureMutex;
    std::string writeFailureReason;
    ABool captureInProgress{false};
    ABool abortVizodCaptureRun{false};
    ABool abortVizodCaptureRun_1{false};
    ABool captureTimingViolation{false};
    ABool captureTimingViolationDidOccur{false};
    ABool topShotStartEn{false};
    ABool processCapturedPhotosIsActive{false};
    ABool onTheFlyVideoMakerIsActive{false};  // the run's on-the-fly video is being made
    ABool triggerEfficientCameraRestartIsActive{false};
    ABool vizodCameraUserInterfaceIsPresented{false};
    ABool vizodCameraStartButtonIsPresented{false};
    ABool didReceiveMemoryWarningDuringProcessCapturedPhotos{false};
    ABool cameraShutterWasTriggeredRemotely{false};
    ABool divideResBy4InProgress{false};
    ABool enableCameraPipelineStatistics{false};

    // The capture run.
    ABool proCaptureDisabledCaptureEn{false};  // a long press is held
    AInt vizodCaptureOrientation{0};

    // The intelligent start-up.
    ABool applicationIsActive{false};
    ABool intelligentCameraStartupSwitchEn{false};
    ABool intelligentCameraStartupEn{false};
    ABool intelligentCameraStartupWasActiveAtTransitionIntoCamera{false};

    // The warm-up.
    ABool primeThePump{false};
    ABool primeThePump_1{false};
    ABool terminatePrimeThePumpEarlyBecauseOfTimingViolation{false};
    ABool ptpTimingViolationDidOccur{false};
    // The frame-stall monitor is on (its counts are the counters part's).
    ABool monitorForAppleCameraFrameworkBug{false};

    // The pixel conversions.
    ABool bgra2rgbInProgress{false};
    ABool rgb2bgraInProgress{false};
    // The post-capture worker's loop converting the run's photos, and the photos it converted.
    ABool rgbToBgraLoopIsActive{false};
    ABool rgbBufferNotYetFreed{false};
    ABool bgraBufferNotYetFreed{false};
};

struct CaptureState {
    CaptureDevicePart device;
    CaptureBuffersPart buffers;
    CaptureCountersPart counters;
    CaptureSetUpPart choices;
    CaptureRunFlagsPart run;

    // What the engine publishes besides the parts' atomics (displayMutex):
    // progress fractions, indicators, labels, the phase and the run's failures.
    mutable std::mutex displayMutex;
    CaptureRunState display;
    template <class F>
    void publish(F&& change) {
        std::lock_guard lock(displayMutex);
        change(display);
    }
    // The published value with the counters and flags of this moment, taken
    // under displayMutex; any thread.
    CaptureRunState snapshot() const;
};

}  // namespace vd

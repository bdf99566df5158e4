// What the capture engine publishes: one value with the run's facts (phase,
// counters, limits, progress fractions, the frame's ISO and exposure time, what
// the run's counter counts, the run's outcome and write failures) and a few
// coarse events. The engine and its run write the value; screens, the
// controller's guards and later subscribers (video maker on the fly, the
// network link, diagnostics) read it as a snapshot, taken under one lock, from
// any thread, and decide what to show and how to word and colour it. The value
// holds numbers and states only: no text and no colour, and no engine code
// names a widget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vd {

// The run's place in its cycle.
enum class RunPhase {
    idle,        // not in the camera
    warmingUp,   // the warm-up fills the frame handler's pipeline
    ready,       // the shutter can arm a run
    armed,       // a run is armed (shutter delay, top-shot window)
    counting,    // the run's photos are being captured
    writing,     // the post-capture worker writes the run
    written,     // the last run is on disk
    failed,      // the last run lost photos (or all of them)
};
const char* runPhaseName(RunPhase p);

// What the frame-stall monitor saw of the last buffer.
enum class FrameStallMark {
    none,          // nothing yet since the camera was opened
    monitored,     // the buffer came while the monitor watches
    notMonitored,  // the buffer came unwatched, a buffer was dropped, or the run went to the worker
};

// What the photos-per-set figure above the shutter (`numOfPhotos`) stands for.
enum class PhotosPerSet {
    unknown,      // nothing published yet
    limit,        // the run's limit
    memoryBound,  // fewer photos than the limit fit in the free memory
    captured,     // after a late frame: the photos captured so far
    noneFit,      // no photo fits in the free memory: the run is not armed
};

// What the run's counter (the status line) counts.
enum class RunCounter {
    hidden,         // nothing: before a run's second photo, after the re-arm, once the camera is left
    photos,         // `runCounterPhotos`: captured, then encoded, then written
    topShotWindow,  // the top-shot window: `runCounterPhotos` frames, the last one's cycle time `runCounterMs`
    storedSeconds,  // a lossless run is stored: the seconds it took, `runCounterSeconds`
};

// Why photos of a run could not be written.
enum class WriteFailure {
    none,
    diskFull,       // no free storage left
    notWritable,    // the container (or the set directory) refuses writes
    setDirectory,   // the run's set directory could not be made
    notEncoded,     // the photo could not be converted or encoded
    notCaptured,    // the camera delivered photos without pixels or data, or with an error
};

// Why the camera set-up stopped before the session started.
enum class CameraNotStarted {
    none,                  // it did not stop
    noCamera,              // no camera was found
    cameraUnusable,        // the camera cannot be added to the session
    noPhotoOutput,         // the photo-output path is not part of this build
    photoOutputNotAdded,   // the session refuses the photo output
    noBgraPhotos,          // the camera offers no 32-bit BGRA photos
    noRawPhotos,           // the camera takes no RAW photos
    noPortraitMatte,       // the camera delivers no portrait effects matte
};
const char* cameraNotStartedName(CameraNotStarted why);  // for the log

// A progress fraction that no view shows.
inline constexpr float kNoProgress = -1.0f;

struct CaptureRunState {
    // ---- what the life cycle and the memory guards read
    bool inTheCamera = false;                    // the camera screen is shown
    bool primeThePump = false;                   // the warm-up is running
    bool enableVizodCapture = false;             // a run is armed or running
    std::int32_t captureCntr = 0;                // photos of the current or last run
    std::int32_t numWritten = 0;                 // photos of that run the worker has finished
    bool processCapturedPhotosIsActive = false;  // the post-capture worker runs
    bool rgbToBgraLoopIsActive = false;          // the worker converts the run's photos
    std::int32_t rgbToBgraLoopCntr = 0;          // photos converted so far
    std::int32_t numOfCapturedPhotos = 0;        // photos of the run being converted

    // ---- the run
    RunPhase phase = RunPhase::idle;
    bool vizodCaptureOpInProgress = false;  // armed, capturing or writing
    bool captureInProgress = false;
    bool triggerEfficientCameraRestartIsActive = false;
    bool captureTimingViolation = false;
    bool proResMatchEn = false;
    bool proCaptureDisabledCaptureEn = false;  // a long press holds the run
    std::int32_t cameraIdleCntr = 0;
    std::int32_t longPressCaptureCntr = 0;
    std::int32_t maxVizodCaptureLimit = 30;
    std::int32_t varDelay = 1000;  // planned warm-up, ms
    std::int32_t numOfBackToBackCaptureRunsAct = 0;
    std::int32_t numOfBackToBackCaptureRunsExp = 0;
    std::int32_t rawCaptureCntr = 0;
    float cameraShutterAngle = 0;

    // ---- what the camera screen lays its controls out by
    bool singleTapShutterEn = true;     // false: hold to capture
    bool remoteCameraShutterEn = false;  // the volume buttons are the shutter
    bool cameraIntMicEn = false;
    bool customWatermarkEn = false;
    bool videoOutput = false;            // the session has a video data output
    bool frameStallMonitorEn = false;    // the stall monitor's indicator is shown
    bool frameStallMonitorActive = false;
    std::int32_t frameStallMonitorCycles = 0;  // buffers seen while monitored
    bool startButtonOffered = true;      // false: a multi-view slave shoots on its master's word
    bool followOnRun = false;            // a back-to-back run after the first

    // ---- the run's photos on disk
    std::int32_t photosOnDisk = 0;    // photos of the last run written to a file
    std::int32_t photosNotWritten = 0;  // photos of the last run without a file
    WriteFailure writeFailure = WriteFailure::none;  // the first reason of the last run
    bool runAborted = false;  // the abort button stopped the last run while it was written
    bool conversionFailed = false;  // a photo of the run could not be converted (drawn blank)
    bool iccStep = false;           // the colour profile is being embedded into the run's photos
    // Why the last camera set-up stopped before the session started.
    CameraNotStarted cameraNotStartedReason = CameraNotStarted::none;

    // ---- progress fractions (kNoProgress: the view is not shown)
    float cameraPrepProgress = kNoProgress;       // the warm-up
    float topShotCountdownProgress = kNoProgress;  // the top-shot window or the remote shutter's countdown
    float captureProgress = 0;                     // photos captured of the limit
    double postOpsProgress = 0;                    // photos encoded
    float writeProgress = 0;                       // photos written of the run

    // ---- what the indicators and labels show
    FrameStallMark frameStall = FrameStallMark::none;  // the camera framework's stall monitor
    std::int32_t captureLimitSegmentIndex = -1;  // the limit segment the engine chose; -1 none
    PhotosPerSet numOfPhotosBasis = PhotosPerSet::unknown;  // photos of a set, above the shutter
    std::int32_t numOfPhotos = 0;
    std::optional<std::int64_t> iso{};  // the last frame's EXIF ISO speed rating
    double exposureTimeSeconds = 0;     // the last frame's EXIF exposure time; 0: none yet
    RunCounter runCounter = RunCounter::hidden;  // the run's status line
    std::int32_t runCounterPhotos = 0;
    double runCounterMs = 0;
    double runCounterSeconds = 0;
    // The status line counts the top-shot window and stands by the lens
    // slider's row until the camera is left.
    bool photosStatusTopShot = false;

    bool operator==(const CaptureRunState&) const = default;
};

// The coarse events of the engine and its run.
enum class CaptureEventKind {
    cameraStarting,  // the camera set-up is under way (authorised): the screen clears the way
    cameraOpened,    // the session is configured: the screen lays out its camera controls
    cameraReady,     // the warm-up is done: the shutter can arm a run
    runArmed,        // the shutter armed a run
    runWriting,      // the post-capture worker took the run
    photoCaptured,   // a photo of the run is in its slot (coalesced: the last number)
    progress,        // encoding or writing moved on
    photoWritten,    // a photo of the run is on disk
    photoFailed,     // a photo of the run got no file (reason)
    runWritten,      // the worker has finished the run (photos on disk, failures)
    cameraRearmed,   // the camera warms up again for the next run
    cameraLeft,      // the camera was left
    stall,           // the camera stopped delivering frames
    failure,         // the run could not be written at all (reason)
    cameraNotStarted,  // the camera set-up stopped (cameraNotStartedReason): no session runs
    movieShutter,      // the shutter in ProRes mode: the movie output records `movie`; no run is armed
};
const char* captureEventName(CaptureEventKind k);

struct CaptureEvent {
    CaptureEventKind kind = CaptureEventKind::progress;
    std::int32_t photoNumber = 0;
    WriteFailure reason = WriteFailure::none;
    std::filesystem::path movie = {};  // movieShutter: the movie's file
    // runWritten: the set directory the run was written into (empty for a
    // lossless run, which makes none) and its set number (0 when none was drawn).
    std::filesystem::path setDirectory = {};
    std::int32_t setNumber = 0;
};

// The events as a subscriber receives them: on the main thread, in order.
// Events of the main thread are delivered at once; those of the frame queue
// and the worker wait for the next display refresh, and events of one kind
// that pile up meanwhile (photoCaptured, progress) are delivered once.
class CaptureEvents {
  public:
    using Subscriber = std::function<void(const CaptureEvent&)>;
    CaptureEvents();
    ~CaptureEvents();
    CaptureEvents(const CaptureEvents&) = delete;
    CaptureEvents& operator=(const CaptureEvents&) = delete;

    // Main thread; returns a number for unsubscribe.
    int subscribe(Subscriber s);
    void unsubscribe(int id);
    // Any thread.
    void emit(const CaptureEvent& e);
    // Delivers what other threads emitted (main thread).
    void deliverPending();

  private:
    struct Shared;
    void deliver(const CaptureEvent& e);
    std::shared_ptr<Shared> shared_;
    std::vector<std::pair<int, Subscriber>> subscribers_;
    int nextId_ = 1;
};

}  // namespace vd

// The video job: the one operation that turns a list of photos into an MP4
// video, for the on-the-fly video of a capture run and for the user's story.
//
// Threads: craftVideoStory() runs on the caller's thread and only claims the
// job (test-and-set) and queues the worker on the high-priority global
// queue. The worker decodes the photos ahead of the writer on a few threads
// (at most eight frames ahead; they reach the writer in order), fills the
// writer's frames and finishes the file; the writer's completion ends the
// job. Everything the observer is told arrives on the main queue, in order.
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

#include "platform/dispatch/Context.h"
#include "platform/pixels/VideoFrames.h"
#include "video/LosslessPhotos.h"
#include "video/VideoRules.h"

namespace vd {

struct VideoJobRequest {
    VideoStoryKind kind = VideoStoryKind::story;
    std::vector<std::filesystem::path> photos;     // frame order
    std::vector<std::filesystem::path> slideshow;  // user story: marked photos appended
    std::vector<std::filesystem::path> scenes;     // set directories, one per scene
    std::string name;                              // "DuVo_7": the file is name + ".mp4"
    std::filesystem::path outputDir;

    bool inputDisplayP3 = true;  // the photos' colour space
    bool lossless = false;       // ".rgb2" photos
    // The lossless decoder (the shell's); a lossless story without one is refused.
    LosslessPhotoDecoder losslessDecoder;
    bool hevc = false;           // HEVC asked for (and available)
    int resolutionMode = 0;      // 0 or 1
    bool primariesP3 = false;    // "P3 D65" rather than "709"
    bool portraitRun = false;    // on the fly: the run was held in portrait
    std::optional<std::int8_t> contentIdentifier;

    // Captured audio: each scene gets the sound of the ".zlta" file of
    // `audioDir` that began with or shortly before its first photo.
    bool capturedAudio = false;
    std::filesystem::path audioDir;
    // The captions script's records (user story only; empty: no captions).
    std::vector<std::string> captions;

    // On the fly: the set thinned to ten photos once the video is complete.
    struct Thin {
        std::filesystem::path setDir;
        bool singleTapShutter = true;
    };
    std::optional<Thin> thinAfter;
};

struct VideoJobResult {
    VideoStoryKind kind = VideoStoryKind::story;
    bool made = false;         // the file is complete under its name
    bool silent = false;       // nothing was appended (a stop before the first frame): no message
    std::filesystem::path file;
    std::string title;         // name + ".mp4"
    std::string reason;        // why no video was made
    int framesListed = 0;
    int framesAppended = 0;
    bool stoppedEarly = false;
    bool thinned = false;
    std::vector<std::string> records;   // A/V timing records
    std::vector<std::string> concerns;  // A/V timing concerns
    std::string colourLabel;            // "%d-%d-%d" read back from the file
    std::vector<std::string> sceneAudioMatchList;  // per scene: a ".zlta" name or "NO MATCH"
    bool audioTrack = false;                       // the video has an audio track
};

// What the job shows; every call arrives on the main queue.
class VideoJobObserver {
  public:
    virtual ~VideoJobObserver() = default;
    virtual void videoJobStarted(VideoStoryKind /*kind*/) {}
    virtual void videoJobTitle(const std::string& /*title*/) {}
    // User story only: the frame about to be written.
    virtual void videoJobPreview(std::shared_ptr<const platform::pixels::BgrxImage> /*frame*/) {}
    // After every frame the writer took.
    virtual void videoJobFrameProgress(int /*i*/, int /*frames*/, int /*scene*/, VideoStoryKind /*kind*/,
                                       int /*listPhotos*/) {}
    virtual void videoJobEnded(const VideoJobResult& /*result*/) {}
};

class VideoJobRunner {
  public:
    struct Options {
        int prepareAhead = 8;      // frames decoded ahead of the writer
        int failAtFrame = -1;      // tests: the writer refuses this frame
        // Tests: called on the worker after each frame the writer took.
        std::function<void(int)> afterFrame;
    };
    VideoJobRunner();
    explicit VideoJobRunner(Options options);
    ~VideoJobRunner();  // cancels a running job at its next frame and waits for it (bounded)
    VideoJobRunner(const VideoJobRunner&) = delete;
    VideoJobRunner& operator=(const VideoJobRunner&) = delete;

    // Starts a job; false (and nothing done) when another job is running or
    // the list has no photo. The observer must outlive the job.
    bool craftVideoStory(VideoJobRequest request, VideoJobObserver* observer, std::string* refusal = nullptr);

    bool isActive() const { return active_.load(); }
    // The stop request ("EE", a size transition, quitting): the job ends at
    // the next frame and finishes the file with what it has.
    void requestStop() { exitEarly_.store(true); }
    // Quitting: the job ends at the next frame and leaves no video (its
    // temporary file is removed); a video already being finished completes.
    void requestCancel() {
        cancelled_.store(true);
        exitEarly_.store(true);
    }
    // A stop or a cancel was asked for and the running job has not yet ended on it.
    bool stopRequested() const { return exitEarly_.load(); }
    // Tests: the options of the jobs started from now on; ignored while a job runs.
    void setOptions(Options options);
    // Waits until no job runs; false when `seconds` passed first.
    bool waitUntilIdle(double seconds);

    // The last ended job's result (tests, the statistics view).
    VideoJobResult lastResult() const;

    // The running job's state (defined with the worker).
    struct Job;

  private:
    // Frames prepared ahead of the writer (the worker's own).
    struct FramesAhead;
    // The job on the worker: set-up, the frames in order, the finished file.
    void runWorker(std::shared_ptr<Job> job);
    void failJob(const std::shared_ptr<Job>& job, FramesAhead& ahead, std::string reason);
    // Writes every frame with its sound; the reason when the job fails, none
    // when every frame went or a stop came.
    std::optional<std::string> writeFrames(const std::shared_ptr<Job>& job, FramesAhead& ahead, SceneCursor& cursor);
    // Ends a job whose frames are written: no video when none went or the
    // application quits, else the finished file.
    void finishVideo(const std::shared_ptr<Job>& job);
    void endJob(const std::shared_ptr<Job>& job, VideoJobResult result);

    Options options_;
    // Posts to the observer run only while the runner exists.
    platform::dispatch::Context context_;
    std::atomic<bool> active_{false};
    std::atomic<bool> exitEarly_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mu_;
    std::condition_variable idleCv_;
    VideoJobResult last_;
};

}  // namespace vd

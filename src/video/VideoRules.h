// The rules of the video job that need neither a writer nor a view: the
// names of videos, the output size and colour of a video, which files are
// photos of a video, the scenes of a story, the frames' times, the A/V timing
// records and their concerns, the progress texts and the thinning of a set
// after its on-the-fly video.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/MediaClock.h"

namespace vd {

// The first argument of the job: a user's story, or the video of the
// capture run just written.
enum class VideoStoryKind { story = 0, onTheFly = 1 };

// ---- names ----------------------------------------------------------------

// "DuVo_%0d".
std::string videoNameForNumber(int number);
// The number after `stored`: 1, 2, ..., 1000, then 0 again.
int nextVideoNumber(std::int64_t stored);
// The next number after `stored` whose video is not `taken`; at most one
// full turn of the numbers is tried, after which the plain next number is
// returned.
int nextFreeVideoNumber(std::int64_t stored, const std::function<bool(int)>& taken);

// ---- output size and colour -----------------------------------------------

struct VideoSize {
    int width = 0;
    int height = 0;
    bool operator==(const VideoSize&) const = default;
};

// The video's size from the first photo's upright size. `resolutionMode` is
// 0 or 1. An on-the-fly video of a portrait run keeps the photos' stored
// rasters, so it takes the first photo's own size turned to landscape.
VideoSize getOutputSize(VideoStoryKind kind, int resolutionMode, int firstWidth, int firstHeight);

struct VideoColour {
    bool wideColor = false;       // the video is written in Display P3
    int primaries = 1;            // 1 BT.709, 12 P3 D65
    int transfer = 1;             // BT.709
    int matrix = 1;               // BT.709
    bool convertP3ToSrgb = false;  // the photos are converted first
    bool operator==(const VideoColour&) const = default;
};

// Input photos in Display P3 or sRGB; the video's primaries "P3 D65" or "709".
VideoColour getVideoColour(bool inputDisplayP3, bool primariesP3);

// "%d-%d-%d" of primaries, transfer and matrix, as the colour label reads.
std::string colourLabel(int primaries, int transfer, int matrix);

// ---- photos and scenes ----------------------------------------------------

// A photo file of a video: a visible file named "….jpg" or "….heic" (any
// case), or "….rgb2" for a lossless story.
bool isVideoPhotoFile(const std::filesystem::path& path, bool lossless);

// The photos of one set directory in name order (capture order).
std::vector<std::filesystem::path> listVideoPhotosOfSet(const std::filesystem::path& setDir, bool lossless);

// The set number in a photo name "zlt_SS_0NN.ext" (0 when there is none).
int setNumberOfPhoto(const std::filesystem::path& photo);

// The frames of a job: the listed photos, then the slideshow photos.
struct StoryFrameList {
    std::vector<std::filesystem::path> photos;
    std::vector<std::filesystem::path> slideshow;

    int storyFrames() const { return static_cast<int>(photos.size()); }
    int totalFrames() const { return static_cast<int>(photos.size() + slideshow.size()); }
    bool isSlideshowFrame(int i) const { return i >= storyFrames(); }
    const std::filesystem::path& photoOf(int i) const {
        return i < storyFrames() ? photos[i] : slideshow[i - storyFrames()];
    }
};

// Which frames begin a scene. Scene s covers counts[s] frames; frames past
// the counted scenes (the slideshow) are one more scene without a count.
class SceneCursor {
  public:
    explicit SceneCursor(std::vector<int> counts) : counts_(std::move(counts)) {}

    struct Step {
        bool begins = false;     // frame i begins a scene
        int sceneIndex = -1;     // its index in the counts; -1 for the scene without count
        int sceneStart = 0;      // first frame of the current scene
        int sceneEnd = 0;        // frame just past the current counted scene
        bool lastOfScene = false;  // frame i is the last of a counted scene
    };
    Step step(int i);

  private:
    std::vector<int> counts_;
    std::size_t next_ = 0;
    int start_ = 0;
    int end_ = 0;
};

// Stamps in 1/60000 s: 2000 between story frames, 120000 before a slideshow frame.
inline constexpr std::int64_t kStoryFrameStep = 2000;
inline constexpr std::int64_t kSlideshowFrameStep = 120000;
inline std::int64_t nextFrameStamp(std::int64_t previous, bool slideshowFrame) {
    return previous + (slideshowFrame ? kSlideshowFrameStep : kStoryFrameStep);
}

// ---- A/V timing records ---------------------------------------------------

struct SceneTimingRecord {
    int sceneNumber = 0;  // from 1
    int setNumber = 0;    // of the scene's first photo
    bool slideshow = false;
    platform::av::MediaTime firstVideo;
    std::optional<platform::av::MediaTime> firstAudio;
    std::optional<platform::av::MediaTime> lastAudio;
    std::optional<platform::av::MediaTime> lastVideo;  // none for a one-frame scene
    double audioCutSeconds = 0;  // captured sound past the scene's frames, left out
    int cameraFramesLost = 0;    // camera frames missing between the scene's photos
};

// What a photo's record says of its place in its run.
struct PhotoRunTiming {
    std::int32_t photoNumber = 0;  // in its run (field 8)
    double presentationTime = 0;   // seconds (fields 12 and 13)
    std::int32_t frameRate = 0;    // the camera's frames per second (field 10)
};
// The camera frames lost between photos that follow each other in their run
// (photo numbers one apart, the same rate): a gap of k frame times lost k - 1.
// Photos a person left out of a story are no loss.
int lostCameraFrames(const std::vector<PhotoRunTiming>& photos);

// Per scene: "%d : %d", the first frame's time, the first and last audio
// times when the scene has audio, the last frame's time.
std::vector<std::string> renderTimingRecords(const std::vector<SceneTimingRecord>& scenes);

// The concerns: every scene without audio ("%d : %d"; the slideshow has no
// audio by design), then every scene whose first audio comes more than
// 0.0214 s after its first frame ("%d : %d  (%0.1f)", milliseconds), then
// every scene whose captured sound ran more than kAudioCutConcernSeconds past
// its frames and was cut there ("%d : %d  (%0.1f ms of audio cut)"): its
// photos cover less time than its recording (frames lost at capture), then
// every scene whose set lost camera frames ("%d : %d  (%d camera frames
// lost)"): it plays faster than it was taken.
inline constexpr double kAudioCutConcernSeconds = 0.1;
std::vector<std::string> getTimingConcerns(const std::vector<SceneTimingRecord>& scenes);

// ---- progress -------------------------------------------------------------

// The counter line after frame i of n in scene `scene`.
std::string videoMakerCounterText(VideoStoryKind kind, bool lossless, int i, int n, int scene);
// The bar's value after frame i of a list of `listPhotos` photos (may pass 1).
double videoMakerProgressValue(int i, int listPhotos);

// ---- after an on-the-fly video --------------------------------------------

// The entries (sorted by name) that thinning deletes: all but the first ten
// with the single-tap shutter, all but the last ten without.
std::vector<std::string> entriesToThin(std::vector<std::string> sortedNames, bool singleTapShutter);

}  // namespace vd

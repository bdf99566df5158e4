/*
 * Holds the decisions of the video job as functions of their arguments: numbering, sizes, colour,
 * photo listing, scene boundaries, timing reports, progress and thinning. Apart from the directory
 * listing and its file checks, they touch no files and can be tried with plain values. SceneCursor
 * alone keeps state between calls, so its steps must be taken in frame order. The timing records
 * filled in during a job are turned into text here, once as plain times and once as concerns.
 */
#include "video/VideoRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;

std::string videoNameForNumber(int number) {
    return str::format("DuVo_%d", number);
}

// 999 gives 1000, 1000 gives 0 and a negative number gives 0. The range is checked before the
// cast, so a huge stored value is not narrowed.
int nextVideoNumber(std::int64_t stored) {
    return (stored >= 1000 || stored < 0) ? 0 : static_cast<int>(stored) + 1;
}

// 1001 tries cover 0 to 1000 once, which also bounds the loop when everything is taken. With 999
// stored and both 1000 and 0 taken, the result is 1. An empty `taken` accepts the first number.
int nextFreeVideoNumber(std::int64_t stored, const std::function<bool(int)>& taken) {
    int n = nextVideoNumber(stored);
    const int first = n;
    for (int tries = 0; tries < 1001; ++tries) {
        if (!taken || !taken(n)) return n;
        n = nextVideoNumber(n);
    }
    return first;
}

// A square photo counts as portrait. Landscape is settled first, for both kinds, so only a
// portrait or square on-the-fly photo has its sides exchanged: 3024 x 4032 becomes 4032 x 3024. In
// mode 1 a portrait width other than 3024 or 2160 falls through to the last line, so 2448 gives
// 1440 x 1920.
VideoSize getOutputSize(VideoStoryKind kind, int mode, int w, int h) {
    const bool landscape = w > h;
    if (landscape) {
        if (mode == 0) return w == 3264 ? VideoSize{3264, 2448} : VideoSize{1920, 1080};
        return w == 4032 ? VideoSize{4032, 3024} : VideoSize{3840, 2160};
    }
    if (kind == VideoStoryKind::onTheFly && w > 0 && h > 0) return {h, w};
    if (mode == 1) {
        if (w == 3024) return {2880, 3840};
        if (w == 2160) return {2160, 3840};
    }
    return (w == 3024 || w == 2448) ? VideoSize{1440, 1920} : VideoSize{1080, 1920};
}

VideoColour getVideoColour(bool inputDisplayP3, bool primariesP3) {
    VideoColour c;
    if (inputDisplayP3 && primariesP3) {
        c.wideColor = true;
        c.primaries = 12;
    } else if (inputDisplayP3) {
        c.convertP3ToSrgb = true;
    }
    return c;
}

std::string colourLabel(int primaries, int transfer, int matrix) {
    return str::format("%d-%d-%d", primaries, transfer, matrix);
}

bool isVideoPhotoFile(const std::filesystem::path& path, bool lossless) {
    const std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') return false;
    std::string ext = path.extension().string();
    // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
    // may hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lossless) return ext == ".rgb2";
    return ext == ".jpg" || ext == ".heic";
}

// A folder that cannot be opened gives an empty list, and an error midway ends the listing with
// what was found so far.
std::vector<std::filesystem::path> listVideoPhotosOfSet(const std::filesystem::path& setDir, bool lossless) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(setDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        // is_regular_file follows links, so links need their own test to be left out.
        if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
        if (isVideoPhotoFile(it->path(), lossless)) out.push_back(it->path());
    }
    // Directory iteration has no set order. Names compare as text, so numbers sort properly only
    // when padded to equal length.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return out;
}

// "zlt_07_012.jpg" is cut at its first dot and split at the underscores; the second part, "07",
// gives 7.
int setNumberOfPhoto(const std::filesystem::path& photo) {
    const std::string name = photo.filename().string();
    const std::string stem = name.substr(0, name.find('.'));
    const auto parts = str::components(stem, "_");
    return parts.size() >= 2 ? str::intValue(parts[1]) : 0;
}

// Call once per frame with i rising from 0, since each beginning consumes a count. With counts {3,
// 2}, frames 0 and 3 begin scenes, and 2 and 4 are last. Frame 5 begins the uncounted scene with
// index -1; end_ then stays 5, so later frames begin nothing and none is marked last.
SceneCursor::Step SceneCursor::step(int i) {
    Step s;
    s.begins = i == 0 || i == end_;
    if (s.begins && i > 0) start_ = end_;
    if (s.begins && next_ < counts_.size()) {
        s.sceneIndex = static_cast<int>(next_);
        end_ += std::max(0, counts_[next_]);
        ++next_;
    }
    s.sceneStart = start_;
    s.sceneEnd = end_;
    s.lastOfScene = end_ > start_ && i == end_ - 1;
    return s;
}

// Absent times leave no placeholder, so a scene takes two to five lines.
std::vector<std::string> renderTimingRecords(const std::vector<SceneTimingRecord>& scenes) {
    std::vector<std::string> out;
    for (const auto& s : scenes) {
        out.push_back(str::format("%d : %d", s.sceneNumber, s.setNumber));
        out.push_back(s.firstVideo.description());
        if (s.firstAudio) out.push_back(s.firstAudio->description());
        if (s.lastAudio) out.push_back(s.lastAudio->description());
        if (s.lastVideo) out.push_back(s.lastVideo->description());
    }
    return out;
}

int lostCameraFrames(const std::vector<PhotoRunTiming>& photos) {
    int lost = 0;
    for (std::size_t i = 1; i < photos.size(); ++i) {
        const PhotoRunTiming& a = photos[i - 1];
        const PhotoRunTiming& b = photos[i];
        // Skips neighbours that prove nothing: a gap in the numbering, a changed rate, or an empty
        // record, whose rate is 0.
        if (b.photoNumber != a.photoNumber + 1 || a.frameRate <= 0 || b.frameRate != a.frameRate) continue;
        // At 30 frames per second a gap of 0.1 s is 3 frame times, so 2 frames were lost.
        const double frames = (b.presentationTime - a.presentationTime) * a.frameRate;
        // A gap of 1.5 frame times or more: the photo after it came from a later frame.
        if (frames >= 1.5 && frames < 1e6) lost += static_cast<int>(std::lround(frames)) - 1;
    }
    return lost;
}

// Collects four lists and joins them by kind, so one scene can appear more than once. Lost frames
// are checked before the audio, so a silent scene still reports them, while its delay and cut are
// skipped.
std::vector<std::string> getTimingConcerns(const std::vector<SceneTimingRecord>& scenes) {
    std::vector<std::string> missing, late, cut, lost;
    for (const auto& s : scenes) {
        if (s.slideshow) continue;
        if (s.cameraFramesLost > 0)
            lost.push_back(str::format("%d : %d  (%d camera frames lost)", s.sceneNumber, s.setNumber, s.cameraFramesLost));
        if (!s.firstAudio) {
            missing.push_back(str::format("%d : %d", s.sceneNumber, s.setNumber));
            continue;
        }
        const double delay = s.firstAudio->seconds() - s.firstVideo.seconds();
        // Only sound that starts late counts; an early start gives a negative delay. A delay of
        // 0.03 s reads as 30.0.
        if (delay > 0.0214) late.push_back(str::format("%d : %d  (%0.1f)", s.sceneNumber, s.setNumber, delay * 1000));
        if (s.audioCutSeconds > kAudioCutConcernSeconds)
            cut.push_back(str::format("%d : %d  (%0.1f ms of audio cut)", s.sceneNumber, s.setNumber,
                                      s.audioCutSeconds * 1000));
    }
    missing.insert(missing.end(), late.begin(), late.end());
    missing.insert(missing.end(), cut.begin(), cut.end());
    missing.insert(missing.end(), lost.begin(), lost.end());
    return missing;
}

std::string videoMakerCounterText(VideoStoryKind kind, bool lossless, int i, int n, int scene) {
    if (kind == VideoStoryKind::onTheFly) return str::format("Making Video: %d / %d", i + 1, n);
    if (lossless) return str::format("%d / %d", i + 1, n);
    return str::format("Video Scene: %d  (%d / %d)", scene, i + 1, n);
}

// With 100 listed photos, frame 99 gives 1.0 and slideshow frame 104 gives 1.05. An empty list
// reads as full, which avoids a division by zero.
double videoMakerProgressValue(int i, int listPhotos) {
    return listPhotos > 0 ? static_cast<double>(i + 1) / listPhotos : 1.0;
}

// Of 14 names, the single-tap shutter drops the last four, otherwise the first four go. The size
// check also keeps the iterator arithmetic in range.
std::vector<std::string> entriesToThin(std::vector<std::string> sortedNames, bool singleTapShutter) {
    if (sortedNames.size() <= 10) return {};
    if (singleTapShutter) return {sortedNames.begin() + 10, sortedNames.end()};
    return {sortedNames.begin(), sortedNames.end() - 10};
}

}  // namespace vd

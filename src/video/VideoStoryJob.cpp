#include "video/VideoStoryJob.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <system_error>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PageMemory.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "platform/media/Mp4Writer.h"
#include "platform/ui/TextOverlay.h"
#include "video/CapturedAudio.h"
#include "video/Captions.h"
#include "video/MovieColour.h"
#include "store/UserCommentRecord.h"

namespace vd {

namespace fs = std::filesystem;
namespace px = platform::pixels;
namespace str = platform::str;
using platform::av::MediaTime;

inline constexpr platform::log::Category kLogVideo{"video"};

namespace {

// Frames decoded ahead of the writer may hold at most this much between them.
constexpr std::size_t kAheadBudgetBytes = 400u << 20;
// The same for HEVC: its encoder holds more of its own (some 300-450 MB at
// 12 Mpx) and takes a frame several times longer than the frame takes to be
// made, so two frames ahead keep it busy.
constexpr std::size_t kAheadBudgetHevcBytes = 200u << 20;
// What decoding one lossless photo holds at its peak.
constexpr std::size_t kLosslessDecodeBytes = std::size_t{2} * 4032 * 3024 * 4;
// A photo file larger than this is not read.
constexpr std::size_t kMaxPhotoBytes = 256u << 20;

struct Prepared {
    std::shared_ptr<px::Yuv420Image> frame;  // in the encoder's layout
    std::shared_ptr<px::BgrxImage> image;    // a story's preview
    std::string error;
};

// A photo's size as shown: a JPEG's from its header (the frames are decoded
// later anyway), another photo's from its decode.
std::optional<std::pair<int, int>> displayedSizeOf(const fs::path& p) {
    namespace io = platform::imageio;
    auto bytes = platform::files::readAll(p, kMaxPhotoBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    const int exif = io::jpegExifOrientation(bytes->data(), bytes->size());
    if (exif >= 1) {
        const auto props = io::copyProperties(bytes->data(), bytes->size());
        if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return std::nullopt;
        return exif >= 5 ? std::pair{props->pixelHeight, props->pixelWidth} : std::pair{props->pixelWidth, props->pixelHeight};
    }
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRA;
    auto img = io::decodeImage(bytes->data(), bytes->size(), o);
    if (!img) return std::nullopt;
    return std::pair{img->width, img->height};
}

std::string photoLabel(int i, const fs::path& p) {
    return str::format("photo %d (%s)", i + 1, p.filename().string().c_str());
}

}  // namespace

struct VideoJobRunner::Job {
    VideoJobRequest req;
    VideoJobObserver* observer = nullptr;
    std::weak_ptr<const char> runnerAlive;  // the runner's context: posts run only while it lasts
    StoryFrameList list;
    VideoSize size;
    VideoColour colour;
    std::unique_ptr<px::P3ToSrgbConverter> converter;
    std::unique_ptr<platform::media::Mp4Writer> writer;
    fs::path dest;
    std::string title;
    std::vector<SceneTimingRecord> scenes;
    int appended = 0;
    bool stopped = false;
    // Captured audio.
    std::vector<std::string> audioMatches;  // per counted scene
    bool audioTrack = false;
    // A scene's placed audio not yet handed to the writer: it goes frame by
    // frame, up to the end of the last appended frame, so a stop leaves no
    // sound past the video.
    struct QueuedAudio {
        std::int64_t start = 0;  // first sample on the 48 kHz timeline
        std::vector<std::int16_t> samples;
    };
    std::deque<QueuedAudio> queuedAudio;
    std::int32_t captureRate = 0;  // of the last scene whose first photo has a valid record

    bool keepsStoredRaster() const { return req.kind == VideoStoryKind::onTheFly && req.portraitRun; }

    // Decode, upright (unless the stored raster is kept), exact size, colours.
    Prepared prepare(int i) const {
        const fs::path& p = list.photoOf(i);
        if (!isVideoPhotoFile(p, req.lossless)) return {nullptr, nullptr, photoLabel(i, p) + " is not a photo"};
        std::shared_ptr<px::BgrxImage> img;
        // How the decoded raster shows upright; it is turned only once it has
        // the frame's size, which moves the fewest pixels.
        px::Orientation turn = px::Orientation::Up;
        if (req.lossless) {
            auto photo = req.losslessDecoder ? req.losslessDecoder(p, 1, nullptr) : std::nullopt;
            if (!photo || !photo->image || !photo->image->valid()) return {nullptr, nullptr, photoLabel(i, p) + " could not be read"};
            img = std::move(photo->image);
            turn = photo->orientation;
        } else {
            auto decoded = decodeStored(p, &turn);
            if (!decoded) return {nullptr, nullptr, photoLabel(i, p) + " could not be read"};
            img = std::make_shared<px::BgrxImage>();
            img->width = decoded->width;
            img->height = decoded->height;
            img->pixels = std::move(decoded->pixels);
        }
        std::vector<px::Orientation> steps;
        if (turn != px::Orientation::Up) steps.push_back(turn);
        // A portrait run's video is turned a quarter clockwise on display:
        // its frames hold the upright photo turned a quarter the other way.
        const bool uprightPortrait = swapsSides(turn) ? img->width > img->height : img->width < img->height;
        if (keepsStoredRaster() && uprightPortrait) {
            if (turn == px::Orientation::Right)
                steps.clear();  // the camera's own portrait photos: the stored raster is the frame
            else
                steps.push_back(px::Orientation::Left);
        }
        bool swapped = false;
        for (auto o : steps) swapped ^= swapsSides(o);
        const int rasterW = swapped ? size.height : size.width, rasterH = swapped ? size.width : size.height;
        if (img->width != rasterW || img->height != rasterH) {
            auto scaled = px::scaleBgrx(*img, rasterW, rasterH);
            if (!scaled.valid()) return {nullptr, nullptr, photoLabel(i, p) + " could not be scaled"};
            *img = std::move(scaled);
        }
        for (auto o : steps) {
            auto turned = px::orientBgrx(*img, o);
            if (!turned.valid()) return {nullptr, nullptr, photoLabel(i, p) + " could not be turned"};
            *img = std::move(turned);
        }
        // A story shows its frames as they go (captions in their own
        // colours); an on-the-fly video converts its colours on the way into
        // the encoder's planes.
        const bool story = req.kind == VideoStoryKind::story;
        if (story && converter && !converter->convert(*img)) return {nullptr, nullptr, photoLabel(i, p) + " could not be converted"};
        if (story && !req.captions.empty()) addCaption(*img, p);
        auto frame = std::make_shared<px::Yuv420Image>(px::bgrxToYuv420(*img, story ? nullptr : converter.get()));
        if (!frame->valid()) return {nullptr, nullptr, photoLabel(i, p) + " could not be converted"};
        if (!story) img.reset();
        return {std::move(frame), std::move(img), {}};
    }

    static bool swapsSides(px::Orientation o) {
        return o == px::Orientation::Left || o == px::Orientation::Right || o == px::Orientation::LeftMirrored ||
               o == px::Orientation::RightMirrored;
    }

    // A JPEG as stored, at the smallest size the decoder makes cheaply that
    // still covers the frame (a 12 Mpx photo at half size for 1080p), with
    // its EXIF orientation in `turn`; other photos come upright.
    std::optional<platform::imageio::Image> decodeStored(const fs::path& p, px::Orientation* turn) const {
        namespace io = platform::imageio;
        auto bytes = platform::files::readAll(p, kMaxPhotoBytes);
        if (!bytes || bytes->empty()) return std::nullopt;
        io::DecodeOptions o;
        o.layout = io::PixelLayout::BGRA;
        int coverW = size.width, coverH = size.height;
        const int exif = io::jpegExifOrientation(bytes->data(), bytes->size());
        if (exif >= 1) {
            o.applyOrientation = false;
            *turn = orientationOfExif(exif);
            if (swapsSides(*turn)) std::swap(coverW, coverH);
        }
        return io::decodeImageScaled(bytes->data(), bytes->size(), coverW, coverH, o);
    }

    static px::Orientation orientationOfExif(int exif) {
        switch (exif) {
            case 2: return px::Orientation::UpMirrored;
            case 3: return px::Orientation::Down;
            case 4: return px::Orientation::DownMirrored;
            case 5: return px::Orientation::LeftMirrored;
            case 6: return px::Orientation::Right;
            case 7: return px::Orientation::RightMirrored;
            case 8: return px::Orientation::Left;
            default: return px::Orientation::Up;
        }
    }

    // The script's caption for this photo, drawn in its own colour (the
    // video and the preview show the same frame).
    void addCaption(px::BgrxImage& img, const fs::path& photo) const {
        std::string scene;
        int number = 0;
        if (!captionKeyOfPhoto(photo.filename().string(), &scene, &number)) return;
        const auto c = captionFor(req.captions, scene, number);
        if (!c || c->text.empty()) return;
        namespace ui = platform::ui;
        const ui::Font font = ui::Font::withName("helveticaNeue-Bold", std::min<double>(c->fontSize, img.height));
        ui::drawTextOnFrame(img.pixels.data(), img.width, img.height, img.bytesPerRow(), c->text, font,
                            ui::Color(c->colour.red, c->colour.green, c->colour.blue), [&](ui::Size ts) {
                                const CaptionRect r = captionRect(*c, img.width, img.height, ts.width, ts.height);
                                return ui::Rect{r.x, r.y, r.w, r.h};
                            });
    }

    template <typename F>
    void post(F&& f) {
        if (!observer) return;
        platform::dispatch::mainAsync([obs = observer, alive = runnerAlive, f = std::forward<F>(f)] {
            if (!alive.expired()) f(*obs);
        });
    }
};

namespace {

// Pairs every counted scene with at most one audio file of the directory.
void matchAudio(VideoJobRunner::Job& job, const std::vector<fs::path>& firstPhotos) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(job.req.audioDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (fs::is_regular_file(it->symlink_status(sec))) names.push_back(it->path().filename().string());
    }
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    std::vector<SceneFirstPhoto> scenes;
    for (const auto& p : firstPhotos) {
        SceneFirstPhoto s;
        if (!p.empty()) {
            if (auto props = platform::imageio::copyProperties(p); props && props->hasExif) {
                s.readable = true;
                s.dateTimeOriginal = props->dateTimeOriginal;
                if (props->userComment)
                    if (auto rec = UserCommentRecord::parse(*props->userComment)) job.captureRate = rec->frameRate();
            }
        }
        scenes.push_back(std::move(s));
    }
    job.audioMatches = matchSceneAudio(scenes, names);
    job.audioTrack = anySceneMatched(job.audioMatches);
}

std::optional<std::string> userCommentOf(const fs::path& photo) {
    auto props = platform::imageio::copyProperties(photo);
    if (!props) return std::nullopt;
    return props->userComment;
}

// The camera frames lost between the photos of frames [start, end) of the
// story, by their records; a photo without a record ends no gap.
template <typename List>
int sceneCameraFramesLost(const List& list, int start, int end) {
    std::vector<PhotoRunTiming> photos;
    for (int i = start; i < end; ++i) {
        const auto comment = userCommentOf(list.photoOf(i));
        const auto rec = comment ? UserCommentRecord::parse(*comment) : std::nullopt;
        const auto t = comment ? photoTimeOfUserComment(*comment) : std::nullopt;
        if (!rec || !t) {
            photos.push_back({});
            continue;
        }
        photos.push_back({str::intValue(rec->field(8)), *t, rec->frameRate()});
    }
    return lostCameraFrames(photos);
}

// At a scene's first frame (appended at `t0`): the scene's silence and chunks
// on the audio timeline. A scene without a usable file stays silent; false
// only when the writer refused audio.
bool appendSceneAudio(VideoJobRunner::Job& job, const SceneCursor::Step& step, MediaTime t0,
                      std::optional<MediaTime> cutAt) {
    const auto s = static_cast<std::size_t>(step.sceneIndex);
    if (s >= job.audioMatches.size() || job.audioMatches[s] == kNoAudioMatch) return true;
    const std::string& name = job.audioMatches[s];
    auto bytes = platform::files::readAll(job.req.audioDir / name, kZltaMaxFileBytes);
    if (!bytes) {
        VD_LOG(kLogVideo, Warning, "scene %zu: the audio file %s could not be read", s + 1, name.c_str());
        return true;
    }
    const auto chunks = readZltaChunks(bytes->data(), bytes->size());
    const int n = step.sceneEnd - step.sceneStart;
    if (chunks.empty() || n <= 0 || step.sceneEnd > job.list.storyFrames()) return true;
    // The time base: the first photo's record; without one the scene is silent.
    const auto firstComment = userCommentOf(job.list.photoOf(step.sceneStart));
    const auto first = firstComment ? photoTimeOfUserComment(*firstComment) : std::nullopt;
    if (!first) {
        VD_LOG(kLogVideo, Info, "scene %zu: its first photo has no capture time; no audio", s + 1);
        return true;
    }
    const float duration = job.captureRate > 0 ? static_cast<float>(n) / static_cast<float>(job.captureRate) : 0.0f;
    const auto lastComment = userCommentOf(job.list.photoOf(step.sceneEnd - 1));
    const auto lastTime = lastComment ? photoTimeOfUserComment(*lastComment) : std::nullopt;
    const double last = lastTime ? *lastTime : *first + duration;
    const auto offsets = listSceneChunkOffsets(chunks, *first, last);
    const SceneAudioPlan plan = planSceneAudio(chunks, offsets, t0, cutAt);
    for (const auto& b : plan.blocks) {
        if (b.samples <= 0) continue;
        VideoJobRunner::Job::QueuedAudio q;
        q.start = std::llround(b.pts.seconds() * platform::media::kAudioSampleRate);
        q.samples.assign(static_cast<std::size_t>(b.samples), 0);
        if (!b.silence) {
            // 16-bit little-endian samples, inside the file (the reader checked it).
            const std::uint8_t* src = bytes->data() + chunks[static_cast<std::size_t>(b.chunk)].pcmOffset;
            for (int i = 0; i < b.samples; ++i)
                q.samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        }
        job.queuedAudio.push_back(std::move(q));
    }
    if (!job.scenes.empty()) {
        job.scenes.back().firstAudio = plan.firstAudio;
        job.scenes.back().lastAudio = plan.lastAudio;
        job.scenes.back().audioCutSeconds = plan.cutSeconds;
    }
    return true;
}

// Hands the writer the queued audio that lies before `endStamp` (1/60000 s):
// a block across it is split there. False only when the writer refused audio.
bool feedQueuedAudio(VideoJobRunner::Job& job, std::int64_t endStamp) {
    const std::int64_t end = endStamp * platform::media::kAudioSampleRate / platform::media::kVideoTimescale;
    while (!job.queuedAudio.empty()) {
        auto& q = job.queuedAudio.front();
        if (q.start >= end) break;
        const auto room = static_cast<std::size_t>(end - q.start);
        const std::size_t n = std::min(room, q.samples.size());
        const double pts = static_cast<double>(q.start) / platform::media::kAudioSampleRate;
        if (!job.writer->appendAudio(q.samples.data(), n, pts)) return false;
        if (n == q.samples.size()) {
            job.queuedAudio.pop_front();
        } else {
            q.samples.erase(q.samples.begin(), q.samples.begin() + static_cast<std::ptrdiff_t>(n));
            q.start += static_cast<std::int64_t>(n);
        }
    }
    return true;
}

// The colour of the video; a P3 story gets its converter to sRGB.
std::optional<std::string> setUpColour(VideoJobRunner::Job& job) {
    const VideoJobRequest& req = job.req;
    job.colour = getVideoColour(req.inputDisplayP3, req.primariesP3);
    if (job.colour.convertP3ToSrgb) {
        job.converter = px::P3ToSrgbConverter::create();
        if (!job.converter) return "the colour conversion could not be set up";
    }
    return std::nullopt;
}

// The video's size, from the first photo.
std::optional<std::string> readVideoSize(VideoJobRunner::Job& job) {
    const VideoJobRequest& req = job.req;
    const fs::path& first = job.list.photoOf(0);
    if (!isVideoPhotoFile(first, req.lossless)) return photoLabel(0, first) + " is not a photo";
    if (req.lossless) {
        if (!req.losslessDecoder) return "lossless photos cannot be decoded in this build";
        const auto photo = req.losslessDecoder(first, 1, nullptr);
        if (!photo || !photo->image) return photoLabel(0, first) + " could not be read";
        job.size = getOutputSize(req.kind, req.resolutionMode, photo->displayedWidth(), photo->displayedHeight());
    } else {
        const auto shown = displayedSizeOf(first);
        if (!shown) return photoLabel(0, first) + " could not be read";
        job.size = getOutputSize(req.kind, req.resolutionMode, shown->first, shown->second);
    }
    return std::nullopt;
}

// How many frames may be prepared ahead of the writer: as many as the
// budget holds, at least one, at most `prepareAhead`.
int aheadWindow(const VideoJobRunner::Job& job, int prepareAhead) {
    const VideoJobRequest& req = job.req;
    const std::size_t frameBytes = static_cast<std::size_t>(job.size.width) * job.size.height * 4;
    // What one frame in preparation holds at most: a story's photo decoded
    // at up to twice the frame's sides plus its scaled and turned copies; a
    // portrait run's photo is decoded at the frame's size and kept as it is
    // (a photo of another orientation adds one turned copy); then the
    // encoder's planes made of it (1.5 bytes a pixel), all a frame ahead
    // keeps once it is made.
    std::size_t perFrame = (job.keepsStoredRaster() ? frameBytes * 2 : frameBytes * 6) + frameBytes * 3 / 8;
    // A lossless photo decodes whole, whatever the frame: its frame and the
    // image made of it (up to 4032 x 3024 x 4 bytes each).
    if (req.lossless) perFrame = std::max(perFrame, kLosslessDecodeBytes);
    const std::size_t budget = req.hevc ? kAheadBudgetHevcBytes : kAheadBudgetBytes;
    return static_cast<int>(std::clamp<std::size_t>(budget / std::max<std::size_t>(1, perFrame), 1,
                                                    static_cast<std::size_t>(std::max(1, prepareAhead))));
}

// The scenes' photo counts and first photos.
struct SceneList {
    std::vector<int> counts;
    std::vector<fs::path> firstPhotos;
};

SceneList listScenes(const VideoJobRunner::Job& job) {
    const VideoJobRequest& req = job.req;
    SceneList scenes;
    if (req.kind == VideoStoryKind::onTheFly) {
        scenes.counts.push_back(job.list.storyFrames());
        scenes.firstPhotos.push_back(job.list.photoOf(0));
    } else if (!req.lossless) {
        for (const auto& dir : req.scenes) {
            const auto photos = listVideoPhotosOfSet(dir, false);
            scenes.counts.push_back(static_cast<int>(photos.size()));
            scenes.firstPhotos.push_back(photos.empty() ? fs::path() : photos.front());
        }
    }
    return scenes;
}

// The writer of the video's temporary file.
std::optional<std::string> openWriter(VideoJobRunner::Job& job) {
    const VideoJobRequest& req = job.req;
    platform::media::Mp4WriterSettings ws;
    ws.codec = req.hevc ? platform::media::VideoCodec::HEVC : platform::media::VideoCodec::H264;
    ws.width = job.size.width;
    ws.height = job.size.height;
    ws.colorPrimaries = job.colour.primaries;
    ws.transfer = job.colour.transfer;
    ws.matrix = job.colour.matrix;
    ws.rotate90 = job.keepsStoredRaster();
    ws.title = job.title;
    ws.contentIdentifier = req.contentIdentifier;
    ws.audio = job.audioTrack;
    ws.lastFrameDuration = job.list.slideshow.empty() ? kStoryFrameStep : kSlideshowFrameStep;
    std::string error;
    job.writer = platform::media::Mp4Writer::create(job.dest, ws, &error);
    if (!job.writer) return "the video could not be written: " + error;
    return std::nullopt;
}

// The encoder's planes of a prepared frame, which the writer takes without a copy.
platform::media::PlanarFrame planarFrameOf(std::shared_ptr<px::Yuv420Image> frame) {
    platform::media::PlanarFrame f;
    for (int c = 0; c < 3; ++c) {
        f.planes[c] = frame->plane(c);
        f.strides[c] = c == 0 ? frame->width : frame->chromaWidth();
    }
    f.width = frame->width;
    f.height = frame->height;
    f.owner = std::move(frame);
    return f;
}

// The timing record of the scene frame `i` begins, or the end of the one it ends.
void recordSceneTiming(VideoJobRunner::Job& job, const SceneCursor::Step& step, int i, MediaTime t,
                       int& sceneCounter) {
    const int N = job.list.storyFrames();
    if (job.req.kind == VideoStoryKind::story) {
        if (step.begins) {
            ++sceneCounter;
            SceneTimingRecord rec;
            rec.sceneNumber = sceneCounter;
            rec.setNumber = setNumberOfPhoto(job.list.photoOf(i));
            rec.slideshow = i >= N;
            rec.firstVideo = t;
            if (!rec.slideshow) rec.cameraFramesLost = sceneCameraFramesLost(job.list, i, std::min(step.sceneEnd, N));
            job.scenes.push_back(rec);
        } else if (step.lastOfScene && !job.scenes.empty()) {
            job.scenes.back().lastVideo = t;
        }
    } else if (i == 0) {
        sceneCounter = 1;
        SceneTimingRecord rec;
        rec.sceneNumber = 1;
        rec.setNumber = setNumberOfPhoto(job.list.photoOf(0));
        rec.firstVideo = t;
        rec.cameraFramesLost = sceneCameraFramesLost(job.list, 0, N);
        job.scenes.push_back(rec);
    } else if (step.lastOfScene && !job.scenes.empty()) {
        job.scenes.back().lastVideo = t;
    }
}

// What the writer refused, with its own reason when it gave one.
std::string writerRefusal(const VideoJobRunner::Job& job, std::string what) {
    return what + (job.writer->lastError().empty() ? std::string() : ": " + job.writer->lastError());
}

// The sound that goes with frame `i`: a beginning scene's audio placed, then
// what is queued up to the end of the frame.
std::optional<std::string> appendAudioOfFrame(VideoJobRunner::Job& job, const SceneCursor::Step& step,
                                              std::int64_t stamp, MediaTime t, int i) {
    if (job.audioTrack && step.begins && step.sceneIndex >= 0 && !job.scenes.empty()) {
        // Every scene's sound ends with its frames, the last scene's too.
        const MediaTime cutAt{stamp + static_cast<std::int64_t>(step.sceneEnd - step.sceneStart) * kStoryFrameStep,
                              platform::media::kVideoTimescale};
        if (!appendSceneAudio(job, step, t, cutAt))
            return writerRefusal(job, "the writer refused the audio of scene " + std::to_string(step.sceneIndex + 1));
    }
    if (job.audioTrack && !feedQueuedAudio(job, stamp + kStoryFrameStep))
        return writerRefusal(job, "the writer refused the audio of frame " + std::to_string(i + 1));
    return std::nullopt;
}

// Removes what entriesToThin names from a finished run's set (its files, not
// its links or hidden entries); false when the set is not a folder.
bool thinSet(const VideoJobRequest::Thin& thin) {
    std::error_code dec;
    const auto st = fs::symlink_status(thin.setDir, dec);
    if (dec || !fs::is_directory(st)) return false;
    std::vector<std::string> names;
    for (fs::directory_iterator it(thin.setDir, dec), end; !dec && it != end; it.increment(dec)) {
        const std::string n = it->path().filename().string();
        std::error_code sec;
        if (!n.empty() && n[0] != '.' && fs::is_regular_file(it->symlink_status(sec))) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : entriesToThin(names, thin.singleTapShutter)) {
        std::error_code rmec;
        fs::remove(thin.setDir / n, rmec);
    }
    return true;
}

// The result of a job whose writer finished (`ok`) or failed (`err`).
VideoJobResult finishedResult(const VideoJobRunner::Job& job, bool ok, const std::string& err) {
    VideoJobResult r;
    std::error_code fec;
    r.made = ok && fs::is_regular_file(job.dest, fec);
    if (!r.made) {
        r.reason = "the video could not be finished" + (err.empty() ? std::string() : ": " + err);
        return r;
    }
    r.file = job.dest;
    if (auto c = extractMovieHdrAtoms(job.dest)) r.colourLabel = colourLabel(c->primaries, c->transfer, c->matrix);
    // The set is thinned only when every one of its photos is in the video.
    const auto& thin = job.req.thinAfter;
    if (thin && !job.stopped && job.appended == job.list.totalFrames()) r.thinned = thinSet(*thin);
    return r;
}

}  // namespace

VideoJobRunner::VideoJobRunner() : VideoJobRunner(Options{}) {}
VideoJobRunner::VideoJobRunner(Options options) : options_(options) {}

void VideoJobRunner::setOptions(Options options) {
    // The worker reads them; a job starts only after this returns.
    if (!active_.load()) options_ = std::move(options);
}

VideoJobRunner::~VideoJobRunner() {
    context_.end();
    requestCancel();
    if (!waitUntilIdle(600.0)) VD_LOG(kLogVideo, Error, "the video job did not end");
}

bool VideoJobRunner::waitUntilIdle(double seconds) {
    std::unique_lock lock(mu_);
    return idleCv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !active_.load(); });
}

VideoJobResult VideoJobRunner::lastResult() const {
    std::lock_guard lock(mu_);
    return last_;
}

bool VideoJobRunner::craftVideoStory(VideoJobRequest request, VideoJobObserver* observer, std::string* refusal) {
    if (request.photos.empty()) {
        if (refusal) *refusal = "the story has no photos";
        return false;
    }
    bool expected = false;
    if (!active_.compare_exchange_strong(expected, true)) {
        if (refusal) *refusal = "another video is still being made";
        return false;
    }
    exitEarly_.store(false);
    cancelled_.store(false);
    auto job = std::make_shared<Job>();
    job->req = std::move(request);
    job->observer = observer;
    job->runnerAlive = context_.watch();
    job->list.photos = job->req.photos;
    if (job->req.kind == VideoStoryKind::story) job->list.slideshow = job->req.slideshow;
    job->title = job->req.name + ".mp4";
    const VideoStoryKind kind = job->req.kind;
    job->post([kind](VideoJobObserver& o) { o.videoJobStarted(kind); });
    platform::dispatch::globalHighAsync([this, job] { runWorker(job); });
    return true;
}

void VideoJobRunner::endJob(const std::shared_ptr<Job>& job, VideoJobResult result) {
    result.kind = job->req.kind;
    result.title = job->title;
    result.framesListed = job->list.totalFrames();
    result.framesAppended = job->appended;
    result.stoppedEarly = job->stopped;
    result.records = renderTimingRecords(job->scenes);
    result.concerns = getTimingConcerns(job->scenes);
    result.sceneAudioMatchList = job->audioMatches;
    result.audioTrack = job->audioTrack;
    if (!result.made && !result.reason.empty())
        VD_LOG(kLogVideo, Warning, "%s was not made: %s", job->title.c_str(), result.reason.c_str());
    // The completion runs on the writer's own thread, which the writer joins
    // when it goes: it goes on another thread.
    // The decoded photos and the encoder's frames go back to the system with the video.
    platform::dispatch::globalHighAsync(
        [w = std::shared_ptr<platform::media::Mp4Writer>(std::move(job->writer))]() mutable {
            w.reset();
            platform::memory::giveBackFreedMemory();
        });
    job->post([result](VideoJobObserver& o) { o.videoJobEnded(result); });
    {
        std::lock_guard lock(mu_);
        last_ = result;
        active_.store(false);
    }
    idleCv_.notify_all();
}

// Frames being prepared, in order, each on a thread of its own, at most
// `window` at a time. The worker's alone; a job ends only once none is.
struct VideoJobRunner::FramesAhead {
    std::deque<std::future<Prepared>> frames;
    int queued = 0;
    int window = 1;
    int total = 0;

    // Queues frames until the window is full or every frame is queued.
    void queueMore(const std::shared_ptr<Job>& job) {
        while (queued < total && static_cast<int>(frames.size()) < window) {
            const int i = queued++;
            frames.push_back(std::async(std::launch::async, [job, i] { return job->prepare(i); }));
        }
    }
    // The next frame in order, once it is prepared.
    Prepared next() {
        Prepared pr = frames.front().get();
        frames.pop_front();
        return pr;
    }
};

void VideoJobRunner::failJob(const std::shared_ptr<Job>& job, FramesAhead& ahead, std::string reason) {
    ahead.frames.clear();
    if (job->writer) job->writer->cancel();
    VideoJobResult r;
    r.reason = std::move(reason);
    endJob(job, std::move(r));
}

void VideoJobRunner::runWorker(std::shared_ptr<Job> job) {
    const VideoJobRequest& req = job->req;
    FramesAhead ahead;

    // Output file: written beside its name and renamed when complete, so an
    // older file of the name stays until then.
    std::error_code ec;
    fs::create_directories(req.outputDir, ec);
    job->dest = req.outputDir / job->title;

    if (auto failure = setUpColour(*job)) return failJob(job, ahead, std::move(*failure));
    if (auto failure = readVideoSize(*job)) return failJob(job, ahead, std::move(*failure));

    // Frames, decoded ahead in order; the first ones while the writer is set up.
    ahead.total = job->list.totalFrames();
    ahead.window = aheadWindow(*job, options_.prepareAhead);
    ahead.queueMore(job);

    SceneList scenes = listScenes(*job);
    // Lossless scenes carry no EXIF of their own: they stay silent.
    if (req.capturedAudio && !req.lossless) matchAudio(*job, scenes.firstPhotos);

    if (auto failure = openWriter(*job)) return failJob(job, ahead, std::move(*failure));

    SceneCursor cursor(std::move(scenes.counts));

    job->post([title = job->title](VideoJobObserver& o) { o.videoJobTitle(title); });

    if (auto failure = writeFrames(job, ahead, cursor)) return failJob(job, ahead, std::move(*failure));
    ahead.frames.clear();  // waits for frames decoded ahead of a stop
    exitEarly_.store(false);

    finishVideo(job);
}

std::optional<std::string> VideoJobRunner::writeFrames(const std::shared_ptr<Job>& job, FramesAhead& ahead,
                                                       SceneCursor& cursor) {
    const VideoJobRequest& req = job->req;
    const int T = job->list.totalFrames();
    const int N = job->list.storyFrames();
    std::int64_t stamp = 0;
    int sceneCounter = 0;
    for (int i = 0; i < T; ++i) {
        if (exitEarly_.load()) {
            job->stopped = true;
            break;
        }
        ahead.queueMore(job);
        const SceneCursor::Step step = cursor.step(i);
        Prepared pr = ahead.next();
        if (!pr.frame) return pr.error;
        if (!job->writer->waitUntilReady()) {
            if (exitEarly_.load()) {
                job->stopped = true;
                break;
            }
            return "the video could not be written: " + job->writer->lastError();
        }
        if (req.kind == VideoStoryKind::story && pr.image)
            job->post([img = std::move(pr.image)](VideoJobObserver& o) { o.videoJobPreview(img); });
        if (pr.frame->width != job->size.width || pr.frame->height != job->size.height)
            return photoLabel(i, job->list.photoOf(i)) + " does not fit the video's frame";
        platform::media::PlanarFrame f = planarFrameOf(std::move(pr.frame));
        stamp = job->appended == 0 ? 0 : nextFrameStamp(stamp, job->list.isSlideshowFrame(i));
        const MediaTime t{stamp, platform::media::kVideoTimescale};
        recordSceneTiming(*job, step, i, t, sceneCounter);
        if (options_.failAtFrame == i || !job->writer->appendPlanarFrame(f, stamp))
            return writerRefusal(*job, str::format("the writer refused frame %d", i + 1));
        ++job->appended;
        if (auto failure = appendAudioOfFrame(*job, step, stamp, t, i)) return failure;
        if (options_.afterFrame) options_.afterFrame(i);
        job->post([i, T, sceneCounter, kind = req.kind, P = N](VideoJobObserver& o) {
            o.videoJobFrameProgress(i, T, sceneCounter, kind, P);
        });
    }
    return std::nullopt;
}

void VideoJobRunner::finishVideo(const std::shared_ptr<Job>& job) {
    if (job->appended == 0 || (job->stopped && cancelled_.load())) {
        // Nothing appended, or the application quits: no video under its name.
        if (job->appended > 0) VD_LOG(kLogVideo, Info, "%s was cancelled: the application quits", job->title.c_str());
        job->writer->cancel();
        VideoJobResult r;
        r.silent = true;
        return endJob(job, std::move(r));
    }
    auto* writer = job->writer.get();
    writer->finish([this, job](bool ok, const std::string& err) { endJob(job, finishedResult(*job, ok, err)); });
}

}  // namespace vd

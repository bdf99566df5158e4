#include "capture/post/PhotoWriting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "capture/post/PhotoMetadata.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/Icc.h"
#include "platform/imageio/JpegSegments.h"

namespace vd {
namespace fs = std::filesystem;
namespace io = platform::imageio;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const platform::Data& runProfile(const PhotoRunSettings& s) {
    return s.iccProfile.empty() ? io::displayP3IccProfile() : s.iccProfile;
}

PhotoFiles& filesOf(const PhotoRunSettings& s) {
    return s.files ? *s.files : systemPhotoFiles();
}

// Writers that flush files to the disk while the encoders go on.
constexpr int kWriterThreads = 4;
// The share of the memory the process may still allocate that a run's HEIC
// encoders may hold together.
constexpr std::uint64_t kHeicMemoryShareDivisor = 2;
// The share of the run's own pixels that its HEIC encoders may hold together.
constexpr std::uint64_t kHeicRunPixelsShareDivisor = 2;
// Encoders a HEIC run keeps whatever its length, where the free memory holds them.
constexpr std::uint64_t kHeicLeastEncoders = 2;

// A photo between its pixels and its file: the encoder's output, before the metadata.
struct StagedPhoto {
    std::optional<io::StagedJpeg> jpeg;
    std::optional<io::StagedHeic> heic;
    int orientation = 1;
    explicit operator bool() const { return jpeg || heic; }
};

StagedPhoto stagePhoto(const PhotoPixels& p, const PhotoRunSettings& s, int threads,
                       const PhotoAuxiliary& aux) {
    StagedPhoto st;
    st.orientation = p.orientation;
    io::EncodeOptions o;
    o.quality = s.quality;
    o.orientation = p.orientation;
    const io::ImageView view{p.rgb, p.width, p.height, 0, io::PixelLayout::RGB};
    if (s.heic) {
        o.iccProfile = runProfile(s);
        o.heicPreset = s.heicPreset;
        o.threads = threads;
        st.heic = io::StagedHeic::encodePixels(view, o);
        // A matte or disparity map that cannot be embedded leaves the photo as it is.
        if (st.heic && (aux.matte || aux.disparity))
            st.heic->addAuxiliaryImages(aux.matte.get(), aux.disparity.get());
    } else {
        st.jpeg = io::StagedJpeg::encodePixels(view, o);
    }
    return st;
}

// The file of a staged photo with the metadata dictionary (the slot's, with
// the 15th field) and, when `icc` is not empty, the profile. A JPEG whose
// metadata cannot be merged keeps the encoder's own (its orientation); a
// HEIC photo whose metadata the encoder refuses is written without it.
// The EXIF colour space follows the pixels, as readers of the photo (and the video
// maker's filters) expect: 1 for sRGB, 65535 ("uncalibrated") for Display P3.
std::optional<platform::Data> photoFile(StagedPhoto& st, const platform::Dict& metaDict,
                                        const platform::Data& icc, const PhotoRunSettings& s) {
    PhotoMetadata m = getUpdatedMetadata(metaDict, st.orientation);
    if (!m.exif.empty() && !m.exif.count("ColorSpace"))
        m.exif["ColorSpace"] = platform::Value(s.cameraColorMode == 1 ? 65535 : 1);
    if (st.heic) {
        auto d = st.heic->finish(m.exif, m.tiff, m.orientation);
        st.heic.reset();
        return d;
    }
    if (!st.jpeg) return std::nullopt;
    std::optional<platform::Data> d;
    if (auto block = io::buildExifMetadataBlock(m.exif, m.tiff, m.orientation)) d = st.jpeg->file(*block, icc);
    if (!d) {
        VD_LOG(platform::log::kLogCapture, Warning,
               "a photo's metadata could not be merged; it keeps the encoder's metadata");
        if (auto own = io::buildExifMetadataBlock({}, {}, st.orientation)) d = st.jpeg->file(*own, icc);
    }
    st.jpeg.reset();
    return d;
}

// Display P3 JPEG photos get the run's profile unless the first photo of the
// run came out of the encoder with one.
bool embedsProfile(const PhotoRunSettings& s, int firstPhotoIccSegments) {
    return !s.heic && s.cameraColorMode == 1 && firstPhotoIccSegments == 0;
}

std::string reasonOf(PhotoOutcome o, int error) {
    if (o == PhotoOutcome::WriteFailed && error != 0) return std::strerror(error);
    return photoOutcomeName(o);
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

int PhotoFiles::writeDurably(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    return platform::files::writeNewFileDurably(path, data, size);
}

int PhotoFiles::publish(const fs::path& tmp, const fs::path& dest) {
    return platform::files::publishWithoutReplacing(tmp, dest);
}

int PhotoFiles::flushDirectory(const fs::path& dir) {
    return platform::files::flushDirectory(dir);
}

void PhotoFiles::discard(const fs::path& tmp) {
    std::error_code ec;
    fs::remove(tmp, ec);
}

PhotoFiles& systemPhotoFiles() {
    static PhotoFiles files;
    return files;
}

PhotoOutcome writePhotoFile(const fs::path& dir, const std::string& name, const platform::Data& data,
                            PhotoFiles* files, int* error) {
    if (error) *error = 0;
    if (data.empty()) return PhotoOutcome::NotEncoded;
    PhotoFiles& f = files ? *files : systemPhotoFiles();
    const fs::path dest = dir / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dest, ec))) return PhotoOutcome::AlreadyExists;
    const fs::path tmp = platform::files::temporarySibling(dest);
    int err = f.writeDurably(tmp, data.data(), data.size());
    if (err == 0) err = f.publish(tmp, dest);
    if (err == EEXIST) return PhotoOutcome::AlreadyExists;
    if (err != 0) {
        if (error) *error = err;
        return PhotoOutcome::WriteFailed;
    }
    if (const int e = f.flushDirectory(dir); e != 0)
        VD_LOG(platform::log::kLogCapture, Warning, "the set directory could not be flushed (%s)", std::strerror(e));
    return PhotoOutcome::Written;
}

// ---------------------------------------------------------------------------
// Encoders

std::uint64_t heicEncoderBytes(int width, int height) {
    // Measured at 12 Mpx with two x265 threads: about 20 bytes a pixel at the peak.
    return static_cast<std::uint64_t>(std::max(0, width)) * static_cast<std::uint64_t>(std::max(0, height)) * 20 +
           (16u << 20);
}

EncoderPlan planPhotoEncoders(bool heic, int cores, int photos, int requested, std::uint64_t memoryBudget,
                              std::uint64_t bytesPerEncoder) {
    cores = std::max(1, cores);
    photos = std::max(1, photos);
    EncoderPlan p;
    if (!heic) {
        p.encoders = std::clamp(requested > 0 ? requested : cores, 1, photos);
        p.threadsPerEncoder = 1;
        return p;
    }
    const std::uint64_t fit = bytesPerEncoder ? memoryBudget / bytesPerEncoder : 1000;
    const int memoryEncoders = static_cast<int>(std::clamp<std::uint64_t>(fit, 1, 1000));
    int e = requested;
    if (e <= 0) {
        // Pairs of threads with up to a third more threads than cores, so that
        // the photos fall into as few rounds as possible (30 photos on 15
        // cores: 3 rounds of 10 rather than 4 rounds of 8, the last of them
        // with 6 photos and idle cores), then the rounds evened out.
        const int most = std::max(1, std::min(cores * 4 / 3 / 2, memoryEncoders));
        const int rounds = (photos + most - 1) / most;
        e = (photos + rounds - 1) / rounds;
    }
    p.encoders = std::clamp(std::min(e, memoryEncoders), 1, photos);
    p.threadsPerEncoder = std::clamp((cores + p.encoders - 1) / p.encoders, 1, 16);
    return p;
}

std::uint64_t heicEncoderMemoryBudget(int photos, int width, int height, std::uint64_t availableBytes) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(0, photos)) *
                                 static_cast<std::uint64_t>(std::max(0, width)) *
                                 static_cast<std::uint64_t>(std::max(0, height)) * 3;
    const std::uint64_t runShare =
        std::max(pixels / kHeicRunPixelsShareDivisor, kHeicLeastEncoders * heicEncoderBytes(width, height));
    return std::min(availableBytes / kHeicMemoryShareDivisor, runShare);
}

PhotoOrientation photoOrientation(std::int32_t o, bool front) {
    using IO = ImageOrientation;
    switch (o) {
        case 0:
            return front ? PhotoOrientation{5, IO::leftMirrored} : PhotoOrientation{6, IO::right};
        case 1:
            return front ? PhotoOrientation{4, IO::downMirrored} : PhotoOrientation{1, IO::up};
        case 2:
            return front ? PhotoOrientation{2, IO::upMirrored} : PhotoOrientation{3, IO::down};
        default:
            return {1, IO::up};
    }
}

const char* photoOutcomeName(PhotoOutcome o) {
    switch (o) {
        case PhotoOutcome::Written:
            return "written";
        case PhotoOutcome::AlreadyExists:
            return "already exists";
        case PhotoOutcome::ConversionFailed:
            return "conversion failed";
        case PhotoOutcome::EncodingFailed:
            return "encoding failed";
        case PhotoOutcome::WriteFailed:
            return "write failed";
        case PhotoOutcome::NotEncoded:
            return "not encoded";
    }
    return "?";
}

bool isWritten(PhotoOutcome o) {
    return o == PhotoOutcome::Written;
}


std::optional<PhotoPixels> photoPixels(std::int32_t n, const SlotData& rgb, const PhotoRunSettings& s) {
    const std::size_t expect = static_cast<std::size_t>(std::max(0, s.width)) * std::max(0, s.height) * 3;
    if (!rgb || expect == 0 || rgb->size() != expect) return std::nullopt;
    PhotoPixels p;
    p.rgb = rgb->data();
    p.width = s.width;
    p.height = s.height;
    p.orientation = photoOrientation(s.vizodCaptureOrientation, s.frontCamera).property;
    if (s.watermark && s.watermark->any()) {
        io::Image src;
        src.width = s.width;
        src.height = s.height;
        src.layout = io::PixelLayout::RGB;
        src.pixels.assign(rgb->data(), rgb->data() + rgb->size());
        io::Image upright =
            p.orientation == 1 ? std::move(src) : io::applyExifOrientation(src, p.orientation);
        p.composed = addWatermarkToImage(n, upright, *s.watermark, false, true);
        p.rgb = p.composed.pixels.data();
        p.width = p.composed.width;
        p.height = p.composed.height;
        p.orientation = 1;
    }
    return p;
}

PhotoAuxiliary auxiliaryImagesForPhoto(std::int32_t n, const PhotoRunSettings& s, const CaptureSlots& slots) {
    PhotoAuxiliary a;
    if (!s.heic || !s.portraitAuxiliary || n < 1 || n > CaptureSlots::kMatteSlots) return a;
    const auto i = static_cast<std::size_t>(n);
    if (n == 1) a.matte = slots.pem[i];
    if (n == 1 || n == 3 || n == 5 || n == 7 || n == 9) a.disparity = slots.depthData[i];
    return a;
}

// ---------------------------------------------------------------------------
// One photo

PhotoOutcome encodeAndWritePhoto(RunPhotos& state, std::int32_t n, const SlotData& rgb,
                                 const PhotoRunSettings& s, float postProcessTimeMs, float* processingMs) {
    const auto t0 = Clock::now();
    auto pixels = photoPixels(n, rgb, s);
    platform::Dict meta = getMetaDictForCapturedPhoto(state, n, postProcessTimeMs);
    std::optional<platform::Data> data;
    PhotoOutcome failure = PhotoOutcome::ConversionFailed;
    if (pixels) {
        failure = PhotoOutcome::EncodingFailed;
        PhotoAuxiliary aux;
        {
            std::lock_guard lock(state.slotsMutex);
            aux = auxiliaryImagesForPhoto(n, s, state.slots);
        }
        StagedPhoto st = stagePhoto(*pixels, s, 0, aux);
        const int own = st.jpeg ? st.jpeg->iccSegments() : 0;
        if (st) data = photoFile(st, meta, embedsProfile(s, own) ? runProfile(s) : platform::Data{}, s);
    }
    if (processingMs) *processingMs = static_cast<float>(msSince(t0));
    if (!data) return failure;
    return writePhotoFile(s.setDirectory, photoFileName(s.setNumber, s.kind, n, s.heic), *data, s.files);
}

// ---------------------------------------------------------------------------
// The run

namespace {

// Photo n of a run on its way from the slot to its name.
struct RunPhoto {
    PhotoOutcome outcome = PhotoOutcome::NotEncoded;  // Written: the temporary file is complete
    int error = 0;                                    // errno of a failed write
    StagedPhoto staged;                               // between the pixels and the metadata
    double encodeMs = 0;                              // the pixels' share of the processing time
    bool skipped = false;                             // not encoded: the run was aborted
    std::optional<platform::Data> file;               // between the metadata and the writer
    fs::path tmp;
};

// The metadata step in slot order without holding up an encoder: photo n's
// step needs photo n - 1's processing time, so an encoder that finishes the
// pixels of a photo whose predecessor is still due leaves the photo staged and
// goes on with the next one, and the encoder that completes a photo's step
// goes on with the staged photos after it.
class SlotOrder {
  public:
    explicit SlotOrder(int n) : staged_(static_cast<std::size_t>(n) + 2, 0) {}
    // Photo n is staged: true when its step is due now, so that the caller
    // does it (and goes on with the following photos while complete() says so).
    bool stage(int n) {
        std::lock_guard lock(mu_);
        staged_[static_cast<std::size_t>(n)] = 1;
        return n == due_;
    }
    // Photo `done`'s step is complete: whether the caller goes on with done + 1.
    bool complete(int done) {
        std::lock_guard lock(mu_);
        due_ = done + 1;
        return due_ < static_cast<int>(staged_.size()) && staged_[static_cast<std::size_t>(due_)];
    }

  private:
    std::mutex mu_;
    std::vector<char> staged_;
    int due_ = 1;
};

// Photos waiting for a writer.
class WriteQueue {
  public:
    void push(int n) {
        {
            std::lock_guard lock(mu_);
            q_.push_back(n);
        }
        cv_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    // The next photo, or 0 once the queue is closed and empty.
    int pop() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || !q_.empty(); });
        if (q_.empty()) return 0;
        const int n = q_.front();
        q_.pop_front();
        return n;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<int> q_;
    bool closed_ = false;
};

// ---------------------------------------------------------------------------
// The run's plan: its photos out of the slots, its encoders

// The run's photos as the encoding takes them out of their slots.
struct RunInputs {
    std::vector<SlotData> pixels;            // photo n's pixels, released once it is encoded
    std::vector<PhotoAuxiliary> auxiliary;  // photo n's matte and disparity
};

void clearWriteFailures(RunPhotos& state) {
    state.numWriteFailed.store(0);
    std::lock_guard lock(state.writeFailureMutex);
    state.writeFailureReason.clear();
}

// Photos 1 to `photos` leave their slots (every slot's pixels are released).
RunInputs takeRunInputs(RunPhotos& state, const PhotoRunSettings& s, int photos) {
    RunInputs in;
    in.pixels.resize(static_cast<std::size_t>(photos) + 1);
    in.auxiliary.resize(static_cast<std::size_t>(photos) + 1);
    std::lock_guard lock(state.slotsMutex);
    for (int n = 1; n <= photos; ++n)
        in.auxiliary[static_cast<std::size_t>(n)] = auxiliaryImagesForPhoto(n, s, state.slots);
    for (int n = 1; n <= 90; ++n) {
        if (n <= photos) in.pixels[n] = std::move(state.slots[n].rgbImageData);
        state.slots[n].rgbImageData.reset();
    }
    return in;
}

// The encoders for the run's photos: from the cores and, for HEIC, the memory
// bound (a fixed number of encoders is bounded by the free memory alone).
EncoderPlan planRunEncoders(const PhotoRunSettings& s, int photos) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::uint64_t perEncoder = s.heic ? heicEncoderBytes(s.width, s.height) : 0;
    const std::uint64_t available = platform::SystemMemory::availableBytes();
    return planPhotoEncoders(s.heic, cores, photos, s.threads,
                             s.threads > 0 ? available / kHeicMemoryShareDivisor
                                           : heicEncoderMemoryBudget(photos, s.width, s.height, available),
                             perEncoder);
}

// ---------------------------------------------------------------------------
// The run's encoding: the pool of encoders and the writers

// Each photo's task encodes the pixels, waits for the previous photo's
// processing time, adds the metadata (and the profile), and hands the file to
// the writers, which flush it to the disk under a temporary name. The fields
// the encoders and the writers share are atomic, owned by the slot order
// (the metadata step) or handed over through the write queue.
class RunEncoding {
  public:
    RunEncoding(RunPhotos& state, const PhotoRunSettings& s, const PhotoRunCallbacks& cb, PhotoFiles& files,
                const EncoderPlan& plan, RunInputs& inputs, std::vector<RunPhoto>& photos)
        : state_(state), s_(s), cb_(cb), files_(files), plan_(plan), inputs_(inputs), photos_(photos),
          last_(static_cast<int>(photos.size()) - 1), order_(last_) {
        // A memory warning during the run turns the watermark off for the photos that follow.
        plain_ = s;
        plain_.watermark = nullptr;
    }

    // Runs the writers and the encoders (the caller's thread one of them) until every photo is done.
    void run(PhotoRunResult& result) {
        std::vector<std::thread> writers;
        for (int i = 0; i < std::min(kWriterThreads, last_); ++i) writers.emplace_back([this] { writeFiles(); });
        std::vector<std::thread> encoders;
        for (int i = 1; i < plan_.encoders; ++i) encoders.emplace_back([this] { encodePhotos(); });
        encodePhotos();
        for (auto& t : encoders) t.join();
        queue_.close();
        for (auto& t : writers) t.join();
        result.encoded = encoded_.load();
        result.jpegAlreadyHasAnEmbeddedIccProfile = firstIccSegments_;
    }

  private:
    bool aborted() const { return state_.abortVizodCaptureRun.load(); }
    const PhotoRunSettings& settingsNow() const {
        return state_.didReceiveMemoryWarningDuringProcessCapturedPhotos.load() ? plain_ : s_;
    }
    RunPhoto& photo(int n) { return photos_[static_cast<std::size_t>(n)]; }

    // One encoder: the next photo until none is left or the run is aborted.
    void encodePhotos() {
        for (;;) {
            const int n = next_.fetch_add(1);
            if (n > last_) return;
            RunPhoto& p = photo(n);
            if (aborted() && n >= 2) {
                next_.store(last_ + 1);
                p.skipped = true;
            } else {
                encodePixels(n, p);
                const int k = done_.fetch_add(1) + 1;
                if (cb_.photoEncoded) cb_.photoEncoded(n, static_cast<double>(k) / last_);
            }
            // Slot order from here: photo n's record carries photo n - 1's time.
            if (order_.stage(n)) {
                for (int m = n;; ++m) {
                    addMetadata(m);
                    if (!order_.complete(m)) break;
                }
            }
            if (p.skipped) return;
        }
    }

    // Photo n's pixels through the encoder, staged for its metadata.
    void encodePixels(int n, RunPhoto& p) {
        try {
            const auto t0 = Clock::now();
            auto pixels = photoPixels(n, inputs_.pixels[static_cast<std::size_t>(n)], settingsNow());
            if (cb_.photoConverted) cb_.photoConverted(n, !pixels);
            p.outcome = PhotoOutcome::ConversionFailed;
            if (pixels) {
                p.staged = stagePhoto(*pixels, s_, plan_.threadsPerEncoder,
                                      inputs_.auxiliary[static_cast<std::size_t>(n)]);
                inputs_.auxiliary[static_cast<std::size_t>(n)] = {};
                p.outcome = p.staged ? PhotoOutcome::Written : PhotoOutcome::EncodingFailed;
            }
            pixels.reset();
            inputs_.pixels[static_cast<std::size_t>(n)].reset();
            p.encodeMs = msSince(t0);
        } catch (...) {
            p.staged = {};
            p.outcome = PhotoOutcome::EncodingFailed;
        }
    }

    // The metadata step of photo n, by the one thread that owns the slot order.
    void addMetadata(int n) {
        RunPhoto& p = photo(n);
        if (p.skipped) return;
        try {
            const auto t1 = Clock::now();
            platform::Dict meta = getMetaDictForCapturedPhoto(state_, n, static_cast<float>(prevMs_));
            if (n == 1 && p.staged.jpeg) firstIccSegments_ = p.staged.jpeg->iccSegments();
            if (p.staged) {
                const bool icc = embedsProfile(s_, firstIccSegments_);
                p.file = photoFile(p.staged, meta, icc ? runProfile(s_) : platform::Data{}, s_);
                if (p.file)
                    encoded_.fetch_add(1);
                else
                    p.outcome = PhotoOutcome::EncodingFailed;
            }
            prevMs_ = p.encodeMs + msSince(t1);
        } catch (...) {
            p.file.reset();
            p.outcome = PhotoOutcome::EncodingFailed;
            prevMs_ = p.encodeMs;
        }
        p.staged = {};
        if (p.file) queue_.push(n);
    }

    // One writer: each queued photo's file flushed to the disk under a temporary name.
    void writeFiles() {
        for (int n; (n = queue_.pop()) != 0;) {
            RunPhoto& p = photo(n);
            try {
                const fs::path dest = s_.setDirectory / photoFileName(s_.setNumber, s_.kind, n, s_.heic);
                std::error_code ec;
                if (fs::exists(fs::symlink_status(dest, ec))) {
                    p.outcome = PhotoOutcome::AlreadyExists;
                } else {
                    p.tmp = platform::files::temporarySibling(dest);
                    p.error = files_.writeDurably(p.tmp, p.file->data(), p.file->size());
                    if (p.error != 0) {
                        p.outcome = PhotoOutcome::WriteFailed;
                        p.tmp.clear();
                    }
                }
            } catch (...) {
                p.outcome = PhotoOutcome::WriteFailed;
                p.error = EIO;
            }
            p.file.reset();
        }
    }

    RunPhotos& state_;
    const PhotoRunSettings& s_;
    PhotoRunSettings plain_;
    const PhotoRunCallbacks& cb_;
    PhotoFiles& files_;
    const EncoderPlan& plan_;
    RunInputs& inputs_;
    std::vector<RunPhoto>& photos_;
    const int last_;  // the run's last photo
    SlotOrder order_;
    WriteQueue queue_;
    std::atomic<int> next_{1};
    std::atomic<int> done_{0};
    std::atomic<int> encoded_{0};
    int firstIccSegments_ = 0;  // photo 1's, read by the later photos' steps (ordered by SlotOrder)
    double prevMs_ = 0;         // the processing time of the photo before the one whose step is due
};

// Photos the encoding did not reach (abort) release their slots too.
void releaseRunSlots(RunPhotos& state, int photos) {
    std::lock_guard lock(state.slotsMutex);
    for (int n = 1; n <= 90; ++n) {
        state.slots[n].rgbImageData.reset();
        if (n <= photos) {
            state.slots[n].metaDict.clear();
            state.slots[n].exifUserComment.clear();
        }
    }
}

// ---------------------------------------------------------------------------
// The run's publishing: the renames and what the run reports

// Links each complete file under its name, in photo order. An abort during
// the publishing makes the photo in hand the last one; the photo returned.
int linkPhotos(RunPhotos& state, const PhotoRunSettings& s, PhotoFiles& files, std::vector<RunPhoto>& photos,
               bool abortedWhileEncoding, PhotoRunResult& result) {
    int last = static_cast<int>(photos.size()) - 1;
    for (int n = 1; n <= last; ++n) {
        RunPhoto& photo = photos[static_cast<std::size_t>(n)];
        if (photo.outcome == PhotoOutcome::Written && photo.tmp.empty()) {
            // Never reached the disk (dropped by the abort).
            photo.outcome = PhotoOutcome::NotEncoded;
            photo.skipped = true;
        }
        if (photo.outcome == PhotoOutcome::Written) {
            const fs::path dest = s.setDirectory / photoFileName(s.setNumber, s.kind, n, s.heic);
            const int err = files.publish(photo.tmp, dest);
            photo.tmp.clear();
            if (err == EEXIST) {
                photo.outcome = PhotoOutcome::AlreadyExists;
            } else if (err != 0) {
                photo.outcome = PhotoOutcome::WriteFailed;
                photo.error = err;
            }
        }
        if (!abortedWhileEncoding && state.abortVizodCaptureRun.load()) {
            result.aborted = true;
            last = n;
        }
    }
    return last;
}

// The temporary files of the photos from `first` on, which are not published.
void discardUnpublished(PhotoFiles& files, std::vector<RunPhoto>& photos, int first) {
    for (std::size_t n = static_cast<std::size_t>(first); n < photos.size(); ++n) {
        RunPhoto& photo = photos[n];
        if (!photo.tmp.empty()) files.discard(photo.tmp);
        photo.tmp.clear();
    }
}

// One flush of the directory once any photo up to `last` is linked.
void flushLinkedPhotos(const PhotoRunSettings& s, PhotoFiles& files, const std::vector<RunPhoto>& photos,
                       int last) {
    bool anyWritten = false;
    for (int n = 1; n <= last; ++n)
        anyWritten = anyWritten || photos[static_cast<std::size_t>(n)].outcome == PhotoOutcome::Written;
    if (anyWritten)
        if (const int e = files.flushDirectory(s.setDirectory); e != 0)
            VD_LOG(platform::log::kLogCapture, Warning, "the set directory could not be flushed (%s)",
                   std::strerror(e));
}

// Photos 1 to `last` counted and reported as written or failed, in photo order.
void reportPhotos(RunPhotos& state, const PhotoRunSettings& s, const PhotoRunCallbacks& cb,
                  const std::vector<RunPhoto>& photos, int last, int reference, PhotoRunResult& result) {
    for (int n = 1; n <= last; ++n) {
        const RunPhoto& photo = photos[static_cast<std::size_t>(n)];
        const std::string name = photoFileName(s.setNumber, s.kind, n, s.heic);
        if (isWritten(photo.outcome)) {
            ++result.written;
            result.names.push_back(name);
            const int numWritten = state.numWritten.fetch_add(1) + 1;
            if (cb.photoWritten) cb.photoWritten(numWritten, reference);
            continue;
        }
        // A photo the abort kept from the encoding is no failure.
        if (result.aborted && (photo.skipped || photo.outcome == PhotoOutcome::NotEncoded)) continue;
        result.failures.emplace_back(n, photo.outcome);
        if (result.failureReason.empty()) {
            result.failureReason = reasonOf(photo.outcome, photo.error);
            std::lock_guard lock(state.writeFailureMutex);
            state.writeFailureReason = result.failureReason;
        }
        state.numWriteFailed.fetch_add(1);
        if (photo.outcome != PhotoOutcome::AlreadyExists)
            VD_LOG(platform::log::kLogCapture, Error, "photo %d of the set got no file (%s)", n,
                   reasonOf(photo.outcome, photo.error).c_str());
        if (cb.photoFailed) cb.photoFailed(n, photo.outcome);
    }
}

// Publishing, in photo order: links, then one flush of the directory, then
// the photos count as written; at the end the run's counters become 0.
void publishRun(RunPhotos& state, const PhotoRunSettings& s, const PhotoRunCallbacks& cb, PhotoFiles& files,
                std::vector<RunPhoto>& photos, PhotoRunResult& result) {
    const int photoCount = static_cast<int>(photos.size()) - 1;
    // An abort during the encoding stops it after the photos in hand; the
    // photos whose files are complete on the disk by then are kept.
    const bool abortedWhileEncoding = state.abortVizodCaptureRun.load();
    result.aborted = abortedWhileEncoding;

    // The profile was embedded with the metadata; its progress is reported in photo order.
    if (!abortedWhileEncoding && embedsProfile(s, result.jpegAlreadyHasAnEmbeddedIccProfile))
        for (int n = 1; n <= photoCount; ++n)
            if (cb.iccEmbedded) cb.iccEmbedded(n, static_cast<double>(n) / photoCount);

    const int last = linkPhotos(state, s, files, photos, abortedWhileEncoding, result);
    discardUnpublished(files, photos, last + 1);
    flushLinkedPhotos(s, files, photos, last);
    reportPhotos(state, s, cb, photos, last, photoCount, result);

    state.captureCntr.store(0);
    state.longPressCaptureCntr.store(0);
    if (cb.writingEnded) cb.writingEnded(result.aborted);
}

}  // namespace

PhotoRunResult writePhotoRun(RunPhotos& state, const PhotoRunSettings& s, std::int32_t numOfCapturedPhotos,
                             const PhotoRunCallbacks& cb) {
    PhotoRunResult result;
    const int N = std::clamp(numOfCapturedPhotos, 0, 90);
    PhotoFiles& files = filesOf(s);
    clearWriteFailures(state);
    RunInputs inputs = takeRunInputs(state, s, N);
    std::vector<RunPhoto> photos(static_cast<std::size_t>(N) + 1);
    result.plan = planRunEncoders(s, N);
    RunEncoding(state, s, cb, files, result.plan, inputs, photos).run(result);
    inputs.pixels.clear();
    releaseRunSlots(state, N);
    publishRun(state, s, cb, files, photos, result);
    return result;
}

}  // namespace vd

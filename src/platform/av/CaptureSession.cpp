/*
 * Produces simulated camera frames and hands them to whatever is attached: a video data output, a
 * movie output or a preview handler. With a real clock, startRunning prepares the buffers and
 * starts a thread running generatorLoop; with a virtual clock no thread exists and
 * deliverFramesForTesting drives the same makeFrame step. makeFrame takes a buffer from the
 * output's pool, draws the test pattern and passes it to VideoDataOutput::emit, which calls the
 * delegate on its own queue. The session's state is under its mu_, the preview's under previewMu_,
 * and each output's pool and statistics under that output's mu_.
 */
#include "platform/av/CaptureSession.h"

#include "platform/av/PhotoOutput.h"

#include "platform/av/DeviceFrameLook.h"
#include "platform/av/MovieFileOutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>

#include "platform/av/TestPattern.h"

namespace platform::av {

namespace {
// Counts starts across all sessions in the process. A start that finds its session already running
// is not counted.
std::atomic<std::int64_t> startedCount{0};

// Tests: while closed, every start waits at the gate.
std::mutex startGateMutex;
std::condition_variable startGateCv;
bool startGateClosed = false;
constexpr std::size_t kPoolCapacity = CaptureSession::kVideoFramePoolCapacity;
}  // namespace

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device) {
    if (!device) return nullptr;
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

// ---- VideoDataOutput ----

VideoDataOutput::VideoDataOutput() : connection_(this, MediaType::Video) {}

// Takes effect at the next frame, when ensurePool compares the wanted format with the pool's and
// replaces the pool if they differ.
void VideoDataOutput::setVideoSettingsPixelFormat(std::optional<FourCC> format) {
    std::lock_guard lock(mu_);
    pixelFormat_ = format;
}

std::optional<FourCC> VideoDataOutput::videoSettingsPixelFormat() const {
    std::lock_guard lock(mu_);
    return pixelFormat_;
}

void VideoDataOutput::setPreviewSize(std::optional<Dimensions> size) {
    std::lock_guard lock(mu_);
    previewSize_ = size;
}

std::optional<Dimensions> VideoDataOutput::previewSize() const {
    std::lock_guard lock(mu_);
    return previewSize_;
}

// Affects later frames only. Blocks already on the queue keep the raw delegate pointer they
// captured, so a replaced delegate must stay alive until they have run.
void VideoDataOutput::setSampleBufferDelegate(VideoDataOutputDelegate* delegate,
                                              std::shared_ptr<dispatch::SerialQueue> queue) {
    std::lock_guard lock(mu_);
    delegate_ = delegate;
    queue_ = std::move(queue);
}

std::shared_ptr<dispatch::SerialQueue> VideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(mu_);
    return queue_;
}

VideoDataOutput::Statistics VideoDataOutput::statistics() const {
    std::lock_guard lock(mu_);
    return stats_;
}

// Waits for delivered frames only; drop notices are not counted in inFlight_. Calling it from the
// delegate's callback would wait for that very callback.
void VideoDataOutput::waitUntilIdle() const {
    std::unique_lock lock(mu_);
    idleCv_.wait(lock, [&] { return inFlight_ == 0; });
}

void VideoDataOutput::emit(const SampleBufferRef& sb, bool scriptedDrop) {
    std::unique_lock lock(mu_);
    VideoDataOutputDelegate* d = delegate_;
    auto q = queue_;
    if (!d || !q) return;
    // A scripted drop always applies. A busy drop needs discardLate_ and a frame the delegate has
    // not finished; with discardLate_ off, frames queue up behind a slow delegate instead. A frame
    // that is both counts as scripted.
    const bool drop = scriptedDrop || (discardLate_.load() && inFlight_ > 0);
    if (drop) {
        ++(scriptedDrop ? stats_.droppedScripted : stats_.droppedBusy);
        lock.unlock();
        // A dropped frame is reported without its pixels, so the pool gets its buffer back at once.
        auto info = std::make_shared<SampleBuffer>(*sb);
        info->imageBuffer.reset();
        q->async([d, info, this] { d->captureOutputDidDropSampleBuffer(info, connection_); });
        return;
    }
    // Counted before the block is queued, so the next emit or waitUntilIdle already sees this
    // frame even if the queue has not started on it.
    ++inFlight_;
    ++stats_.delivered;
    lock.unlock();
    q->async([d, sb, this] {
        d->captureOutputDidOutputSampleBuffer(sb, connection_);
        std::lock_guard l(mu_);
        --inFlight_;
        idleCv_.notify_all();
    });
}

// ---- CaptureSession ----

CaptureSession::~CaptureSession() {
    // The generator is stopped before the wait below, so it cannot queue another preview picture
    // once that wait has finished.
    stopRunning();
    // The preview's last frame is handled before the session goes.
    waitUntilPreviewIdle();
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mu_);
    configuring_ = true;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(mu_);
    configuring_ = false;
}

bool CaptureSession::isConfiguring() const {
    std::lock_guard lock(mu_);
    return configuring_;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& in) const {
    if (!in || refuseInputs_.load()) return false;
    std::lock_guard lock(mu_);
    // A session takes a single input, which is why videoDevice() can simply use the front one.
    return inputs_.empty();
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> in) {
    if (!canAddInput(in)) return;
    std::lock_guard lock(mu_);
    inputs_.push_back(std::move(in));
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mu_);
    return inputs_;
}

// Refuses null, an output already added, and a second output of the same media type.
bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& out) const {
    if (!out || refuseOutputs_.load()) return false;
    std::lock_guard lock(mu_);
    for (const auto& o : outputs_)
        if (o == out || o->mediaType() == out->mediaType()) return false;
    return true;
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> out) {
    // Both this check and videoDevice() take mu_ themselves, so they must run before the lock
    // below. The device is read once, here: an input added after the photo output is not passed on
    // to it, so add the input first.
    if (!canAddOutput(out)) return;
    // A photo output takes its photos from the session's camera.
    if (auto* photo = dynamic_cast<PhotoOutput*>(out.get())) photo->attachDevice(videoDevice());
    std::lock_guard lock(mu_);
    outputs_.push_back(std::move(out));
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mu_);
    return outputs_;
}

void CaptureSession::setSessionPreset(SessionPreset p) {
    std::lock_guard lock(mu_);
    preset_ = p;
}

SessionPreset CaptureSession::sessionPreset() const {
    std::lock_guard lock(mu_);
    return preset_;
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const {
    std::lock_guard lock(mu_);
    return inputs_.empty() ? nullptr : inputs_.front()->device();
}

std::shared_ptr<VideoDataOutput> CaptureSession::videoOutput() const {
    std::lock_guard lock(mu_);
    for (const auto& o : outputs_)
        if (auto v = std::dynamic_pointer_cast<VideoDataOutput>(o)) return v;
    return nullptr;
}

std::shared_ptr<MovieFileOutput> CaptureSession::movieOutput() const {
    std::lock_guard lock(mu_);
    for (const auto& o : outputs_)
        if (auto m = std::dynamic_pointer_cast<MovieFileOutput>(o)) return m;
    return nullptr;
}

void CaptureSession::holdStartsForTesting(bool hold) {
    {
        std::lock_guard lock(startGateMutex);
        startGateClosed = hold;
    }
    startGateCv.notify_all();
}

void CaptureSession::startRunning() {
    {
        std::unique_lock gate(startGateMutex);
        // The gate is passed before mu_ is taken, so a held start does not block other calls on
        // the session.
        startGateCv.wait(gate, [] { return !startGateClosed; });
    }
    {
        std::lock_guard lock(mu_);
        if (running_.load() || generator_.joinable()) return;
    }
    // The picture of the current format is ready before the start returns.
    prepareFrames();
    std::lock_guard lock(mu_);
    // Checked again because mu_ was free while prepareFrames ran, and another thread may have
    // started the session meanwhile. prepareFrames cannot run under mu_, since it calls
    // videoOutput() and videoDevice(), which lock it.
    if (running_.load() || generator_.joinable()) return;
    running_.store(true);
    frameNumber_.store(0);
    lastDue_ = 0;
    startedCount.fetch_add(1);
    // Frame numbers restart with each start, the first frame being 1. On a virtual clock frames
    // appear only through deliverFramesForTesting.
    if (!MediaClock::isVirtual()) generator_ = std::thread([this] { generatorLoop(); });
}

void CaptureSession::stopRunning() {
    std::thread t;
    {
        std::lock_guard lock(mu_);
        // Set under mu_ so the generator cannot check running_, miss the change and then sleep
        // through the notify below.
        running_.store(false);
        // The thread is moved out and joined without mu_, because the generator needs that mutex
        // to finish its frame. A stop called on the generator thread itself skips the join, as a
        // thread cannot join itself.
        if (generator_.joinable() && generator_.get_id() != std::this_thread::get_id())
            t = std::move(generator_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
    // Comes after the join, so the generator sends the movie output no further frame once it is
    // told of the stop.
    if (auto m = movieOutput()) m->sessionStopped();
}

std::int64_t CaptureSession::sessionsStarted() {
    return startedCount.load();
}

// Delays the given frame, and with it the ones after it, since due times build on each other. The
// gap is used once; scripting the same frame again before then replaces it.
void CaptureSession::scriptGapBeforeFrame(std::int64_t frame, double milliseconds) {
    std::lock_guard lock(mu_);
    gaps_[frame] = milliseconds;
}

void CaptureSession::scriptDropFrame(std::int64_t frame) {
    std::lock_guard lock(mu_);
    drops_.insert(frame);
}

void CaptureSession::scriptStallFromFrame(std::int64_t frame) {
    std::lock_guard lock(mu_);
    stallFrom_ = frame;
}

void CaptureSession::resumeFromStall() {
    {
        std::lock_guard lock(mu_);
        stallFrom_.reset();
    }
    cv_.notify_all();
}

// Returns the gap in seconds and removes it: a scripted 250 gives 0.25 the first time and 0
// afterwards.
double CaptureSession::takeGap(std::int64_t k) {
    std::lock_guard lock(mu_);
    auto it = gaps_.find(k);
    if (it == gaps_.end()) return 0;
    const double s = it->second / 1000.0;
    gaps_.erase(it);
    return s;
}

// The caller must hold mu_. A stall from frame 5 holds 5 and everything after it until
// resumeFromStall clears it.
bool CaptureSession::stalledAt(std::int64_t k) const {
    return stallFrom_ && k >= *stallFrom_;
}

void CaptureSession::prepareFrames() {
    auto out = videoOutput();
    auto device = videoDevice();
    auto format = device ? device->activeFormat() : std::nullopt;
    // The movie output is told of the start even when there is no video data output, so this comes
    // before the early return.
    if (auto m = movieOutput(); m && format) m->sessionStarted(*format, device->frameDuration());
    if (!out || !format) return;
    PixelBufferPool* pool = nullptr;
    {
        std::lock_guard lock(out->mu_);
        pool = ensurePool(*out, *format);
    }
    pool->preallocate();
    // Draws picture 0 once into a buffer that is not delivered; delivered frames start at 1.
    if (auto pb = pool->get()) renderTestPattern(*pb, 0);
}

// The caller must hold out.mu_, which guards the settings read here and the pool itself.
PixelBufferPool* CaptureSession::ensurePool(VideoDataOutput& out, const CameraFormat& format) {
    Dimensions dims = format.dimensions;
    FourCC pf = kPixelFormatBGRA;
    if (out.previewSize_) dims = *out.previewSize_;
    // An explicit pixel format wins. Without one, a format of subtype x422 or x420 keeps its own
    // layout only at full size; setting a preview size switches it to BGRA, as does any other
    // subtype.
    if (!out.pixelFormat_ && !out.previewSize_ &&
        (format.mediaSubtype == kPixelFormatx422 || format.mediaSubtype == kPixelFormatx420))
        pf = format.mediaSubtype;
    else if (out.pixelFormat_)
        pf = *out.pixelFormat_;
    if (!out.pool_ || out.pool_->width() != dims.width || out.pool_->height() != dims.height ||
        out.pool_->format() != pf)
        out.pool_ = std::make_unique<PixelBufferPool>(pf, dims.width, dims.height, kPoolCapacity);
    return out.pool_.get();
}

void CaptureSession::setPreviewHandler(PreviewHandler handler) {
    std::unique_lock lock(previewMu_);
    if (handler && !previewQueue_) previewQueue_ = std::make_unique<dispatch::SerialQueue>("PreviewQueue");
    previewHandler_ = std::move(handler);
    // Once this returns, the previous handler is not running and will not be called again, so its
    // captures may go. It must not be called from inside the handler, which would wait for itself.
    previewIdleCv_.wait(lock, [&] { return previewInFlight_ == 0; });
}

CaptureSession::PreviewStatistics CaptureSession::previewStatistics() const {
    std::lock_guard lock(previewMu_);
    return previewStats_;
}

void CaptureSession::waitUntilPreviewIdle() const {
    std::unique_lock lock(previewMu_);
    previewIdleCv_.wait(lock, [&] { return previewInFlight_ == 0; });
}

void CaptureSession::feedPreview(const std::shared_ptr<CaptureDevice>& device, std::int64_t k, double due) {
    auto format = device->activeFormat();
    if (!format || format->dimensions.width <= 0 || format->dimensions.height <= 0) return;
    std::shared_ptr<PixelBuffer> pb;
    {
        std::lock_guard lock(previewMu_);
        if (!previewHandler_ || !previewQueue_) return;
        // One preview picture is in flight at a time; a slow handler makes frames be skipped, not
        // queued.
        if (previewInFlight_ > 0) {
            ++previewStats_.skipped;
            return;
        }
        // The format's picture at most kPreviewMaxSide pixels on its longer side, even sides.
        const Dimensions full = format->dimensions;
        // Scales down only. If the limit were 640, a 1920x1080 format would give a scale of 1/3
        // and a 640x360 picture. Halving, rounding and doubling keeps the sides even, with 2 as
        // the smallest.
        const double scale = std::min(1.0, double(kPreviewMaxSide) / double(std::max(full.width, full.height)));
        const int w = std::max(2, static_cast<int>(std::lround(full.width * scale / 2)) * 2);
        const int h = std::max(2, static_cast<int>(std::lround(full.height * scale / 2)) * 2);
        if (!previewPool_ || previewPool_->width() != w || previewPool_->height() != h)
            previewPool_ = std::make_unique<PixelBufferPool>(kPixelFormatBGRA, w, h, 3);
        pb = previewPool_->get();
        if (!pb) {
            ++previewStats_.skipped;
            return;
        }
        ++previewInFlight_;
    }
    // The device's settings as they are at the frame's time; the picture is made on the queue.
    const float iso = device->iso();
    const double exposure = device->exposureDuration();
    const FrameLook look = frameLookOf(*device);
    previewQueue_->async([this, pb, k, due, iso, exposure, look] {
        renderTestPattern(*pb, k);
        applyFrameLook(*pb, look);
        auto sb = makeVideoSampleBuffer(pb, MediaTime::fromSeconds(due), k, iso, exposure);
        // The handler is copied under the lock and called without it, so a long call does not
        // block feedPreview or previewStatistics. If it was cleared meanwhile, the picture is
        // dropped and not counted as delivered.
        PreviewHandler handler;
        {
            std::lock_guard lock(previewMu_);
            handler = previewHandler_;
        }
        if (handler) handler(sb);
        std::lock_guard lock(previewMu_);
        if (handler) ++previewStats_.delivered;
        --previewInFlight_;
        previewIdleCv_.notify_all();
    });
}

void CaptureSession::makeFrame(std::int64_t k, double due) {
    if (auto m = movieOutput()) m->sessionFrame(k, due);
    auto out = videoOutput();
    auto device = videoDevice();
    if (!device) return;
    // The preview is fed only when the session has no video data output.
    if (!out) {
        feedPreview(device, k, due);
        return;
    }
    auto format = device->activeFormat();
    if (!format) return;
    bool scriptedDrop = false;
    {
        std::lock_guard lock(mu_);
        // erase returns 1 if this frame was scripted, so a drop applies once and does not repeat
        // after a restart.
        scriptedDrop = drops_.erase(k) > 0;
    }
    std::shared_ptr<PixelBuffer> pb;
    {
        std::lock_guard lock(out->mu_);
        pb = ensurePool(*out, *format)->get();
        // With every buffer still in use the frame is lost here: the delegate gets no drop notice,
        // only the statistics show it.
        if (!pb) ++out->stats_.noBuffer;
    }
    if (!pb) return;
    // The frame shows the device's settings as they are now, and says so in its attachments.
    const float iso = device->iso();
    const double exposure = device->exposureDuration();
    renderTestPatternWithLook(*pb, k, frameLookOf(*device));
    auto sb = makeVideoSampleBuffer(pb, MediaTime::fromSeconds(due), k, iso, exposure);
    out->emit(sb, scriptedDrop);
}

void CaptureSession::generatorLoop() {
    using clock = std::chrono::steady_clock;
    // Reads seconds as time since steady_clock's epoch, so MediaClock::now() has to count on the
    // same scale when it is not virtual.
    auto toTimePoint = [](double s) {
        return clock::time_point(
            std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s)));
    };
    double next = MediaClock::now();
    std::int64_t k = 0;
    while (running_.load()) {
        ++k;
        next += takeGap(k);
        {
            std::unique_lock lock(mu_);
            if (stalledAt(k)) {
                cv_.wait(lock, [&] { return !running_.load() || !stalledAt(k); });
                // The due time restarts from now, so the stalled time is not counted as lateness.
                // The held frame keeps its number.
                next = MediaClock::now();
            }
            cv_.wait_until(lock, toTimePoint(next), [&] { return !running_.load(); });
        }
        if (!running_.load()) break;
        auto device = videoDevice();
        // Read anew for each frame, so a changed frame rate applies without a restart.
        const double dur = device ? device->frameDuration() : 1.0 / 30.0;
        const double late = MediaClock::now() - next;
        if (late > dur) {
            // Skips whole frame periods to catch up. At 0.04 s per frame and 0.1 s late,
            // floor(2.5) gives 2 missed frames and the due time moves on by 0.08 s. Frame numbers
            // do not skip: k still rises by one.
            const auto missed = static_cast<std::int64_t>(std::floor(late / dur));
            next += static_cast<double>(missed) * dur;
            if (auto out = videoOutput()) {
                std::lock_guard lock(out->mu_);
                out->stats_.lostToLateness += missed;
            }
        }
        frameNumber_.store(k);
        makeFrame(k, next);
        // Adds to the due time, not to the current time, so small wake-up delays do not add up.
        next += dur;
    }
}

void CaptureSession::deliverFramesForTesting(int count, bool waitForDelegate) {
    if (!MediaClock::isVirtual() || !running_.load()) return;
    auto device = videoDevice();
    const double dur = device ? device->frameDuration() : 1.0 / 30.0;
    for (int i = 0; i < count && running_.load(); ++i) {
        const std::int64_t k = frameNumber_.load() + 1;
        {
            std::lock_guard lock(mu_);
            // Returns instead of waiting, since this runs on the caller's thread; a later call
            // resumes with the same frame number.
            if (stalledAt(k)) return;
        }
        const double gap = takeGap(k);
        // With the last frame due at 2.0 s, 0.04 s per frame and a 100 ms gap, this one is due at
        // 2.14 s. The next line keeps the virtual clock from moving backwards if a test has set it
        // further on.
        double due = (k == 1) ? MediaClock::now() + gap : lastDue_ + dur + gap;
        if (due < MediaClock::now()) due = MediaClock::now();
        MediaClock::setNow(due);
        lastDue_ = due;
        frameNumber_.store(k);
        makeFrame(k, due);
        // Waiting after each frame keeps a slow delegate or preview handler from turning the next
        // frame into a busy drop or a skip. It must not be used from those callbacks, which would
        // wait for themselves.
        if (waitForDelegate) {
            if (auto out = videoOutput()) out->waitUntilIdle();
            if (auto m = movieOutput()) m->waitUntilIdle();
            waitUntilPreviewIdle();
        }
    }
}

}  // namespace platform::av

/*
 * Records the test pattern into a ProRes movie. sessionFrame draws each accepted frame into a
 * pooled buffer on the caller's thread, and the serial queue writes it. mu_ guards the settings,
 * the current recording and the counters, while the writer's progress belongs to the queue once
 * recording has begun. sessionStarted must come before startRecording, since it supplies the
 * format. A stop, the session's end and a failed write all meet in finishOnQueue, which closes the
 * writer once and reports through endRecording.
 */
#include "platform/av/MovieFileOutput.h"

#include <algorithm>
#include <cmath>

#include "platform/av/TestPattern.h"
#include "platform/foundation/Log.h"

namespace platform::av {

namespace fs = std::filesystem;

namespace {

// Frames waiting for the writer (about half a second of 4K 10-bit frames, 33 MB each); the
// pool's buffers bound these and the frames the writer's encoders have not read yet together.
constexpr int kQueueDepth = 16;

// Guards the one factory that all outputs share. startRecording takes it while holding mu_, so
// code holding it must not then take mu_.
std::mutex factoryMutex;
MovieFileOutput::WriterFactory& writerFactory() {
    static MovieFileOutput::WriterFactory f;
    return f;
}

// The delegate is locked only when the main thread runs the task: it is not kept alive by the
// wait, and one that is gone by then is skipped.
void tellFinished(std::weak_ptr<FileOutputRecordingDelegate> d, fs::path url, std::string error) {
    dispatch::mainAsync([d = std::move(d), url = std::move(url), error = std::move(error)] {
        if (auto delegate = d.lock()) delegate->captureOutputDidFinishRecording(url, error);
    });
}

}  // namespace

// Values other than 1, 2 and 4, including 3, leave the movie unrotated.
int movieRotationDegrees(int videoOrientation) {
    switch (videoOrientation) {
        case 1:
            return -90;
        case 2:
            return 90;
        case 4:
            return 180;
        default:
            return 0;
    }
}

// Shared between current_ and the queued tasks, so frames still waiting keep it alive after
// current_ is cleared. stopRequested is read and written under mu_.
struct MovieFileOutput::Recording {
    fs::path url;
    std::weak_ptr<FileOutputRecordingDelegate> delegate;
    int frameRate = 30;
    bool audio = false;
    std::int64_t maxFrames = 0;  // 0: no limit
    // The writer's queue only.
    std::unique_ptr<media::ProResMovWriter> writer;
    // The due time of the first frame to reach the writer; it is the zero point for frame indexes
    // and sound.
    std::optional<double> firstDue;
    std::int64_t lastIndex = -1;
    std::int64_t samplesWritten = 0;
    // Set by the first finishOnQueue; frames and finishes still queued behind it then do nothing.
    bool ended = false;
    // Main thread.
    bool stopRequested = false;
};

MovieFileOutput::MovieFileOutput()
    : connection_(this),
      queue_(std::make_unique<dispatch::SerialQueue>("MovieFileOutputQueue")),
      prepQueue_(std::make_unique<dispatch::SerialQueue>("MovieFileOutputPrepQueue")) {}

MovieFileOutput::~MovieFileOutput() {
    // A pool still being drawn is finished first: nothing of the output runs after it.
    prepQueue_->drain();
    // Drained before mu_ is taken, because the queued tasks lock mu_ themselves and holding it
    // here would deadlock.
    queue_->drain();
    // A recording still open is dropped: its writer removes the temporary file.
    std::lock_guard lock(mu_);
    current_.reset();
}

void MovieFileOutput::setOutputSettings(VideoCodec codec, const CaptureConnection& c) {
    if (&c != &connection_) return;
    std::lock_guard lock(mu_);
    codec_ = codec;
}

std::optional<VideoCodec> MovieFileOutput::outputCodec() const {
    std::lock_guard lock(mu_);
    return codec_;
}

void MovieFileOutput::setAudioInput(std::shared_ptr<SimulatedMicrophone> microphone) {
    std::lock_guard lock(mu_);
    microphone_ = std::move(microphone);
}

bool MovieFileOutput::hasAudioInput() const {
    std::lock_guard lock(mu_);
    return microphone_ != nullptr;
}

// startRecording copies these settings into the writer's, so a change affects the next recording
// and not a running one.
void MovieFileOutput::setEncoder(const char* name, int threads) {
    std::lock_guard lock(mu_);
    encoder_ = name ? name : "prores_aw";
    threads_ = std::max(1, threads);
}

void MovieFileOutput::setWriterFactoryForTesting(WriterFactory factory) {
    std::lock_guard lock(factoryMutex);
    writerFactory() = std::move(factory);
}

MovieFileOutput::Statistics MovieFileOutput::statistics() const {
    std::lock_guard lock(mu_);
    return stats_;
}

// Counts frames only: a finish still queued is not waited for.
void MovieFileOutput::waitUntilIdle() const {
    std::unique_lock lock(mu_);
    idleCv_.wait(lock, [&] { return inFlight_ == 0; });
}

// A start during another recording is only logged, and its delegate hears nothing. Other refusals
// reach the delegate as a finished recording with an error text.
void MovieFileOutput::startRecording(const fs::path& url, std::weak_ptr<FileOutputRecordingDelegate> delegate) {
    std::unique_lock lock(mu_);
    if (current_) {
        VD_LOG(log::kLogCapture, Warning, "movie output: a recording is already running");
        return;
    }
    std::string error;
    if (!format_)
        error = "no running capture session holds the movie output";
    else if (!codec_)
        error = "the movie output has no codec";
    else if (microphone_ && !(microphone_->format() == AudioStreamFormat{}))
        error = "the audio input does not deliver 48 kHz mono 16-bit sound";
    if (!error.empty()) {
        lock.unlock();
        VD_LOG(log::kLogCapture, Error, "movie not recorded: %s", error.c_str());
        tellFinished(std::move(delegate), url, error);
        return;
    }
    auto r = std::make_shared<Recording>();
    r->url = url;
    r->delegate = delegate;
    // The rate is a whole number: a frame duration of 0.0334 s gives 29.94, rounded to 30.
    r->frameRate = std::max(1, static_cast<int>(std::lround(1.0 / frameDuration_)));
    r->audio = microphone_ != nullptr;
    const double maxSeconds = maxSeconds_.load();
    // At 30 frames per second, 2.5 s allows 75 frames; a very short limit still allows one.
    if (maxSeconds > 0) r->maxFrames = std::max<std::int64_t>(1, std::llround(maxSeconds * r->frameRate));
    media::ProResMovSettings ms;
    ms.width = format_->dimensions.width;
    ms.height = format_->dimensions.height;
    ms.frameRate = r->frameRate;
    ms.audio = r->audio;
    ms.rotationDegrees = movieRotationDegrees(connection_.videoOrientation());
    ms.threads = threads_;
    ms.encoder = encoder_.c_str();
    WriterFactory factory;
    {
        std::lock_guard f(factoryMutex);
        // Copied so that factoryMutex is not held while the factory runs.
        factory = writerFactory();
    }
    r->writer = factory ? factory(url, ms, &error) : media::ProResMovWriter::create(url, ms, &error);
    if (!r->writer) {
        lock.unlock();
        if (error.empty()) error = "the movie file could not be opened";
        VD_LOG(log::kLogCapture, Error, "movie not recorded: %s", error.c_str());
        tellFinished(std::move(delegate), url, error);
        return;
    }
    // Published only once the writer exists; from here on sessionFrame accepts frames for it.
    current_ = r;
    recording_.store(true);
    lock.unlock();
    dispatch::mainAsync([delegate, url] {
        if (auto d = delegate.lock()) d->captureOutputDidStartRecording(url);
    });
}

void MovieFileOutput::stopRecording() {
    std::shared_ptr<Recording> r;
    {
        std::lock_guard lock(mu_);
        r = current_;
        if (!r || r->stopRequested) return;
        r->stopRequested = true;
    }
    // Queued behind the frames already accepted, so those are written before the file is closed.
    queue_->async([this, r] { finishOnQueue(r, ""); });
}

void MovieFileOutput::sessionStarted(const CameraFormat& format, double frameDuration) {
    std::lock_guard lock(mu_);
    format_ = format;
    frameDuration_ = frameDuration > 0 ? frameDuration : 1.0 / 30.0;
    const auto& d = format.dimensions;
    // A restart at the same size keeps the pool and its drawn buffers.
    if (!pool_ || pool_->width() != d.width || pool_->height() != d.height) {
        pool_ = std::make_shared<PixelBufferPool>(kPixelFormatx422, d.width, d.height, kQueueDepth + 1);
        // The buffers are made and drawn once away from the frame thread, which then only
        // redraws the rows that change from frame to frame.
        prepQueue_->async(
            [pool = pool_] { pool->preallocate([](PixelBuffer& pb) { renderTestPattern(pb, 0); }); });
    }
}

void MovieFileOutput::sessionStopped() {
    std::shared_ptr<Recording> r;
    {
        std::lock_guard lock(mu_);
        // Without a format startRecording refuses until the session starts again; the pool stays
        // for that restart.
        format_.reset();
        r = current_;
        if (r) r->stopRequested = true;
    }
    // What was recorded so far is kept.
    if (r) queue_->async([this, r] { finishOnQueue(r, ""); });
}

// Does not wait for the writer: when the queue is full or the pool has no free buffer, the frame
// is counted as dropped. Frames that arrive without an active recording are not counted.
void MovieFileOutput::sessionFrame(std::int64_t k, double due) {
    std::shared_ptr<Recording> r;
    std::shared_ptr<PixelBuffer> pb;
    {
        std::lock_guard lock(mu_);
        r = current_;
        if (!r || r->stopRequested || !pool_) return;
        if (inFlight_ >= kQueueDepth || !(pb = pool_->get())) {
            ++stats_.dropped;
            return;
        }
        // Counted under the same lock as the checks, so waitUntilIdle also waits for a frame that
        // is still being drawn.
        ++inFlight_;
    }
    // Drawn outside the lock, so that stopping or changing settings need not wait for the drawing.
    renderTestPattern(*pb, k);
    std::shared_ptr<const PixelBuffer> frame = pb;
    // The count goes down even when writeFrame skips the frame; otherwise waitUntilIdle would
    // block forever.
    queue_->async([this, r, frame, due] {
        writeFrame(r, frame, due);
        std::lock_guard lock(mu_);
        --inFlight_;
        idleCv_.notify_all();
    });
}

void MovieFileOutput::writeFrame(const std::shared_ptr<Recording>& r, const std::shared_ptr<const PixelBuffer>& pb,
                                 double due) {
    if (r->ended || !r->writer) return;
    if (!r->firstDue) r->firstDue = due;
    // The frame's place on the movie's time line: a frame lost on the way leaves its gap.
    const std::int64_t index = std::llround((due - *r->firstDue) * r->frameRate);
    // At 30 frames per second a frame due 0.1 s after the first gets index 3, even if index 2 was
    // lost. A frame landing on a used index is skipped, as are those past the limit: 75 frames
    // means indexes 0 to 74. Reaching the limit does not end the recording.
    if (index <= r->lastIndex || (r->maxFrames > 0 && index >= r->maxFrames)) return;
    // The writer keeps the buffer until its encoder has read it (the pool has it back then).
    const media::X422Frame f{pb->baseAddress(0), pb->bytesPerRow(0), pb->baseAddress(1), pb->bytesPerRow(1), pb};
    if (!r->writer->appendFrame(f, index)) {
        // The message is built before the call, because finishOnQueue destroys the writer that
        // holds the error text.
        finishOnQueue(r, "frame " + std::to_string(index + 1) + ": " + r->writer->lastError());
        return;
    }
    r->lastIndex = index;
    {
        std::lock_guard lock(mu_);
        ++stats_.recorded;
    }
    if (!r->audio) return;
    // The microphone's signal up to the end of this frame.
    const std::int64_t target = (index + 1) * SimulatedMicrophone::kSampleRate / r->frameRate;
    // The target comes from the index, so rounding does not add up over time and lost frames still
    // get their sound. At 48 kHz and 30 frames per second index 0 ends at sample 1600; if index 2
    // follows, 3200 samples are written to reach 4800.
    while (r->samplesWritten < target) {
        const int n = static_cast<int>(
            std::min<std::int64_t>(SimulatedMicrophone::kSamplesPerBuffer, target - r->samplesWritten));
        auto sb = SimulatedMicrophone::makeBuffer(MediaTime::fromSeconds(*r->firstDue), r->samplesWritten, n);
        if (!r->writer->appendAudio(sb->audioSamples.data(), sb->audioSamples.size())) {
            finishOnQueue(r, "sound: " + r->writer->lastError());
            return;
        }
        r->samplesWritten += n;
    }
}

// An empty error means the movie should be kept; any other text cancels the writer. Runs on the
// queue, so it cannot overlap a write.
void MovieFileOutput::finishOnQueue(const std::shared_ptr<Recording>& r, std::string error) {
    if (r->ended) return;
    r->ended = true;
    if (r->writer) {
        // A movie without frames is treated as a failure and cancelled rather than finished.
        if (error.empty() && r->writer->framesAppended() == 0) error = "no frame was recorded";
        if (error.empty()) {
            if (!r->writer->finish()) error = r->writer->lastError().empty() ? "the movie could not be written"
                                                                             : r->writer->lastError();
        } else {
            r->writer->cancel();
        }
        // The writer is gone before endRecording posts the result to the delegate.
        r->writer.reset();
    }
    endRecording(r, error);
}

void MovieFileOutput::endRecording(const std::shared_ptr<Recording>& r, const std::string& error) {
    {
        std::lock_guard lock(mu_);
        // Clears the slot only if it still holds this recording. Until then a stopped recording
        // occupies it, and startRecording refuses a new one.
        if (current_ == r) {
            current_.reset();
            recording_.store(false);
        }
    }
    if (!error.empty()) VD_LOG(log::kLogCapture, Error, "movie not recorded: %s", error.c_str());
    tellFinished(r->delegate, r->url, error);
}

}  // namespace platform::av

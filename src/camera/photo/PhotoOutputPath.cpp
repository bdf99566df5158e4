/*
 * Drives the frame handler from a photo output: it sets the output up on a session, warms the
 * handler up with blank buffers, then keeps a run going by asking for the next photo out of the
 * callback of the last. Blank passes and photo callbacks share one serial queue, while timers and
 * kick-offs sit on the main thread, so the counters both sides touch are atomics. mu_ guards the
 * output, the settings and the warm-up sample, and is let go before the engine is called.
 * configurePhotoOutput has to succeed before a request can go out, since it supplies both the
 * output and the settings template.
 */
#include "camera/photo/PhotoOutputPath.h"

#include <algorithm>

#include "platform/foundation/Log.h"

namespace vd {

namespace av = platform::av;
namespace dispatch = platform::dispatch;

namespace {
constexpr double kKickoffSeconds = 0.2;
// Counted from the end of one pass to the start of the next, so a pass that takes 40 ms gives a
// period of about 65 ms and passes do not pile up on the queue.
constexpr double kPassSeconds = 0.025;

// Depth maps hold distance and disparity maps its inverse, so a depth map must not end up in a
// slot that is read as disparity.
bool isDisparity(av::DepthDataType t) {
    return t == av::DepthDataType::DisparityFloat16 || t == av::DepthDataType::DisparityFloat32;
}
}  // namespace

std::optional<av::Dimensions> warmUpBufferSize(std::int32_t w, std::int32_t h,
                                               std::optional<av::Dimensions> formatSize) {
    // Both sides must be positive: 4032 x 0 counts as unknown, and with an active format of 1920 x
    // 1080 the result is 1920 x 1080.
    if (w > 0 && h > 0) return av::Dimensions{w, h};
    if (formatSize && formatSize->width > 0 && formatSize->height > 0) return formatSize;
    return std::nullopt;
}

av::SampleBufferRef makePhotoSampleBuffer(std::shared_ptr<const av::PixelBuffer> pixels,
                                          const platform::Dict& metadata) {
    auto sb = std::make_shared<av::SampleBuffer>();
    sb->mediaType = av::MediaType::Video;
    sb->imageBuffer = std::move(pixels);
    // Value 0 on a timescale of 1: photos and blank buffers all bear the same time, so it cannot
    // be used to order them.
    sb->presentationTimeStamp = av::MediaTime{0, 1};
    sb->attachments = metadata;
    return sb;
}

// s_ refers to the engine's own state, so the engine and the runner must outlive this object.
PhotoOutputPath::PhotoOutputPath(CaptureEngine& engine, CaptureRunner& runner)
    : engine_(engine),
      runner_(runner),
      s_(engine.state()),
      queue_(std::make_shared<dispatch::SerialQueue>("VideoDataOutputQueue")) {}

PhotoOutputPath::~PhotoOutputPath() {
    context_.end();
    kickoffTimer_.invalidate();
    passTimer_.invalidate();
    warmUp_.fetch_add(1);
    // Comes last: it waits for a pass or callback already running on the queue, which still uses
    // the members. For that reason the destructor must not run on the capture queue itself.
    queue_->drain();
}

std::shared_ptr<av::PhotoOutput> PhotoOutputPath::photoOutput() const {
    std::lock_guard lock(mu_);
    return output_;
}

std::shared_ptr<const av::PixelBuffer> PhotoOutputPath::warmUpBuffer() const {
    std::lock_guard lock(mu_);
    return warmUpSample_ ? warmUpSample_->imageBuffer : nullptr;
}

void PhotoOutputPath::drainCaptureQueue() {
    queue_->drain();
}

// ---------------------------------------------------------------- session set-up

CameraNotStarted PhotoOutputPath::configurePhotoOutput(av::CaptureSession& session) {
    const bool raw = s_.choices.portRawMultiExpSegMode.load() == 2;
    auto out = std::make_shared<av::PhotoOutput>();
    out->setDelegateQueue(queue_);
    // The preset has to be in place before the output is added and asked for its formats, because
    // the RAW formats on offer depend on the session's configuration.
    if (raw) session.setSessionPreset(av::SessionPreset::Photo);
    if (!session.canAddOutput(out)) return CameraNotStarted::photoOutputNotAdded;
    session.addOutput(out);
    if (raw && out->isZeroShutterLagSupported()) out->setZeroShutterLagEnabled(true);
    CameraNotStarted why = CameraNotStarted::none;
    // Only after addOutput: a photo output lists its pixel formats once it is connected to a
    // session. On failure output_ keeps its former value, as it is replaced only below.
    if (!configAvCapturePhotoSettings(*out, why)) return why;
    std::lock_guard lock(mu_);
    output_ = std::move(out);
    settings2_.reset();
    return CameraNotStarted::none;
}

bool PhotoOutputPath::configAvCapturePhotoSettings(av::PhotoOutput& out, CameraNotStarted& why) {
    // BGRA is demanded before the mode is looked at, so a RAW set-up without it ends with
    // noBgraPhotos too.
    const auto formats = out.availablePhotoPixelFormatTypes();
    if (std::find(formats.begin(), formats.end(), av::kPixelFormatBGRA) == formats.end()) {
        why = CameraNotStarted::noBgraPhotos;
        return false;
    }
    std::shared_ptr<av::PhotoSettings> t;
    if (s_.choices.portRawMultiExpSegMode.load() == 2) {
        out.setHighResolutionCaptureEnabled(true);
        const auto rawFormats = out.availableRawPhotoPixelFormatTypes();
        if (rawFormats.empty()) {
            why = CameraNotStarted::noRawPhotos;
            return false;
        }
        // The first RAW format listed is taken, whatever others follow it.
        t = av::PhotoSettings::photoSettingsWithRawPixelFormatType(rawFormats.front(), av::PhotoFileType::DNG);
    } else {
        t = av::PhotoSettings::photoSettingsWithFormat(av::kPixelFormatBGRA);
        // The matte is required for port photos, while depth is optional: it is switched on only
        // where the output supports it.
        if (!out.isPortraitEffectsMatteDeliverySupported()) {
            why = CameraNotStarted::noPortraitMatte;
            return false;
        }
        out.setHighResolutionCaptureEnabled(true);
        out.setPortraitEffectsMatteDeliveryEnabled(true);
        out.setDepthDataDeliveryEnabled(out.isDepthDataDeliverySupported());
        // The output's switches are set first, since a request may not ask for a delivery its
        // output has not enabled. Depth is read back from the output so the two agree.
        t->setPortraitEffectsMatteDeliveryEnabled(true);
        t->setDepthDataDeliveryEnabled(out.isDepthDataDeliveryEnabled());
    }
    std::lock_guard lock(mu_);
    template_ = std::move(t);
    return true;
}

// ---------------------------------------------------------------- kick-off and passes

void PhotoOutputPath::sessionStarted() {
    kickoffTimer_.schedule(kKickoffSeconds, context_.wrap([this] { altCameraModePtpKickoffTimer(); }));
}

void PhotoOutputPath::rearmed() {
    // The session runs again (it keeps running between runs unless something stopped it),
    // then the warm-up is kicked off.
    auto session = engine_.session();
    // startRunning can block for a while. If the generation has moved on by the time the main
    // thread is reached again, this kick-off belongs to an earlier session and is dropped.
    const std::int64_t generation = s_.counters.cameraSessionGeneration.load();
    auto started = context_.wrap([this, generation] {
        if (s_.counters.cameraSessionGeneration.load() != generation) return;
        sessionStarted();
    });
    // The block holds the session and not this object; only the wrapped callback touches it, and
    // that does nothing once context_ has ended.
    dispatch::globalHighAsync([session, started] {
        if (session && !session->isRunning()) session->startRunning();
        dispatch::mainAsync(started);
    });
}

void PhotoOutputPath::cameraLeft() {
    kickoffTimer_.invalidate();
    passTimer_.invalidate();
    // Makes a pass still waiting on the queue, and a passHandled still on its way, return at their
    // first check. The output and the template are kept.
    warmUp_.fetch_add(1);
    failuresInARow_.store(0);
    std::lock_guard lock(mu_);
    warmUpSample_.reset();
}

void PhotoOutputPath::altCameraModePtpKickoffTimer() {
    kickoffTimer_.invalidate();
    warmUp_.fetch_add(1);
    // Must be zero before the call below, because pass 1 is the one that builds the blank buffer.
    passes_.store(0);
    runPrimeThePumpForAvCapturePhotoOutput();
    photosSinceKickoff_.store(0);
    failuresInARow_.store(0);
}

void PhotoOutputPath::cleanupPemImages() {
    std::lock_guard lock(s_.buffers.slotsMutex);
    // Starts at 1 because index 0 holds the latest photo's matte and disparity, which
    // handlePortPhoto overwrites by itself.
    for (int n = 1; n <= CaptureSlots::kMatteSlots; ++n) {
        s_.buffers.slots.pem[static_cast<std::size_t>(n)].reset();
        s_.buffers.slots.depthData[static_cast<std::size_t>(n)].reset();
    }
}

void PhotoOutputPath::runPrimeThePumpForAvCapturePhotoOutput() {
    passTimer_.invalidate();
    const std::int32_t pass = passes_.fetch_add(1) + 1;
    av::SampleBufferRef sb;
    {
        std::unique_lock lock(mu_);
        if (pass == 1) {
            // mu_ is released around the slot clean-up, which takes slotsMutex, and around the
            // engine's device, so the two locks are not nested here.
            lock.unlock();
            cleanupPemImages();
            std::optional<av::Dimensions> formatSize;
            if (auto dev = engine_.device())
                if (auto f = dev->activeFormat()) formatSize = f->dimensions;
            const auto size = warmUpBufferSize(s_.device.imageCaptureWidth.load(),
                                               s_.device.imageCaptureHeight.load(), formatSize);
            lock.lock();
            // Dropped before the size is checked, so a failure below leaves no sample. No pass is
            // queued then and the warm-up ends there.
            warmUpSample_.reset();
            if (!size) {
                VD_LOG(platform::log::kLogCamera, Error, "photo-output warm-up: the capture size is unknown");
                return;
            }
            // A fresh buffer of zeros of the capture size.
            auto pixels = av::PixelBuffer::create(av::kPixelFormatBGRA, size->width, size->height);
            if (!pixels) {
                VD_LOG(platform::log::kLogCamera, Error, "photo-output warm-up: no %d x %d buffer", size->width,
                       size->height);
                return;
            }
            warmUpSample_ = std::const_pointer_cast<av::SampleBuffer>(makePhotoSampleBuffer(std::move(pixels), {}));
        }
        sb = warmUpSample_;
    }
    // Null when the camera was left, or the warm-up ended, since the first pass made the buffer.
    if (!sb) return;
    const std::int64_t warmUp = warmUp_.load();
    auto handled = context_.wrap([this, warmUp] { passHandled(warmUp); });
    queue_->async(context_.wrap([this, sb, warmUp, handled] {
        // Checked again on the queue, as a new kick-off or a departure may have come while the
        // block waited. The main thread hears of the pass only after the handler has returned.
        if (warmUp_.load() != warmUp) return;
        engine_.captureOutput(sb, nullptr);
        dispatch::mainAsync(handled);
    }));
}

void PhotoOutputPath::passHandled(std::int64_t warmUp) {
    if (warmUp_.load() != warmUp) return;
    // passes_ counts passes begun: at 101 one more is scheduled, at 102 the warm-up stops even if
    // the handler still asks for frames.
    if (s_.run.primeThePump.load() && passes_.load() < kMaxWarmUpPasses) {
        passTimer_.schedule(kPassSeconds,
                            context_.wrap([this] { runPrimeThePumpForAvCapturePhotoOutput(); }));
        return;
    }
    std::lock_guard lock(mu_);
    // Frees a large buffer: 4032 x 3024 BGRA pixels take about 49 MB.
    warmUpSample_.reset();
}

// ---------------------------------------------------------------- the chain of requests

void PhotoOutputPath::runArmed() {
    // Failures left from an earlier run must not count towards the three that end this one.
    failuresInARow_.store(0);
    if (requestPhoto()) return;
    // No photo will come: the run ends at once, on the capture queue.
    queue_->async(context_.wrap([this] { endRunAfterFailures(); }));
}

bool PhotoOutputPath::requestPhoto() {
    std::shared_ptr<av::PhotoOutput> out;
    std::shared_ptr<av::PhotoSettings> settings;
    {
        std::lock_guard lock(mu_);
        out = output_;
        // Every request gets a settings object of its own: one serves one request.
        if (template_) settings2_ = av::PhotoSettings::photoSettingsFromPhotoSettings(*template_);
        settings = settings2_;
    }
    // Called without mu_ held. A missing output or template counts as a refusal, and the caller
    // must then end the run, since no callback will follow to carry it on.
    if (!out || !settings || !out->capturePhotoWithSettings(settings, this)) {
        VD_LOG(platform::log::kLogCamera, Error, "the photo output took no request");
        return false;
    }
    requests_.fetch_add(1);
    return true;
}

void PhotoOutputPath::noteFailedPhoto(const std::string& why) {
    VD_LOG(platform::log::kLogCamera, Warning, "a photo of the run is not stored: %s", why.c_str());
    failuresInARow_.fetch_add(1);
}

void PhotoOutputPath::endRunAfterFailures() {
    CaptureState& s = s_;
    // A run that is no longer armed has been ended already, so it is not ended or reported twice.
    if (!s.run.enableVizodCapture.load()) return;
    const bool raw = s.choices.portRawMultiExpSegMode.load() == 2;
    const std::int32_t kept = raw ? s.counters.rawCaptureCntr.load() : s.counters.captureCntr.load();
    VD_LOG(platform::log::kLogCamera, Error, "the photo output keeps failing: the run ends with %d photo(s)", kept);
    // The failure shows: the photos the camera did not deliver count as not written.
    const std::int32_t lost = std::max(1, failuresInARow_.load());
    // Example: three failed photos after four stored ones add 3 and the run keeps its four. A
    // refused request with no failed photo before it still adds 1. An earlier write failure keeps
    // its place as the reason shown.
    s.publish([lost](CaptureRunState& d) {
        d.photosNotWritten += lost;
        if (d.writeFailure == WriteFailure::none) d.writeFailure = WriteFailure::notCaptured;
    });
    engine_.events().emit({CaptureEventKind::failure, 0, WriteFailure::notCaptured});
    // Set before the run is ended, so that the runner finds the abort flag when it closes a run
    // without photos.
    if (kept < 1) s.run.abortVizodCaptureRun.store(true);
    runner_.endPhotoOutputRun();
}

void PhotoOutputPath::didFinishProcessingPhoto(const av::CapturePhotoRef& photo, const std::string& error) {
    CaptureState& s = s_;
    // Counted before the checks below, so failed photos and photos that come too late are
    // included.
    photosSinceKickoff_.fetch_add(1);
    const bool raw = s.choices.portRawMultiExpSegMode.load() == 2;
    // A photo of a run that is over (the camera left, the run ended) changes nothing.
    if (!s.run.inTheCamera.load() || (!s.run.enableVizodCapture.load() && !s.run.processCapturedPhotosIsActive.load())) return;
    std::string why = error;
    if (why.empty() && !photo) why = "no photo";
    // A null photo has filled in the reason by now, so the photo is dereferenced only when there
    // is one.
    if (why.empty() && raw && (!photo->isRawPhoto || !photo->fileData || photo->fileData->empty()))
        why = "the RAW photo has no file data";
    if (why.empty() && !raw && !photo->pixelBuffer) why = "the photo has no pixels";
    if (!why.empty()) {
        noteFailedPhoto(why);
        // The run is already being processed, so the failure is noted but no further photo is
        // asked for.
        if (s.run.processCapturedPhotosIsActive.load()) return;
        // Failures 1 and 2 ask again, failure 3 ends the run. A good photo in between sets the
        // count back to 0.
        if (failuresInARow_.load() >= kFailuresThatEndARun) {
            endRunAfterFailures();
            return;
        }
        if (!requestPhoto()) endRunAfterFailures();
        return;
    }
    failuresInARow_.store(0);
    if (raw)
        handleRawPhoto(*photo);
    else
        handlePortPhoto(*photo);
}

void PhotoOutputPath::handlePortPhoto(const av::CapturePhoto& photo) {
    CaptureState& s = s_;
    platform::imageio::DisparityRef disparity;
    if (photo.depthData && isDisparity(photo.depthData->type)) disparity = photo.depthData->map;
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        // Index 0 must be filled before captureOutput below, because the frame handler files the
        // matte and disparity under the photo's number from there. Null values are stored too, so
        // nothing of the previous photo remains.
        s.buffers.slots.pem[0] = photo.portraitEffectsMatte;
        s.buffers.slots.depthData[0] = disparity;
    }
    if (s.run.processCapturedPhotosIsActive.load()) return;
    // The first photo since the kick-off without matte and depth is judged again
    // with the next; two such photos at the run's start abort it.
    if (photosSinceKickoff_.load() == 1 && !photo.portraitEffectsMatte && !photo.depthData) {
        photosSinceKickoff_.store(0);
        // captureCntr does not include this photo yet: 0 means it is the first, which only resets
        // the count above, and 1 means the second one lacks both as well.
        if (s.counters.captureCntr.load() == 1) {
            s.run.abortVizodCaptureRun.store(true);
            if (!s.choices.singleTapShutterEn.load()) s.run.proCaptureDisabledCaptureEn.store(false);
        }
    }
    const av::SampleBufferRef sb = makePhotoSampleBuffer(photo.pixelBuffer, photo.metadata);
    // Also called when the abort flag was just set, since a port run is ended by the frame handler
    // and not here.
    engine_.captureOutput(sb, nullptr);
    // The run goes on while it is armed. A held run that the frame handler
    // left armed wants the next photo: the handler read the hold once for this
    // photo, and a release since then ends the run at the next one.
    if (!s.run.enableVizodCapture.load() || s.run.abortVizodCaptureRun.load()) return;
    // With a limit of 20, the photo that brings the counter to 20 sends no further request. A held
    // press has no count here and goes on.
    const bool next = s.choices.singleTapShutterEn.load()
                          ? s.counters.captureCntr.load() < s.counters.maxVizodCaptureLimit.load()
                          : true;
    if (next && !requestPhoto()) endRunAfterFailures();
}

void PhotoOutputPath::handleRawPhoto(const av::CapturePhoto& photo) {
    CaptureState& s = s_;
    const std::int32_t limit = std::min(s.counters.maxVizodCaptureLimit.load(), CaptureSlots::kRawSlots);
    std::int32_t n = s.counters.rawCaptureCntr.load();
    // The count stops at the limit, so in a long held press n stays there and later photos go into
    // that same slot.
    if (n < limit) s.counters.rawCaptureCntr.store(++n);
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        auto& slots = s.buffers.slots.rawDngData;
        // The counter goes up only in held runs, as the first condition short-circuits. With limit
        // and slots both 10, photo 11 moves slots 2 to 10 down to 1 to 9, empties slot 10 and is
        // stored there.
        if (!s.choices.singleTapShutterEn.load() && s.counters.longPressCaptureCntr.fetch_add(1) + 1 > limit) {
            // A held press keeps the latest photos: the oldest drops out.
            for (int k = 1; k < CaptureSlots::kRawSlots; ++k)
                slots[static_cast<std::size_t>(k)] = std::move(slots[static_cast<std::size_t>(k) + 1]);
            slots[CaptureSlots::kRawSlots].reset();
        }
        // With a limit of 0 n can be 0, and the photo is then counted nowhere and stored in no
        // slot.
        if (n >= 1) slots[static_cast<std::size_t>(n)] = photo.fileData;
    }
    // Photo 5 of 20 gives 0.25; a limit of 0 gives 0 instead of a division by zero.
    const float progress = limit > 0 ? static_cast<float>(n) / static_cast<float>(limit) : 0.0f;
    s.publish([progress](CaptureRunState& d) {
        d.captureProgress = progress;
        d.phase = RunPhase::counting;
    });
    engine_.events().emit({CaptureEventKind::photoCaptured, n});
    if (s.run.processCapturedPhotosIsActive.load()) return;
    // RAW photos do not pass through the frame handler, so an abort has to be acted on here.
    if (s.run.abortVizodCaptureRun.load()) {
        runner_.endPhotoOutputRun();
        return;
    }
    // A single tap ends at the limit. A held press ends at the first photo that finds the hold
    // flag cleared, however many were taken.
    const bool ends = s.choices.singleTapShutterEn.load() ? n >= limit : !s.run.proCaptureDisabledCaptureEn.load();
    if (ends) {
        runner_.endPhotoOutputRun();
        return;
    }
    if (!requestPhoto()) endRunAfterFailures();
}

}  // namespace vd

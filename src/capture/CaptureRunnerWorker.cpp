// The capture engine's run: the post-capture worker that writes a run's set, with its RAW/DNG, streaming and
// lossless branches.
#include "capture/CaptureRunner.h"

#include <fstream>
#include <iterator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "capture/CaptureLimits.h"
#include "capture/post/CaptureStatistics.h"
#include "capture/post/PhotoMetadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "store/PhotoNames.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"

namespace vd {

namespace str = platform::str;
namespace fs = std::filesystem;

namespace {

double systemWallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Why a photo got no file: a full storage, a storage that refuses writes, or a
// photo that never had pixels to write.
WriteFailure writeFailureOf(PhotoOutcome o, const fs::path& setDir) {
    if (o == PhotoOutcome::ConversionFailed || o == PhotoOutcome::EncodingFailed) return WriteFailure::notEncoded;
    std::error_code ec;
    const fs::space_info sp = fs::space(setDir, ec);
    if (!ec && sp.available < 1024 * 1024) return WriteFailure::diskFull;
    return WriteFailure::notWritable;
}

}  // namespace

// ---------------------------------------------------------------------------
// The post-capture worker

void CaptureRunner::finishWorker(RunJob& job) {
    CaptureState& s = s_;
    bool aborted = false;
    {
        std::lock_guard lock(workerMutex_);
        aborted = job.photos.abortVizodCaptureRun.load();
        s.run.abortVizodCaptureRun_1.store(aborted);
        if (workerJob_.get() == &job) workerJob_.reset();
    }
    s.run.cameraShutterWasTriggeredRemotely.store(false);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    {
        // What the writing left of the run's slots goes now, before the video.
        std::lock_guard lock(job.photos.slotsMutex);
        job.photos.slots = CaptureSlots{};
    }
    // A set that got no file at all is not left behind as an empty directory.
    if (!job.setDir.empty()) {
        std::error_code ec;
        if (fs::is_directory(job.setDir, ec) && fs::is_empty(job.setDir, ec) && !ec) fs::remove(job.setDir, ec);
        SetFillingRegistry::shared().endFilling(job.setDir);
    }
    s.publish([aborted](CaptureRunState& d) {
        d.phase = d.photosNotWritten > 0 ? RunPhase::failed : RunPhase::written;
        d.runAborted = aborted;
    });
    // The run's end, which the frame queue handed off: the on-the-fly video
    // of the set (the camera waits for it), then the re-arm. The video is
    // pending before the writing ends, so whoever waits for the run's work
    // (the shell going away, a test) never finds both flags down between them.
    const bool video = !job.setDir.empty() && !aborted && job.craftHevcVideo &&
                       !intelligentStartupRun_.load() && options_.services;
    if (video) s.run.onTheFlyVideoMakerIsActive.store(true);
    s.run.processCapturedPhotosIsActive.store(false);
    // The encoders' working memory goes back to the system with the run.
    platform::memory::giveBackFreedMemory();
    // Whoever looks for the new set hears which one it is.
    CaptureEvent written{CaptureEventKind::runWritten};
    written.setDirectory = job.setDir;
    written.setNumber = job.setNumber;
    engine_.events().emit(written);
    // Without a video the re-arm is on the main queue before anyone hears
    // that the run is written.
    if (!video) postRearm(job.generation);
    {
        std::lock_guard lock(writtenMutex_);
        ++runsWritten_;
        writtenCv_.notify_all();
    }
    if (video) {
        try {
            makeOnTheFlyVideo(job);
        } catch (...) {
            VD_LOG(platform::log::kLogCapture, Error, "the on-the-fly video of set %d failed", job.setNumber);
        }
        s.run.onTheFlyVideoMakerIsActive.store(false);
        postRearm(job.generation);
    }
    std::lock_guard lock(writtenMutex_);
    ++jobsEnded_;
    writtenCv_.notify_all();
}

CaptureRunner::RunEncoding CaptureRunner::beginWorker(RunJob& job, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    // A lossless run draws its number at its first photo.
    if (!job.setDir.empty()) s.counters.getBurstlingCntr.store(job.setNumber);
    // The RAW DNG companions of a photo-output RAW run.
    if (rawRun(job)) writeRawDngCompanions(job);
    s.counters.cameraIdleCntr.store(0);
    if (job.numOfCameraBackToBackCaptureRuns >= 1) {
        s.counters.numOfBackToBackCaptureRunsAct.fetch_add(1);
        s.choices.singleTapShutterEn.store(true);
        job.singleTapShutterEn = true;
    }
    // The run's audio companion file.
    if (options_.audio) {
        if (auto audio = options_.audio->takeRunAudio()) {
            if (!writeZltaAudioFile(options_.dirs.documents / "Audio", *audio, job.intCameraCaptureShiftCntr,
                                    job.extCameraCaptureShiftCntr, subsecTimeOriginalOfSlot1(rs),
                                    dateTimeOriginalOfSlot1(rs)))
                VD_LOG(platform::log::kLogCapture, Error, "the run's audio file was not written");
        }
    }
    s.counters.numWritten.store(0);
    s.counters.numWriteFailed.store(0);
    {
        std::lock_guard lock(s.run.writeFailureMutex);
        s.run.writeFailureReason.clear();
    }
    if (!job.singleTapShutterEn) engine_.events().emit({CaptureEventKind::runWriting});
    RunEncoding enc;
    enc.colorMode = job.wideColorEn ? 1 : 0;
    s.choices.cameraColorMode.store(enc.colorMode);
    // A run that streams to the desktop viewer is encoded as JPEG, or as HEIC when that is chosen.
    enc.stream = host_.photoStreamPort();
    if (enc.stream && !(enc.streamFormat = enc.stream->photoStreamRun(supportsHEIC()))) enc.stream = nullptr;
    enc.heic = enc.stream ? enc.streamFormat == PhotoStreamFormat::heic
                          : supportsHEIC() && job.userEnablesHeicPhotoCapture && enc.colorMode == 1;
    // A stored 0 or a value out of range encodes at the shipped default.
    enc.quality = defaults.getFloat(enc.heic ? settings::kHeicCompFactor : settings::kJpegCompFactor);
    engine_.readInitCaptureRunInfoFromUserDefaults();
    s.run.captureInProgress.store(false);
    defaults.set(settings::kStartButtonCntr, job.startButtonCntr);
    defaults.synchronize();
    job.craftHevcVideo = job.onTheFlyVideoMakerSegMode >= 1 && supportsHEIC() && enc.colorMode == 1;
    return enc;
}

std::int32_t CaptureRunner::countRunPhotos(RunJob& job, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    // Count the photos the run really holds.
    std::int32_t count = 0;
    {
        std::lock_guard lock(rs.slotsMutex);
        for (int n = 1; n <= CaptureSlots::kCount; ++n) {
            const SlotData& d = rs.slots[n].rgbImageData;
            if (d && isValidSlotSize(job, d->size())) ++count;
        }
        if (count == job.maxVizodCaptureLimit + 1) {
            --count;
            rs.slots.shift();
        }
        rs.slots[CaptureSlots::kCount] = {};
    }
    // The capture statistics count the photos written, after the writing.
    if (job.topShotEn && count > job.captureCntr) count = job.captureCntr;
    if (job.craftHevcVideo && count < 25) job.craftHevcVideo = false;
    if (job.craftHevcVideo) {
        // No on-the-fly video when memory is short.
        const auto free =
            static_cast<std::int64_t>(std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX));
        const auto freeMB = static_cast<std::int32_t>(std::min<std::int64_t>(free / kBytesPerMB, INT32_MAX));
        s.counters.freeMemInBytes.store(free);
        s.counters.freeMemInMB.store(freeMB);
        if (freeMB <= kOnTheFlyVideoMinFreeMB) job.craftHevcVideo = false;
    }
    updateRunQualityDates(defaults, s, count, systemWallNow());
    s.counters.numOfCapturedPhotos.store(count);
    return count;
}

PhotoRunSettings CaptureRunner::photoRunSettings(RunJob& job, const RunEncoding& enc, Settings& defaults,
                                                 WatermarkImages& watermark) {
    PhotoRunSettings ps;
    ps.setDirectory = job.setDir;
    ps.setNumber = job.setNumber;
    ps.heic = enc.heic;
    ps.kind = photoKindForRun(job.avCapturePhotoOutputEn, enc.heic, job.portRawMultiExpSegMode,
                              job.jpegHeicRawProRawSegMode);
    ps.quality = enc.quality;
    ps.cameraColorMode = enc.colorMode;
    ps.iccProfile = std::move(job.iccProfile);
    ps.width = job.captureFrameWidth > 0 ? job.captureFrameWidth : job.imageCaptureWidth;
    ps.height = job.captureFrameHeight > 0 ? job.captureFrameHeight : job.imageCaptureHeight;
    ps.vizodCaptureOrientation = job.vizodCaptureOrientation;
    ps.frontCamera = job.wideTeleNoneFrontCameraMode == kCameraModeFront;
    ps.threads = options_.encoderThreads;
    ps.files = options_.photoFiles;
    ps.portraitAuxiliary = job.avCapturePhotoOutputEn && job.portRawMultiExpSegMode == 0;
    // The user's watermark, read afresh for every run while it is switched on;
    // not on the first run of an intelligent start-up, nor after a memory warning.
    if (job.customWatermarkEn && defaults.get(settings::kCustomWatermarkToggleSwitchEn) &&
        !job.intelligentCameraStartupEn &&
        !job.photos.didReceiveMemoryWarningDuringProcessCapturedPhotos.load()) {
        watermark = loadWatermarkImages(job.watermarkFiles, options_.watermarkDecoder
                                                                ? options_.watermarkDecoder
                                                                : decodeWatermarkWithImageIo);
        if (watermark.any()) ps.watermark = &watermark;
    }
    return ps;
}

void CaptureRunner::addEncodingCallbacks(PhotoRunCallbacks& cb, std::int32_t count) {
    // Photos are encoded in parallel; the progress shown only ever moves forward.
    auto postOps = std::make_shared<std::atomic<double>>(0.0);
    const PhotoRunCallbacks& obs = options_.observer;
    cb.photoConverted = [this, &obs](std::int32_t n, bool failed) {
        s_.counters.rgbToBgraLoopCntr.fetch_add(1);
        if (failed) s_.publish([](CaptureRunState& d) { d.conversionFailed = true; });
        if (obs.photoConverted) obs.photoConverted(n, failed);
    };
    cb.photoEncoded = [this, &obs, postOps, count](std::int32_t n, double p) {
        double prev = postOps->load();
        while (p > prev && !postOps->compare_exchange_weak(prev, p)) {
        }
        if (p > prev) {
            // The counter shows the photos encoded so far (they finish out of order).
            const auto encoded = static_cast<std::int32_t>(std::lround(p * count));
            s_.publish([p, encoded](CaptureRunState& d) {
                d.postOpsProgress = std::max(d.postOpsProgress, p);
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = encoded;
            });
            engine_.events().emit({CaptureEventKind::progress, n});
        }
        if (obs.photoEncoded) obs.photoEncoded(n, p);
    };
    cb.iccEmbedded = [this, &obs](std::int32_t n, double p) {
        s_.publish([p, n](CaptureRunState& d) {
            d.iccStep = true;
            d.postOpsProgress = p;
            d.runCounter = RunCounter::photos;
            d.runCounterPhotos = n;
        });
        engine_.events().emit({CaptureEventKind::progress, n});
        if (obs.iccEmbedded) obs.iccEmbedded(n, p);
    };
}

// One more photo of the run is on disk (`onDisk` of `ofCount`): the write
// bar, the count on disk and the run counter, then the event.
void CaptureRunner::publishPhotoOnDisk(std::int32_t onDisk, std::int32_t ofCount) {
    const float p = ofCount > 0 ? static_cast<float>(onDisk) / static_cast<float>(ofCount) : 1.0f;
    s_.publish([p, onDisk](CaptureRunState& d) {
        d.writeProgress = p;
        d.photosOnDisk = onDisk;
        d.runCounter = RunCounter::photos;
        d.runCounterPhotos = onDisk;
    });
    engine_.events().emit({CaptureEventKind::photoWritten, onDisk});
}

void CaptureRunner::addWritingCallbacks(PhotoRunCallbacks& cb, RunJob& job) {
    const PhotoRunCallbacks& obs = options_.observer;
    RunPhotos& rs = job.photos;
    // The writer reports each photo on disk under its name (numWritten counts
    // only those) and, apart, each photo that got no file.
    cb.photoWritten = [this, &obs](std::int32_t numWritten, std::int32_t reference) {
        s_.counters.numWritten.store(numWritten);
        publishPhotoOnDisk(numWritten, reference);
        if (obs.photoWritten) obs.photoWritten(numWritten, reference);
    };
    cb.photoFailed = [this, &obs, dir = job.setDir](std::int32_t n, PhotoOutcome o) {
        if (o != PhotoOutcome::AlreadyExists && o != PhotoOutcome::NotEncoded) {
            const WriteFailure why = writeFailureOf(o, dir);
            s_.publish([why, n](CaptureRunState& d) {
                d.runCounter = RunCounter::photos;
                d.runCounterPhotos = n;  // the photos through the writing
                ++d.photosNotWritten;
                if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
            });
            engine_.events().emit({CaptureEventKind::photoFailed, n, why});
        }
        if (obs.photoFailed) obs.photoFailed(n, o);
    };
    cb.writingEnded = [this, &obs, &rs](bool aborted) {
        // The run's outcome is in the engine's state before anyone hears of the end.
        s_.counters.numWriteFailed.store(rs.numWriteFailed.load());
        {
            std::scoped_lock lock(s_.run.writeFailureMutex, rs.writeFailureMutex);
            s_.run.writeFailureReason = rs.writeFailureReason;
        }
        if (obs.writingEnded) obs.writingEnded(aborted);
    };
}

void CaptureRunner::writeEncodedRun(RunJob& job, const RunEncoding& enc, const PhotoRunSettings& ps,
                                    const PhotoRunCallbacks& cb, std::int32_t count, Settings& defaults) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    s.counters.rgbToBgraLoopCntr.store(0);
    s.run.rgbToBgraLoopIsActive.store(true);
    struct LoopEnds {
        CaptureState& s;
        ~LoopEnds() { s.run.rgbToBgraLoopIsActive.store(false); }
    } loopEnds{s};
    // A run streaming its slots' pixels keeps them (at most the photos
    // that stream) until they have gone; the set is written as usual.
    std::vector<SlotData> slotPixels;
    if (enc.stream &&
        (enc.streamFormat == PhotoStreamFormat::rgb || enc.streamFormat == PhotoStreamFormat::bgra)) {
        std::lock_guard lock(rs.slotsMutex);
        for (int n = 1; n <= std::min(count, kMaxStreamedPhotos); ++n)
            slotPixels.push_back(rs.slots[n].rgbImageData);
    }
    const PhotoRunResult result = writePhotoRun(rs, ps, count, cb);
    if (!result.failures.empty() && !result.aborted)
        VD_LOG(platform::log::kLogCapture, Error, "%zu photo(s) of set %d got no file (%s)",
               result.failures.size(), job.setNumber, result.failureReason.c_str());
    if (result.written > 0) {
        updateCaptureStatistics(defaults, job.imageCaptureWidth, result.written);
        if (job.lostCameraFrames > 0) {
            VD_LOG(platform::log::kLogCapture, Warning, "set %d lost %d camera frames between its photos",
                   job.setNumber, job.lostCameraFrames);
            addLostCameraFrames(defaults, job.lostCameraFrames);
        }
    }
    {
        std::lock_guard lock(launchRunsMutex_);
        launchRuns_.push_back(result.written);
        if (launchRuns_.size() > 16) launchRuns_.erase(launchRuns_.begin());
    }
    if (enc.stream && !slotPixels.empty())
        streamSlotPixels(*enc.stream, *enc.streamFormat, count, std::move(slotPixels));
    else if (enc.stream)
        streamWrittenPhotos(*enc.stream, *enc.streamFormat, job.setDir, result.names);
}

void CaptureRunner::worker(std::shared_ptr<RunJob> job) {
    struct End {
        CaptureRunner* r;
        RunJob* j;
        ~End() { r->finishWorker(*j); }
    } end{this, job.get()};
    try {
        Settings defaults = engine_.settings();
        const RunEncoding enc = beginWorker(*job, defaults);
        const std::int32_t count = countRunPhotos(*job, defaults);
        if (job->setDir.empty()) {
            storeLosslessRun(*job, count);
            return;
        }
        // Encoding and writing.
        WatermarkImages watermark;
        const PhotoRunSettings ps = photoRunSettings(*job, enc, defaults, watermark);
        // The first photo of the run ends an intelligent start-up: the runs after it are ordinary ones.
        intelligentStartupRun_.store(job->intelligentCameraStartupEn);
        s_.run.intelligentCameraStartupEn.store(false);
        PhotoRunCallbacks cb;
        addEncodingCallbacks(cb, count);
        addWritingCallbacks(cb, *job);
        if (count >= 1) writeEncodedRun(*job, enc, ps, cb, count, defaults);
    } catch (const std::exception& e) {
        VD_LOG(platform::log::kLogCapture, Error, "writing the set failed: %s", e.what());
    } catch (...) {
        VD_LOG(platform::log::kLogCapture, Error, "writing the set failed");
    }
}

bool CaptureRunner::rawRun(const RunJob& job) {
    const std::int32_t format = job.jpegHeicRawProRawSegMode;
    return job.avCapturePhotoOutputEn && job.portRawMultiExpSegMode == 2 && (format == 2 || format == 3);
}

void CaptureRunner::writeRawDngCompanions(RunJob& job) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    const std::int32_t count = std::min(job.rawCaptureCntr, CaptureSlots::kRawSlots);
    if (count < 1 || rs.abortVizodCaptureRun.load()) return;
    const PhotoKind kind = photoKindForRun(true, false, 2, job.jpegHeicRawProRawSegMode);
    // The run's own directory: its number is the set's, which no RAW set bears yet.
    const fs::path root = options_.dirs.raw();
    const fs::path dir = root / str::format("bl_%03d", job.setNumber);
    std::error_code ec;
    fs::create_directories(root, ec);
    const auto made = platform::files::makeDirectoryExclusively(dir);
    auto fail = [&](WriteFailure why, std::int32_t lost) {
        s.publish([why, lost](CaptureRunState& d) {
            d.photosNotWritten += lost;
            if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
        });
        engine_.events().emit({CaptureEventKind::failure, 0, why});
    };
    if (made != platform::files::MakeDirectory::created) {
        VD_LOG(platform::log::kLogCapture, Error, "the RAW set %s %s; its DNG files are not written",
               dir.string().c_str(), made == platform::files::MakeDirectory::exists ? "exists already" : "could not be made");
        fail(WriteFailure::setDirectory, count);
        return;
    }
    std::int32_t written = 0;
    for (std::int32_t k = 1; k <= count; ++k) {
        if (rs.abortVizodCaptureRun.load()) break;
        CaptureSlots::RawDngData data;
        {
            std::lock_guard lock(rs.slotsMutex);
            data = std::move(rs.slots.rawDngData[static_cast<std::size_t>(k)]);
        }
        const fs::path file = dir / rawDngFileName(job.setNumber, kind, k);
        if (data && !data->empty() && platform::files::writeAtomically(file, data->data(), data->size())) {
            publishPhotoOnDisk(++written, count);
        } else {
            VD_LOG(platform::log::kLogCapture, Error, "RAW photo %d of set %d got no file", k, job.setNumber);
            const WriteFailure why = data && !data->empty() ? writeFailureOf(PhotoOutcome::WriteFailed, dir)
                                                            : WriteFailure::notCaptured;
            fail(why, 1);
        }
    }
    // An aborted run leaves no RAW set behind.
    if (written == 0) fs::remove(dir, ec);
    s.counters.numWritten.store(written);
}

// The set's files as written, in photo order: each photo's encoded bytes go to
// the viewer, which may end the run's streaming early; the set stays whole.
void CaptureRunner::streamWrittenPhotos(PhotoStreamPort& stream, PhotoStreamFormat format, const fs::path& dir,
                                        const std::vector<std::string>& names) {
    if (names.empty() || !stream.beginPhotoStream(format, static_cast<std::int32_t>(names.size()))) return;
    std::int32_t n = 0;
    for (const std::string& name : names) {
        ++n;
        std::ifstream in(dir / name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            VD_LOG(platform::log::kLogCapture, Warning, "photo %d could not be read for the viewer", n);
            break;
        }
        if (!stream.streamPhoto(n, std::move(bytes))) {
            VD_LOG(platform::log::kLogCapture, Info, "the run's streaming ended after photo %d", n);
            break;
        }
    }
}

// The run's slots in photo order, their pixels unchanged; a slot the run
// lost ends the streaming there, as a photo that could not be read does.
void CaptureRunner::streamSlotPixels(PhotoStreamPort& stream, PhotoStreamFormat format, std::int32_t photoCount,
                                     std::vector<SlotData> slots) {
    if (!stream.beginPhotoStream(format, photoCount)) return;
    std::int32_t n = 0;
    for (SlotData& slot : slots) {
        ++n;
        if (!slot || slot->size() == 0) {
            VD_LOG(platform::log::kLogCapture, Warning, "photo %d has no pixels for the viewer", n);
            break;
        }
        std::vector<std::uint8_t> bytes(slot->data(), slot->data() + slot->size());
        slot.reset();
        if (!stream.streamPhoto(n, std::move(bytes))) {
            VD_LOG(platform::log::kLogCapture, Info, "the run's streaming ended after photo %d", n);
            break;
        }
    }
}

bool CaptureRunner::losslessRun() const {
    return s_.choices.k4kWithx422En.load() && s_.choices.userEnablesRgbInZltxCaptureAndLocalStore.load() &&
           s_.device.imageCaptureWidth.load() == 3840;
}

void CaptureRunner::storeLosslessRun(RunJob& job, std::int32_t count) {
    CaptureState& s = s_;
    RunPhotos& rs = job.photos;
    const auto start = std::chrono::steady_clock::now();
    const fs::path dir = options_.dirs.documents / "rgb3x";
    const std::int32_t colourMode = job.srgbP3d65HlgApplelogSegMode;
    std::int32_t setNumber = 0;
    std::int32_t stored = 0;
    s.publish([](CaptureRunState& d) { d.writeProgress = 0; });
    for (std::int32_t i = 1; i <= count && i <= CaptureSlots::kCount; ++i) {
        if (rs.abortVizodCaptureRun.load()) break;
        if (i == 1) {
            // The number is drawn like a set directory's, passing over numbers
            // that files of the lossless store (or set directories) bear.
            setNumber = drawSetNumber({options_.dirs.vududadoro(), options_.dirs.raw()}, engine_.settings().store(),
                                      [&](std::int32_t n) {
                                          return withServices([&](CaptureRunServices& v) {
                                              return v.rgbInZltxSetNumberInUse(dir, n);
                                          });
                                      });
            s.counters.getBurstlingCntr.store(setNumber);
            job.setNumber = setNumber;
        }
        SlotData data;
        platform::Dict meta;
        {
            std::lock_guard lock(rs.slotsMutex);
            data = std::move(rs.slots[i].rgbImageData);
            rs.slots[i].rgbImageData.reset();
            meta = std::move(rs.slots[i].metaDict);
            rs.slots[i].metaDict.clear();
        }
        LosslessPhotoStored r;
        if (data && data->size() > 0) {
            LosslessRunPhoto p;
            p.dir = dir;
            p.setNumber = setNumber;
            p.photoNumber = i;
            p.frame = data->data();
            p.length = data->size();
            p.metadata = &meta;
            p.colourMode = colourMode;
            r = withServices([&](CaptureRunServices& v) { return v.packageRgbInZltx(p); });
        } else {
            r.error = "the photo has no frame";
        }
        data.reset();  // the slot's frame goes as soon as it is stored
        if (r.stored) {
            s.counters.numWritten.store(++stored);
            publishPhotoOnDisk(stored, count);
        } else {
            VD_LOG(platform::log::kLogCapture, Error, "lossless photo %d of set %d was not stored: %s", i, setNumber,
                   r.error.c_str());
            const WriteFailure why = writeFailureOf(PhotoOutcome::WriteFailed, dir);
            s.publish([why](CaptureRunState& d) {
                ++d.photosNotWritten;
                if (d.writeFailure == WriteFailure::none) d.writeFailure = why;
            });
            engine_.events().emit({CaptureEventKind::photoFailed, i, why});
        }
    }
    if (stored > 0) updateCaptureStatistics(engine_.settings(), job.imageCaptureWidth, stored);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.publish([seconds](CaptureRunState& d) {
        d.writeProgress = kNoProgress;
        d.runCounter = RunCounter::storedSeconds;
        d.runCounterSeconds = seconds;
    });
}

}  // namespace vd

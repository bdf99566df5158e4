// The capture engine's run: supplied runs, whose slots come from the caller rather than the camera.
#include "capture/CaptureRunner.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "capture/post/CaptureStatistics.h"
#include "capture/post/PhotoMetadata.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PageMemory.h"
#include "store/PhotoNames.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"

namespace vd {

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

// Encodes without making a file: every photo counts as written.
class NoPhotoFiles : public PhotoFiles {
  public:
    int writeDurably(const fs::path&, const std::uint8_t*, std::size_t) override { return 0; }
    int publish(const fs::path&, const fs::path&) override { return 0; }
    int flushDirectory(const fs::path&) override { return 0; }
    void discard(const fs::path&) override {}
};

// Moves the run's frames into its photos' slots from slot 1 on; how many it took.
std::int32_t takeSuppliedSlots(SuppliedRun& run, RunPhotos& rs) {
    const std::size_t frameBytes = static_cast<std::size_t>(std::max(0, run.width)) *
                                   static_cast<std::size_t>(std::max(0, run.height)) * 3;
    // Only the leading slots that hold a frame of the run's size are the run.
    std::int32_t count = 0;
    {
        std::lock_guard lock(rs.slotsMutex);
        for (auto& slot : run.slots) {
            if (count >= CaptureSlots::kCount - 1) break;
            if (!slot.rgbImageData || frameBytes == 0 || slot.rgbImageData->size() != frameBytes) break;
            rs.slots[count + 1] = std::move(slot);
            ++count;
        }
    }
    run.slots.clear();
    return count;
}

// Takes the set directory away again when no photo reached it, and ends its filling.
void closeSuppliedSet(const fs::path& setDir) {
    if (!setDir.empty()) {
        std::error_code ec;
        if (fs::is_directory(setDir, ec) && fs::is_empty(setDir, ec) && !ec) fs::remove(setDir, ec);
        SetFillingRegistry::shared().endFilling(setDir);
    }
}

}  // namespace

bool CaptureRunner::processSuppliedSlots(SuppliedRun run, std::function<void(const SuppliedRunResult&)> done) {
    if (s_.run.processCapturedPhotosIsActive.load() || s_.run.enableVizodCapture.load()) return false;
    if (suppliedRunActive_.exchange(true)) return false;
    {
        std::lock_guard lock(writtenMutex_);
        ++jobsStarted_;
    }
    auto shared = std::make_shared<SuppliedRun>(std::move(run));
    // It always runs: the runner waits for every job it started before it goes.
    dispatch::globalHighAsync([this, shared, done = std::move(done)] { suppliedWorker(std::move(*shared), done); });
    return true;
}

void CaptureRunner::suppliedWorker(SuppliedRun run, const std::function<void(const SuppliedRunResult&)>& done) {
    SuppliedRunResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        auto rs = std::make_shared<RunPhotos>();
        std::int32_t count = takeSuppliedSlots(run, *rs);
        result.photos = count;
        PhotoRunSettings ps;
        NoPhotoFiles noFiles;
        count = openSuppliedSet(run, count, noFiles, ps, result);
        if (count > 0) writeSuppliedPhotos(run, *rs, ps, count, result);
        closeSuppliedSet(result.setDir);
    } catch (const std::exception& e) {
        VD_LOG(platform::log::kLogCapture, Error, "the supplied run failed: %s", e.what());
    } catch (...) {
        VD_LOG(platform::log::kLogCapture, Error, "the supplied run failed");
    }
    result.workerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    endSuppliedRun(result, done);
}

// Where the run's photos go: into a new set directory when the run writes files (none of them when the
// directory could not be made: the count it returns is then 0), else nowhere.
std::int32_t CaptureRunner::openSuppliedSet(const SuppliedRun& run, std::int32_t count, PhotoFiles& noFiles,
                                            PhotoRunSettings& ps, SuppliedRunResult& result) {
    if (run.writeFiles && count > 0) {
        const NewSetDirectory dir = createVizodCaptureSubDir(
            options_.dirs.vududadoro(), engine_.settings().store(), {options_.dirs.raw()},
            &SetFillingRegistry::shared());
        if (!dir.created) {
            VD_LOG(platform::log::kLogCapture, Error, "the set directory %s could not be made",
                   dir.path.string().c_str());
            count = 0;
        } else {
            result.setDir = dir.path;
            result.setNumber = dir.setNumber;
            s_.counters.getBurstlingCntr.store(dir.setNumber);
        }
        ps.files = options_.photoFiles;
    } else {
        ps.files = &noFiles;
    }
    return count;
}

// Encodes and writes the run's `count` photos, and counts the written ones in the capture statistics.
void CaptureRunner::writeSuppliedPhotos(const SuppliedRun& run, RunPhotos& rs, PhotoRunSettings& ps,
                                        std::int32_t count, SuppliedRunResult& result) {
    Settings defaults = engine_.settings();
    ps.setDirectory = result.setDir;
    ps.setNumber = result.setNumber;
    ps.heic = run.heic && supportsHEIC() && run.cameraColorMode == 1;
    ps.kind = photoKindForRun(false, ps.heic, 0, 0);
    ps.quality = defaults.getFloat(ps.heic ? settings::kHeicCompFactor : settings::kJpegCompFactor);
    ps.cameraColorMode = run.cameraColorMode;
    ps.width = run.width;
    ps.height = run.height;
    ps.threads = options_.encoderThreads;
    rs.captureCntr.store(count);
    const PhotoRunResult r = writePhotoRun(rs, ps, count, {});
    result.encoded = r.encoded;
    result.written = r.written;
    if (!r.failures.empty())
        VD_LOG(platform::log::kLogCapture, Error, "%zu supplied photo(s) got no file (%s)", r.failures.size(),
               r.failureReason.c_str());
    if (run.countStatistics && r.written > 0) updateCaptureStatistics(defaults, run.width, r.written);
}

// The run's end, taken or failed: the runner takes a supplied run again, gives the freed memory back,
// publishes the set, answers the caller and counts the run as written.
void CaptureRunner::endSuppliedRun(const SuppliedRunResult& result,
                                   const std::function<void(const SuppliedRunResult&)>& done) {
    suppliedRunActive_.store(false);
    platform::memory::giveBackFreedMemory();
    CaptureEvent written{CaptureEventKind::runWritten};
    written.setDirectory = result.setDir;
    written.setNumber = result.setNumber;
    engine_.events().emit(written);
    if (done) done(result);
    std::lock_guard lock(writtenMutex_);
    ++runsWritten_;
    ++jobsEnded_;
    writtenCv_.notify_all();
}

}  // namespace vd

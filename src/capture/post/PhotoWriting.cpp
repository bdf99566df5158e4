#include "capture/post/PhotoWriting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "capture/post/PhotoMetadata.h"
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

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

const platform::Data& runProfile(const PhotoRunSettings& s) {
    return s.iccProfile.empty() ? io::displayP3IccProfile() : s.iccProfile;
}

io::EncodeOptions heicOptions(const PhotoPixels& p, const PhotoRunSettings& s) {
    io::EncodeOptions o;
    o.quality = s.quality;
    o.orientation = p.orientation;
    o.iccProfile = runProfile(s);
    o.heicPreset = s.heicPreset;
    return o;
}

bool writeAll(const fs::path& p, const platform::Data& data) {
    std::FILE* f = std::fopen(p.c_str(), "wbx");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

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

PhotoOutcome writePhotoFile(const fs::path& dir, const std::string& name, const platform::Data& data) {
    if (data.empty()) return PhotoOutcome::NotEncoded;
    const fs::path dest = dir / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dest, ec))) return PhotoOutcome::AlreadyExists;
    const fs::path tmp = platform::files::temporarySibling(dest);
    if (!writeAll(tmp, data)) {
        fs::remove(tmp, ec);
        return PhotoOutcome::WriteFailed;
    }
    // A hard link publishes the complete file under its name and fails when the name is taken.
    PhotoOutcome result = PhotoOutcome::Written;
    std::error_code linkError;
    fs::create_hard_link(tmp, dest, linkError);
    if (linkError) {
        if (linkError == std::errc::file_exists) {
            result = PhotoOutcome::AlreadyExists;
        } else if (fs::exists(fs::symlink_status(dest, ec))) {
            result = PhotoOutcome::AlreadyExists;
        } else {
            // File systems without hard links.
            fs::rename(tmp, dest, ec);
            if (ec)
                result = PhotoOutcome::WriteFailed;
            else
                return PhotoOutcome::Written;
        }
    }
    fs::remove(tmp, ec);
    return result;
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

std::optional<platform::Data> encodeJpegPixels(const PhotoPixels& p, const PhotoRunSettings& s) {
    io::EncodeOptions o;
    o.quality = s.quality;
    o.orientation = p.orientation;
    return io::encodeJpeg(io::ImageView{p.rgb, p.width, p.height, 0, io::PixelLayout::RGB}, o);
}

platform::Data mergeJpegMetadata(platform::Data jpeg, const platform::Dict& metaDict, int orientation,
                                 bool* merged) {
    if (merged) *merged = false;
    const PhotoMetadata m = getUpdatedMetadata(metaDict, orientation);
    auto tiff = io::buildExifMetadataBlock(m.exif, m.tiff, m.orientation);
    std::optional<platform::Data> out;
    if (tiff) out = io::replaceExifSegment(jpeg.data(), jpeg.size(), *tiff);
    if (!out) {
        VD_LOG(platform::log::kLogCapture, Warning,
               "a photo's metadata could not be merged; it keeps the encoder's metadata");
        return jpeg;
    }
    if (merged) *merged = true;
    return std::move(*out);
}

std::optional<platform::Data> encodeHeicPhoto(const PhotoPixels& p, const platform::Dict& metaDict,
                                              const PhotoRunSettings& s) {
    const PhotoMetadata m = getUpdatedMetadata(metaDict, p.orientation);
    io::EncodeOptions o = heicOptions(p, s);
    o.exif = m.exif;
    o.tiff = m.tiff;
    const io::ImageView view{p.rgb, p.width, p.height, 0, io::PixelLayout::RGB};
    if (auto d = io::encodeHeic(view, o)) return d;
    // Metadata the encoder refuses does not cost the photo.
    o.exif.clear();
    o.tiff.clear();
    return io::encodeHeic(view, o);
}

platform::Data embedRunIccProfile(platform::Data jpeg, const PhotoRunSettings& s) {
    if (s.heic || s.cameraColorMode != 1 || verifyTheEmbeddedIccProfile(jpeg) != 0) return jpeg;
    if (auto e = embedTheIccProfile(jpeg, runProfile(s))) return std::move(*e);
    return jpeg;
}

PhotoOutcome encodeAndWritePhoto(CaptureState& state, std::int32_t n, const SlotData& rgb,
                                 const PhotoRunSettings& s, float postProcessTimeMs, float* processingMs) {
    const auto t0 = std::chrono::steady_clock::now();
    auto pixels = photoPixels(n, rgb, s);
    platform::Dict meta = getMetaDictForCapturedPhoto(state, n, postProcessTimeMs);
    std::optional<platform::Data> data;
    PhotoOutcome failure = PhotoOutcome::ConversionFailed;
    if (pixels) {
        failure = PhotoOutcome::EncodingFailed;
        if (s.heic) {
            data = encodeHeicPhoto(*pixels, meta, s);
        } else if (auto jpeg = encodeJpegPixels(*pixels, s)) {
            data = embedRunIccProfile(mergeJpegMetadata(std::move(*jpeg), meta, pixels->orientation), s);
        }
    }
    if (processingMs) *processingMs = static_cast<float>(msSince(t0));
    if (!data) return failure;
    return writePhotoFile(s.setDirectory, photoFileName(s.setNumber, s.kind, n, s.heic), *data);
}

PhotoRunResult writePhotoRun(CaptureState& state, const PhotoRunSettings& s, std::int32_t numOfCapturedPhotos,
                             const PhotoRunCallbacks& cb) {
    PhotoRunResult result;
    const int N = std::clamp(numOfCapturedPhotos, 0, 90);
    const int reference = N;

    std::vector<SlotData> pixels(static_cast<std::size_t>(N) + 1);
    {
        std::lock_guard lock(state.slotsMutex);
        for (int n = 1; n <= 90; ++n) {
            if (n <= N) pixels[n] = std::move(state.slots[n].rgbImageData);
            state.slots[n].rgbImageData.reset();
        }
    }

    std::vector<std::optional<platform::Data>> store(static_cast<std::size_t>(N) + 1);
    std::vector<PhotoOutcome> failure(static_cast<std::size_t>(N) + 1, PhotoOutcome::NotEncoded);
    std::vector<double> encodeMs(static_cast<std::size_t>(N) + 1, 0.0);
    std::vector<int> orientation(static_cast<std::size_t>(N) + 1, 1);
    std::atomic<int> done{0};
    auto aborted = [&] { return state.abortVizodCaptureRun.load(); };
    // A memory warning during the run turns the watermark off for the photos that follow.
    PhotoRunSettings plain = s;
    plain.watermark = nullptr;
    auto settingsNow = [&]() -> const PhotoRunSettings& {
        return state.didReceiveMemoryWarningDuringProcessCapturedPhotos.load() ? plain : s;
    };

    // Encoding. The pixels of several photos are encoded at once; the
    // metadata, which carries the previous photo's processing time, is added
    // in slot order afterwards (JPEG: merged into the file; HEIC: the EXIF item).
    std::vector<std::optional<io::StagedHeic>> staged(static_cast<std::size_t>(N) + 1);
    {
        std::atomic<int> next{1};
        auto encodeOne = [&] {
            for (;;) {
                const int n = next.fetch_add(1);
                if (n > N) return;
                if (aborted() && n >= 2) {
                    next.store(N + 1);
                    return;
                }
                const auto t0 = std::chrono::steady_clock::now();
                auto p = photoPixels(n, pixels[n], settingsNow());
                if (cb.photoConverted) cb.photoConverted(n, !p);
                if (!p) {
                    failure[n] = PhotoOutcome::ConversionFailed;
                } else if (s.heic) {
                    if (auto h = io::StagedHeic::encodePixels(
                            io::ImageView{p->rgb, p->width, p->height, 0, io::PixelLayout::RGB},
                            heicOptions(*p, s)))
                        staged[n] = std::move(h);
                    else
                        failure[n] = PhotoOutcome::EncodingFailed;
                } else if (auto d = encodeJpegPixels(*p, s)) {
                    store[n] = std::move(d);
                } else {
                    failure[n] = PhotoOutcome::EncodingFailed;
                }
                if (p) orientation[n] = p->orientation;
                p.reset();
                pixels[n].reset();
                encodeMs[n] = msSince(t0);
                const int k = done.fetch_add(1) + 1;
                if (cb.photoEncoded) cb.photoEncoded(n, static_cast<double>(k) / N);
            }
        };
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        // Each HEVC encoder runs threads of its own.
        int threads = s.threads > 0 ? s.threads : (s.heic ? std::max(1, cores / 4) : cores);
        threads = std::clamp(threads, 1, std::max(1, N));
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) pool.emplace_back(encodeOne);
        encodeOne();
        for (auto& t : pool) t.join();

        float prevMs = 0;
        for (int n = 1; n <= N; ++n) {
            const auto t0 = std::chrono::steady_clock::now();
            platform::Dict meta = getMetaDictForCapturedPhoto(state, n, prevMs);
            if (store[n]) {
                store[n] = mergeJpegMetadata(std::move(*store[n]), meta, orientation[n]);
                if (n == 1)
                    result.jpegAlreadyHasAnEmbeddedIccProfile = verifyTheEmbeddedIccProfile(*store[n]);
            } else if (staged[n]) {
                const PhotoMetadata m = getUpdatedMetadata(meta, orientation[n]);
                store[n] = staged[n]->finish(m.exif, m.tiff, m.orientation);
                staged[n].reset();
                if (!store[n]) failure[n] = PhotoOutcome::EncodingFailed;
            }
            if (store[n]) ++result.encoded;
            prevMs = static_cast<float>(encodeMs[n] + msSince(t0));
        }
    }
    pixels.clear();
    {
        // Photos the encoding did not reach (abort, a failed HEIC photo) release their slots too.
        std::lock_guard lock(state.slotsMutex);
        for (int n = 1; n <= 90; ++n) {
            state.slots[n].rgbImageData.reset();
            if (n <= N) {
                state.slots[n].metaDict.clear();
                state.slots[n].exifUserComment.clear();
            }
        }
    }

    auto endWriting = [&](bool wasAborted) {
        state.captureCntr.store(0);
        state.longPressCaptureCntr.store(0);
        if (cb.writingEnded) cb.writingEnded(wasAborted);
    };

    if (aborted()) {
        // Every encoded photo is dropped; one photo is counted so that the run's wait ends.
        result.aborted = true;
        store.clear();
        state.numWritten.fetch_add(1);
        if (cb.photoWritten) cb.photoWritten(state.numWritten.load(), reference);
        endWriting(true);
        return result;
    }

    // ICC step: Display P3 JPEG photos without a profile segment get the run's profile.
    if (!s.heic && s.cameraColorMode == 1) {
        for (int n = 1; n <= N; ++n) {
            if (store[n]) store[n] = embedRunIccProfile(std::move(*store[n]), s);
            if (cb.iccEmbedded) cb.iccEmbedded(n, static_cast<double>(n) / N);
        }
    }

    // Writing loop, in photo order.
    int last = N;
    int counted = 0;
    for (int n = 1; n <= last; ++n) {
        if (aborted()) {
            result.aborted = true;
            last = n;
        }
        const std::string name = photoFileName(s.setNumber, s.kind, n, s.heic);
        std::optional<platform::Data> data = std::move(store[n]);
        store[n].reset();
        const PhotoOutcome outcome = data ? writePhotoFile(s.setDirectory, name, *data) : failure[n];
        if (isWritten(outcome)) {
            ++result.written;
            result.names.push_back(name);
        } else {
            result.failures.emplace_back(n, outcome);
            if (outcome != PhotoOutcome::AlreadyExists)
                VD_LOG(platform::log::kLogCapture, Error, "photo %d of the set got no file (%s)", n,
                       photoOutcomeName(outcome));
            if (cb.photoFailed) cb.photoFailed(n, outcome);
        }
        ++counted;
        const int numWritten = state.numWritten.fetch_add(1) + 1;
        if (cb.photoWritten) cb.photoWritten(numWritten, reference);
        if (result.aborted || counted == reference) {
            endWriting(result.aborted);
            return result;
        }
    }
    // A run without photos still ends its wait.
    endWriting(result.aborted);
    return result;
}

}  // namespace vd

// Encoding and writing of a 30-photo 12 Mpx run (4032 x 3024 RGB888 slots
// with their metadata and records, portrait orientation, Display P3) into a
// fresh set directory, each against a baseline measured in the same run:
//
//   JPEG  writePhotoRun (files with metadata and profile, flushed to the
//         disk) against a plain pool of libjpeg-turbo encoders, one per core,
//         that only compress the same pixels into memory; and the same run
//         without the flushes (what durability costs).
//   HEIC  writePhotoRun against a plain pool of libheif encoders, 8 encoders
//         with 2 x265 threads each and the photos' encoder settings, that
//         only encode the same pixels (RGB handed to libheif, the
//         orientation, no thumbnail) into memory.
//   HEIC plans  writePhotoRun with other numbers of encoders (the cores
//         shared among them) against the run's own plan: the time and the
//         peak resident size above the slots, so that the encoders' memory in
//         flight can be set against their speed, with the allocator set as
//         the application's launch sets it (platform::memory::mapLargeBlocks).
//
// Project and baseline alternate round by round, so that both see the same
// load; each prints its best round (the one least disturbed by other work on
// the machine) and the ratio. The set-up of the slots and the removal of the
// files are not timed.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "capture/post/PhotoWriting.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/Strings.h"
#include "store/UserCommentRecord.h"
#include "support/TestMain.h"

namespace {

constexpr int kW = 4032, kH = 3024, kRun = 30;
constexpr int kQuality = 85;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 30 frames of a textured gradient, made once.
const std::vector<vd::SlotData>& frames() {
    static const std::vector<vd::SlotData> f = [] {
        std::vector<vd::SlotData> v;
        std::mt19937 rng(7);
        for (int n = 1; n <= kRun; ++n) {
            auto b = vd::ByteBuffer::allocate(static_cast<std::size_t>(kW) * kH * 3);
            std::uint8_t* p = b->mutableData();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x, p += 3) {
                    const unsigned noise = rng() & 15;
                    p[0] = static_cast<std::uint8_t>((x >> 4) + noise + n);
                    p[1] = static_cast<std::uint8_t>((y >> 4) + noise);
                    p[2] = static_cast<std::uint8_t>(((x + y) >> 5) + noise);
                }
            v.push_back(std::move(b));
        }
        return v;
    }();
    return f;
}

void fill(vd::RunPhotos& st) {
    std::lock_guard lock(st.slotsMutex);
    for (int n = 1; n <= kRun; ++n) {
        st.slots[n].rgbImageData = frames()[static_cast<std::size_t>(n - 1)];
        platform::Dict exif;
        exif["ExposureTime"] = platform::Value(0.01);
        exif["SubsecTimeOriginal"] = platform::Value(platform::str::format("%03d", n * 33 % 1000));
        st.slots[n].metaDict["{Exif}"] = platform::Value(std::move(exif));
        vd::UserCommentCaptureFields f;
        f.captureCntr = n;
        f.presentationTime = 100.0 + n / 30.0;
        st.slots[n].exifUserComment = vd::makeUserCommentRecord(f);
    }
}

// The writing without its flushes to the disk.
struct UnflushedFiles : vd::PhotoFiles {
    int writeDurably(const std::filesystem::path& p, const std::uint8_t* d, std::size_t n) override {
        std::FILE* f = std::fopen(p.c_str(), "wbx");
        if (!f) return errno;
        const bool ok = std::fwrite(d, 1, n, f) == n;
        return std::fclose(f) == 0 && ok ? 0 : EIO;
    }
    int flushDirectory(const std::filesystem::path&) override { return 0; }
};

// One writePhotoRun of the 30 photos; its wall time in seconds (0 when a photo was not written).
double projectRun(bool heic, vd::PhotoFiles* files = nullptr, vd::EncoderPlan* plan = nullptr, int encoders = 0) {
    vdtest::TempDir dir;
    vd::RunPhotos st;
    fill(st);
    vd::PhotoRunSettings s;
    s.setDirectory = dir.path();
    s.setNumber = 1;
    s.heic = heic;
    s.quality = kQuality / 100.0;
    s.cameraColorMode = 1;
    s.width = kW;
    s.height = kH;
    s.files = files;
    s.threads = encoders;
    const auto t0 = Clock::now();
    const auto r = vd::writePhotoRun(st, s, kRun);
    const double t = secondsSince(t0);
    if (plan) *plan = r.plan;
    return r.written == kRun ? t : 0.0;
}

// Runs `encode(n)` for photos 0..29 on `threads` threads.
template <typename F>
double pool(int threads, F encode) {
    std::atomic<int> next{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> t;
    for (int i = 0; i < threads; ++i)
        t.emplace_back([&] {
            for (int n; (n = next.fetch_add(1)) < kRun;) encode(n);
        });
    for (auto& x : t) x.join();
    return secondsSince(t0);
}

double plainJpegPool() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> bytes{0};
    const double t = pool(cores, [&](int n) {
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, frames()[static_cast<std::size_t>(n)]->data(), kW, kW * 3, kH, TJPF_RGB, &out, &size,
                    TJSAMP_420, kQuality, TJFLAG_ACCURATEDCT);
        bytes += size;
        tjFree(out);
        tjDestroy(tj);
    });
    benchmark::DoNotOptimize(bytes.load());
    return t;
}

heif_error toMemory(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

double plainHeifPool() {
    std::atomic<std::size_t> bytes{0};
    return pool(8, [&](int n) {
        heif_context* ctx = heif_context_alloc();
        heif_encoder* enc = nullptr;
        heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
        heif_encoder_set_lossy_quality(enc, kQuality);
        heif_encoder_set_parameter_string(enc, "preset", "ultrafast");
        heif_encoder_set_parameter_string(enc, "x265:sao", "1");  // as the photos are encoded
        heif_encoder_set_parameter_string(enc, "x265:pools", "2");
        heif_image* img = nullptr;
        heif_image_create(kW, kH, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, kW, kH, 8);
        int stride = 0;
        std::uint8_t* d = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        const std::uint8_t* src = frames()[static_cast<std::size_t>(n)]->data();
        for (int y = 0; y < kH; ++y)
            std::memcpy(d + static_cast<std::size_t>(y) * stride, src + static_cast<std::size_t>(y) * kW * 3,
                        static_cast<std::size_t>(kW) * 3);
        heif_encoding_options* o = heif_encoding_options_alloc();
        o->image_orientation = heif_orientation_rotate_90_cw;  // the portrait photos' orientation 6
        heif_image_handle* h = nullptr;
        heif_context_encode_image(ctx, img, enc, o, &h);
        std::vector<std::uint8_t> out;
        heif_writer w{};
        w.writer_api_version = 1;
        w.write = toMemory;
        heif_context_write(ctx, &w, &out);
        bytes += out.size();
        heif_image_handle_release(h);
        heif_encoding_options_free(o);
        heif_image_release(img);
        heif_encoder_release(enc);
        heif_context_free(ctx);
    });
}

double best(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

long peakResidentMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void JpegRun12Mpx(benchmark::State& state) {
    frames();
    UnflushedFiles unflushed;
    std::vector<double> project, plain, baseline;
    for (auto _ : state) {
        projectRun(false);  // the first round warms the encoders and the disk
        for (int round = 0; round < 5; ++round) {
            baseline.push_back(plainJpegPool());
            const double t = projectRun(false);
            if (t == 0.0) state.SkipWithError("not every photo was written");
            project.push_back(t);
            plain.push_back(projectRun(false, &unflushed));
        }
        state.SetIterationTime(best(project));
    }
    const double p = best(project), b = best(baseline), u = best(plain);
    state.counters["project_ms"] = p * 1e3;
    state.counters["baseline_ms"] = b * 1e3;
    state.counters["ratio"] = p / b;
    state.counters["unflushed_ms"] = u * 1e3;
    std::printf("JPEG run, 30 x 12 Mpx, %u cores: writePhotoRun %.0f ms, plain libjpeg-turbo pool %.0f ms, "
                "ratio %.2f; without the flushes %.0f ms (flushing costs %.0f ms)\n",
                std::thread::hardware_concurrency(), p * 1e3, b * 1e3, p / b, u * 1e3, (p - u) * 1e3);
}

void HeicRun12Mpx(benchmark::State& state) {
    frames();
    std::vector<double> project, baseline;
    vd::EncoderPlan plan;
    long peakBefore = 0, peakAfter = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            if (round == 0) peakBefore = peakResidentMB();
            const double t = projectRun(true, nullptr, &plan);
            if (round == 0) peakAfter = peakResidentMB();
            if (t == 0.0) state.SkipWithError("not every photo was written");
            project.push_back(t);
            baseline.push_back(plainHeifPool());
        }
        state.SetIterationTime(best(project));
    }
    const double p = best(project), b = best(baseline);
    state.counters["project_s"] = p;
    state.counters["baseline_s"] = b;
    state.counters["ratio"] = p / b;
    state.counters["encoders"] = plan.encoders;
    state.counters["x265_threads"] = plan.threadsPerEncoder;
    std::printf("HEIC run, 30 x 12 Mpx, %u cores: writePhotoRun %.2f s (%d encoders x %d threads, peak "
                "resident %ld MB, %ld MB more than before), plain libheif pool 8 x 2 %.2f s, ratio %.2f\n",
                std::thread::hardware_concurrency(), p, plan.encoders, plan.threadsPerEncoder, peakAfter,
                peakAfter - peakBefore, b, p / b);
}

// VmHWM and VmRSS of the process, in MiB.
double procStatusMiB(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) != 0) continue;
        const char* p = line + n;
        while (*p == ' ' || *p == '\t') ++p;
        std::from_chars(p, line + std::strlen(line), kb);
    }
    std::fclose(f);
    return double(kb) / 1024.0;
}
bool resetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The run's own plan against fixed numbers of encoders (the cores shared
// among them): each plan's best time as a ratio to the own plan's best, and
// its peak resident size above the resident size before the run (the 30
// frames are resident throughout), rounds alternating plan by plan.
void HeicRunPlans(benchmark::State& state) {
    platform::memory::mapLargeBlocks();
    frames();
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The own plan (bounded by the run's pixels), the cores' plan of pairs, and between them.
    const std::vector<int> requested = {0, 10, 3, 1};
    std::vector<std::vector<double>> times(requested.size());
    std::vector<double> peaks(requested.size(), 0.0);
    std::vector<vd::EncoderPlan> plans(requested.size());
    const int rounds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round)
            for (std::size_t i = 0; i < requested.size(); ++i) {
                const bool canReset = resetPeak();
                const double before = procStatusMiB("VmRSS:");
                const double t = projectRun(true, nullptr, &plans[i], requested[i]);
                const double peak = canReset ? procStatusMiB("VmHWM:") - before : 0.0;
                if (t == 0.0) state.SkipWithError("not every photo was written");
                times[i].push_back(t);
                peaks[i] = std::max(peaks[i], peak);
            }
        state.SetIterationTime(best(times[0]));
    }
    const double own = best(times[0]);
    for (std::size_t i = 0; i < requested.size(); ++i) {
        const double t = best(times[i]);
        std::printf("HEIC run, 30 x 12 Mpx, %d cores, %2d encoders x %d threads: %.2f s (%.2fx the own plan), "
                    "peak %.0f MiB above the slots (%.0f MiB an encoder)\n",
                    cores, plans[i].encoders, plans[i].threadsPerEncoder, t, t / own, peaks[i],
                    peaks[i] / std::max(1, plans[i].encoders));
    }
}

}  // namespace

BENCHMARK(JpegRun12Mpx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(HeicRun12Mpx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Last: it sets the allocator as the application's launch does.
BENCHMARK(HeicRunPlans)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(1);

BENCHMARK_MAIN();

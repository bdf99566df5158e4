// The simulated camera at 4032 x 3024, 30 fps, 10 s on the real clock, with
// the exposure (ISO 40 / 60 / 80 at 1/60 s) and the white-balance gains
// (red 1.0 / 1.3) changed after every frame from the frame queue, against the
// same 10 s without changes as the baseline of the same run. Reports the
// frames delivered of 300 in both, their ratio, and the most frames any
// change took to show in a delivered frame (its ISO attachment and its red
// channel), which should be 3 or fewer.
// A second benchmark times one frame's rendering at that size with new gains
// (the pattern and its exposure and white balance) and without a change,
// against one copy of the whole frame in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/av/CaptureSession.h"
#include "platform/av/DeviceFrameLook.h"
#include "platform/av/TestPattern.h"

namespace av = platform::av;

namespace {

constexpr float kIso[3] = {40, 60, 80};  // below the pattern's clipping

struct Changer : av::VideoDataOutputDelegate {
    std::shared_ptr<av::CaptureDevice> dev;
    bool change = false;
    std::atomic<int> frames{0};
    struct Seen {
        std::int64_t frame;
        float iso;
        double redOverGreen;
    };
    std::vector<Seen> seen;                             // frame queue only
    std::vector<std::pair<std::int64_t, int>> changes;  // (after frame, step)
    int step = 0;

    void captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb, const av::CaptureConnection&) override {
        ++frames;
        float iso = 0;
        if (auto exif = sb->attachments.find(av::kExifDictionaryKey); exif != sb->attachments.end())
            if (auto* d = exif->second.dict())
                if (auto it = d->find(av::kExifISOSpeedRatings); it != d->end())
                    if (auto* a = it->second.array(); a && !a->empty()) iso = static_cast<float>(a->front().toReal());
        // Red over green in a sparse sample of the picture: the gains show, whatever the ISO.
        const auto& pb = *sb->imageBuffer;
        double red = 0, green = 0;
        for (int y = 0; y < pb.height(); y += 97) {
            const std::uint8_t* row = pb.baseAddress(0) + static_cast<std::size_t>(y) * pb.bytesPerRow(0);
            for (int x = 0; x < pb.width(); x += 101) {
                red += row[x * 4 + 2];
                green += row[x * 4 + 1];
            }
        }
        seen.push_back({sb->frameNumber, iso, green > 0 ? red / green : 0});
        if (!change || !dev->lockForConfiguration()) return;
        ++step;
        dev->setExposureModeCustom(1.0 / 60, kIso[step % 3]);
        dev->setWhiteBalanceModeLockedWithGains({step % 2 ? 1.3f : 1.0f, 1.0f, 1.0f});
        dev->unlockForConfiguration();
        changes.emplace_back(sb->frameNumber, step);
    }

    // The most frames from a change to the first delivered frame that shows it or a
    // later change (a change overwritten before the next frame was made shows as the later one).
    int worstLag() const {
        int worst = 0;
        for (std::size_t c = 0; c < changes.size(); ++c) {
            const std::int64_t after = changes[c].first;
            const Seen* prev = nullptr;
            for (const Seen& p : seen)
                if (p.frame == after) prev = &p;
            int lag = 99;
            for (const Seen& s : seen) {
                if (s.frame <= after) continue;
                if (s.frame - after > 10) break;
                bool shows = false;
                for (std::size_t d = c; d < changes.size() && changes[d].first < s.frame && !shows; ++d) {
                    const int st = changes[d].second;
                    const bool redMoved = !prev || (st % 2 ? s.redOverGreen > prev->redOverGreen + 0.01
                                                           : s.redOverGreen < prev->redOverGreen - 0.01);
                    shows = s.iso == kIso[st % 3] && redMoved;
                }
                if (shows) {
                    lag = static_cast<int>(s.frame - after);
                    break;
                }
            }
            if (lag == 99 && c + 1 == changes.size()) continue;  // the session stopped first
            worst = std::max(worst, lag);
        }
        return worst;
    }
};

struct Result {
    int delivered = 0;
    int worstLag = 0;
};

Result run(bool change) {
    auto dev = av::discoverDevices(av::DeviceType::WideAngle, av::Position::Back).at(0);
    av::CaptureSession session;
    session.addInput(av::CaptureDeviceInput::create(dev));
    auto out = std::make_shared<av::VideoDataOutput>();
    Changer c;
    c.dev = dev;
    c.change = change;
    auto queue = std::make_shared<platform::dispatch::SerialQueue>("VideoDataOutputQueue");
    out->setSampleBufferDelegate(&c, queue);
    session.addOutput(out);
    session.startRunning();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    session.stopRunning();
    queue->drain();
    return {c.frames.load(), change ? c.worstLag() : 0};
}

void ExposureAndWhiteBalanceEveryFrame12Mpx30fps10s(benchmark::State& state) {
    av::CameraFormat f;
    f.dimensions = {4032, 3024};
    f.videoSupportedFrameRateRanges = {{1, 30}};
    f.minISO = 32;
    f.maxISO = 3200;
    f.minExposureDuration = 1.0 / 10000;
    f.maxExposureDuration = 1.0;
    av::CameraDevice d;
    d.uniqueID = "bench-wide";
    d.formats = {f};
    d.defaultActiveFormatIndex = 0;
    d.exposureModes = {av::ExposureMode::Locked, av::ExposureMode::ContinuousAutoExposure, av::ExposureMode::Custom};
    d.maxWhiteBalanceGain = 4.0f;
    av::CameraCatalogue cat;
    cat.devices = {d};
    av::setCameraCatalogueOverride(cat);
    av::resetDevicesForTesting();
    for (auto _ : state) {
        const Result base = run(false);
        av::resetDevicesForTesting();
        const Result changed = run(true);
        state.counters["baseline_frames_of_300"] = base.delivered;
        state.counters["changed_frames_of_300"] = changed.delivered;
        state.counters["changed_over_baseline"] = base.delivered ? double(changed.delivered) / base.delivered : 0;
        state.counters["worst_frames_to_show_a_change"] = changed.worstLag;
    }
    av::setCameraCatalogueOverride(std::nullopt);
    av::resetDevicesForTesting();
}
BENCHMARK(ExposureAndWhiteBalanceEveryFrame12Mpx30fps10s)->Iterations(1)->Unit(benchmark::kSecond);

// Milliseconds a frame of 4032 x 3024 BGRA: the pattern with the same look as the buffer's
// previous frame (only the band and the digits are redrawn) and with new gains every frame,
// against copying the whole frame once.
void ReRenderOneFrame12Mpx(benchmark::State& state) {
    av::PixelBufferPool pool(av::kPixelFormatBGRA, 4032, 3024, 2);
    pool.preallocate();
    auto pb = pool.get();
    auto copy = pool.get();
    constexpr int kFrames = 60;
    auto msPerFrame = [&](int what) {  // 0 copy, 1 same look, 2 new gains
        av::renderTestPattern(*pb, 1);
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kFrames; ++k) {
            if (what == 0) {
                std::memcpy(copy->mutableBaseAddress(), pb->baseAddress(), pb->dataSize());
                continue;
            }
            av::FrameLook look;
            if (what == 2) {
                look.exposureScale = kIso[k % 3] / 100.0;
                look.redScale = k % 2 ? 1.3f : 1.0f;
            }
            av::renderTestPatternWithLook(*pb, k, look);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames;
    };
    for (auto _ : state) {
        const double copied = msPerFrame(0);
        const double same = msPerFrame(1);
        const double changed = msPerFrame(2);
        state.counters["copy_of_the_frame_ms"] = copied;
        state.counters["same_look_ms"] = same;
        state.counters["new_gains_ms"] = changed;
        state.counters["new_gains_over_copy"] = copied > 0 ? changed / copied : 0;
    }
}
BENCHMARK(ReRenderOneFrame12Mpx)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

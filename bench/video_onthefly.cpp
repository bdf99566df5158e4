// The on-the-fly video of a 30-photo 12 Mpx portrait run (JPEG photos of
// 4032 x 3024 stored sideways with EXIF orientation 6, Display P3), which the
// camera waits for: HEVC and H.264 at the raster's own size, against the
// baseline of the same run: the MP4 writer alone encoding 30 frames of that
// size and codec from memory. The ratio is the job's time over the writer's.
// The set is not thinned here (the job's thinning is a few unlinks).
#include <benchmark/benchmark.h>

#include "VideoBench.h"

namespace {
using namespace vdbench;

struct Run {
    vdtest::TempDir tmp;
    std::vector<fs::path> photos = linkedSet(tmp.path(), 1, 30, cameraLikeJpeg(4032, 3024, 6));
    static Run& get() {
        static Run r;
        return r;
    }
};

void onTheFly(benchmark::State& state, bool hevc) {
    vdtest::ManualLoopScope loop;
    auto& run = Run::get();
    vd::VideoJobRequest r;
    r.kind = vd::VideoStoryKind::onTheFly;
    r.photos = run.photos;
    r.scenes = {run.photos.front().parent_path()};
    r.name = "DuVo_1";
    r.outputDir = run.tmp.path() / "Videos_OTF";
    r.inputDisplayP3 = true;
    r.hevc = hevc;
    r.resolutionMode = 1;
    r.portraitRun = true;
    r.contentIdentifier = 1;
    platform::media::Mp4WriterSettings ws;
    ws.codec = hevc ? platform::media::VideoCodec::HEVC : platform::media::VideoCodec::H264;
    ws.width = 4032;
    ws.height = 3024;
    ws.rotate90 = true;
    double job = 0, writer = 0, jobCpu = 0, writerCpu = 0, growth = 0, writerGrowth = 0;
    for (auto _ : state) {
        Timed j = timeJob(r, loop.loop());
        if (!j.ok || j.frames != 30) {
            state.SkipWithError(("the job failed: " + j.error).c_str());
            return;
        }
        Timed w = timeWriterAlone(run.tmp.path() / "writer.mp4", ws, 30);
        if (!w.ok) {
            state.SkipWithError(("the writer failed: " + w.error).c_str());
            return;
        }
        job += j.seconds;
        writer += w.seconds;
        jobCpu += j.cpuSeconds;
        writerCpu += w.cpuSeconds;
        growth = std::max(growth, j.residentGrowthMB);
        writerGrowth = std::max(writerGrowth, w.residentGrowthMB);
        state.SetIterationTime(j.seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["job_s"] = job / n;
    state.counters["writer_alone_s"] = writer / n;
    state.counters["job_to_writer"] = job / writer;
    state.counters["job_cpu_s"] = jobCpu / n;
    state.counters["writer_cpu_s"] = writerCpu / n;
    state.counters["rss_growth_MB"] = growth;
    state.counters["writer_rss_growth_MB"] = writerGrowth;
}

void BM_OnTheFlyHevc30Portrait12Mpx(benchmark::State& state) { onTheFly(state, true); }
void BM_OnTheFlyH264_30Portrait12Mpx(benchmark::State& state) { onTheFly(state, false); }

BENCHMARK(BM_OnTheFlyHevc30Portrait12Mpx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_OnTheFlyH264_30Portrait12Mpx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

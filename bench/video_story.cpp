// A user story of 30 photos of 4032 x 3024 (JPEG, sRGB) made into a 1920 x
// 1080 H.264 video by the video job, against the baseline of the same run:
// the MP4 writer alone encoding 30 frames of that size from memory. The
// ratio is the job's time over the writer's. With VD_BENCH_LONG=1 also the
// long story: 1,800 photos in 60 scenes of 30.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "VideoBench.h"

namespace {
using namespace vdbench;

// Times a whole video job and the bare MP4 encoder one after the other in each iteration. One
// large JPEG is made in memory on first use and kept for the process, and storyOf turns it into
// the photo paths and scene folders of a request. story runs that request, has the writer encode
// scenes * 30 frames, and turns the sums and peaks into counters. The job's seconds become the
// iteration time, while the writer's show up in counters alone.
struct Photos {
    vdtest::TempDir tmp;
    std::vector<std::uint8_t> jpeg = cameraLikeJpeg(4032, 3024, 1);
    static Photos& get() {
        static Photos p;
        return p;
    }
};

vd::VideoJobRequest storyOf(int scenes, int perScene) {
    auto& p = Photos::get();
    vd::VideoJobRequest r;
    r.kind = vd::VideoStoryKind::story;
    for (int s = 1; s <= scenes; ++s) {
        auto photos = linkedSet(p.tmp.path(), s, perScene, p.jpeg);
        // The scene's folder is read off its first photo, so perScene must be at least 1: front()
        // of an empty set is undefined.
        r.scenes.push_back(photos.front().parent_path());
        r.photos.insert(r.photos.end(), photos.begin(), photos.end());
    }
    r.name = "DuVo_1";
    r.outputDir = p.tmp.path() / "Videos";
    r.inputDisplayP3 = false;
    r.hevc = false;
    r.resolutionMode = 0;
    return r;
}

void story(benchmark::State& state, int scenes) {
    vdtest::ManualLoopScope loop;
    const auto request = storyOf(scenes, 30);
    platform::media::Mp4WriterSettings ws;
    ws.codec = platform::media::VideoCodec::H264;
    ws.width = 1920;
    ws.height = 1080;
    double job = 0, writer = 0, jobCpu = 0, writerCpu = 0, growth = 0, writerGrowth = 0;
    for (auto _ : state) {
        Timed j = timeJob(request, loop.loop());
        if (!j.ok) {
            state.SkipWithError(("the job failed: " + j.error).c_str());
            return;
        }
        Timed w = timeWriterAlone(Photos::get().tmp.path() / "writer.mp4", ws, scenes * 30);
        if (!w.ok) {
            state.SkipWithError(("the writer failed: " + w.error).c_str());
            return;
        }
        job += j.seconds;
        writer += w.seconds;
        jobCpu += j.cpuSeconds;
        writerCpu += w.cpuSeconds;
        // Memory is kept as the worst iteration, not summed like the times, and cannot drop below
        // the starting 0.
        growth = std::max(growth, j.residentGrowthMB);
        writerGrowth = std::max(writerGrowth, w.residentGrowthMB);
        state.SetIterationTime(j.seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["job_s"] = job / n;
    state.counters["writer_alone_s"] = writer / n;
    // The iteration count cancels out here: jobs of 4 and 6 s over writers of 2 and 3 s give 10 /
    // 5 = 2.
    state.counters["job_to_writer"] = job / writer;
    state.counters["job_cpu_s"] = jobCpu / n;
    state.counters["writer_cpu_s"] = writerCpu / n;
    state.counters["rss_growth_MB"] = growth;
    state.counters["writer_rss_growth_MB"] = writerGrowth;
}

void BM_Story30PhotosH264_1080p(benchmark::State& state) { story(state, 1); }
void BM_Story1800PhotosH264_1080p(benchmark::State& state) { story(state, 60); }

BENCHMARK(BM_Story30PhotosH264_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Runs during static initialisation, so the long case is registered before main looks for
// benchmarks to run. The null test must come first, as a std::string cannot be built from a null
// pointer.
const bool longRegistered = [] {
    const char* v = std::getenv("VD_BENCH_LONG");
    if (v && std::string(v) == "1")
        benchmark::RegisterBenchmark("BM_Story1800PhotosH264_1080p", BM_Story1800PhotosH264_1080p)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

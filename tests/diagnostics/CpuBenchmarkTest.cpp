// The CPU benchmark's rates, best rates and results text.
#include <gtest/gtest.h>

#include "diagnostics/bench/CpuBenchmark.h"

namespace {
using namespace vd::diag;

bool has(const std::string& m, const std::string& part) {
    return m.find(part) != std::string::npos;
}

CpuBenchmarkFigures fullRun(float captureMs, float srgbMs, float p3Ms, float heicMs) {
    CpuBenchmarkFigures f;
    f.captureMs = {captureMs, captureMs, captureMs};
    f.postMs = {srgbMs, p3Ms, heicMs};
    return f;
}

TEST(CpuBenchmarkTest, RatesArePhotosPerSecondOfWhatEachCycleHad) {
    // 120 photos over 3 x 400 ms; 40 photos in 2000, 4000 and 8000 ms.
    const CpuBenchmarkRates r = getCpuBenchmarkRates(fullRun(400, 2000, 4000, 8000));
    ASSERT_TRUE(r.capture);
    EXPECT_NEAR(*r.capture, 100.0f, 0.01f);
    EXPECT_NEAR(*r.post[0], 20.0f, 0.01f);
    EXPECT_NEAR(*r.post[1], 10.0f, 0.01f);
    EXPECT_NEAR(*r.post[2], 5.0f, 0.01f);
    // Two skipped slots in the P3 JPEG cycle: 38 photos there, 118 in all.
    CpuBenchmarkFigures s = fullRun(400, 2000, 3800, 8000);
    s.skips = {0, 2, 0};
    const CpuBenchmarkRates rs = getCpuBenchmarkRates(s);
    EXPECT_NEAR(*rs.post[1], 10.0f, 0.01f);
    EXPECT_NEAR(*rs.capture, 118.0f / 1.2f, 0.01f);
    // Nothing measured, or no photo: no rate at all.
    CpuBenchmarkFigures none;
    none.skips = {40, 40, 40};
    const CpuBenchmarkRates rn = getCpuBenchmarkRates(none);
    EXPECT_FALSE(rn.capture);
    for (const auto& p : rn.post) EXPECT_FALSE(p);
    EXPECT_FALSE(getCpuBenchmarkRates(CpuBenchmarkFigures{}).capture);
    // "Prep the Camera": 40 photos over the HEIC cycle's conversion time.
    CpuBenchmarkFigures prep;
    prep.prepTheCamera = true;
    prep.captureMs = {0, 0, 200};
    prep.postMs = {0, 0, 4000};
    const CpuBenchmarkRates rp = getCpuBenchmarkRates(prep);
    EXPECT_NEAR(*rp.capture, 200.0f, 0.01f);
    EXPECT_FALSE(rp.post[0]);
    EXPECT_NEAR(*rp.post[2], 10.0f, 0.01f);
}

TEST(CpuBenchmarkTest, BestRatesAndCheckMarks) {
    const CpuBenchmarkDevice d{10.31f, "17.7.1", "iPhone15,4", 4200, 5770, 0.9f, 0.85f};
    struct Case {
        const char* name;
        CpuBenchmarkFigures f;
        CpuBenchmarkMaxima old;
        CpuBenchmarkMaxima want;
        std::vector<std::string> lines;
    };
    CpuBenchmarkFigures skipped = fullRun(400, 2000, 3800, 8000);
    skipped.skips = {0, 2, 0};
    CpuBenchmarkFigures prep;
    prep.prepTheCamera = true;
    prep.captureMs = {0, 0, 200};
    prep.postMs = {0, 0, 4000};
    CpuBenchmarkFigures none;
    none.skips = {40, 40, 40};
    const Case cases[] = {
        // The first run ever stores all four and marks none.
        {"first",
         fullRun(400, 2000, 4000, 8000),
         {},
         {100, {20, 10, 5}},
         {"Capture:  100.0 fps\n", "sRGB JPEG:  20.0 fps\n", "P3 D65 JPEG:  10.0 fps\n",
          "P3 D65 HEIC:  5.0 fps\n"}},
        // 99.5 % of the stored HEIC rate gets the mark and keeps the stored value; 98.9 % does not.
        {"close",
         fullRun(400, 2000, 4000, 8000),
         {100, {20, 10, 5.0f / 0.995f}},
         {100, {20, 10, 5.0f / 0.995f}},
         {"Capture:  100.0 fps  ✔︎", "P3 D65 HEIC:  5.0 fps  ✔︎\n"}},
        {"short",
         fullRun(400, 2000, 4000, 8000),
         {100, {20, 10, 5.0f / 0.989f}},
         {100, {20, 10, 5.0f / 0.989f}},
         {"P3 D65 HEIC:  5.0 fps\n"}},
        // Skipped slots: that cycle and the capture rate are neither stored nor marked.
        {"skipped",
         skipped,
         {50, {10, 5, 2}},
         {50, {20, 5, 5}},
         {"Capture:  98.3 fps\n", "sRGB JPEG:  20.0 fps  ✔︎", "P3 D65 JPEG:  10.0 fps\n",
          "P3 D65 HEIC:  5.0 fps  ✔︎"}},
        // "Prep the Camera" leaves the JPEG rates alone.
        {"prep",
         prep,
         {100, {7, 7, 7}},
         {200, {7, 7, 10}},
         {"sRGB JPEG:  xxx fps", "P3 D65 JPEG:  xxx fps", "P3 D65 HEIC:  10.0 fps  ✔︎"}},
        // Nothing filled: n/a, nothing stored.
        {"none",
         none,
         {100, {7, 7, 7}},
         {100, {7, 7, 7}},
         {"Capture:  n/a fps\n", "sRGB JPEG:  n/a fps\n", "P3 D65 HEIC:  n/a fps\n"}},
    };
    for (const Case& c : cases) {
        const CpuBenchmarkRates r = getCpuBenchmarkRates(c.f);
        const CpuBenchmarkMaxima m = updatedCpuBenchmarkMaxima(c.f, r, c.old);
        EXPECT_NEAR(m.capture, c.want.capture, 0.01f) << c.name;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(m.post[k], c.want.post[k], 0.01f) << c.name << k;
        const std::string msg = cpuBenchmarkResultsMessage(c.f, r, c.old, d);
        for (const auto& l : c.lines) EXPECT_TRUE(has(msg, l)) << c.name << ": " << l << "\n" << msg;
        if (std::string(c.name) == "first") {
            EXPECT_FALSE(has(msg, "✔︎")) << msg;
        }
    }
    const std::string msg = cpuBenchmarkResultsMessage(
        fullRun(400, 2000, 4000, 8000), getCpuBenchmarkRates(fullRun(400, 2000, 4000, 8000)), {}, d);
    EXPECT_EQ(msg.substr(0, msg.find("\n\n\n⚫︎ Capture")),
              "\n⚫︎ App Version: 10.31\n\n⚫︎ iOS Version:  17.7.1\n\n⚫︎ iPhone15,4\n\n⚫︎ 4.20 GB / "
              "5.77 GB");
    EXPECT_TRUE(has(msg, "\n\nPost (0.90, 0.85)"));
}

}  // namespace

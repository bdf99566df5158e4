/*
 * Exercises a report that collects numbered benchmark lines, renders them as text under a heading
 * chosen by image width, and writes them to a file named after the run. Logging hands back the
 * line's number, and a successful write starts the count again. The tests follow that cycle, then
 * log from several threads to show that numbering holds under contention.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "diagnostics/BenchmarkTimingReport.h"
#include "platform/foundation/Strings.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
using namespace vd::diag;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fills just enough fields to make the lines recognisable. With line number n they print as "12,
// n, 0, 1, 0, 4, 0, 0, ms"; the zeros are fields left at their defaults.
BenchmarkLineFields warmUp(double ms) {
    BenchmarkLineFields f;
    f.startButtonCntr = 12;
    f.primeThePump = true;
    f.cameraIdleCntr = 4;
    f.cycleTimeMs = ms;
    return f;
}

}  // namespace

TEST(BenchmarkTimingReport, LinesCarryNineOrFourteenFieldsAndTheReportKeepsTheFirstSixty) {
    BenchmarkTimingReport r;
    BenchmarkMemoryFields m{true, 900, 1200, 1100, 2500};
    EXPECT_EQ(r.logMemoryLine(warmUp(0), m), 1);
    EXPECT_EQ(r.logTimingLine(warmUp(10000.0)), 2);
    for (int i = 3; i <= 75; ++i) EXPECT_EQ(r.logTimingLine(warmUp(double(i))), i);
    const std::string t = r.text(4032, 3456);
    const auto lines = platform::str::components(t, "\n");
    ASSERT_EQ(lines.size(), 1u + 1u + 60u + 1u);  // "", header, 60 lines, "" after the last newline
    EXPECT_EQ(lines[1], "12 Mpx (3456):");
    EXPECT_EQ(lines[2], "12, 1, 0, 1, 0, 4, 0, 0, 0.0, 1, 900, 1200, 1100, 2500");
    EXPECT_EQ(lines[3], "12, 2, 0, 1, 0, 4, 0, 0, 10000.0");
    EXPECT_EQ(lines[61], "12, 60, 0, 1, 0, 4, 0, 0, 60.0");
    EXPECT_EQ(r.text(1920, 1).substr(0, 4), "\n12,");  // no header for another width
}

TEST(BenchmarkTimingReport, EachRunGoesToItsFileAndTheLastCounterNeverOverwrites) {
    vdtest::TempDir tmp;
    BenchmarkTimingReport r;
    // Nothing logged: nothing written.
    EXPECT_FALSE(r.write(tmp.path(), 3, 4032, 100));
    r.logTimingLine(warmUp(50));
    auto p = r.write(tmp.path(), 12, 3840, 100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename(), "12.txt");
    EXPECT_EQ(slurp(*p), "\n4K (100):\n12, 1, 0, 1, 0, 4, 0, 0, 50.0\n");
    // A successful write empties the report, so the next logged line is number 1 again.
    EXPECT_EQ(r.lineCount(), 0);
    // A later report of the same run number replaces it.
    r.logTimingLine(warmUp(60));
    ASSERT_TRUE(r.write(tmp.path(), 12, 3840, 100));
    EXPECT_NE(slurp(tmp.path() / "12.txt").find("60.0"), std::string::npos);
    // Run 255 gets a suffix when its file exists, unlike run 12 above, whose file was replaced.
    for (const char* expected : {"255.txt", "255_2.txt", "255_3.txt"}) {
        r.logTimingLine(warmUp(70));
        auto q = r.write(tmp.path(), 255, 4032, 100);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->filename(), expected);
    }
    // A discarded report and a reset counter write nothing.
    r.logTimingLine(warmUp(70));
    // The reset drops the line logged just before it, which is why the write that follows has
    // nothing to store.
    r.resetLineCounter();
    EXPECT_FALSE(r.write(tmp.path(), 13, 4032, 100));
    // A failed write is reported as none.
    r.logTimingLine(warmUp(70));
    // The target directory is not created on demand; the write gives an empty result instead.
    EXPECT_FALSE(r.write(tmp.path() / "missing", 14, 4032, 100));
    EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}

TEST(BenchmarkTimingReport, LinesFromThreeThreadsGetDistinctNumbers) {
    BenchmarkTimingReport r;
    std::vector<std::thread> threads;
    // Three threads with 20 lines make exactly 60, the most the text keeps, so no number is cut
    // off before the check.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) r.logTimingLine(warmUp(1));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(r.lineCount(), 60);
    const auto lines = platform::str::components(r.text(4032, 1), "\n");
    ASSERT_EQ(lines.size(), 63u);
    // The second field is the line number. Comparing it by position proves that the numbers are
    // unique and also that the lines stand in numeric order.
    for (int n = 1; n <= 60; ++n) EXPECT_EQ(platform::str::components(lines[std::size_t(n + 1)], ", ")[1], std::to_string(n));
}

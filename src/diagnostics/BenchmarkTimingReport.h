// The benchmark timing report of one capture run: numbered lines for the
// frames whose cycle time falls outside the tolerance window and for every
// new peak of the memory use, the first 60 of them kept, written as one text
// file per run to Misc/Benchmarks when the camera re-arms. Lines come from
// the frame queue, the post-capture worker and the main thread: the counter,
// the slots and the file write run one at a time behind the report's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "capture/BenchmarkLine.h"

namespace vd::diag {

using vd::BenchmarkLineFields;
// The memory figures of a memory line.
struct BenchmarkMemoryFields {
    bool processCapturedPhotosIsActive = false;
    std::int32_t memInUseInMB = 0, residentSizeMaxInMB = 0, residentSizeMaxAllTimeMaxInMB = 0, freeMemInMB = 0;
};

// "%0d, %0d, ..., %0.1f\n" (9 fields) with `lineNumber` as the second.
std::string benchmarkTimingLine(const BenchmarkLineFields& f, std::int32_t lineNumber);
// The same 9 fields (cycle time 0.0) and the 5 memory figures: 14 fields.
std::string benchmarkMemoryLine(const BenchmarkLineFields& f, const BenchmarkMemoryFields& m,
                                std::int32_t lineNumber);
// "12 Mpx (%0d):\n", "4K (%0d):\n", "8 Mpx (%0d):\n", "7 Mpx (%0d):\n" by capture width; "" for another.
std::string benchmarkReportHeader(std::int32_t imageCaptureWidth, std::int32_t freeMemAtStartOfLoadViewInMB);
// The report file of run `startButtonCntr` in `dir`: "N.txt" below 255; from 255 on (the run
// counter stops there) the first of "255.txt", "255_2.txt", "255_3.txt", ... that does not exist.
std::filesystem::path benchmarkReportPath(const std::filesystem::path& dir, std::int32_t startButtonCntr);

class BenchmarkTimingReport {
  public:
    static constexpr std::int32_t kSlots = 60;

    // Logs one line; the line number it got (a line past the 60th is counted, not kept).
    std::int32_t logTimingLine(const BenchmarkLineFields& f);
    std::int32_t logMemoryLine(const BenchmarkLineFields& f, const BenchmarkMemoryFields& m);
    // The camera's set-up: the next line starts a new report.
    void resetLineCounter();
    // Leaving the camera: the report begun is dropped unwritten.
    void discard();
    // The lines counted since the last reset.
    std::int32_t lineCount() const;
    // The newline, the header and the kept lines.
    std::string text(std::int32_t imageCaptureWidth, std::int32_t freeMemAtStartOfLoadViewInMB) const;
    // The camera's re-arm after a run: with lines counted, writes the text to its file
    // in `dir` through a temporary name and returns the file (none when nothing was
    // written or the write failed); the report is discarded and the counter reset either way.
    std::optional<std::filesystem::path> write(const std::filesystem::path& dir, std::int32_t startButtonCntr,
                                               std::int32_t imageCaptureWidth,
                                               std::int32_t freeMemAtStartOfLoadViewInMB);

  private:
    std::int32_t store(std::string (*format)(const BenchmarkLineFields&, const BenchmarkMemoryFields&,
                                             std::int32_t),
                       const BenchmarkLineFields& f, const BenchmarkMemoryFields& m);
    std::string textLocked(std::int32_t width, std::int32_t freeMem) const;

    mutable std::mutex mutex_;
    std::int32_t timingInfoCntr_ = 0;
    std::array<std::string, kSlots + 1> slots_{};  // 1..60
};

}  // namespace vd::diag

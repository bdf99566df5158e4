/*
 * Formats benchmark lines, keeps them in numbered slots and joins the slots into the text of one
 * report file. Both logging calls go through store(), which counts the line and formats it into
 * its slot; write() puts the header before the slots, saves the text and starts the count again.
 * Counter and slots are shared between threads and are touched only with the mutex held, while the
 * formatting functions outside the class keep no state.
 */
#include "diagnostics/BenchmarkTimingReport.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd::diag {
namespace fs = std::filesystem;

namespace {

inline constexpr platform::log::Category kLogDiagnostics{"diagnostics"};

std::string timingFields(const BenchmarkLineFields& f, std::int32_t n, double cycle) {
    return platform::str::format("%0d, %0d, %0d, %0d, %0d, %0d, %0d, %0d, %0.1f", f.startButtonCntr, n,
                                 int(f.intelligentCameraStartupEn), int(f.primeThePump),
                                 int(f.enableVizodCapture), f.cameraIdleCntr, f.captureCntr,
                                 f.longPressCaptureCntr, cycle);
}

// Gives the timing line the three-argument signature that store() takes as a function pointer; the
// memory figures go unused.
std::string timingLine(const BenchmarkLineFields& f, const BenchmarkMemoryFields&, std::int32_t n) {
    return benchmarkTimingLine(f, n);
}

}  // namespace

std::string benchmarkTimingLine(const BenchmarkLineFields& f, std::int32_t n) {
    return timingFields(f, n, f.cycleTimeMs) + "\n";
}

std::string benchmarkMemoryLine(const BenchmarkLineFields& f, const BenchmarkMemoryFields& m, std::int32_t n) {
    return timingFields(f, n, 0.0) +
           platform::str::format(", %0d, %0d, %0d, %0d, %0d\n", int(m.processCapturedPhotosIsActive),
                                 m.memInUseInMB, m.residentSizeMaxInMB, m.residentSizeMaxAllTimeMaxInMB,
                                 m.freeMemInMB);
}

std::string benchmarkReportHeader(std::int32_t width, std::int32_t freeMem) {
    switch (width) {
        case 4032:
            return platform::str::format("12 Mpx (%0d):\n", freeMem);
        case 3840:
            return platform::str::format("4K (%0d):\n", freeMem);
        case 3264:
            return platform::str::format("8 Mpx (%0d):\n", freeMem);
        case 3088:
            return platform::str::format("7 Mpx (%0d):\n", freeMem);
        default:
            return {};
    }
}

fs::path benchmarkReportPath(const fs::path& dir, std::int32_t n) {
    if (n < 255) return dir / platform::str::format("%0d.txt", n);
    fs::path p = dir / "255.txt";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a name in use. The
    // bound on k ends the search: the last name tried is 255_999999.txt, and it is returned
    // whatever its state.
    for (int k = 2; fs::symlink_status(p, ec).type() != fs::file_type::not_found && k < 1000000; ++k)
        p = dir / platform::str::format("255_%0d.txt", k);
    return p;
}

std::int32_t BenchmarkTimingReport::store(
    std::string (*format)(const BenchmarkLineFields&, const BenchmarkMemoryFields&, std::int32_t),
    const BenchmarkLineFields& f, const BenchmarkMemoryFields& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timingInfoCntr_ == 0)
        for (auto& s : slots_) s.clear();
    // The counter stops at INT32_MAX, since signed overflow would be undefined.
    if (timingInfoCntr_ < INT32_MAX) ++timingInfoCntr_;
    const std::int32_t n = timingInfoCntr_;
    if (n >= 1 && n <= kSlots) slots_[std::size_t(n)] = format(f, m, n);
    return n;
}

std::int32_t BenchmarkTimingReport::logTimingLine(const BenchmarkLineFields& f) {
    return store(&timingLine, f, {});
}

std::int32_t BenchmarkTimingReport::logMemoryLine(const BenchmarkLineFields& f, const BenchmarkMemoryFields& m) {
    return store(&benchmarkMemoryLine, f, m);
}

void BenchmarkTimingReport::resetLineCounter() {
    std::lock_guard<std::mutex> lock(mutex_);
    timingInfoCntr_ = 0;
}

void BenchmarkTimingReport::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : slots_) s.clear();
}

std::int32_t BenchmarkTimingReport::lineCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timingInfoCntr_;
}

// The caller must hold the mutex. It cannot be locked twice by one thread, which is why write()
// calls this and not text().
std::string BenchmarkTimingReport::textLocked(std::int32_t width, std::int32_t freeMem) const {
    std::string t = "\n" + benchmarkReportHeader(width, freeMem);
    for (std::size_t k = 1; k <= std::size_t(kSlots); ++k) t += slots_[k];
    return t;
}

std::string BenchmarkTimingReport::text(std::int32_t width, std::int32_t freeMem) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return textLocked(width, freeMem);
}

std::optional<fs::path> BenchmarkTimingReport::write(const fs::path& dir, std::int32_t startButtonCntr,
                                                     std::int32_t width, std::int32_t freeMem) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<fs::path> written;
    if (timingInfoCntr_ > 0) {
        const std::string t = textLocked(width, freeMem);
        const fs::path p = benchmarkReportPath(dir, startButtonCntr);
        if (platform::files::writeAtomically(p, t.data(), t.size()))
            written = p;
        else
            VD_LOG(kLogDiagnostics, Error, "benchmark report %s could not be written",
                   p.string().c_str());
        for (auto& s : slots_) s.clear();
    }
    timingInfoCntr_ = 0;
    return written;
}

}  // namespace vd::diag

/*
 * Turns each log message into a line and hands it to stderr, to an in-memory capture list and to a
 * size-limited file, as far as each is switched on. All writing ends in vwrite, which drops lines
 * below the minimum level before it formats anything. The level and the stderr switch are atomics
 * read without a lock; the directory, descriptor, byte count and captured lines share one FileSink
 * behind its mutex. Functions with Locked in their names expect the caller to hold that mutex.
 */
#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <mutex>

#include "platform/foundation/Strings.h"

namespace platform::log {
namespace fs = std::filesystem;

namespace {

// An unset or unrecognised value gives Info; the comparison is exact, so "DEBUG" gives Info too.
Level levelFromEnvironment() {
    const char* v = std::getenv("VUDUDADORO_LOG_LEVEL");
    if (!v) return Level::Info;
    if (!std::strcmp(v, "debug")) return Level::Debug;
    if (!std::strcmp(v, "warning")) return Level::Warning;
    if (!std::strcmp(v, "error")) return Level::Error;
    return Level::Info;
}

std::atomic<int> gMinimum{static_cast<int>(levelFromEnvironment())};
std::atomic<bool> gStderr{true};

struct FileSink {
    std::mutex mutex;
    fs::path dir;
    std::size_t maxBytes = 1u << 20;
    int fd = -1;
    // Bytes in the open file, counted here so that vwrite needs no fstat for each line.
    std::size_t size = 0;
    bool capturing = false;
    std::vector<std::string> captured;
};

FileSink& sink() {
    static FileSink* s = new FileSink;  // outlives static destructors of callers
    return *s;
}

constexpr int kKeptRotations = 3;

// Leaves fd at -1 when the open or the check fails, which vwrite takes as no file output. The
// caller must have closed the previous descriptor, since it is overwritten here.
void openLocked(FileSink& s) {
    if (s.dir.empty()) return;
    fs::path f = s.dir / "vududadoro.log";
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader, O_NOFOLLOW refuses a
    // symbolic link as the last path component, and O_APPEND puts each write at the end of the
    // file.
    s.fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (s.fd < 0) return;
    struct stat st {};
    if (::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(s.fd);
        s.fd = -1;
        return;
    }
    s.size = static_cast<std::size_t>(st.st_size);
}

void rotateLocked(FileSink& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    fs::path base = s.dir / "vududadoro.log";
    // Runs from the oldest down so that no rename overwrites a file still to be moved: .2 becomes
    // .3, .1 becomes .2, then the current file becomes .1. The former .3 is replaced.
    for (int i = kKeptRotations - 1; i >= 1; --i) {
        fs::path from = base.string() + "." + std::to_string(i);
        fs::path to = base.string() + "." + std::to_string(i + 1);
        ::rename(from.c_str(), to.c_str());
    }
    fs::path first = base.string() + ".1";
    ::rename(base.c_str(), first.c_str());
    openLocked(s);
}

char levelLetter(Level l) {
    switch (l) {
        case Level::Debug: return 'D';
        case Level::Info: return 'I';
        case Level::Warning: return 'W';
        case Level::Error: return 'E';
    }
    return '?';
}

}  // namespace

void setMinimumLevel(Level level) { gMinimum = static_cast<int>(level); }
Level minimumLevel() { return static_cast<Level>(gMinimum.load()); }
void setStderrEnabled(bool on) { gStderr = on; }

void setLogDirectory(const fs::path& dir, std::size_t maxBytes) {
    FileSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.size = 0;
    s.dir = dir;
    s.maxBytes = maxBytes < 4096 ? 4096 : maxBytes;
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    openLocked(s);
}

fs::path logFile() {
    FileSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dir.empty() ? fs::path() : s.dir / "vududadoro.log";
}

void setCapturing(bool on) {
    FileSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capturing = on;
    if (!on) s.captured.clear();
}

std::vector<std::string> takeCapturedLines() {
    FileSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.captured);
    return out;
}

void vwrite(const Category& category, Level level, const char* format, va_list args) {
    if (static_cast<int>(level) < gMinimum.load(std::memory_order_relaxed)) return;
    // The message whole, however long: a short one in place, a longer one measured first.
    // Numbers in log lines read the same whatever the user's locale.
    str::CLocaleScope cLocale;
    char small[2048];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the arguments needs its own copy.
    va_copy(again, args);
    const int need = std::vsnprintf(small, sizeof small, format, args);
    if (need < 0) {
        va_end(again);
        return;
    }
    std::string message;
    // vsnprintf returns the length without the terminating NUL: 2047 characters fit in small, 2048
    // do not.
    if (static_cast<std::size_t>(need) < sizeof small) {
        message.assign(small, static_cast<std::size_t>(need));
    } else {
        message.resize(static_cast<std::size_t>(need) + 1);
        std::vsnprintf(message.data(), message.size(), format, again);
        message.resize(static_cast<std::size_t>(need));
    }
    va_end(again);
    while (!message.empty() && message.back() == '\n') message.pop_back();

    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char head[96];
    const int n = std::snprintf(head, sizeof head, "%s.%03d %c %s: ", stamp, ms, levelLetter(level), category.name);
    if (n < 0) return;
    // snprintf returns the length it wanted, which a long category name can push past the buffer;
    // the count is cut to the 95 characters head can store.
    std::string line(head, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof head - 1));
    line += message;
    line += '\n';
    const std::size_t len = line.size();

    if (gStderr.load(std::memory_order_relaxed)) {
        // The person running the program reads the part after the time stamp.
        std::fprintf(stderr, "%s: %s\n", category.name, message.c_str());
    }
    FileSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.capturing) s.captured.emplace_back(line.data(), len - 1);
    if (s.fd < 0) return;
    // Rotation comes before the write: with a limit of 4096, a size of 4000 and a line of 100, the
    // sum 4100 is too much and the line starts the new file.
    if (s.size + len > s.maxBytes) rotateLocked(s);
    if (s.fd < 0) return;
    ssize_t w = ::write(s.fd, line.data(), len);
    if (w > 0) s.size += static_cast<std::size_t>(w);
}

void write(const Category& category, Level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(category, level, format, args);
    va_end(args);
}

}  // namespace platform::log

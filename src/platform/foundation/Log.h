// Logging: named categories, four levels, one line format.
//
//   VD_LOG(kLogCapture, Warning, "photo %d of the run could not be written", n);
//
// A line reads "2026-12-19 07:12:03.481 W capture: <message>" and goes to
// stderr and, once a container is known, to Library/Logs/vududadoro.log in it.
// The file is rotated (".1" .. ".3") when it passes its size limit.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::log {

enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3 };

struct Category {
    const char* name;
};

// Categories used across the application. A subsystem may declare its own
// with `inline constexpr platform::log::Category kLogX{"x"};`.
inline constexpr Category kLogApp{"vududadoro"};
inline constexpr Category kLogSettings{"settings"};
inline constexpr Category kLogStore{"store"};
inline constexpr Category kLogImageIO{"imageio"};
inline constexpr Category kLogCapture{"capture"};
inline constexpr Category kLogCamera{"camera"};
inline constexpr Category kLogHome{"home"};
inline constexpr Category kLogPlayer{"player"};
inline constexpr Category kLogVideo{"video"};

void write(const Category& category, Level level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void vwrite(const Category& category, Level level, const char* format, va_list args);

// Lines below this level are dropped (default Info; VUDUDADORO_LOG_LEVEL=debug
// shows everything).
void setMinimumLevel(Level level);
Level minimumLevel();

// Also writes to `<dir>/vududadoro.log`, rotated at `maxBytes`. An empty path
// stops the file output.
void setLogDirectory(const std::filesystem::path& dir, std::size_t maxBytes = 1u << 20);
std::filesystem::path logFile();

// Whether lines also go to stderr (on by default).
void setStderrEnabled(bool on);

// Every line written since the last call, for tests and diagnostics screens
// (kept only while capturing is on).
void setCapturing(bool on);
std::vector<std::string> takeCapturedLines();

}  // namespace platform::log

#define VD_LOG(category, level, ...) \
    ::platform::log::write((category), ::platform::log::Level::level, __VA_ARGS__)

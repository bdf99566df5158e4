// String helpers with the exact, case-sensitive semantics the application's
// text handling relies on, and C-locale number formatting and parsing.
#pragma once

#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::str {

// The leading decimal integer after optional white space and sign; 0 when
// there is none. Saturates at the type's limits instead of overflowing.
std::int32_t intValue(std::string_view s);
std::int64_t longLongValue(std::string_view s);
// The leading floating-point number in the C locale ("10.31abc" -> 10.31); 0 when there is none.
double doubleValue(std::string_view s);
float floatValue(std::string_view s);

// Strict C-locale parses of the whole text (surrounding white space allowed).
std::optional<double> parseDouble(std::string_view s);
std::optional<std::int64_t> parseInteger(std::string_view s);

// printf-style formatting in the C locale, whatever the process locale is.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Switches the calling thread (only) to the C locale while it lives: for code
// that hands numbers to the C library or to a library built on it (the XML
// plist reader, the log's formatting), whatever locale the process runs in.
class CLocaleScope {
  public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t prev_;
};

// Splits at every occurrence of sep; "a,,b" gives {"a", "", "b"}, "" gives {""}.
std::vector<std::string> components(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

bool hasPrefix(std::string_view s, std::string_view p);
bool hasSuffix(std::string_view s, std::string_view p);
bool contains(std::string_view s, std::string_view part);
std::string trimmedLeft(std::string_view s);
std::string trimmed(std::string_view s);

// Path helpers over '/'-separated text.
std::string lastPathComponent(std::string_view path);
// Extension without the dot; "" when the last component has none.
std::string pathExtension(std::string_view path);
std::string deletingPathExtension(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string appendingPathComponent(std::string_view path, std::string_view comp);

}  // namespace platform::str

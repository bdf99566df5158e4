/*
 * Reads numbers from text and formats text independently of the process locale, and splits, joins,
 * trims and takes apart strings and paths. Floating-point parsing and format share one cached C
 * locale object, passed to strtod_l or made current for the thread by CLocaleScope. The lenient
 * readers turn text without a number into 0, while the strict parsers return nullopt. Views are
 * copied into a std::string before a C function sees them, because a view need not end in a null.
 */
#include "platform/foundation/Strings.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform::str {
namespace {

locale_t cLocale() {
    // Created once, on first use, and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Unlike std::isspace, this fixed set does not depend on the locale and accepts negative char
// values.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

template <typename T>
T leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    using U = unsigned long long;
    // The magnitude is gathered unsigned, and a minus sign allows one more: for int32_t the limit
    // is 2147483647, or 2147483648 when negative.
    const U limit = neg ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : std::numeric_limits<T>::max();
    U v = 0;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (saturated) continue;
        v = v * 10 + static_cast<U>(s[i] - '0');
        if (v > limit) saturated = true;
    }
    if (saturated) return neg ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    // The minimum has no positive counterpart in T, so -2147483648 cannot be made by negating an
    // int32_t and is returned directly.
    if (neg) return v == limit ? std::numeric_limits<T>::min() : -static_cast<T>(v);
    return static_cast<T>(v);
}

}  // namespace

// uselocale returns the thread's previous locale for the destructor to restore, so a scope must
// end on the thread that began it, and nested scopes in reverse order.
CLocaleScope::CLocaleScope() : prev_(uselocale(cLocale())) {}
CLocaleScope::~CLocaleScope() {
    uselocale(prev_);
}

std::int32_t intValue(std::string_view s) {
    return leadingInteger<std::int32_t>(s);
}
std::int64_t longLongValue(std::string_view s) {
    return leadingInteger<std::int64_t>(s);
}

double doubleValue(std::string_view s) {
    // Only the first 512 characters are considered.
    std::string t(s.substr(0, 512));
    char* end = nullptr;
    double d = strtod_l(t.c_str(), &end, cLocale());
    // end stays at the start when nothing was converted. The text "nan" also reads as 0, but an
    // infinity passes through.
    if (end == t.c_str() || std::isnan(d)) return 0.0;
    return d;
}

float floatValue(std::string_view s) {
    double d = doubleValue(s);
    // Converting a double outside float's range is undefined, so 1e39 is turned into infinity
    // before the cast.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

std::optional<double> parseDouble(std::string_view s) {
    std::string t = trimmed(s);
    if (t.empty() || t.size() > 512) return std::nullopt;
    char* end = nullptr;
    double d = strtod_l(t.c_str(), &end, cLocale());
    // All of the trimmed text must be consumed, so "1.5x" fails; "inf" and an overflowing "1e999"
    // fail the finite test.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> parseInteger(std::string_view s) {
    std::string t = trimmed(s);
    if (t.empty() || t.size() > 32) return std::nullopt;
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return std::nullopt;
    for (size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9') return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(t.c_str(), &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

std::string format(const char* fmt, ...) {
    CLocaleScope scope;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(ap2, ap);
    char buf[256];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    // n leaves out the terminating null: 255 characters fit in buf, while 256 take the second
    // pass, with a spare byte for the null that is then cut off.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::vector<std::string> components(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    // An empty separator would match without advancing start, and the loop would never end.
    if (sep.empty()) {
        out.emplace_back(s);
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            break;
        }
        out.emplace_back(s.substr(start, p - start));
        start = p + sep.size();
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

bool hasPrefix(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool hasSuffix(std::string_view s, std::string_view p) {
    // The size test must come first, or the unsigned subtraction would wrap.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

std::string trimmedLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Trailing slashes are ignored: "/a/b//" gives "b", while "/" stays "/".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t p = path.rfind('/');
    if (p == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(p + 1));
}

std::string pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    size_t p = last.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" has none, and "a.tar.gz"
    // has "gz".
    if (p == std::string::npos || p == 0) return "";
    return last.substr(p + 1);
}

std::string deletingPathExtension(std::string_view path) {
    std::string ext = pathExtension(path);
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (ext.empty()) return p;
    // With the trailing slashes gone, the extension and its dot end p: "/x/a.txt/" gives "/x/a".
    return p.substr(0, p.size() - ext.size() - 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives "".
std::string deletingLastPathComponent(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t s = p.rfind('/');
    if (s == std::string::npos) return "";
    if (s == 0) return "/";
    return p.substr(0, s);
}

// A slash is added only where path lacks one, and comp loses its leading ones: "a/" and "/b" give
// "a/b". With an empty path, comp is returned unchanged.
std::string appendingPathComponent(std::string_view path, std::string_view comp) {
    std::string p(path);
    if (p.empty()) return std::string(comp);
    if (p.back() != '/') p.push_back('/');
    while (!comp.empty() && comp.front() == '/') comp.remove_prefix(1);
    p.append(comp);
    return p;
}

}  // namespace platform::str

#include "app/LaunchBookkeeping.h"

#include <chrono>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {

OsVersionParts parseOsVersion(const std::string& text) {
    std::vector<std::string> parts = platform::str::components(platform::str::trimmed(text), ".");
    OsVersionParts v;
    if (parts.size() > 0) v.major = platform::str::intValue(parts[0]);
    if (parts.size() > 1) v.minor = platform::str::intValue(parts[1]);
    if (parts.size() > 2) v.patch = platform::str::intValue(parts[2]);
    return v;
}

std::string osVersionString(const OsVersionParts& v) {
    if (v.patch >= 1) return platform::str::format("%0d.%0d.%0d", v.major, v.minor, v.patch);
    return platform::str::format("%0d.%0d", v.major, v.minor);
}

platform::Date currentDate() {
    using namespace std::chrono;
    return platform::Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

bool recordFirstLaunchTimestamp() {
    auto& d = platform::UserDefaults::standard();
    auto existing = d.objectForKey(keys::kTimestampOfFirstLaunch);
    if (existing && !existing->isNull()) return false;
    d.setObject(keys::kTimestampOfFirstLaunch, currentDate());
    d.synchronize();
    return true;
}

bool storeStringWhenChanged(const char* key, const std::string& text) {
    auto& d = platform::UserDefaults::standard();
    auto existing = d.objectForKey(key);
    if (existing && existing->string() && *existing->string() == text) return false;
    d.setObject(key, text);
    d.synchronize();
    return true;
}

}  // namespace vd

/*
 * Converts dotted version text to three numbers and back, and writes launch facts to the settings
 * only when they are new. Both store functions look at the raw stored object first, and return
 * whether they wrote, so the caller can tell a first or changed launch from a repeat.
 */
#include "app/LaunchBookkeeping.h"

#include <chrono>
#include <vector>

#include "platform/foundation/Strings.h"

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
    // A patch of 0 is dropped: 17, 7, 0 gives "17.7", while 17, 7, 1 gives "17.7.1".
    if (v.patch >= 1) return platform::str::format("%0d.%0d.%0d", v.major, v.minor, v.patch);
    return platform::str::format("%0d.%0d", v.major, v.minor);
}

platform::Date currentDate() {
    using namespace std::chrono;
    return platform::Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

bool recordFirstLaunchTimestamp(Settings settings) {
    auto existing = settings.store().objectForKey(settings::kTimestampOfFirstLaunch.name);
    // A stored null counts as nothing and is overwritten; a value of any other kind blocks the
    // write.
    if (existing && !existing->isNull()) return false;
    settings.set(settings::kTimestampOfFirstLaunch, currentDate());
    settings.synchronize();
    return true;
}

bool storeStringWhenChanged(Settings settings, const settings::StringKey& key, const std::string& text) {
    auto existing = settings.store().objectForKey(key.name);
    // A stored value that is not a string is replaced as if it were missing.
    if (existing && existing->string() && *existing->string() == text) return false;
    settings.set(key, text);
    settings.synchronize();
    return true;
}

}  // namespace vd

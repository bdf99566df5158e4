/*
 * Describes the device the program presents itself as and the memory and storage it may use. A
 * profile is read from a plist on first use and kept until replaced. Memory figures start from the
 * kernel's files, have the overrides applied, and are then bounded by the profile's memory size
 * and the control group's limit. The bounding functions work on plain values passed to them, apart
 * from the reading. Unknown bounds are left out of the comparison, and a result with no bound
 * becomes 0.
 */
#include "platform/foundation/Device.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

std::mutex deviceMu;
std::optional<DeviceProfile> currentProfile;

// A figure that can replace a system reading. The value is stored before the flag, so a reader
// that sees the flag newly set also sees its figure; an empty optional returns to the real
// reading.
struct Override {
    std::atomic<bool> set{false};
    std::atomic<std::uint64_t> value{0};
    void assign(std::optional<std::uint64_t> v) {
        value = v.value_or(0);
        set = v.has_value();
    }
};
Override availOverride, totalOverride, residentOverride, peakOverride, storageOverride;

// Returns the number after `field`, which must include the colon, or 0 if no line starts with it.
std::uint64_t readProcStatusKB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(f, line)) {
        if (line.compare(0, n, field) == 0)
            return static_cast<std::uint64_t>(str::longLongValue(line.substr(n)));
    }
    return 0;
}

std::optional<std::uint64_t> readNumberFile(const char* path) {
    std::ifstream f(path);
    std::string s;
    // The kernel writes "max" for no limit, which is reported like a missing file: no number.
    if (!(f >> s) || s == "max") return std::nullopt;
    auto v = str::parseInteger(s);
    // A negative number would turn into a huge one in the unsigned cast below.
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

}  // namespace

// Builds a profile from a dictionary. Only a non-empty "platform" string is required; other
// entries that are missing or of the wrong type keep the defaults of DeviceProfile, except that
// the name falls back to the platform.
std::optional<DeviceProfile> deviceProfileFromValue(const Value& v) {
    const Dict* d = v.dict();
    if (!d) return std::nullopt;
    const Value* plat = v.find("platform");
    if (!plat || !plat->isString() || plat->toString().empty()) return std::nullopt;
    DeviceProfile p;
    // Starts as a copy of the whole dictionary and loses the known keys at the end, which leaves
    // the entries this function does not interpret. A newly interpreted key belongs in that list
    // too.
    p.extra = *d;
    p.platform = plat->toString();
    auto num = [&](const char* k, double def) {
        const Value* x = v.find(k);
        return (x && x->isNumber()) ? x->toReal() : def;
    };
    auto text = [&](const char* k, const std::string& def) {
        const Value* x = v.find(k);
        return (x && x->isString()) ? x->toString() : def;
    };
    p.name = text("name", p.platform);
    p.physicalMemoryMB =
        static_cast<std::int64_t>(num("physicalMemoryMB", static_cast<double>(p.physicalMemoryMB)));
    p.screenWidth = num("screenWidth", p.screenWidth);
    p.screenHeight = num("screenHeight", p.screenHeight);
    p.screenScale = num("screenScale", p.screenScale);
    // Anything but "pad" counts as a phone, including a missing entry.
    p.idiom = text("idiom", "phone") == "pad" ? Idiom::Pad : Idiom::Phone;
    if (const Value* m = v.find("iOSAppOnMac")) p.iOSAppOnMac = m->toBool();
    p.localeCountry = text("localeCountry", p.localeCountry);
    p.osVersion = text("osVersion", p.osVersion);
    p.refreshRate = num("refreshRate", p.refreshRate);
    p.cameraCatalogue = text("cameraCatalogue", p.cameraCatalogue);
    for (const char* k :
         {"platform", "name", "physicalMemoryMB", "screenWidth", "screenHeight", "screenScale", "idiom",
          "iOSAppOnMac", "localeCountry", "osVersion", "refreshRate", "cameraCatalogue"})
        p.extra.erase(k);
    return p;
}

const char* Device::defaultPlatform() {
    return "iPhone16,1";
}

std::optional<DeviceProfile> Device::loadProfile(const std::string& platform) {
    // Profile names are platform strings such as "iPhone16,1": nothing that
    // could leave the profiles folder.
    if (platform.empty() || platform.find('/') != std::string::npos || platform[0] == '.')
        return std::nullopt;
    auto v = plist::readFile(sandbox::resourceDirectory() / "devices" / (platform + ".plist"), 1 << 20);
    if (!v) return std::nullopt;
    return deviceProfileFromValue(*v);
}

std::vector<std::string> Device::availableProfiles() {
    std::vector<std::string> out;
    for (const auto& n : files::listDirectory(sandbox::resourceDirectory() / "devices", true))
        if (str::pathExtension(n) == "plist") out.push_back(str::deletingPathExtension(n));
    std::sort(out.begin(), out.end());
    return out;
}

DeviceProfile Device::current() {
    std::lock_guard lock(deviceMu);
    if (!currentProfile) {
        // Runs under deviceMu, which is not recursive, so loading a profile must not call
        // current() or setCurrent(). If loading fails, the default profile is kept and the file is
        // not tried again.
        auto p = loadProfile(defaultPlatform());
        currentProfile = p ? *p : DeviceProfile{};
    }
    return *currentProfile;
}

void Device::setCurrent(DeviceProfile p) {
    std::lock_guard lock(deviceMu);
    currentProfile = std::move(p);
}

namespace {
// UINT64_MAX where nothing bounds it.
std::uint64_t physicalBound(const HostMemory& host, std::uint64_t deviceBytes) {
    std::uint64_t total = deviceBytes > 0 ? deviceBytes : UINT64_MAX;
    if (host.memTotal) total = std::min(total, *host.memTotal);
    if (host.cgroupLimit) total = std::min(total, *host.cgroupLimit);
    return total;
}
}  // namespace

std::uint64_t boundedPhysicalBytes(const HostMemory& host, std::uint64_t deviceBytes) {
    const std::uint64_t total = physicalBound(host, deviceBytes);
    return total == UINT64_MAX ? 0 : total;
}

// The smallest of what the device, the host and the control group have left. With a device of 6000
// MB, 1000 resident, 8000 available on the host and a group limit of 4000 with 1500 used, the
// candidates are 5000, 8000 and 2500, so the result is 2500 MB. A result of 0 means either nothing
// left or nothing known.
std::uint64_t boundedAvailableBytes(const HostMemory& host, std::uint64_t deviceBytes, std::uint64_t resident) {
    // The device's memory beside what the process already holds: the process
    // cannot be given more than the device has, so every figure set against
    // the device's memory is a possible one.
    std::uint64_t avail = deviceBytes == 0 ? UINT64_MAX : deviceBytes > resident ? deviceBytes - resident : 0;
    if (host.memAvailable) avail = std::min(avail, *host.memAvailable);
    if (host.cgroupLimit) {
        const std::uint64_t used = host.cgroupUsed.value_or(0);
        // Compared before subtracting, as usage above the limit would wrap round in unsigned
        // arithmetic. Unknown usage counts as 0.
        avail = std::min(avail, *host.cgroupLimit > used ? *host.cgroupLimit - used : 0);
    }
    // Matters when the other figures are missing or larger than the total: with just a host total
    // known, that total is the answer.
    avail = std::min(avail, physicalBound(host, deviceBytes));
    return avail == UINT64_MAX ? 0 : avail;
}

// Collects the readings afresh on each call; a reading that cannot be obtained stays empty.
HostMemory SystemMemory::host() {
    HostMemory h;
    {
        std::ifstream f("/proc/meminfo");
        std::string line;
        while (std::getline(f, line)) {
            auto kB = [&](const char* key) -> std::optional<std::uint64_t> {
                const std::size_t n = std::strlen(key);
                if (line.compare(0, n, key) != 0) return std::nullopt;
                const long long v = str::longLongValue(line.substr(n));
                // The file counts in units of 1024 bytes. Zero is treated as no reading.
                return v > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v) * 1024) : std::nullopt;
            };
            if (auto v = kB("MemTotal:")) h.memTotal = v;
            if (auto v = kB("MemAvailable:")) h.memAvailable = v;
        }
    }
    // The control group's allowance: version 2, else version 1 (whose "no
    // limit" is a number near the largest 64-bit value, above any MemTotal).
    for (const auto& [limitFile, usedFile] :
         {std::pair{"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
          std::pair{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"}}) {
        auto limit = readNumberFile(limitFile);
        // A version 2 limit of "max" also gives no number, so the version 1 files are tried next.
        // Limit and usage come from the same pair.
        if (!limit) continue;
        h.cgroupLimit = limit;
        h.cgroupUsed = readNumberFile(usedFile);
        break;
    }
    // The overrides stand for the host's readings they name.
    if (totalOverride.set) {
        h.memTotal = totalOverride.value.load();
        // The real group limit would otherwise still cap the override: a total set to 8000 MB
        // under a 2000 MB limit would come out as 2000.
        h.cgroupLimit.reset();
    }
    if (availOverride.set) {
        h.memAvailable = availOverride.value.load();
        // Without this the real usage would be taken off: 3000 MB set as available, under a limit
        // of 4000 with 3500 used, would give 500. The limit itself and the device's memory still
        // bound the figure.
        h.cgroupUsed.reset();
    }
    return h;
}

namespace {
// The profile's memory in bytes, or 0, which the bounding functions read as unknown, when the
// profile gives no positive size.
std::uint64_t deviceBytes() {
    const std::int64_t mb = Device::current().physicalMemoryMB;
    return mb > 0 ? static_cast<std::uint64_t>(mb) * 1048576ull : 0;
}
}  // namespace

std::uint64_t SystemMemory::physicalBytes() {
    return boundedPhysicalBytes(host(), deviceBytes());
}

std::int32_t SystemMemory::physicalMB() {
    const std::uint64_t mb = physicalBytes() / 1048576ull;
    // Clamped because the byte count can exceed what a signed 32-bit number of megabytes holds.
    return mb > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(mb);
}

std::uint64_t SystemMemory::availableBytes() {
    return boundedAvailableBytes(host(), deviceBytes(), residentBytes());
}

std::uint64_t SystemMemory::residentBytes() {
    if (residentOverride.set) return residentOverride.value;
    return readProcStatusKB("VmRSS:") * 1024;
}

std::uint64_t SystemMemory::peakResidentBytes() {
    if (peakOverride.set) return peakOverride.value;
    return readProcStatusKB("VmHWM:") * 1024;
}

bool SystemMemory::resetPeakResidentBytes() {
    std::ofstream f("/proc/self/clear_refs");
    // On Linux, writing 5 here resets the peak resident size (VmHWM) to the current one. The flush
    // makes a refused write show in the stream state before it is returned. An overridden peak is
    // not affected.
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

std::uint64_t SystemMemory::freeStorageBytes(const fs::path& path) {
    if (storageOverride.set) return storageOverride.value;
    struct statvfs s {};
    if (statvfs(path.c_str(), &s) != 0) return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast makes
    // the product 64 bits wide.
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

void SystemMemory::overrideAvailableBytes(std::optional<std::uint64_t> v) {
    availOverride.assign(v);
}
void SystemMemory::overrideHostTotalBytes(std::optional<std::uint64_t> v) {
    totalOverride.assign(v);
}
bool SystemMemory::availableBytesAreOverridden() {
    return availOverride.set.load();
}
void SystemMemory::overrideResidentBytes(std::optional<std::uint64_t> v) {
    residentOverride.assign(v);
}
void SystemMemory::overridePeakResidentBytes(std::optional<std::uint64_t> v) {
    peakOverride.assign(v);
}
void SystemMemory::overrideFreeStorageBytes(std::optional<std::uint64_t> v) {
    storageOverride.assign(v);
}

namespace {
// Starts as available, and is created on first use, so it does not depend on the order in which
// globals are initialised.
std::atomic<bool>& protectedData() {
    static std::atomic<bool> available{true};
    return available;
}
}  // namespace

bool Device::protectedDataAvailable() { return protectedData().load(); }
void Device::setProtectedDataAvailable(bool available) { protectedData().store(available); }

std::string Device::hostName() {
    char name[256] = {};
    // One byte is held back so that the zero-filled buffer stays terminated even if a long name is
    // cut short. Failure gives an empty string.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace platform

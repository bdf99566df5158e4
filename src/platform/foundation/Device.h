// Device and operating-system facts, read from the device profiles in
// resources/devices/ and overridable field by field for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

enum class Idiom { Phone, Pad };

struct DeviceProfile {
    std::string platform = "iPhone16,1";  // hardware model identifier (uname machine)
    std::string name;                     // a human-readable name
    std::int64_t physicalMemoryMB = 8192;
    double screenWidth = 393;   // points, portrait
    double screenHeight = 852;  // points, portrait
    double screenScale = 3.0;
    Idiom idiom = Idiom::Phone;
    bool iOSAppOnMac = false;
    std::string localeCountry = "US";
    std::string osVersion = "17.7";
    double refreshRate = 60;
    std::string cameraCatalogue;  // name of resources/cameras/<name>.plist
    Dict extra;                   // every other key of the profile file
};

// Parses one profile dictionary (the file's root); nullopt when "platform" is missing.
std::optional<DeviceProfile> deviceProfileFromValue(const Value& v);

class Device {
  public:
    // The profile in use: set at launch from --device, else the default profile.
    static DeviceProfile current();
    static void setCurrent(DeviceProfile p);
    // Loads resources/devices/<platform>.plist.
    static std::optional<DeviceProfile> loadProfile(const std::string& platform);
    // The platform strings of every profile shipped in resources/devices/.
    static std::vector<std::string> availableProfiles();
    static const char* defaultPlatform();
    // The machine's host name ("" when the system has none).
    static std::string hostName();

    // Whether the device's protected data can be read (false while a locked
    // device keeps it closed). Simulated: true unless set otherwise.
    static bool protectedDataAvailable();
    static void setProtectedDataAvailable(bool available);
};

// What the host machine grants the process, as /proc/meminfo and the control
// group (version 2 or 1) give it; an absent figure is no bound.
struct HostMemory {
    std::optional<std::uint64_t> memTotal, memAvailable;
    std::optional<std::uint64_t> cgroupLimit, cgroupUsed;
};

// The device's memory bounded by the host's: the smallest of the device's
// bytes (0: unknown, no bound), MemTotal and the control group's limit; 0
// when nothing bounds it.
std::uint64_t boundedPhysicalBytes(const HostMemory& host, std::uint64_t deviceBytes);
// Bytes the process may still allocate: the smallest of MemAvailable, the
// control group's remaining allowance and the device's bytes less `resident`;
// never above boundedPhysicalBytes.
std::uint64_t boundedAvailableBytes(const HostMemory& host, std::uint64_t deviceBytes, std::uint64_t resident);

// Memory and storage figures of the process and the machine.
class SystemMemory {
  public:
    // The host's readings (each test override in place of its reading).
    static HostMemory host();
    // The current device profile's physical memory bounded by the host's
    // (boundedPhysicalBytes); the figure every "Total DRAM" and device
    // memory decision uses.
    static std::uint64_t physicalBytes();
    static std::int32_t physicalMB();
    // Bytes the process may still allocate (boundedAvailableBytes of the
    // host's readings, the current device and the resident size). The test
    // override stands for the host's free memory: the device bound holds.
    static std::uint64_t availableBytes();
    static std::uint64_t residentBytes();
    static std::uint64_t peakResidentBytes();
    // Starts the peak over from the present resident size (for measuring one
    // step's growth); false where the system cannot.
    static bool resetPeakResidentBytes();
    // Free bytes of the volume holding `path` (statvfs).
    static std::uint64_t freeStorageBytes(const std::filesystem::path& path);

    // Test overrides; nullopt restores the real reading.
    static void overrideAvailableBytes(std::optional<std::uint64_t> v);
    // Stands for the host's MemTotal and control-group limit.
    static void overrideHostTotalBytes(std::optional<std::uint64_t> v);
    static void overrideResidentBytes(std::optional<std::uint64_t> v);
    static void overridePeakResidentBytes(std::optional<std::uint64_t> v);
    static void overrideFreeStorageBytes(std::optional<std::uint64_t> v);
    static bool availableBytesAreOverridden();
};

}  // namespace platform

/*
 * Decides by name what an arrival is and by size whether it can be taken. The listing filter
 * relies on the same name rule as the classification.
 */
#include "share/ReceiveRules.h"

#include <algorithm>

#include "platform/foundation/Files.h"
#include "store/AudioNames.h"

namespace vd::share {

std::optional<ArrivalKind> kindOfArrival(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos) return std::nullopt;
    if (platform::files::isTemporarySiblingName(name)) return std::nullopt;
    // The last dot decides: a.zltx.txt is Other, and so is ZLTX in capitals.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return ArrivalKind::Other;
    std::string_view ext = name.substr(dot + 1);
    if (ext == "zltx") return ArrivalKind::Container;
    if (ext == "zlta") return ArrivalKind::Recording;
    return ArrivalKind::Other;
}

bool isRecordingName(std::string_view name) { return isAudioFileName(name); }

bool recordingFits(const std::uint8_t* head, std::size_t headLength, std::uint64_t fileSize) {
    if (fileSize < 4 || headLength < 2 || !head) return false;
    // Head bytes 01 02 mean 258 records, so the file needs at least 4 + 20 * 258 = 5164 bytes.
    std::uint64_t records = (std::uint64_t(head[0]) << 8) | head[1];
    return fileSize >= 4 + 20 * records;
}

bool enoughFreeStorage(std::uint64_t bytesToStore, std::uint64_t freeBytes) {
    // The reserve is compared first because the unsigned subtraction would wrap around when less
    // than the reserve is free.
    return freeBytes >= kReceiveStorageReserve && bytesToStore <= freeBytes - kReceiveStorageReserve;
}

std::vector<std::string> namesToOffer(std::vector<std::string> names) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return !kindOfArrival(n).has_value(); }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vd::share

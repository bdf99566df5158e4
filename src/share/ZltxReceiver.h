// Receiving: a container becomes a new set, a captured-audio file joins
// Documents/"Audio". A file is removed only once everything in it is stored,
// and only when it lies in the receive directory; a refused file of the
// receive directory moves to its "Kept" folder so that it is not offered again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/ZltxDecoder.h"
#include "share/ShareReasons.h"
#include "store/SetDirectories.h"

namespace vd::share {

inline constexpr const char* kKeptDirName = "Kept";

struct ReceivePorts {
    // Draws a set number and creates its directory (only after the container was checked).
    std::function<NewSetDirectory()> newSetDirectory;
    // Takes back a set directory that received nothing.
    std::function<void(const std::filesystem::path&)> discardSetDirectory;
    // Free bytes of the volume holding a path.
    std::function<std::uint64_t(const std::filesystem::path&)> freeStorageBytes;
};

struct ReceiveDirs {
    std::filesystem::path receiveDir;  // Documents/"ZLTX" ("Rx" on a Mac profile)
    std::filesystem::path audioDir;    // Documents/"Audio"
    std::filesystem::path keptDir() const { return receiveDir / kKeptDirName; }
};

struct Arrival {
    std::string name;                // the file's last path component
    bool setCreated = false;         // a new set holds the container's photos
    std::string setName;             // "bl_013"
    std::int32_t photos = 0;
    bool recordingStored = false;    // a captured-audio file is in Documents/Audio
    std::optional<Reason> reason;    // why it was refused or only partly taken
    std::filesystem::path keptAs;    // where a refused receive-directory file went
};

class ZltxReceiver {
public:
    ZltxReceiver(ReceiveDirs dirs, ReceivePorts ports, float oldestVersionUnused = 0.f);

    // One file the system opens (`fromReceiveDir` false: it is never moved or
    // removed) or one entry of the receive directory.
    Arrival receive(const std::filesystem::path& file, bool fromReceiveDir);

    // Every offered entry of the receive directory, in name order. Files of
    // other kinds are left where they are and not reported.
    std::vector<Arrival> scan();

    const ReceiveDirs& dirs() const { return dirs_; }

private:
    Arrival receiveContainer(const std::filesystem::path& file, Arrival a);
    Arrival receiveRecording(const std::filesystem::path& file, Arrival a);
    ReceiveDirs dirs_;
    ReceivePorts ports_;
    ZltxDecoder decoder_;
};

// "received a.zltx as bl_013: 3 photos", or "a.zltx: <reason>".
std::string arrivalLogLine(const Arrival& a);
// The (file, reason) lines of the arrivals that carry a reason.
std::vector<std::pair<std::string, std::string>> refusalLines(const std::vector<Arrival>& arrivals);

}  // namespace vd::share

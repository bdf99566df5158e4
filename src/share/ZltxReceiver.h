// Receiving: a container becomes a new set, a captured-audio file joins
// Documents/"Audio". A file is removed only once everything in it is stored,
// and only when it lies in the receive directory; a refused entry of the
// receive directory (a link, a folder or a FIFO too) moves to its "Kept"
// folder so that it is not offered again.
//
// A set is received whole or not at all: it is unpacked into a hidden staging
// folder beside the sets (".bl_013.receiving", which the home screen never
// lists), flushed, and only then given its set name; a staging folder that a
// killed receive left behind is removed before the next scan receives again.
// Every folder written into is checked, with lstat at the moment of use, to
// be a real directory of the container (no symbolic link is followed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ZltxDecoder.h"
#include "share/ShareReasons.h"
#include "store/SetDirectories.h"

namespace vd::share {

inline constexpr const char* kKeptDirName = "Kept";

inline constexpr const char* kStagingSuffix = ".receiving";
inline constexpr const char* kReceiptSuffix = ".receipt";

struct ReceivePorts {
    // Draws a set number (only after the container was checked); its set
    // directory is made by the receiver when the set is complete.
    std::function<std::int32_t()> drawSetNumber;
    // Free bytes of the volume holding a path.
    std::function<std::uint64_t(const std::filesystem::path&)> freeStorageBytes;
};

struct ReceiveDirs {
    std::filesystem::path receiveDir;     // Documents/"ZLTX" ("Rx" on a Mac profile)
    std::filesystem::path audioDir;       // Documents/"Audio"
    std::filesystem::path vududadoroDir;  // Documents/"Vududadoro", where the sets are
    // The folder the written folders must lie in (Documents); empty: each is only checked itself.
    std::filesystem::path root;
    std::filesystem::path keptDir() const { return receiveDir / kKeptDirName; }
};

// ".bl_013.receiving" for bl_013; true for such a name.
std::string stagingName(const std::string& setName);
bool isStagingName(std::string_view name);
// ".bl_013.receipt": in the receive directory while the file of set bl_013 is being removed.
std::string receiptName(const std::string& setName);

// A name for a kept file: `name` itself, or its stem shortened (at a UTF-8
// boundary) with "-1", "-2", ... so that it never exceeds 255 bytes.
std::filesystem::path keptNameFor(const std::filesystem::path& keptDir, const std::string& name);

struct Arrival {
    std::string name;                // the file's last path component
    bool setCreated = false;         // a new set holds the container's photos
    std::string setName;             // "bl_013"
    std::int32_t photos = 0;
    std::int32_t itemsInContainer = 0;  // N of a received container
    bool recordingStored = false;    // a captured-audio file is in Documents/Audio
    std::optional<Reason> reason;    // why it was refused or only partly taken
    std::filesystem::path keptAs;    // where a refused receive-directory file went
    std::filesystem::path receipt;   // while the received file is being removed
};

class ZltxReceiver {
public:
    ZltxReceiver(ReceiveDirs dirs, ReceivePorts ports, float oldestVersionUnused = 0.f);

    // One file the system opens (`fromReceiveDir` false: it is never moved or
    // removed) or one entry of the receive directory.
    Arrival receive(const std::filesystem::path& file, bool fromReceiveDir);

    // Every offered entry of the receive directory, in name order. Files of
    // other kinds are left where they are and not reported. Staging folders
    // of receives that never finished are removed first.
    std::vector<Arrival> scan(const std::function<void(std::size_t done, std::size_t total)>& progress = {});

    // Removes the staging folders left by receives that did not finish; how many.
    int removeUnpublishedSets();

    const ReceiveDirs& dirs() const { return dirs_; }

private:
    Arrival receiveContainer(const std::filesystem::path& file, Arrival a);
    // Why the sets' folder cannot take the container: it is no real folder of
    // the container's root, or the volume lacks the room its photos need.
    std::optional<Reason> destinationRefusal(const ZltxInspection& in);
    // Renames the staging folder to its set name, never over anything, when
    // the sets' folder is still a real one; 0 or the error.
    int publishSet(const std::filesystem::path& staging, const std::filesystem::path& final);
    Arrival receiveRecording(const std::filesystem::path& file, Arrival a);
    // Moves a receive-directory entry into Kept; where it went, or empty.
    std::filesystem::path keepAside(const std::filesystem::path& file, const std::string& name);
    ReceiveDirs dirs_;
    ReceivePorts ports_;
    std::filesystem::path receiving_;  // the receive-directory file being received
    ZltxDecoder decoder_;
};

// 'received "a.zltx" as bl_013: 3 photos', or '"a.zltx": <reason>' (the name quoted and escaped).
std::string arrivalLogLine(const Arrival& a);
// The (file, reason) lines of the arrivals that were refused.
std::vector<std::pair<std::string, std::string>> refusalLines(const std::vector<Arrival>& arrivals);
// The (file, "received as bl_013, 76 of 80 items taken") lines of sets received in part.
std::vector<std::pair<std::string, std::string>> partlyReceivedLines(const std::vector<Arrival>& arrivals);

}  // namespace vd::share

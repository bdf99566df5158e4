#include "share/ZltxReceiver.h"

#include <array>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StreamFiles.h"
#include "share/ReceiveRules.h"

namespace vd::share {

namespace fs = std::filesystem;
namespace files = platform::files;

ZltxReceiver::ZltxReceiver(ReceiveDirs dirs, ReceivePorts ports, float)
    : dirs_(std::move(dirs)), ports_(std::move(ports)) {}

namespace {

bool isRegularEntry(const fs::path& p) {
    auto st = files::entryStatus(p, files::Links::refuse);
    return st && st->kind == files::EntryStatus::Kind::regular;
}

bool sameBytes(const files::ReadOnlyFile& a, const files::ReadOnlyFile& b) {
    if (a.size() != b.size()) return false;
    std::array<std::uint8_t, 64 * 1024> x{}, y{};
    for (std::uint64_t off = 0; off < a.size();) {
        std::size_t n = a.readAt(off, x.data(), x.size());
        if (n == 0 || b.readAt(off, y.data(), n) != n) return false;
        if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin())) return false;
        off += n;
    }
    return true;
}

}  // namespace

Arrival ZltxReceiver::receive(const fs::path& file, bool fromReceiveDir) {
    Arrival a;
    a.name = file.filename().string();
    auto kind = kindOfArrival(a.name);
    // Links, directories and other special entries are neither opened nor moved.
    const bool regular = isRegularEntry(file);
    if (kind == ArrivalKind::Container && regular) a = receiveContainer(file, std::move(a));
    else if (kind == ArrivalKind::Recording && regular) a = receiveRecording(file, std::move(a));
    else a.reason = Reason{ReceiveReason::NotAContainer, {}};

    const bool complete = a.reason == std::nullopt && (a.setCreated || a.recordingStored);
    if (fromReceiveDir && regular && kind != ArrivalKind::Other && kind.has_value()) {
        std::error_code ec;
        if (complete) {
            fs::remove(file, ec);
        } else {
            // Kept out of the way so the next scan does not offer it again.
            fs::create_directory(dirs_.keptDir(), ec);
            fs::path dest = files::freeName(dirs_.keptDir(), file.stem().string(), file.extension().string());
            fs::rename(file, dest, ec);
            if (!ec) a.keptAs = dest;
        }
    }
    return a;
}

Arrival ZltxReceiver::receiveContainer(const fs::path& file, Arrival a) {
    // A photo given the container's extension is not one, whatever its bytes
    // happen to mean as a header (a JPEG's third byte is FF too).
    if (auto f = files::ReadOnlyFile::open(file, files::Links::refuse)) {
        std::array<std::uint8_t, 2> soi{};
        if (f->readAt(0, soi.data(), soi.size()) == soi.size() && soi[0] == 0xFF && soi[1] == 0xD8) {
            a.reason = Reason{ReceiveReason::NotAContainer, {}};
            return a;
        }
    }
    // The whole layout is checked before a set number is drawn.
    ZltxInspection in = decoder_.inspect(file);
    if (in.status != ZltxReadStatus::Unpacked) {
        a.reason = reasonOfReadStatus(in.status,
                                      zltx::versionText(in.layout.header.versionMajor, in.layout.header.versionMinor),
                                      {});
        return a;
    }
    if (in.storableItems < 2) {
        a.reason = Reason{ReceiveReason::TooFewPhotos, {}};
        return a;
    }
    const fs::path probe = dirs_.receiveDir.parent_path();
    if (ports_.freeStorageBytes && !enoughFreeStorage(in.bytesToStore, ports_.freeStorageBytes(probe))) {
        a.reason = Reason{ReceiveReason::NoFreeStorage, {}};
        return a;
    }
    NewSetDirectory set = ports_.newSetDirectory ? ports_.newSetDirectory() : NewSetDirectory{};
    if (!set.created) {
        a.reason = Reason{ReceiveReason::WriteFailed, "no new set directory"};
        return a;
    }
    ZltxReadResult r = decoder_.processZltxFile(file, set.path);
    if (r.status != ZltxReadStatus::Unpacked || r.stored.size() < 2) {
        std::error_code ec;
        for (const auto& p : r.stored) fs::remove(p, ec);
        if (ports_.discardSetDirectory) ports_.discardSetDirectory(set.path);
        a.reason = r.status == ZltxReadStatus::Unpacked
                       ? Reason{ReceiveReason::TooFewPhotos, {}}
                       : reasonOfReadStatus(r.status, {}, r.writeError);
        return a;
    }
    a.setCreated = true;
    a.setName = set.path.filename().string();
    a.photos = static_cast<std::int32_t>(r.stored.size());
    if (in.itemCount > in.itemsOffered)
        a.reason = Reason{ReceiveReason::ItemsLeftOut, {}, in.itemsOffered, in.itemCount};
    return a;
}

Arrival ZltxReceiver::receiveRecording(const fs::path& file, Arrival a) {
    auto src = isRecordingName(a.name) ? files::ReadOnlyFile::open(file, files::Links::refuse) : std::nullopt;
    std::array<std::uint8_t, 2> head{};
    if (!src || !recordingFits(head.data(), src->readAt(0, head.data(), head.size()), src->size())) {
        a.reason = Reason{ReceiveReason::NotARecording, {}};
        return a;
    }
    const fs::path dest = dirs_.audioDir / a.name;
    if (auto there = files::entryStatus(dest, files::Links::refuse)) {
        auto old = there->kind == files::EntryStatus::Kind::regular
                       ? files::ReadOnlyFile::open(dest, files::Links::refuse)
                       : std::nullopt;
        if (old && sameBytes(*src, *old)) a.recordingStored = true;
        else a.reason = Reason{ReceiveReason::DifferentRecording, {}};
        return a;
    }
    if (ports_.freeStorageBytes && !enoughFreeStorage(src->size(), ports_.freeStorageBytes(dirs_.audioDir))) {
        a.reason = Reason{ReceiveReason::NoFreeStorage, {}};
        return a;
    }
    std::string error;
    auto out = files::NewFile::create(dest, &error);
    if (!out || !out->copyFrom(*src, 0, src->size()) || !out->publish(&error)) {
        a.reason = Reason{ReceiveReason::WriteFailed, error.empty() && out ? out->error() : error};
        return a;
    }
    a.recordingStored = true;
    return a;
}

std::vector<Arrival> ZltxReceiver::scan() {
    std::vector<Arrival> out;
    if (!files::isRealDirectory(dirs_.receiveDir)) return out;
    for (const auto& name : namesToOffer(files::listDirectory(dirs_.receiveDir, true))) {
        if (kindOfArrival(name) == ArrivalKind::Other) continue;
        out.push_back(receive(dirs_.receiveDir / name, true));
    }
    return out;
}

std::string arrivalLogLine(const Arrival& a) {
    std::string line;
    if (a.setCreated)
        line = "received " + a.name + " as " + a.setName + ": " + std::to_string(a.photos) + " photos";
    else if (a.recordingStored)
        line = "received " + a.name + " into Audio";
    if (a.reason) line += (line.empty() ? a.name + ": " : "; ") + reasonText(*a.reason);
    return line;
}

std::vector<std::pair<std::string, std::string>> refusalLines(const std::vector<Arrival>& arrivals) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& a : arrivals)
        if (a.reason) lines.emplace_back(a.name, reasonText(*a.reason));
    return lines;
}

}  // namespace vd::share

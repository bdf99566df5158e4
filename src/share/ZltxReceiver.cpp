#include "share/ZltxReceiver.h"

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StreamFiles.h"
#include "platform/imageio/Decode.h"
#include "share/ReceiveRules.h"

namespace vd::share {

namespace fs = std::filesystem;
namespace files = platform::files;

ZltxReceiver::ZltxReceiver(ReceiveDirs dirs, ReceivePorts ports, float)
    : dirs_(std::move(dirs)), ports_(std::move(ports)) {}

namespace {

// Largest photo a received item may declare (the decoder's own cap for photos).
constexpr std::int64_t kReceivedPhotoMaxPixels = 100'000'000;
// A JPEG's markers before its first scan lie in its first bytes.
constexpr std::size_t kJpegHeadBytes = 1u << 20;

// What is at a path that is not a regular file: "a symbolic link", ...
std::optional<Reason> notARegularFile(const fs::path& p) {
    auto st = files::entryStatus(p, files::Links::refuse);
    if (!st) return Reason{ReceiveReason::Missing, {}};
    switch (st->kind) {
        case files::EntryStatus::Kind::regular: return std::nullopt;
        case files::EntryStatus::Kind::link: return Reason{ReceiveReason::NotAFile, "a symbolic link"};
        case files::EntryStatus::Kind::directory: return Reason{ReceiveReason::NotAFile, "a folder"};
        case files::EntryStatus::Kind::other: break;
    }
    return Reason{ReceiveReason::NotAFile, "a FIFO, socket or device"};
}

// `dir` and every folder between `root` and it are real directories (lstat
// now, at the moment of use), and `dir` lies inside `root`.
bool realFolderWithin(const fs::path& root, const fs::path& dir) {
    if (!files::isRealDirectory(dir)) return false;
    if (root.empty()) return true;
    const fs::path rel = dir.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return false;
    fs::path at = root;
    if (!files::isRealDirectory(at)) return false;
    for (const auto& part : rel) {
        if (part == ".") continue;
        at /= part;
        if (!files::isRealDirectory(at)) return false;
    }
    return true;
}

std::string folderName(const fs::path& root, const fs::path& dir) {
    const fs::path rel = root.empty() ? dir.filename() : dir.lexically_relative(root);
    return quotedName(rel.string());
}

std::optional<std::string> identityOf(const fs::path& p) { return files::regularFileIdentity(p); }

// Why an item's bytes are not a photo of its type; nothing when they are.
std::optional<std::string> itemProblem(const files::ReadOnlyFile& file, const zltx::ZltxItemDescriptor& d,
                                       std::uint64_t offset, std::int32_t index) {
    namespace io = platform::imageio;
    const std::string which = "item " + std::to_string(index + 1);
    auto read = [&](std::uint64_t n) -> std::optional<std::vector<std::uint8_t>> {
        try {
            std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
            if (n && file.readAt(offset, b.data(), b.size()) != b.size()) return std::nullopt;
            return b;
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    };
    switch (d.type) {
        case zltx::ZltxItemType::Jpg:
        case zltx::ZltxItemType::Heic: {
            const bool jpeg = d.type == zltx::ZltxItemType::Jpg;
            const std::string kind = jpeg ? "JPEG" : "HEIC";
            auto b = read(jpeg ? std::min<std::uint64_t>(d.length, kJpegHeadBytes) : d.length);
            io::ImageType t = io::ImageType::Unknown;
            bool ok = b && io::isReadablePhoto(b->data(), b->size(), kReceivedPhotoMaxPixels, &t);
            if (jpeg && !ok && b && t == io::ImageType::Jpeg && d.length > b->size()) {
                b = read(d.length);
                ok = b && io::isReadablePhoto(b->data(), b->size(), kReceivedPhotoMaxPixels, &t);
            }
            if (ok && t == (jpeg ? io::ImageType::Jpeg : io::ImageType::Heic)) return std::nullopt;
            if (d.length == 0) return which + " is empty, not a " + kind + " photo";
            return which + " is not a readable " + kind + " photo";
        }
        case zltx::ZltxItemType::Rgb2: {
            // The platform's LZ4 framing: a compressed or a raw block first.
            auto b = read(std::min<std::uint64_t>(d.length, 4));
            if (b && b->size() == 4 && (*b)[0] == 'b' && (*b)[1] == 'v' && (*b)[2] == '4' &&
                ((*b)[3] == '1' || (*b)[3] == '-'))
                return std::nullopt;
            return which + " is not a lossless RGB2 photo";
        }
        case zltx::ZltxItemType::Dng: {
            auto b = read(std::min<std::uint64_t>(d.length, 4));
            static const std::uint8_t ii[4] = {'I', 'I', 42, 0}, mm[4] = {'M', 'M', 0, 42};
            if (b && b->size() == 4 && (std::equal(b->begin(), b->end(), ii) || std::equal(b->begin(), b->end(), mm)))
                return std::nullopt;
            return which + " is not a DNG photo";
        }
        default: return std::nullopt;  // not stored
    }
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

// A photo given the container's extension: its first two bytes are a JPEG's
// start of image. False when the file does not open or is shorter.
bool startsAsJpeg(const fs::path& file) {
    if (auto f = files::ReadOnlyFile::open(file, files::Links::refuse)) {
        std::array<std::uint8_t, 2> soi{};
        if (f->readAt(0, soi.data(), soi.size()) == soi.size() && soi[0] == 0xFF && soi[1] == 0xD8) return true;
    }
    return false;
}

// Why an inspected container is refused on its layout alone: it does not
// read whole, or it would store fewer than two photos.
std::optional<Reason> layoutRefusal(const ZltxInspection& in) {
    if (in.status != ZltxReadStatus::Unpacked)
        return reasonOfReadStatus(in.status,
                                  zltx::versionText(in.layout.header.versionMajor, in.layout.header.versionMinor), {});
    if (in.storableItems < 2) return Reason{ReceiveReason::TooFewPhotos, {}};
    return std::nullopt;
}

// Why the offered items are refused: the first that is not a photo of its
// type, in item order, or the file no longer opening.
std::optional<Reason> itemsRefusal(const fs::path& file, const ZltxInspection& in) {
    auto f = files::ReadOnlyFile::open(file, files::Links::refuse);
    if (!f) return Reason{ReceiveReason::Missing, {}};
    for (std::int32_t k = 0; k < in.itemsOffered; ++k) {
        const auto& d = in.layout.items[static_cast<std::size_t>(k)];
        if (auto why = itemProblem(*f, d, in.layout.offsets[static_cast<std::size_t>(k)], k))
            return Reason{ReceiveReason::NotAPhoto, *why};
    }
    return std::nullopt;
}

// Removes a staging folder and what it holds, when it is a real directory.
void discardStaging(const fs::path& staging) {
    std::error_code ec;
    if (files::isRealDirectory(staging)) fs::remove_all(staging, ec);
}

// Writes the receipt of `file` (its identity, "keep" when the file is to be
// kept, and its name) durably and flushes the receive directory; true when
// all of it held.
bool writeReceipt(const fs::path& receiveDir, const fs::path& receipt, const fs::path& file, bool keep,
                  const std::string& name) {
    auto id = identityOf(file);
    const std::string line = id ? *id + (keep ? "keep\n" : "\n") + name : std::string();
    return id &&
           files::writeNewFileDurably(receipt, reinterpret_cast<const std::uint8_t*>(line.data()), line.size()) == 0 &&
           files::flushDirectory(receiveDir) == 0;
}

}  // namespace

Arrival ZltxReceiver::receive(const fs::path& file, bool fromReceiveDir) {
    Arrival a;
    a.name = file.filename().string();
    auto kind = kindOfArrival(a.name);
    // Links, folders and other special entries are neither opened nor followed.
    const std::optional<Reason> special = notARegularFile(file);
    if (special) a.reason = special;
    else if (kind == ArrivalKind::Container) {
        receiving_ = fromReceiveDir ? file : fs::path();
        a = receiveContainer(file, std::move(a));
        receiving_.clear();
    }
    else if (kind == ArrivalKind::Recording) a = receiveRecording(file, std::move(a));
    else a.reason = Reason{ReceiveReason::NotAContainer, {}};

    // A container whose items past the 76th were left out is kept too: they are still in it.
    const bool complete = (a.setCreated || a.recordingStored) && !a.reason;
    const bool there = !special || special->kind != ReceiveReason::Missing;
    if (fromReceiveDir && there && kind != ArrivalKind::Other && kind.has_value()) {
        std::error_code ec;
        if (complete) {
            fs::remove(file, ec);
            files::flushDirectory(dirs_.receiveDir);
        } else {
            a.keptAs = keepAside(file, a.name);
        }
    }
    if (!a.receipt.empty()) {
        std::error_code ec;
        fs::remove(a.receipt, ec);
    }
    return a;
}

fs::path ZltxReceiver::keepAside(const fs::path& file, const std::string& name) {
    // Kept out of the way (a link or folder as itself, never its target) so
    // that the next scan does not offer it again.
    const fs::path kept = dirs_.keptDir();
    files::makeDirectoryExclusively(kept);
    if (!realFolderWithin(dirs_.receiveDir, kept)) return {};
    fs::path dest = keptNameFor(kept, name);
    if (dest.empty() || files::renameWithoutReplacing(file, dest) != 0) return {};
    return dest;
}

std::optional<Reason> ZltxReceiver::destinationRefusal(const ZltxInspection& in) {
    if (!realFolderWithin(dirs_.root, dirs_.vududadoroDir))
        return Reason{ReceiveReason::UnsafeFolder, folderName(dirs_.root, dirs_.vududadoroDir)};
    const fs::path probe = dirs_.receiveDir.parent_path();
    if (ports_.freeStorageBytes && !enoughFreeStorage(in.bytesToStore, ports_.freeStorageBytes(probe)))
        return Reason{ReceiveReason::NoFreeStorage, {}};
    return std::nullopt;
}

int ZltxReceiver::publishSet(const fs::path& staging, const fs::path& final) {
    return realFolderWithin(dirs_.root, dirs_.vududadoroDir) ? files::renameWithoutReplacing(staging, final)
                                                             : ENOTDIR;
}

Arrival ZltxReceiver::receiveContainer(const fs::path& file, Arrival a) {
    // A photo given the container's extension is not one, whatever its bytes
    // happen to mean as a header (a JPEG's third byte is FF too).
    if (startsAsJpeg(file)) {
        a.reason = Reason{ReceiveReason::NotAContainer, {}};
        return a;
    }
    // The whole layout is checked before a set number is drawn.
    ZltxInspection in = decoder_.inspect(file);
    std::optional<Reason> why = layoutRefusal(in);
    // Every item that would be stored is a photo of its type, or nothing is.
    if (!why) why = itemsRefusal(file, in);
    if (!why) why = destinationRefusal(in);
    if (why) {
        a.reason = std::move(why);
        return a;
    }
    const std::int32_t number = ports_.drawSetNumber ? ports_.drawSetNumber() : 0;
    if (number <= 0) {
        a.reason = Reason{ReceiveReason::WriteFailed, "no set number"};
        return a;
    }
    const std::string setName = setDirectoryName(number);
    const fs::path staging = dirs_.vududadoroDir / stagingName(setName);
    const fs::path final = dirs_.vududadoroDir / setName;
    auto made = files::makeDirectoryExclusively(staging);
    if (made != files::MakeDirectory::created || !realFolderWithin(dirs_.root, staging)) {
        a.reason = Reason{ReceiveReason::WriteFailed, "no new set directory"};
        return a;
    }
    ZltxReadResult r = decoder_.processZltxFile(file, staging);
    if (r.status != ZltxReadStatus::Unpacked || r.stored.size() < 2) {
        discardStaging(staging);
        a.reason = r.status == ZltxReadStatus::Unpacked
                       ? Reason{ReceiveReason::TooFewPhotos, {}}
                       : reasonOfReadStatus(r.status, {}, r.writeError);
        return a;
    }
    // A file of the receive directory gets a receipt before its set is
    // published: a scan after a kill between the publishing and the removal
    // of the file finds the set and removes the file instead of receiving it twice.
    const fs::path receipt = dirs_.receiveDir / receiptName(setName);
    bool receipted = false;
    if (receiving_ == file) {
        // A container with items past the 76th goes to Kept, not away: they are still in it.
        receipted = writeReceipt(dirs_.receiveDir, receipt, file, in.itemCount > in.itemsOffered, a.name);
        if (!receipted) {
            discardStaging(staging);
            std::error_code ec;
            fs::remove(receipt, ec);
            a.reason = Reason{ReceiveReason::WriteFailed, "no receipt could be written"};
            return a;
        }
    }
    // Published whole under its set name, never over anything of that name.
    const int err = publishSet(staging, final);
    if (err != 0) {
        const std::string error = std::system_category().message(err);
        discardStaging(staging);
        std::error_code ec;
        if (receipted) fs::remove(receipt, ec);
        a.reason = Reason{ReceiveReason::WriteFailed, error};
        return a;
    }
    files::flushDirectory(dirs_.vududadoroDir);
    if (receipted) a.receipt = receipt;
    a.setCreated = true;
    a.setName = setName;
    a.itemsInContainer = in.itemCount;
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
    if (!realFolderWithin(dirs_.root, dirs_.audioDir)) {
        a.reason = Reason{ReceiveReason::UnsafeFolder, folderName(dirs_.root, dirs_.audioDir)};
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

std::string stagingName(const std::string& setName) { return "." + setName + kStagingSuffix; }

bool isStagingName(std::string_view name) {
    const std::string_view suffix = kStagingSuffix;
    if (name.size() <= 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    return isSetDirectoryName(name.substr(1, name.size() - 1 - suffix.size()));
}

fs::path keptNameFor(const fs::path& keptDir, const std::string& name) {
    constexpr std::size_t kMaxName = 255;
    const fs::path n(name);
    std::string stem = n.stem().string(), ext = n.extension().string();
    if (ext.size() > 16) stem += ext, ext.clear();
    for (int i = 0; i < 100000; ++i) {
        const std::string tag = i == 0 ? std::string() : "-" + std::to_string(i);
        std::string s = stem;
        if (s.size() + tag.size() + ext.size() > kMaxName) {
            std::size_t keep = kMaxName > tag.size() + ext.size() ? kMaxName - tag.size() - ext.size() : 0;
            // Never cut inside a UTF-8 sequence.
            while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
            s.resize(keep);
        }
        const fs::path p = keptDir / (s + tag + ext);
        if (!files::entryStatus(p, files::Links::refuse)) return p;
    }
    return {};
}

std::string receiptName(const std::string& setName) { return "." + setName + kReceiptSuffix; }

int ZltxReceiver::removeUnpublishedSets() {
    int removed = 0;
    if (!realFolderWithin(dirs_.root, dirs_.vududadoroDir)) return 0;
    // Receipts: a published set's file goes (it was received), an unpublished one's stays to be received again.
    const std::string_view suffix = kReceiptSuffix;
    for (const auto& name : files::listDirectory(dirs_.receiveDir)) {
        if (name.size() <= 1 + suffix.size() || name.front() != '.' || !std::string_view(name).ends_with(suffix)) continue;
        const std::string setName = name.substr(1, name.size() - 1 - suffix.size());
        if (!isSetDirectoryName(setName)) continue;
        const fs::path receipt = dirs_.receiveDir / name;
        if (isSetDirectoryPath(dirs_.vududadoroDir / setName, dirs_.vududadoroDir)) {
            auto text = files::readAll(receipt, 4096, files::Links::refuse);
            const std::string line = text ? std::string(text->begin(), text->end()) : std::string();
            const auto nl = line.find('\n');
            if (nl != std::string::npos) {
                const std::string fileName = line.substr(nl + 1);
                const fs::path file = dirs_.receiveDir / fileName;
                std::string id = line.substr(0, nl);
                const bool keep = id.ends_with("keep");
                if (keep) id.resize(id.size() - 4);
                if (kindOfArrival(fileName) == ArrivalKind::Container && identityOf(file) == id) {
                    std::error_code ec;
                    if (keep) keepAside(file, fileName);
                    else fs::remove(file, ec);
                    VD_LOG(platform::log::Category{"share"}, Info, "%s was received as %s before the last stop",
                           quotedName(fileName).c_str(), setName.c_str());
                }
            }
        }
        std::error_code ec;
        fs::remove(receipt, ec);
    }
    for (const auto& name : files::listDirectory(dirs_.vududadoroDir)) {
        if (!isStagingName(name)) continue;
        const fs::path p = dirs_.vududadoroDir / name;
        std::error_code ec;
        if (files::isRealDirectory(p) && fs::remove_all(p, ec) > 0 && !ec) ++removed;
    }
    return removed;
}

std::vector<Arrival> ZltxReceiver::scan(const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<Arrival> out;
    removeUnpublishedSets();
    if (!files::isRealDirectory(dirs_.receiveDir)) return out;
    std::vector<std::string> names;
    for (auto& name : namesToOffer(files::listDirectory(dirs_.receiveDir, true)))
        if (kindOfArrival(name) != ArrivalKind::Other) names.push_back(std::move(name));
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.push_back(receive(dirs_.receiveDir / names[i], true));
        if (progress) progress(i + 1, names.size());
    }
    return out;
}

std::string arrivalLogLine(const Arrival& a) {
    std::string line;
    const std::string name = quotedName(a.name);
    if (a.setCreated)
        line = "received " + name + " as " + a.setName + ": " + std::to_string(a.photos) + " photos";
    else if (a.recordingStored)
        line = "received " + name + " into Audio";
    if (a.reason) line += (line.empty() ? name + ": " : "; ") + reasonText(*a.reason);
    if (!a.keptAs.empty()) line += " (kept as " + quotedName(a.keptAs.filename().string()) + ")";
    return line;
}

std::vector<std::pair<std::string, std::string>> refusalLines(const std::vector<Arrival>& arrivals) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& a : arrivals)
        if (a.reason && !a.setCreated && !a.recordingStored) lines.emplace_back(a.name, reasonText(*a.reason));
    return lines;
}

std::vector<std::pair<std::string, std::string>> partlyReceivedLines(const std::vector<Arrival>& arrivals) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& a : arrivals)
        if (a.setCreated && a.reason && a.reason->kind == ReceiveReason::ItemsLeftOut)
            lines.emplace_back(a.name, "received as " + a.setName + ", " + std::to_string(a.reason->taken) + " of " +
                                           std::to_string(a.reason->total) + " items taken");
    return lines;
}

}  // namespace vd::share

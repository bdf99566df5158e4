/*
 * Turns a container into separate photo files, or just reports what it holds. Both public methods
 * test the extension, open the file and share one inspection step, which reads the table at the
 * front and leaves the verdict to checkLayout. Unpacking goes on only from a valid layout, copies
 * each storable item from its checked offset into a new file, and flushes the set once at the end.
 * A failure on the way removes what was stored.
 */
#include "formats/ZltxDecoder.h"

#include <system_error>

#include "platform/foundation/StreamFiles.h"

namespace vd {
namespace fs = std::filesystem;
using namespace zltx;

const char* zltxReadStatusName(ZltxReadStatus s) {
    switch (s) {
        case ZltxReadStatus::Unpacked: return "unpacked";
        case ZltxReadStatus::NotAContainer: return "not a container";
        case ZltxReadStatus::TooOld: return "too old";
        case ZltxReadStatus::Damaged: return "damaged";
        case ZltxReadStatus::Empty: return "empty";
        case ZltxReadStatus::WriteFailed: return "write failed";
    }
    return "?";
}

namespace {

ZltxReadStatus statusOfLayout(LayoutStatus s) {
    switch (s) {
        case LayoutStatus::Valid: return ZltxReadStatus::Unpacked;
        case LayoutStatus::NotAContainer: return ZltxReadStatus::NotAContainer;
        case LayoutStatus::TooOld: return ZltxReadStatus::TooOld;
        case LayoutStatus::Empty: return ZltxReadStatus::Empty;
        case LayoutStatus::Damaged: return ZltxReadStatus::Damaged;
    }
    // A value outside the enumerators counts as damaged, so nothing is unpacked on the strength of
    // it.
    return ZltxReadStatus::Damaged;
}

// Reads up to 1,032 bytes, enough for a table of 255 items. A smaller file gives a shorter read,
// so checkLayout gets the count really read. The item counts stay 0 unless the layout is valid.
ZltxInspection inspectOpen(const platform::files::ReadOnlyFile& file) {
    ZltxInspection out;
    std::vector<std::uint8_t> prefix(prefixNeeded());
    std::size_t got = file.readAt(0, prefix.data(), prefix.size());
    out.layout = checkLayout(prefix.data(), got, file.size());
    out.status = statusOfLayout(out.layout.status);
    if (out.status != ZltxReadStatus::Unpacked) return out;
    out.itemCount = static_cast<std::int32_t>(out.layout.items.size());
    out.itemsOffered = std::min<std::int32_t>(out.itemCount, static_cast<std::int32_t>(kMaxItemsTaken));
    for (std::int32_t k = 0; k < out.itemsOffered; ++k) {
        const auto& d = out.layout.items[static_cast<std::size_t>(k)];
        if (storedExtension(d.type)) {
            ++out.storableItems;
            out.bytesToStore += d.length;
        }
    }
    return out;
}

bool hasZltxExtension(const fs::path& p) {
    // Case counts: "a.ZLTX" is refused.
    return p.extension() == ".zltx" && p.filename() != ".zltx";
}

}  // namespace

ZltxInspection ZltxDecoder::inspect(const fs::path& container) const {
    if (!hasZltxExtension(container)) return {};
    auto file = platform::files::ReadOnlyFile::open(container);
    if (!file) return {};
    return inspectOpen(*file);
}

ZltxReadResult ZltxDecoder::processZltxFile(const fs::path& container, const fs::path& destDir) const {
    ZltxReadResult result;
    if (!hasZltxExtension(container)) return result;
    auto file = platform::files::ReadOnlyFile::open(container);
    if (!file) return result;
    result.inspection = inspectOpen(*file);
    result.status = result.inspection.status;
    if (result.status != ZltxReadStatus::Unpacked) return result;

    const auto& layout = result.inspection.layout;
    const std::int32_t set = layout.header.setNumber;
    const std::int32_t first = layout.header.firstPhotoNumber;
    // Removal errors are ignored so that the first failure stays the one reported. The inspection
    // is kept in the result.
    auto undo = [&](const std::string& why) {
        std::error_code ec;
        for (const auto& p : result.stored) fs::remove(p, ec);
        result.stored.clear();
        result.status = ZltxReadStatus::WriteFailed;
        result.writeError = why;
        return result;
    };
    for (std::int32_t k = 0; k < result.inspection.itemsOffered; ++k) {
        const auto& d = layout.items[static_cast<std::size_t>(k)];
        auto ext = storedExtension(d.type);
        // With first photo 5 and types Jpg, Avif, Jpg, the outputs are numbered 005 and 007.
        if (!ext) continue;  // its photo number is used up all the same
        fs::path dest = destDir / outputName(set, first + k, *ext);
        std::string error;
        auto out = platform::files::NewFile::create(dest, &error);
        if (!out) return undo(error);
        // Only publish fills `error`; when the copy fails it is still empty, and the reason comes
        // from the output file itself.
        if (!out->copyFrom(*file, layout.offsets[static_cast<std::size_t>(k)], d.length) ||
            !out->publish(&error, platform::files::NewFile::Flush::later))
            return undo(error.empty() ? out->error() : error);
        result.stored.push_back(dest);
    }
    // One flush for the whole set, its names included: the caller may remove the container next.
    if (!result.stored.empty() &&
        !platform::files::flushPublished(result.stored, {destDir, destDir.parent_path()}))
        return undo("could not be flushed");
    return result;
}

}  // namespace vd

/*
 * Packs a list of photos into one or more containers, in the order given. The list is cut into
 * runs of at most 76 files, and each run is opened, measured, described in a header and table, and
 * copied into a new file that is published last. The lengths measured at opening feed the table,
 * the header's total and the copying, so the three agree. If one run fails, the containers already
 * published for earlier runs are removed.
 */
#include "formats/ZltxPackager.h"

#include <optional>
#include <system_error>

#include "platform/foundation/StreamFiles.h"

namespace vd {
namespace fs = std::filesystem;
using namespace zltx;

// A listed type is cut off at its extension, so "zltx_008_001.jpg" gives "zltx_008_001"; other
// names lose whatever the path library sees as their extension.
std::string zltxContainerStem(const fs::path& firstFile) {
    std::string name = firstFile.filename().string();
    std::string_view ext = extensionOfType(getPhotoExt(name));
    if (!ext.empty()) {
        auto at = name.find(ext);
        if (at != std::string::npos) return name.substr(0, at);
    }
    return firstFile.stem().string();
}

// `lengths` runs parallel to `files`. Numbers come from the names of the first and last files; a
// name without them leaves zeros, and a single file leaves the last photo number at 0.
ZltxHeader zltxHeaderFor(const std::vector<fs::path>& files, const std::vector<std::uint32_t>& lengths,
                         float appVersion) {
    ZltxHeader h;
    auto v = versionBytes(appVersion);
    h.versionMajor = v[0];
    h.versionMinor = v[1];
    h.itemCount = static_cast<std::uint8_t>(files.size());
    if (!files.empty()) {
        auto first = numbersFromFileName(files.front().filename().string());
        if (first) {
            h.setNumber = static_cast<std::uint16_t>(first->setNumber);
            h.firstPhotoNumber = static_cast<std::uint8_t>(first->photoNumber);
        }
        if (files.size() >= 2) {
            auto last = numbersFromFileName(files.back().filename().string());
            if (last) h.lastPhotoNumber = static_cast<std::uint8_t>(last->photoNumber);
        }
    }
    // Zero bytes are left out: items of 5 and 8 bytes give 13, though they take 14 in the file.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < lengths.size() && i < kMaxItemsTaken; ++i) sum += lengths[i];
    h.totalLength = static_cast<std::uint32_t>(sum);
    return h;
}

namespace {

// One container of at most 76 files. On failure nothing is published.
std::optional<fs::path> packOne(const std::vector<fs::path>& files, float appVersion, const fs::path& outDir,
                                std::string& error, const std::function<void(std::size_t)>& packed) {
    // All sources are opened and measured before the output is created, so an unreadable or
    // oversized file fails without a new file being started. They stay open until the copying
    // ends.
    std::vector<platform::files::ReadOnlyFile> sources;
    std::vector<std::uint32_t> lengths;
    std::vector<ZltxItemType> own;
    sources.reserve(files.size());
    for (const auto& f : files) {
        auto src = platform::files::ReadOnlyFile::open(f);
        if (!src) {
            error = f.filename().string() + " could not be read";
            return std::nullopt;
        }
        // The limit is 268,435,455 bytes, the most a descriptor's 28 bits can hold.
        if (src->size() > kMaxItemLength) {
            error = f.filename().string() + " is too large for a container";
            return std::nullopt;
        }
        lengths.push_back(static_cast<std::uint32_t>(src->size()));
        own.push_back(getPhotoExt(f.filename().string()));
        sources.push_back(std::move(*src));
    }
    const ZltxHeader header = zltxHeaderFor(files, lengths, appVersion);
    const auto types = descriptorTypes(own);

    // Needs at least one file, since the first one names the container.
    fs::path dest = platform::files::freeName(outDir, zltxContainerStem(files.front()), ".zltx");
    auto out = platform::files::NewFile::create(dest, &error);
    if (!out) return std::nullopt;
    // The header and the descriptor table in one write.
    auto h = encodeHeader(header);
    std::vector<std::uint8_t> head(h.begin(), h.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto d = encodeDescriptor({types[i], lengths[i]});
        head.insert(head.end(), d.begin(), d.end());
    }
    out->write(head.data(), head.size());
    // Three are enough, as a remainder by 4 is at most 3: a 7-byte item is followed by three
    // zeros, an 8-byte item by none.
    static constexpr std::uint8_t zeros[3] = {0, 0, 0};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!out->copyFrom(sources[i], 0, lengths[i])) {
            error = files[i].filename().string() + ": " + out->error();
            return std::nullopt;
        }
        out->write(zeros, lengths[i] % 4);
        if (packed) packed(i + 1);
    }
    if (!out->publish(&error)) return std::nullopt;
    return dest;
}

}  // namespace

ZltxPackResult packZltxContainers(const std::vector<fs::path>& files, float appVersion, const fs::path& outDir,
                                  const ZltxPackProgress& progress) {
    ZltxPackResult result;
    if (files.empty()) {
        result.error = "nothing to pack";
        return result;
    }
    // 100 files make containers of 76 and 24. A reader takes no more than 76 items from one
    // container, so a longer run would lose its tail.
    for (std::size_t start = 0; start < files.size(); start += kMaxItemsTaken) {
        std::size_t end = std::min(files.size(), start + kMaxItemsTaken);
        std::vector<fs::path> chunk(files.begin() + static_cast<std::ptrdiff_t>(start),
                                    files.begin() + static_cast<std::ptrdiff_t>(end));
        std::function<void(std::size_t)> packed;
        // Turns the count within one container into a count over the whole list: the first file of
        // the second container is reported as 77. The references it captures are used only during
        // this pass of the loop.
        if (progress) packed = [&](std::size_t k) { progress(start + k, files.size()); };
        auto written = packOne(chunk, appVersion, outDir, result.error, packed);
        if (!written) {
            // Removal errors go to a separate code, so the message packOne left in `result.error`
            // survives.
            std::error_code ec;
            for (const auto& c : result.containers) fs::remove(c, ec);
            result.containers.clear();
            return result;
        }
        result.containers.push_back(*written);
    }
    result.ok = true;
    return result;
}

}  // namespace vd

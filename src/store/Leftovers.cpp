/*
 * Finds temporary files by name and removes those older than a given time. There are two walks:
 * one looks at the top level of each set and of other named directories, the other goes down a
 * tree with limits on depth and entries. Both use the same test of file kind and age, and both
 * skip what they cannot read or remove, so the result counts actual removals.
 */
#include "store/Leftovers.h"

#include <chrono>
#include <string>

#include "platform/foundation/Files.h"
#include "store/SetDirectories.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// The file's own modification time (a link is not followed), when it is a regular file.
bool regularFileChangedBefore(const fs::path& p, std::chrono::system_clock::time_point olderThan) {
    auto st = platform::files::entryStatus(p, platform::files::Links::refuse);
    // A link, a directory or an entry whose status cannot be read is never old enough to remove.
    if (!st || st->kind != platform::files::EntryStatus::Kind::regular) return false;
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st->modified.seconds) + std::chrono::nanoseconds(st->modified.nanoseconds)));
    // A file changed exactly at `olderThan` stays.
    return mtime < olderThan;
}

std::size_t removeIn(const fs::path& dir, std::chrono::system_clock::time_point olderThan) {
    if (!platform::files::isRealDirectory(dir)) return 0;
    std::size_t n = 0;
    for (const std::string& name : platform::files::listDirectory(dir)) {
        if (!platform::files::isTemporarySiblingName(name)) continue;
        const fs::path p = dir / name;
        if (!regularFileChangedBefore(p, olderThan)) continue;
        std::error_code ec;
        if (fs::remove(p, ec)) ++n;
    }
    return n;
}

// `seen` and `removed` are shared by the whole recursion, so the entry limit holds for the tree,
// not for each directory.
void removeBelow(const fs::path& dir, std::chrono::system_clock::time_point olderThan, int depthLeft,
                 std::size_t& seen, std::size_t& removed) {
    if (!platform::files::isRealDirectory(dir)) return;
    for (const std::string& name : platform::files::listDirectory(dir)) {
        // Once the limit is passed, the callers' loops also stop at their next entry, which
        // unwinds the whole walk.
        if (++seen > kLeftoverWalkEntries) return;
        const fs::path p = dir / name;
        if (platform::files::isTemporarySiblingName(name)) {
            std::error_code ec;
            if (regularFileChangedBefore(p, olderThan) && fs::remove(p, ec)) ++removed;
            // An entry with a temporary name is not descended into, even when it is a directory.
            continue;
        }
        // With `maxDepth` 0 only the root is searched; with 4, directories up to four levels below
        // it.
        if (depthLeft > 0 && platform::files::isRealDirectory(p)) removeBelow(p, olderThan, depthLeft - 1, seen, removed);
    }
}

}  // namespace

std::size_t removeLeftoverTemporaryFilesBelow(const fs::path& root, std::chrono::system_clock::time_point olderThan,
                                              int maxDepth) {
    std::size_t seen = 0, removed = 0;
    removeBelow(root, olderThan, maxDepth, seen, removed);
    return removed;
}

std::size_t removeLeftoverTemporaryFiles(const fs::path& vududadoroDir, const std::vector<fs::path>& otherDirs,
                                         std::chrono::system_clock::time_point olderThan) {
    std::size_t n = 0;
    if (platform::files::isRealDirectory(vududadoroDir)) {
        for (const std::string& name : platform::files::listDirectory(vududadoroDir)) {
            const fs::path set = vududadoroDir / name;
            if (isSetDirectoryPath(set, vududadoroDir)) n += removeIn(set, olderThan);
        }
    }
    for (const fs::path& d : otherDirs) n += removeIn(d, olderThan);
    return n;
}

}  // namespace vd

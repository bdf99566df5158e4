/*
 * Removes sets, photos of a set, or a directory's contents, and prepares the lists for a deletion
 * by date. Paths come from callers, so set paths are tested with `isSetDirectoryPath` next to the
 * removal, even when an earlier step has tested them. A refused path is skipped without an error.
 * Deletion by date takes two calls: `setupArrayForDeleteByDate` builds the lists, and
 * `deleteSetsByDate` removes their directories.
 */
#include "store/Deletion.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;
namespace str = platform::str;

namespace {

constexpr std::int32_t kUnset = 999;

// Compares the spelling first, then the paths with links resolved. A path that cannot be resolved
// counts as different, so an error leads to no removal.
bool sameDirectory(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (a.lexically_normal() == b.lexically_normal()) return true;
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// `symlink_status` describes a link itself, so a link to a directory gives false, as does a
// missing path.
bool isRealDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

void removeTree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);  // does not follow links; errors are ignored
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

fs::path pathFromFileUrl(const std::string& s) {
    if (!str::hasPrefix(s, "file://")) return fs::path(s);
    std::string rest = s.substr(7);
    // Dropping 9 of the 10 characters keeps the slash that makes the path absolute.
    if (str::hasPrefix(rest, "localhost/")) rest = rest.substr(9);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A "%" without two hex digits after it is copied literally: "50%" stays "50%".
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return fs::path(out);
}

// Each mode tests the path before it touches anything. The result says that the test passed and
// the removal was carried out; errors inside `removeTree` are not reported.
bool deleteOneOrAllVududadoroInDocsDir(std::int32_t mode, const fs::path& path, const StoreDirs& dirs,
                                       platform::UserDefaults& defaults) {
    bool removed = false;
    switch (mode) {
        case kDeleteOneSet:
            if (isSetDirectoryPath(path, dirs.vududadoro())) {
                removeTree(path);
                removed = true;
            }
            break;
        case kDeleteAllSets:
            // `sameDirectory` resolves links, so the second test is what refuses a path that is
            // itself a link. Both come before the videos are removed, so a refused path costs no
            // videos.
            if (sameDirectory(path, dirs.vududadoro()) && isRealDirectory(path)) {
                // The videos named after a set's first photo go with the sets.
                for (const auto& name : getSortedListOfFiles(platform::files::listDirectory(dirs.videos()))) {
                    if (name.size() >= 4 && str::hasPrefix(name, "zlt_")) {
                        std::error_code ec;
                        fs::remove(dirs.videos() / name, ec);
                    }
                }
                removeTree(path);
                removed = true;
            }
            break;
        case kEmptyDirectory:
            if (isRealDirectory(path)) {
                platform::files::emptyDirectory(path);
                removed = true;
            }
            break;
        default:
            break;
    }
    // Runs after the removal, so that it sees what is left, and also when the mode or path was
    // refused.
    resetSetCounterIfPossible(dirs, defaults);
    return removed;
}

TrimResult deleteSelectedPhotosFromBurstling(const fs::path& setDir, std::int32_t usBegin, std::int32_t usEnd,
                                             const fs::path& vududadoroDir) {
    TrimResult r;
    if (!isSetDirectoryPath(setDir, vududadoroDir)) return r;
    // The list is read once, before any removal, so photo numbers do not shift while files go.
    // With 10 photos, begin 3 and end 999, the range is 3 to 10, and photos 1 and 2 are removed.
    std::vector<fs::path> photos = getPhotosOfSet(setDir);
    const std::int64_t n = static_cast<std::int64_t>(photos.size());
    const std::int64_t b = usBegin == kUnset ? 1 : usBegin;
    const std::int64_t e = usEnd == kUnset ? n : usEnd;
    // An empty set fails here too: its open end is 0, below begin 1.
    if (!(1 <= b && b <= e && e <= n)) return r;
    for (std::int64_t k = 1; k <= n; ++k) {
        if (k >= b && k <= e) continue;
        const fs::path& photo = photos[static_cast<std::size_t>(k - 1)];
        // Checked again at the removal: the set may have been replaced by a link meanwhile.
        if (!isSetDirectoryPath(setDir, vududadoroDir) || !platform::files::isRegularFileNoFollow(photo)) continue;
        std::error_code ec;
        // A photo counts only when its file was really removed; a failure does not stop the
        // others.
        if (fs::remove(photo, ec)) {
            ++r.removed;
            if (k == 1) r.firstPhotoRemoved = true;
        }
    }
    return r;
}

DeleteByDateLists setupArrayForDeleteByDate(const std::vector<std::string>& firstPhotoUrls,
                                            const fs::path& vududadoroDir) {
    DeleteByDateLists lists;
    for (const auto& url : firstPhotoUrls) {
        // Normalised first, so that ".." parts are folded away before the parent directory is
        // taken and tested.
        fs::path photo = pathFromFileUrl(url).lexically_normal();
        fs::path setDir = photo.parent_path();
        auto parts = str::components(photo.filename().string(), "_");
        if (parts.size() < 2 || !isSetDirectoryPath(setDir, vududadoroDir)) continue;
        // Both lists grow together, so the same index means the same set in each.
        lists.sortedListOfPtrsToSubDirsForDeleteByDate.push_back(setDir);
        lists.sortedListOfSetNumsForDeleteByDate.push_back(parts[1]);
    }
    return lists;
}

std::int32_t deleteSetsByDate(const DeleteByDateLists& lists, const fs::path& vududadoroDir) {
    std::int32_t n = 0;
    for (const auto& dir : lists.sortedListOfPtrsToSubDirsForDeleteByDate) {
        // Tested again, since the directory may have changed after the lists were built.
        if (!isSetDirectoryPath(dir, vududadoroDir)) continue;
        removeTree(dir);
        ++n;
    }
    return n;
}

}  // namespace vd

/*
 * Reads and changes the marks kept in each photo's user comment, and takes a set's frame rate from
 * the same record. An update first surveys the photos in range, then uses what it found to decide
 * which mark photo `m` gets, if any. Changes go through `rewriteMarks`, which tests the path and
 * the file just before writing. Photos without a readable record are passed over.
 */
#include "store/MipMarks.h"

#include "platform/imageio/Properties.h"
#include "platform/imageio/Rewrite.h"
#include "platform/foundation/Files.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kUnset = 999;
constexpr std::int32_t kMaxSecondaryMarks = 4;

// Rewrites the photo's record with the given marks; true when the file was
// replaced. Only a regular file of a set directory inside `top`.
bool rewriteMarks(const fs::path& photo, const UserCommentRecord& r, std::string_view f4, std::string_view f5,
                  const fs::path& top) {
    auto text = r.withMarks(f4, f5);
    // Unchanged text leaves the file alone and returns false, so `rewritten` counts only files
    // that were replaced.
    if (!text || *text == r.text()) return false;
    if (!isSetDirectoryPath(photo.parent_path(), top) || !platform::files::isRegularFileNoFollow(photo))
        return false;
    return platform::imageio::rewriteUserComment(photo, *text) == platform::imageio::RewriteResult::Rewritten;
}

}  // namespace

std::optional<UserCommentRecord> readUserCommentRecord(const fs::path& photo) {
    auto text = platform::imageio::readUserComment(photo);
    if (!text) return std::nullopt;
    return UserCommentRecord::parse(*text);
}

std::int32_t checkForMips(const fs::path& photo) {
    auto r = readUserCommentRecord(photo);
    return r ? r->markKind() : 0;
}

// The first photo with a readable record answers for the set. One element is a frame rate; two
// zeros mean that no record was found.
std::vector<std::int32_t> extractKeyMetadata(const fs::path& setDir) {
    for (const auto& photo : getPhotosOfSet(setDir))
        if (auto r = readUserCommentRecord(photo)) return {r->frameRate()};
    return {0, 0};
}

// Photo numbers, `m` included, start at 1. When clearing, `m` and the trim do not limit the work:
// the whole set is reset and no new mark is set.
MipUpdate updateExifUserCommentForBurstling(const fs::path& setDir, std::int32_t m, std::int32_t usBegin,
                                            std::int32_t usEnd, bool clearExistingMips,
                                            const fs::path& vududadoroDir) {
    MipUpdate u;
    if (!isSetDirectoryPath(setDir, vududadoroDir)) return u;
    std::vector<fs::path> photos = getPhotosOfSet(setDir);
    const std::int64_t n = static_cast<std::int64_t>(photos.size());
    if (n == 0) return u;
    std::int64_t first = 1, last = n;
    if (!clearExistingMips) {
        first = usBegin == kUnset ? 1 : usBegin;
        last = usEnd == kUnset ? n : usEnd;
        // The trim must lie inside the set and the photo to mark inside the trim.
        if (!(1 <= first && first <= last && last <= n) || m < first || m > last) return u;
    }

    // Step one: survey (and, when clearing, reset) the photos the trim keeps.
    for (std::int64_t k = first; k <= last; ++k) {
        const fs::path& photo = photos[static_cast<std::size_t>(k - 1)];
        auto r = readUserCommentRecord(photo);
        if (!r) continue;
        if (r->isPrimaryMark()) u.pMIPDetected = true;
        if (r->isSecondaryMark()) {
            // The fourth secondary mark is accepted and the fifth sets `skipStepTwo`. The loop
            // still goes on, so the caller gets the marks of the whole range.
            if (++u.sMIPCntr > kMaxSecondaryMarks) u.skipStepTwo = true;
        } else if (r->field(4) == kMarkNone && k == m && u.sMIPCntr == kMaxSecondaryMarks) {
            u.skipStepTwo = true;
        }
        // Only marked photos are rewritten, so clearing leaves the other files untouched.
        if (clearExistingMips && (r->isPrimaryMark() || r->isSecondaryMark()) &&
            rewriteMarks(photo, *r, kMarkNone, kMarkNone, vududadoroDir))
            ++u.rewritten;
    }
    if (clearExistingMips || u.skipStepTwo) return u;

    // Step two: the new mark on photo m.
    const fs::path& photo = photos[static_cast<std::size_t>(m - 1)];
    auto r = readUserCommentRecord(photo);
    if (!r) return u;
    // With a primary mark already in range, photo `m` keeps its field 4 and gets the secondary
    // mark in field 5. Otherwise it becomes the primary, with field 5 reset. `pMIPDetected` keeps
    // telling what the survey found, not the mark just written.
    bool done = u.pMIPDetected ? rewriteMarks(photo, *r, r->field(4), kMarkSecondary, vududadoroDir)
                               : rewriteMarks(photo, *r, kMarkPrimary, kMarkNone, vududadoroDir);
    if (done) ++u.rewritten;
    return u;
}

}  // namespace vd

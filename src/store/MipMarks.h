// Most-important-photo marks: fields 4 and 5 of each photo's
// UserCommentRecord, read and rewritten inside the photo files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/UserCommentRecord.h"

namespace vd {

// The photo's record when it passes the validity test; nullopt for an
// unreadable photo, one without a UserComment or with an invalid one.
std::optional<UserCommentRecord> readUserCommentRecord(const std::filesystem::path& photo);

// 1 when the photo's valid record has " pMIP" in field 4, otherwise 2 when
// it has " sMIP" in field 5, otherwise 0 (also without a valid record).
std::int32_t checkForMips(const std::filesystem::path& photo);

// [frame rate of the first photo in name order with a valid record], or
// [0, 0] when no photo of the set has one.
std::vector<std::int32_t> extractKeyMetadata(const std::filesystem::path& setDir);

// What one marking or clearing found and did.
struct MipUpdate {
    bool pMIPDetected = false;
    std::int32_t sMIPCntr = 0;
    bool skipStepTwo = false;
    std::int32_t rewritten = 0;  // photo files replaced
};

// Writes one new mark on photo `photoNumber` (from 1, name order) of the set
// in `setDir`, surveying the photos that the trim [usBegin, usEnd] keeps
// (999: open end): the first mark becomes the primary, later ones secondary,
// at most 5 secondary marks. With clearExistingMips every marked photo of the
// set is rewritten with " xxxx" in both fields and no mark is written
// (photoNumber is not used). A photo number outside the set or outside the
// trim, or a trim outside the set, writes nothing. Nothing is rewritten
// unless `setDir` is a set directory inside `vududadoroDir`
// (isSetDirectoryPath, checked again before each rewrite), and only regular
// files are rewritten, never a link.
MipUpdate updateExifUserCommentForBurstling(const std::filesystem::path& setDir, std::int32_t photoNumber,
                                            std::int32_t usBegin, std::int32_t usEnd, bool clearExistingMips,
                                            const std::filesystem::path& vududadoroDir);

}  // namespace vd

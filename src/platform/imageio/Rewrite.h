// Rewriting the EXIF "UserComment" of a photo without re-encoding its pixels.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::imageio {

enum class RewriteResult {
    Rewritten,        // the file was replaced by the rewritten one
    UnsupportedType,  // neither JPEG nor HEIC: left unchanged
    NoUserComment,    // the photo carries no UserComment to rewrite: left unchanged
    Failed,           // unreadable, malformed, or (HEIC) the new text does not fit: left unchanged
};

// Replaces the UserComment of image 0 with `text`, atomically (temporary file
// in the same directory, then rename). JPEG: any length, through the
// metadata library, the entropy-coded data kept byte for byte (a file whose
// segments the library refuses is patched in place as HEIC is, when the
// text fits). HEIC: the Exif item is patched in place, so the
// new text may not be longer than the old one (shorter is padded with NULs)
// and nothing else in the file moves.
RewriteResult rewriteUserComment(const std::filesystem::path& photo, std::string_view text);

}  // namespace platform::imageio

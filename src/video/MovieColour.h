// Reads the colour description of a made MP4 file: the "nclx" colour box of
// its first video sample description.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vd {

struct MovieColour {
    int primaries = 0;
    int transfer = 0;
    int matrix = 0;
    bool operator==(const MovieColour&) const = default;
};

// Walks moov / trak / mdia / minf / stbl / stsd to the first sample entry's
// "colr" box of type "nclx". nullopt for a file without one, or one whose
// boxes do not fit in it. Reads only the movie box, never more than its
// declared size, and at most 64 MB of it.
std::optional<MovieColour> extractMovieHdrAtoms(const std::filesystem::path& file);

}  // namespace vd

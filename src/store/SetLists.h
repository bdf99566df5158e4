// The orders every feature counts sets and photos by.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vd {

// The set directories' names in `vududadoroDir`, newest first by each
// directory's modification date, equal dates by name; entries whose date
// cannot be read come last. Fewer than 2 entries come as listed; an
// unreadable directory gives an empty list. Hidden entries are not listed.
std::vector<std::string> getSortedListOfFilesInVududadoroDir(const std::filesystem::path& vududadoroDir);

// Names ascending in ordinal byte order (upper case before lower case, digits
// not read as numbers). Returned unchanged when it holds fewer than 2
// entries or its first entry is a file URL.
std::vector<std::string> getSortedListOfFiles(std::vector<std::string> names);

// Names of files in `dir`, newest first by modification date (equal dates by
// name, unreadable dates last); unchanged under the same conditions as above.
std::vector<std::string> getTimeSortedListOfFiles(const std::filesystem::path& dir,
                                                  std::vector<std::string> names);

// The photos of a set: full paths of the regular files of the set directory
// in name order, without hidden files and the temporary files (".tmp") of
// interrupted atomic writes. Photo number k is entry k - 1.
std::vector<std::filesystem::path> getPhotosOfSet(const std::filesystem::path& setDir);

}  // namespace vd

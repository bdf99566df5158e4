// Deletion of sets and photos. Only set directories inside the Vududadoro
// directory, the photos of the set named, and the contents of the directory
// named are ever removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "store/StoreDirs.h"

namespace vd {

enum DeleteMode : std::int32_t {
    kDeleteOneSet = 0,    // the set directory at the path
    kDeleteAllSets = 1,   // the Vududadoro directory itself, and the "zlt_" videos of Documents/"Videos"
    kEmptyDirectory = 2,  // everything inside the directory at the path; the directory stays
};

// Removes what the mode names, then resets the set counter when nothing
// remains (resetSetCounterIfPossible). Mode 0 removes `path` only when it is
// a set directory inside dirs.vududadoro(); mode 1 only when `path` is
// dirs.vududadoro(); other modes remove nothing. True when the removal took place.
bool deleteOneOrAllVududadoroInDocsDir(std::int32_t mode, const std::filesystem::path& path,
                                       const StoreDirs& dirs, platform::UserDefaults& defaults);

struct TrimResult {
    std::int32_t removed = 0;
    bool firstPhotoRemoved = false;  // the row's first-photo text field is cleared then
};

// Removes the photos of the set in `setDir` outside [usBegin, usEnd] (photo
// numbers from 1 in name order; 999 leaves that end open). Acts only when
// 1 <= begin <= end <= number of photos; otherwise nothing is removed. The
// set counter is not touched. Nothing is removed unless `setDir` is a set
// directory inside `vududadoroDir` (isSetDirectoryPath, checked again before
// each removal), and only regular files are removed, never a link.
TrimResult deleteSelectedPhotosFromBurstling(const std::filesystem::path& setDir, std::int32_t usBegin,
                                             std::int32_t usEnd, const std::filesystem::path& vududadoroDir);

// The two lists of a deletion by date.
struct DeleteByDateLists {
    std::vector<std::filesystem::path> sortedListOfPtrsToSubDirsForDeleteByDate;
    std::vector<std::string> sortedListOfSetNumsForDeleteByDate;  // as written in the names: "07"
};

// From the first photo of each set of a date (paths or file URLs): the
// photo's parent directory, kept only when it is a set directory directly
// inside `vududadoroDir`, and the set number text of the photo's name.
DeleteByDateLists setupArrayForDeleteByDate(const std::vector<std::string>& firstPhotoUrls,
                                            const std::filesystem::path& vududadoroDir);

// Removes the directories of the lists that are (still) set directories
// inside `vududadoroDir`; the set counter is not touched. Returns how many.
std::int32_t deleteSetsByDate(const DeleteByDateLists& lists, const std::filesystem::path& vududadoroDir);

// A file URL's path ("file:///a/b%20c" gives "/a/b c"); other text as it is.
std::filesystem::path pathFromFileUrl(const std::string& urlOrPath);

}  // namespace vd

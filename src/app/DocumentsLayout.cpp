/*
 * Builds the directory tree under Documents at launch, records each full path in DirectoryPaths,
 * and clears out temporary content. The prepare functions fill one shared DirectoryPaths, and the
 * media pass must follow the Documents pass because it reads the Documents and Videos_ALog paths
 * stored there. The emptying and leftover functions work from the filled struct and skip a path
 * that is still unset. Old directories go only after a check that they hold nothing worth keeping,
 * and std::filesystem errors land in a local error_code, so a failed step does not stop the
 * launch.
 */
#include "app/DocumentsLayout.h"

#include <string>
#include <system_error>


#include <fstream>
#include <sstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Strings.h"
#include "store/Leftovers.h"

namespace vd {
namespace fs = std::filesystem;
namespace {

// A real directory (a link to one does not count).
bool isRealDirectory(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link reports as a link. A missing path or a
    // failed lookup also gives false, which makes the callers leave the path alone.
    return fs::is_directory(fs::symlink_status(p, ec));
}

bool hasNoEntries(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // An unreadable directory is not known to be empty: keep it.
    if (ec) return false;
    return it == fs::directory_iterator();
}

// No file at any depth: only (possibly nested) empty directories.
bool hasNoFilesAtAnyDepth(const fs::path& dir) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) return false;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        // is_directory follows links, so a link to a directory would pass as one; the is_symlink
        // test makes it count as content. With Rgb/a/b and no files the walk finds directories
        // only, while one file in b keeps the whole tree.
        if (!it->is_directory(ec) || it->is_symlink(ec)) return false;
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop without
    // reaching the check inside it. This last look at ec keeps a half-read tree from passing as
    // empty.
    return !ec;
}

void removeWhenEmpty(const fs::path& dir) {
    if (!isRealDirectory(dir) || !hasNoEntries(dir)) return;
    std::error_code ec;
    // remove deletes a directory only while it is empty, so an entry that appears after the check
    // above survives.
    fs::remove(dir, ec);
}

void removeWhenNoFilesAtAnyDepth(const fs::path& dir) {
    if (!isRealDirectory(dir) || !hasNoFilesAtAnyDepth(dir)) return;
    std::error_code ec;
    fs::remove_all(dir, ec);  // directories only, checked above
}

// A name in `dir` that is free: `name`, else "<stem>_<n><ext>".
fs::path freeNameIn(const fs::path& dir, const fs::path& name) {
    std::error_code ec;
    fs::path candidate = dir / name;
    // The link itself is tested, so a dangling link also occupies its name. With "logo.png" taken
    // the loop tries "logo_1.png", then "logo_2.png", up to 99999.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    std::string stem = name.stem().string(), ext = name.extension().string();
    for (int n = 1; n < 100000; ++n) {
        candidate = dir / (stem + platform::str::format("_%d", n) + ext);
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    // The empty path means no free name was found; the caller then leaves that file where it is.
    return {};
}

// The earlier layout kept the watermark images directly in Documents. They
// are the user's own pictures: move them into the current directory, then
// drop the old directory once nothing is left in it.
void migrateOldWatermarks(const fs::path& oldDir, const fs::path& newDir) {
    if (!isRealDirectory(oldDir)) return;
    // Without a real target directory nothing is moved, and the images stay in the old one.
    if (isRealDirectory(newDir)) {
        for (const std::string& name : platform::files::listDirectory(oldDir)) {
            // On POSIX systems rename replaces an existing file, so a free name is picked first to
            // keep both pictures when names collide.
            fs::path dest = freeNameIn(newDir, name);
            if (dest.empty()) continue;
            std::error_code ec;
            fs::rename(oldDir / name, dest, ec);
        }
    }
    // An image that was skipped or failed to move keeps the old directory non-empty, and so keeps
    // it in place.
    removeWhenEmpty(oldDir);
}

void emptyRealDirectory(const fs::path& dir) {
    // When the directory is itself a link, the contents of its target must not be emptied.
    if (!isRealDirectory(dir)) return;
    platform::files::emptyDirectory(dir);
}

}  // namespace

void createDirectoryWhenMissing(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir, ec))) return;
    fs::create_directory(dir, ec);
}

void prepareDocumentsDirectories(DirectoryPaths& p, const fs::path& docs) {
    p.pathToDocsDir = docs;
    p.pathToVududadoroDir = docs / dirs::kVududadoro;
    p.pathToInboxDir = docs / dirs::kInbox;
    p.pathToMiscDir = docs / dirs::kMisc;
    // create_directory makes one level only, so Misc has to exist before the directories inside it
    // are created below.
    createDirectoryWhenMissing(p.pathToMiscDir);

    p.pathToRgbDir = docs / dirs::kRgb;
    // Rgb goes even when it holds nested empty directories; the other old directories go only when
    // they have no entries at all.
    removeWhenNoFilesAtAnyDepth(p.pathToRgbDir);
    p.pathToRgb3Dir = docs / dirs::kRgb3;
    removeWhenEmpty(p.pathToRgb3Dir);

    // The same name is used at two levels: the one directly in Documents is the old place and is
    // pruned, the one in Misc is current.
    removeWhenEmpty(docs / dirs::kScreenShots);
    p.pathToScreenShotsDir = p.pathToMiscDir / dirs::kScreenShots;
    createDirectoryWhenMissing(p.pathToScreenShotsDir);

    removeWhenEmpty(docs / dirs::kThumbnails);
    p.pathToThumbnailsDir = p.pathToMiscDir / dirs::kThumbnails;
    createDirectoryWhenMissing(p.pathToThumbnailsDir);
    p.numOfEntriesInThumbnailsDir = platform::files::listDirectory(p.pathToThumbnailsDir).size();

    p.pathToWatermarksDir = p.pathToMiscDir / dirs::kWatermarks;
    createDirectoryWhenMissing(p.pathToWatermarksDir);
    // Runs after the creation above, since the migration moves files only into a directory that
    // exists.
    migrateOldWatermarks(docs / dirs::kWatermarks, p.pathToWatermarksDir);

    p.pathToAudioDir = docs / dirs::kAudio;
    createDirectoryWhenMissing(p.pathToAudioDir);

    p.pathToRawDngDir = docs / dirs::kRaw;
    removeWhenEmpty(p.pathToRawDngDir);

    removeWhenEmpty(docs / dirs::kBenchmarks);
    p.pathToBenchmarksDir = p.pathToMiscDir / dirs::kBenchmarks;
    createDirectoryWhenMissing(p.pathToBenchmarksDir);

    removeWhenEmpty(docs / dirs::kCaptions);
    p.pathToCaptionsDir = p.pathToMiscDir / dirs::kCaptions;
    createDirectoryWhenMissing(p.pathToCaptionsDir);
    // Temporary siblings of interrupted writes are not scripts and must not count. The counter is
    // added to, not reset, so it has to come in as zero.
    for (const std::string& name : platform::files::listDirectory(p.pathToCaptionsDir))
        if (!platform::files::isTemporarySiblingName(name)) ++p.numOfEntriesInCaptionsDirAtLaunch;

    p.pathToRgbxDir = docs / dirs::kRgbx;
    removeWhenEmpty(p.pathToRgbxDir);
    p.pathToTargetsDir = docs / dirs::kTargets;
    removeWhenEmpty(p.pathToTargetsDir);

    p.pathToRgb3xDir = docs / dirs::kRgb3x;
    createDirectoryWhenMissing(p.pathToRgb3xDir);
    p.pathToAppleLogVideosDir = docs / dirs::kVideosALog;
    createDirectoryWhenMissing(p.pathToAppleLogVideosDir);
}

void prepareMediaAndTmpDirectories(DirectoryPaths& p) {
    const fs::path& docs = p.pathToDocsDir;
    p.pathToMoviesSubDir = docs / dirs::kVideos;
    createDirectoryWhenMissing(p.pathToMoviesSubDir);

    removeWhenEmpty(docs / dirs::kOldOtfVideos);
    p.pathToOnTheFlyVideosDir = docs / dirs::kVideosOtf;
    createDirectoryWhenMissing(p.pathToOnTheFlyVideosDir);

    removeWhenEmpty(docs / dirs::kOldProRes);
    // Copies the path set by prepareDocumentsDirectories, which also created the directory.
    p.pathToProResDir = p.pathToAppleLogVideosDir;

    p.pathToTmpSubDir = docs / dirs::kTmp;
    createDirectoryWhenMissing(p.pathToTmpSubDir);
}

void prepareAppGroupSendDirectory(DirectoryPaths& p, const std::optional<fs::path>& appGroupContainer) {
    if (!appGroupContainer || appGroupContainer->empty()) return;
    p.pathToSharedContainerTxSubDir = *appGroupContainer / dirs::kTx;
    // The path is recorded even when the container is not a real directory; only the creation is
    // skipped.
    if (isRealDirectory(*appGroupContainer)) createDirectoryWhenMissing(p.pathToSharedContainerTxSubDir);
}

void cleanupMoviesAndTmpSubDirs(const DirectoryPaths& p) {
    // Only Tmp is emptied here; the video directories are not touched.
    emptyRealDirectory(p.pathToTmpSubDir);
}

void cleanupTheInboxDir(const DirectoryPaths& p) {
    emptyRealDirectory(p.pathToInboxDir);
}

std::chrono::system_clock::time_point processStartTime() {
    return platform::process::startTime();
}

size_t removeLeftoversOfInterruptedWrites(const DirectoryPaths& p, const fs::path& tmpDir) {
    // The process start is the cutoff that separates leftovers of earlier runs from temporary
    // files this run may still be writing.
    const auto started = processStartTime();
    std::vector<fs::path> others;
    if (!tmpDir.empty()) others.push_back(tmpDir);
    // Every folder of Documents is written through temporary names somewhere
    // (sets, videos, RAW and lossless files, Misc's maps, reports and
    // screenshots, audio, received containers): the whole tree is searched.
    size_t n = removeLeftoverTemporaryFiles({}, others, started);
    if (!p.pathToDocsDir.empty()) n += removeLeftoverTemporaryFilesBelow(p.pathToDocsDir, started);
    if (n > 0) VD_LOG(platform::log::kLogStore, Info, "removed %zu leftover temporary files of interrupted writes", n);
    return n;
}

}  // namespace vd

// The Documents directory tree: where each kind of file lives, the pass that
// lays the tree out at every launch, and the two emptying operations.
//
// The pass never deletes a set, a photo or a video of the current layout: it
// creates the directories the rest of the application writes into, prunes
// empty leftovers of the earlier layout and moves the user's watermark images
// of that layout to their current place.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace vd {

// The full path of every directory, as the rest of the application reads it.
struct DirectoryPaths {
    std::filesystem::path pathToDocsDir;
    std::filesystem::path pathToVududadoroDir;  // the set directories "bl_%03d"
    std::filesystem::path pathToInboxDir;       // files other applications hand over
    std::filesystem::path pathToAudioDir;       // ".zlta" audio companion files
    std::filesystem::path pathToMiscDir;
    std::filesystem::path pathToScreenShotsDir;  // Misc/ScreenShots
    std::filesystem::path pathToThumbnailsDir;   // Misc/Thumbnails
    std::filesystem::path pathToWatermarksDir;   // Misc/Watermarks
    std::filesystem::path pathToBenchmarksDir;   // Misc/Benchmarks
    std::filesystem::path pathToCaptionsDir;     // Misc/Captions
    std::filesystem::path pathToRgbDir;
    std::filesystem::path pathToRgb3Dir;
    std::filesystem::path pathToRgb3xDir;
    std::filesystem::path pathToRgbxDir;
    std::filesystem::path pathToRawDngDir;
    std::filesystem::path pathToTargetsDir;
    std::filesystem::path pathToMoviesSubDir;             // Videos
    std::filesystem::path pathToOnTheFlyVideosDir;        // Videos_OTF
    std::filesystem::path pathToAppleLogVideosDir;        // Videos_ALog
    std::filesystem::path pathToProResDir;                // the same directory as Videos_ALog
    std::filesystem::path pathToTmpSubDir;                // Tmp
    std::filesystem::path pathToSharedContainerTxSubDir;  // "Tx" of the application-group container

    // Entries of Misc/Thumbnails when the pass created or found it.
    size_t numOfEntriesInThumbnailsDir = 0;
    // Entries of Misc/Captions at launch: a story has captions only when the
    // directory held a script then (listOfFilesInCaptionsDir).
    size_t numOfEntriesInCaptionsDirAtLaunch = 0;
};

// Directory names of the tree.
namespace dirs {
inline constexpr const char* kVududadoro = "Vududadoro";
inline constexpr const char* kInbox = "Inbox";
inline constexpr const char* kZltx = "ZLTX";
inline constexpr const char* kAudio = "Audio";
inline constexpr const char* kMisc = "Misc";
inline constexpr const char* kScreenShots = "ScreenShots";
inline constexpr const char* kThumbnails = "Thumbnails";
inline constexpr const char* kWatermarks = "Watermarks";
inline constexpr const char* kBenchmarks = "Benchmarks";
inline constexpr const char* kCaptions = "Captions";
inline constexpr const char* kRgb = "Rgb";
inline constexpr const char* kRgb3 = "RGB3";
inline constexpr const char* kRgb3x = "rgb3x";
inline constexpr const char* kRgbx = "RGBX";
inline constexpr const char* kRaw = "RAW";
inline constexpr const char* kTargets = "Targets";
inline constexpr const char* kVideos = "Videos";
inline constexpr const char* kVideosOtf = "Videos_OTF";
inline constexpr const char* kVideosALog = "Videos_ALog";
inline constexpr const char* kTmp = "Tmp";
inline constexpr const char* kMovies = "Movies";
inline constexpr const char* kOldOtfVideos = "OTF_Videos";
inline constexpr const char* kOldProRes = "ProRes422HQ";
inline constexpr const char* kRx = "Rx";
inline constexpr const char* kTx = "Tx";
}  // namespace dirs

// Creates `dir` when nothing at all (not even a dangling link) exists there;
// no intermediate directories. Errors are ignored.
void createDirectoryWhenMissing(const std::filesystem::path& dir);

// The launch pass, in its three groups. `docs` is the Documents directory.
// First group: Vududadoro, Inbox (paths only), Misc and its five
// directories, Audio, rgb3x, Videos_ALog; prunes the earlier layout.
void prepareDocumentsDirectories(DirectoryPaths& p, const std::filesystem::path& docs);
// Second group: Videos, Videos_OTF, the ProRes directory, Tmp.
void prepareMediaAndTmpDirectories(DirectoryPaths& p);
// Third group: "Tx" in the application-group container; skipped without one.
void prepareAppGroupSendDirectory(DirectoryPaths& p, const std::optional<std::filesystem::path>& appGroupContainer);

// Empties "Tmp" and keeps the directory. Links inside are removed as links;
// a "Tmp" that is itself a link is left alone. Errors are ignored.
void cleanupMoviesAndTmpSubDirs(const DirectoryPaths& p);
// Empties "Inbox" the same way.
void cleanupTheInboxDir(const DirectoryPaths& p);

// The start-up clean-up of interrupted writes: our own hidden temporary
// files (the photo writer's and the settings') that were last changed before
// this process started are removed from the set directories and from `tmpDir`.
// Returns how many were removed.
size_t removeLeftoversOfInterruptedWrites(const DirectoryPaths& p, const std::filesystem::path& tmpDir);

// When this process started (from /proc; the present moment when that cannot be read).
std::chrono::system_clock::time_point processStartTime();

}  // namespace vd

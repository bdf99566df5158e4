// The rules of the video story maker's front-end that need neither a view
// nor a thread: the input filters and which sets pass them, where Proceed
// leads, the grouping of sets by capture day, the set picker's geometry and
// names, the scene sequence's texts, the picker's actions, the gathering of
// the story's photos and the output settings' items and rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "video/LosslessPhotos.h"

namespace vd::story {

// ---- input filters ----------------------------------------------------------

// vsmOrientationSegMode, vsmResolutionSegMode, vsmColorSpaceSegMode,
// vsmPhotoFormatSegMode, vsmSdrEdrHdrSegMode. Not persisted: every entry and
// every Retry starts from these values (Portrait, 4K, Display P3, JPEG/HEIC, SDR).
struct InputFilters {
    int orientation = 0;   // 0 Portrait, 1 Landscape
    int resolution = 1;    // 0 8 Mpx, 1 4K, 2 12 Mpx
    int colorSpace = 1;    // 0 sRGB, 1 Display P3
    int photoFormat = 0;   // 0 JPEG/HEIC, 1 UN-comp.
    int dynamicRange = 0;  // 0 SDR, 1 EDR ("HDR" is never enabled)
    bool operator==(const InputFilters&) const = default;
};

// Which items the five segments enable for the filters as they stand.
struct FilterEnables {
    bool res8Mpx = true, res12Mpx = true;  // "4K" always
    bool uncomp = true;                    // "JPEG/HEIC" always
    bool edr = true;                       // "SDR" always, "HDR" never
    bool operator==(const FilterEnables&) const = default;
};
FilterEnables filterEnables(const InputFilters& f);

// The segment actions: each stores the choice and applies its rule.
void chooseOrientation(InputFilters& f, int index);
void chooseResolution(InputFilters& f, int index);
void chooseColorSpace(InputFilters& f, int index);
void choosePhotoFormat(InputFilters& f, int index);
void chooseDynamicRange(InputFilters& f, int index);

// ---- filter statistics ------------------------------------------------------

// What a recount needs of one candidate's first photo, read once per entry.
struct CandidateFacts {
    std::filesystem::path url;
    bool readable = false;      // properties could be read
    int width = 0, height = 0;  // displayed size (orientation applied)
    bool hasExif = false;
    std::optional<int> colorSpace;
    std::optional<std::string> userComment;
    std::string extension;  // without the dot, case kept
    bool lossless = false;  // a ".rgb2" candidate
    int hdrTag = -1;        // lossless: the decoded set's tag (-1: not decoded)
};

// Reads a JPEG/HEIC candidate's properties (no decode). A lossless candidate
// is decoded with `decoder` (with the "UN-comp." filter's reading of the HDR
// tag); without a decoder, or when it gives no image, it stays unreadable.
CandidateFacts readCandidateFacts(const std::filesystem::path& file, bool lossless,
                                  const LosslessPhotoDecoder& decoder = {});

bool candidateMatches(const CandidateFacts& c, const InputFilters& f);
std::string matchesLabelText(int matches);  // "Matches: %0d"

enum class ProceedRoute { noMatch, picker, byDate };
// After the grouping when it is needed: `groupZeroHasSets`.
ProceedRoute proceedRoute(int matches, bool shareMode, int photoFormat, bool groupZeroHasSets);
// The grouping is only needed when neither no-match nor the picker follows at once.
bool proceedNeedsGrouping(int matches, bool shareMode, int photoFormat);

// ---- grouping by date -------------------------------------------------------

struct CaptureDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const CaptureDate&) const = default;
};
// The date part of an EXIF "YYYY:MM:DD HH:MM:SS", read by the store's one
// reader of EXIF date-times (store/AudioNames.h); none for any other form and
// for a date or time that does not exist.
std::optional<CaptureDate> parseExifDate(const std::string& dateTimeOriginal);
std::string monthWord(int month);  // "Jan" .. "Dec" ("June", "July", "Sept"); "" outside 1-12
std::string dateLabel(const CaptureDate& d);  // "Jan 5, 2024"

inline constexpr int kDateGroups = 10;
inline constexpr int kLargeSetMiB = 101;

struct DateGrouping {
    std::vector<std::vector<std::filesystem::path>> groups;  // kDateGroups, group k in position k
    std::vector<CaptureDate> dates;                          // the day of group k
    std::vector<std::string> labels;                         // label k of group k, made from its day
    std::vector<std::filesystem::path> oldestThree;          // videoMakerFilterByDateArray6
    std::vector<std::filesystem::path> newestThree;          // videoMakerFilterByDateArray7
    int groupCount() const { return static_cast<int>(labels.size()); }
};

// `dateOf` gives an entry's capture date (none: undated, skipped); `mibOf`
// its set directory's size in whole MiB, asked only for grouped entries.
DateGrouping groupByDate(const std::vector<std::filesystem::path>& firstPhotos,
                         const std::function<std::optional<CaptureDate>(const std::filesystem::path&)>& dateOf,
                         const std::function<std::int64_t(const std::filesystem::path&)>& mibOf);

// The capture date of a photo from its EXIF "DateTimeOriginal".
std::optional<CaptureDate> readCaptureDate(const std::filesystem::path& photo);
// The total size of a directory's files in whole MiB (0 when it cannot be listed).
std::int64_t getStorageSnapshot(const std::filesystem::path& dir);

// Audio list k: the audio files (sorted names, read by the store's rule of
// audio names) whose date is `dates[k]`.
std::vector<std::vector<std::filesystem::path>> audioListsByDate(const std::vector<CaptureDate>& dates,
                                                                 const std::vector<std::string>& sortedNames,
                                                                 const std::filesystem::path& audioDir);

// The by-date dialog's texts.
std::string byDateTitle(int mode, int total);
std::string dateButtonTitle(const std::string& label, int sets);  // "%@ (%0d sets)"

// ---- set picker -------------------------------------------------------------

inline constexpr int kPickerButtons = 60;

// Button height / width in video story mode.
float heightFactorForFilters(int orientation, int resolution);
// In share mode, from the first photo's displayed size; another size takes
// 4/3 when portrait, 3/4 otherwise.
float heightFactorForPhoto(int width, int height);

struct PickerGeometry {
    float W = 0, H = 0, top = 0, P = 0;
    double buttonCenterY(int k) const { return top + H * (k - 0.5f); }
    double nameLabelCenterY(int k) const { return top + H * (k - 0.9f); }
    double orderLabelCenterY(int k) const { return top + H * (k - 0.95f); }
};
PickerGeometry pickerGeometry(float inWidth, float inHeight, float r, int n, bool iPhone6P);

// The base name: the file name before ".jpg", ".heic" or ".rgb2"; the whole
// name for another extension.
std::string pickerBaseName(const std::string& fileName);
// The name label: the second "_" field of the base name in video mode, the
// base name in share mode (a name without that field shows whole).
std::string pickerNameLabel(const std::string& fileName, bool shareMode);
// The path a tap appends: the set directory (cut before "/zlt_", else
// "/zltx_") for JPEG/HEIC sets, the whole path otherwise.
std::string pickerPathForEntry(const std::string& path, bool shareMode, bool lossless);

// Bar centres pinned to the visible area.
struct BarCenters {
    double sequenceY = 0, actionsY = 0;
};
BarCenters pinnedBarCenters(bool iPhoneX, double hs, double ha, double offsetY, double visibleHeight);
double pickerBarHeight(bool iPhone6P);

// ---- scene sequence ---------------------------------------------------------

// The short name of a scene: in share mode (and for lossless sets) from the
// entry's file name, field 2 up to its "." (share) or field 1; for a set
// directory from `firstFileName` (its first photo in name order).
std::string sequenceShortName(const std::string& entry, bool shareMode, bool lossless,
                              const std::string& firstFileName);
std::string sequenceLabelText(const std::vector<std::string>& names, bool countPhotos);
// 15 points for 1-10 entries down to 10 for 51-60; 0 for none (unchanged).
double sequenceFontSize(std::size_t entries);
std::string sequencePrompt(bool shareMode);  // "Tap to Select & Add" / "Tap the Order"

// ---- picker actions ---------------------------------------------------------

// The action segment's items ("house", "share" stand for the symbols).
std::vector<std::string> actionItems(bool shareMode, std::size_t matches);
double actionItemWidth(double barWidth, int items);
// The buttons (from 1) that "ALL F-L" (0) and "ALL L-F" (1) tap, in order.
std::vector<int> selectAllButtons(std::size_t listed, int direction);

// ---- make action ------------------------------------------------------------

// "zlt_" + the set-number field + "_" of a lossless photo's name ("zlt_07_"
// of "zlt_07_001.rgb2"); empty for another name.
std::string rgbSetField(const std::string& name);

// The story's photos, scene after scene: JPEG/HEIC sets by their photo files
// in name order; lossless scenes by the ".rgb2" files of the set's prefix.
std::vector<std::filesystem::path> gatherStoryPhotos(const std::vector<std::string>& scenes, bool lossless,
                                                     const std::vector<std::string>& rgbListing,
                                                     const std::filesystem::path& rgbDir);
// The slideshow: the photos whose record carries the primary mark (JPEG/HEIC only).
std::vector<std::filesystem::path> gatherSlideshowPhotos(const std::vector<std::filesystem::path>& photos,
                                                         bool lossless);
// "vsmCntr": 0 or 99 become 1, else + 1.
std::int64_t nextStoryCounter(std::int64_t stored);
// The displayed width of the first photo (0 when it cannot be read).
int captureWidthOf(const std::filesystem::path& photo);

// ---- output settings --------------------------------------------------------

struct ResolutionItems {
    std::vector<std::string> items;  // none for a width outside the table
    bool secondEnabled = false;
};
ResolutionItems resolutionItems(int captureWidth);

// The format, primaries, transfer and matrix segments' state.
struct OutputSettings {
    int resolution = 0;
    int format = 0;  // 0 H.264, 1 HEVC
    bool h264Enabled = true, hevcEnabled = false;
    int primaries = 0, transfer = 0, matrix = 0;
};
// As the dialog builds its format segment.
OutputSettings initialOutputSettings(int colorSpace, bool hevcSupported);
void choosePrimaries(OutputSettings& s, int index, int dynamicRange);
// The alert's message: "\n%@.mp4" then 28 newlines with Display P3, else 11.
std::string outputSettingsMessage(const std::string& name, bool p3);

}  // namespace vd::story

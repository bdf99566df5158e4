/*
 * Holds the story maker's decisions apart from its views: which filters may be combined, which
 * sets match them, how matches are grouped and shown, and which photos and output settings a video
 * gets. The choose functions keep the filters consistent as they change; readCandidateFacts() then
 * reads each file once and candidateMatches() judges those facts against the filters. The match
 * count and the date groups decide the next screen through proceedRoute(), and the chosen scenes
 * end in gatherStoryPhotos(). State is passed in by the caller and nothing is kept between calls.
 */
#include "video/StoryRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/imageio/Properties.h"
#include "store/MipMarks.h"
#include "store/SetLists.h"
#include "store/UserCommentRecord.h"
#include "video/VideoRules.h"

namespace vd::story {

namespace fs = std::filesystem;

// ---- input filters ----------------------------------------------------------

FilterEnables filterEnables(const InputFilters& f) {
    // Recomputed from the current choices, so it must be asked again after each change. EDR needs
    // both resolution 1 and colour space 1; landscape turns the two other resolutions off.
    FilterEnables e;
    e.res8Mpx = e.res12Mpx = f.orientation == 0;
    e.uncomp = f.colorSpace == 1;
    e.edr = f.resolution == 1 && f.colorSpace == 1;
    return e;
}

namespace {
// Withdraws a dynamic range whose conditions no longer hold. It has to run after the new value is
// stored, because it tests the updated filters.
void applyEdrRule(InputFilters& f) {
    if (!(f.resolution == 1 && f.colorSpace == 1)) f.dynamicRange = 0;
}
}  // namespace

void chooseOrientation(InputFilters& f, int index) {
    if (index < 0 || index > 1) return;
    f.orientation = index;
    // The EDR rule need not run here: a resolution other than 1 already had dynamic range 0, and
    // the move to 1 takes nothing away. Going back to portrait keeps resolution 1.
    if (index == 1 && f.resolution != 1) f.resolution = 1;  // landscape sets are matched as 4K only
}

void chooseResolution(InputFilters& f, int index) {
    if (index < 0 || index > 2) return;
    if (f.orientation == 1 && index != 1) return;  // disabled items
    f.resolution = index;
    applyEdrRule(f);
}

void chooseColorSpace(InputFilters& f, int index) {
    if (index < 0 || index > 1) return;
    f.colorSpace = index;
    // Photo format 1 is allowed with colour space 1 only, so leaving that colour space must undo
    // it; otherwise the filters would hold a pair that choosePhotoFormat() refuses.
    if (index == 0 && f.photoFormat == 1) f.photoFormat = 0;
    applyEdrRule(f);
}

void choosePhotoFormat(InputFilters& f, int index) {
    if (index < 0 || index > 1) return;
    if (index == 1 && f.colorSpace != 1) return;
    f.photoFormat = index;
}

void chooseDynamicRange(InputFilters& f, int index) {
    if (index < 0 || index > 1) return;  // "HDR" is never enabled
    if (index == 1 && !filterEnables(f).edr) return;
    f.dynamicRange = index;
}

// ---- filter statistics ------------------------------------------------------

CandidateFacts readCandidateFacts(const fs::path& file, bool lossless, const LosslessPhotoDecoder& decoder) {
    // `readable` stays false until a size is known, so each early return gives facts that
    // candidateMatches() rejects.
    CandidateFacts c;
    c.url = file;
    c.lossless = lossless;
    std::string ext = file.extension().string();
    // The extension is kept without its dot and in its own case; candidateMatches() compares it
    // with lower-case words.
    c.extension = ext.empty() ? ext : ext.substr(1);
    if (lossless) {
        // The set's tag comes with its decoded first photo.
        const auto photo = decoder ? decoder(file, 1, nullptr) : std::nullopt;
        if (!photo || !photo->image) return c;
        c.readable = true;
        c.width = photo->displayedWidth();
        c.height = photo->displayedHeight();
        c.hdrTag = photo->hdrTag;
        return c;
    }
    auto p = platform::imageio::copyProperties(file);
    if (!p || p->pixelWidth <= 0 || p->pixelHeight <= 0) return c;
    c.readable = true;
    // EXIF orientations 5 to 8 include a quarter turn, so the stored sides are swapped: 4032 x
    // 3024 with orientation 6 counts as 3024 x 4032, a portrait.
    const bool turned = p->orientation >= 5 && p->orientation <= 8;
    c.width = turned ? p->pixelHeight : p->pixelWidth;
    c.height = turned ? p->pixelWidth : p->pixelHeight;
    c.hasExif = p->hasExif;
    c.colorSpace = p->colorSpace;
    c.userComment = p->userComment;
    return c;
}

bool candidateMatches(const CandidateFacts& c, const InputFilters& f) {
    if (!c.readable) return false;
    // A square image fits neither orientation.
    const bool orientationOk = f.orientation == 0 ? c.height > c.width : c.width > c.height;
    if (!orientationOk) return false;
    int wanted = 0;
    if (f.orientation == 0)
        wanted = f.resolution == 0 ? 2448 : f.resolution == 1 ? 2160 : 3024;
    else
        wanted = 3840;
    // The displayed width must match exactly; the height matters only for the orientation test
    // above.
    if (c.width != wanted) return false;
    const bool formatOk =
        f.photoFormat == 0 ? (c.extension == "jpg" || c.extension == "heic") : c.extension == "rgb2";
    if (!formatOk) return false;
    // Lossless facts carry no EXIF, so they must be decided here, before the tests that demand it.
    if (c.lossless) {
        if (f.colorSpace != 1) return false;  // a lossless set never passes sRGB
        return c.hdrTag == f.dynamicRange;
    }
    if (!c.hasExif) return false;
    // A missing value becomes -1, which equals neither of the two accepted values, 1 for sRGB and
    // 65535 for uncalibrated.
    const int cs = c.colorSpace.value_or(-1);
    if (f.colorSpace == 0) return cs == 1;
    if (cs != 65535) return false;
    if (!c.userComment) return false;
    auto rec = UserCommentRecord::parse(*c.userComment);
    if (!rec) return false;
    // The empty test is needed because atoi() turns an empty text into 0, which would pass as
    // dynamic range 0.
    return rec->field(11).empty() ? false : std::atoi(rec->field(11).c_str()) == f.dynamicRange;
}

std::string matchesLabelText(int matches) {
    return "Matches: " + std::to_string(matches);
}

// Tells whether the answer of proceedRoute() depends on the date groups, so the caller can avoid
// grouping when it does not.
bool proceedNeedsGrouping(int matches, bool shareMode, int photoFormat) {
    return matches > 0 && !shareMode && photoFormat == 0;
}

ProceedRoute proceedRoute(int matches, bool shareMode, int photoFormat, bool groupZeroHasSets) {
    if (matches == 0) return ProceedRoute::noMatch;
    // These cases go to the picker whatever `groupZeroHasSets` says.
    if (shareMode || photoFormat != 0) return ProceedRoute::picker;
    return groupZeroHasSets ? ProceedRoute::byDate : ProceedRoute::picker;
}

// ---- grouping by date -------------------------------------------------------

DateGrouping groupByDate(const std::vector<fs::path>& firstPhotos,
                         const std::function<std::optional<CaptureDate>(const fs::path&)>& dateOf,
                         const std::function<std::int64_t(const fs::path&)>& mibOf) {
    // Groups are runs of neighbouring entries, not all entries of a date. Dates A, A, none, A, B,
    // A give groups of 3, 1 and 1: an undated entry is skipped without ending the run, while the
    // last A opens a group of its own.
    DateGrouping g;
    g.groups.assign(kDateGroups, {});
    std::optional<CaptureDate> run;
    int open = -1;  // the open group; -1 before the first and after the tenth
    bool closed = false;
    for (const fs::path& entry : firstPhotos) {
        auto d = dateOf(entry);
        if (!d) continue;
        if (closed) continue;
        if (run && *run == *d && open >= 0) {
            g.groups[open].push_back(entry);
            continue;
        }
        // The first new date after the last free group closes the grouping for good; later entries
        // are dropped even if their date already has a group.
        if (g.groupCount() >= kDateGroups) {
            closed = true;
            open = -1;
            run = d;
            continue;
        }
        open = g.groupCount();
        g.groups[open].push_back(entry);
        g.dates.push_back(*d);
        g.labels.push_back(dateLabel(*d));
        run = d;
    }
    for (const auto& group : g.groups) {
        // Positions count all sets of the group, small ones included, so fewer than three large
        // sets may be listed at either end. In a group of 10, positions 0 to 2 go to the first
        // list and 7 to 9 to the second; in a group of 4, position 3 alone goes to the second.
        const std::size_t n = group.size();
        for (std::size_t j = 0; j < n; ++j) {
            if (mibOf(group[j].parent_path()) < kLargeSetMiB) continue;
            if (j < 3)
                g.newestThree.push_back(group[j]);
            else if (j + 3 >= n)
                g.oldestThree.push_back(group[j]);
        }
    }
    return g;
}

std::optional<CaptureDate> readCaptureDate(const fs::path& photo) {
    auto p = platform::imageio::copyProperties(photo);
    // Any missing piece gives nullopt, and groupByDate() skips an entry without a date.
    if (!p || !p->hasExif || !p->dateTimeOriginal) return std::nullopt;
    return parseExifDate(*p->dateTimeOriginal);
}

std::int64_t getStorageSnapshot(const fs::path& dir) {
    std::error_code ec;
    std::uint64_t total = 0;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return 0;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // A separate error code lets one unreadable file be left out without ending the walk.
        std::error_code e2;
        // Only files directly in the folder count; subfolders are not entered.
        if (it->is_regular_file(e2)) {
            const auto s = it->file_size(e2);
            if (!e2) total += s;
        }
    }
    // Bytes are summed first and rounded down to MiB once, so many small files still add up; a
    // total of 1048575 bytes gives 0.
    return static_cast<std::int64_t>(total >> 20);
}

std::string byDateTitle(int mode, int total) {
    const std::string n = std::to_string(total);
    if (mode == 1) return "Guided Tour by Date\n\n(" + n + " Total Vududadoro)";
    if (mode == 2) return "AirDrop by Date\n\n(" + n + " Total Vududadoro)";
    if (mode == 3) return "Delete by Date\n\n(" + n + " Total Vududadoro)";
    // Every mode other than 1, 2 and 3 gets the filter title.
    return "Filter by Date ?\n\n(" + n + " Total Matches)";
}

std::string dateButtonTitle(const std::string& label, int sets) {
    return label + " (" + std::to_string(sets) + " sets)";
}

// ---- set picker -------------------------------------------------------------

float heightFactorForFilters(int orientation, int resolution) {
    // Height divided by width. Landscape ignores the resolution because chooseOrientation() allows
    // just one there.
    if (orientation == 1) return 9.0f / 16.0f;
    return resolution == 1 ? 16.0f / 9.0f : 4.0f / 3.0f;
}

float heightFactorForPhoto(int width, int height) {
    if ((width == 3024 && height == 4032) || (width == 2448 && height == 3264)) return 4.0f / 3.0f;
    if (width == 2160 && height == 3840) return 16.0f / 9.0f;
    if ((width == 4032 && height == 3024) || (width == 3264 && height == 2448)) return 0.75f;
    if (width == 3840 && height == 2160) return 9.0f / 16.0f;
    // Other sizes get the 4:3 shape of their orientation; a square one counts as landscape.
    return height > width ? 4.0f / 3.0f : 0.75f;
}

PickerGeometry pickerGeometry(float inWidth, float inHeight, float r, int n, bool iPhone6P) {
    PickerGeometry g;
    g.W = inWidth;
    g.H = r * g.W;
    g.top = iPhone6P ? 50.0f : 75.0f;
    // Buttons are stacked at full width with a margin above and below. Width 414, factor 4/3 and 3
    // buttons give H 552 and P 3 x 552 + 150 = 1806. The next line keeps P from falling below the
    // visible height.
    g.P = static_cast<float>(n) * g.H + 2.0f * g.top;
    if (g.P < inHeight) g.P = inHeight;
    return g;
}

BarCenters pinnedBarCenters(bool iPhoneX, double hs, double ha, double oy, double V) {
    if (iPhoneX) return {hs + oy, oy + V - ha};
    // Adding `oy` to both centres keeps the bars in place while the content scrolls. With both
    // heights 75, oy 200 and V 600 the centres are 237.5 and 762.5, so the bars touch the edges;
    // the iPhone X branch gives 275 and 725, half a bar further in.
    return {hs / 2 + oy, oy + V - ha / 2};
}

double pickerBarHeight(bool iPhone6P) {
    return iPhone6P ? 75.0 : 112.5;
}

// ---- scene sequence ---------------------------------------------------------

std::string sequenceLabelText(const std::vector<std::string>& names, bool countPhotos) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    // Two names "05" and "07" give "05, 07" and, on the next line, "# of Video Scenes: 2".
    return joined + (countPhotos ? "\n# of Photos: " : "\n# of Video Scenes: ") + std::to_string(names.size());
}

double sequenceFontSize(std::size_t entries) {
    // Zero must leave first, because `entries - 1` is unsigned and would wrap.
    if (entries == 0) return 0;
    const std::size_t step = std::min<std::size_t>((entries - 1) / 10, 5);
    // One point less for each further ten entries: 10 give 15, 11 give 14, and from 51 on it stays
    // at 10.
    return 15.0 - static_cast<double>(step);
}

std::string sequencePrompt(bool shareMode) {
    return shareMode ? "Tap to Select & Add" : "Tap the Order";
}

// ---- picker actions ---------------------------------------------------------

std::vector<std::string> actionItems(bool shareMode, std::size_t matches) {
    if (shareMode) return {"house", "Reset", "share", "Select ALL"};
    // The two "ALL" items need at least three matches; share mode ignores the count.
    if (matches >= 3) return {"house", "Reset", "Proceed", "ALL F-L", "ALL L-F"};
    return {"house", "Reset", "Proceed"};
}

double actionItemWidth(double barWidth, int items) {
    if (items <= 0) return 0;
    // Items share nine tenths of the bar, up to 100 each: a bar of 414 gives 74 for 5 items and
    // 100 for 3.
    return std::min(100.0, std::floor(barWidth * 0.9 / items));
}

std::vector<int> selectAllButtons(std::size_t listed, int direction) {
    // Button numbers start at 1 and stop at kPickerButtons. Four listed sets give 4, 3, 2, 1 for
    // direction 0 and 1, 2, 3, 4 for direction 1; another direction selects nothing.
    const int m = static_cast<int>(std::min<std::size_t>(listed, kPickerButtons));
    std::vector<int> out;
    if (direction == 0)
        for (int k = m; k >= 1; --k) out.push_back(k);
    else if (direction == 1)
        for (int k = 1; k <= m; ++k) out.push_back(k);
    return out;
}

// ---- make action ------------------------------------------------------------

std::string rgbSetField(const std::string& name) {
    if (name.size() < 7 || name.compare(0, 4, "zlt_") != 0) return {};
    const auto end = name.find('_', 4);
    // An underscore at position 4 means that the set number is empty.
    if (end == std::string::npos || end == 4) return {};
    // The closing underscore stays in the field: "zlt_100_001.rgb2" gives "zlt_100_".
    return name.substr(0, end + 1);
}

std::vector<fs::path> gatherStoryPhotos(const std::vector<std::string>& scenes, bool lossless,
                                        const std::vector<std::string>& rgbListing, const fs::path& rgbDir) {
    std::vector<fs::path> out;
    std::vector<std::string> sortedRgb;
    // Sorted once, before the loop; each scene then picks its photos in that order, and the scenes
    // keep the order in which they were chosen.
    if (lossless) sortedRgb = getSortedListOfFiles(rgbListing);
    for (const std::string& scene : scenes) {
        if (!lossless) {
            for (auto& p : listVideoPhotosOfSet(scene, false)) out.push_back(std::move(p));
            continue;
        }
        // The scene's photos bear its whole set-number field (zlt_100_ is not zlt_1000_).
        const std::string set = rgbSetField(fs::path(scene).filename().string());
        // An empty field would equal that of every listed name without a set number and draw those
        // photos into the scene.
        if (set.empty()) continue;
        for (const std::string& rel : sortedRgb) {
            if (rgbSetField(rel) != set) continue;
            if (fs::path(rel).extension() != ".rgb2") continue;
            out.push_back(rgbDir / rel);
        }
    }
    return out;
}

std::vector<fs::path> gatherSlideshowPhotos(const std::vector<fs::path>& photos, bool lossless) {
    std::vector<fs::path> out;
    // Lossless stories get no slideshow photos; otherwise those for which checkForMips() returns 1
    // are kept in order.
    if (lossless) return out;
    for (const auto& p : photos)
        if (checkForMips(p) == 1) out.push_back(p);
    return out;
}

std::int64_t nextStoryCounter(std::int64_t stored) {
    // Runs from 1 to 99 and starts over: 98 gives 99, 99 gives 1, and a missing or negative value
    // also gives 1.
    return (stored == 0 || stored >= 99 || stored < 0) ? 1 : stored + 1;
}

int captureWidthOf(const fs::path& photo) {
    auto p = platform::imageio::copyProperties(photo);
    // The 0 for an unreadable photo leads resolutionItems() to its default case.
    if (!p || p->pixelWidth <= 0 || p->pixelHeight <= 0) return 0;
    const bool turned = p->orientation >= 5 && p->orientation <= 8;
    return turned ? p->pixelHeight : p->pixelWidth;
}

// ---- output settings --------------------------------------------------------

ResolutionItems resolutionItems(int w) {
    // The widths are those that candidateMatches() accepts, three for portrait and 3840 for
    // landscape. Any other width gives a default value without items.
    switch (w) {
        case 2160: return {{"1080 x 1920", "2160 x 3840"}, true};
        case 2448: return {{"1440 x 1920", "2880 x 3840"}, false};
        case 3024: return {{"1440 x 1920", "2880 x 3840"}, true};
        case 3840: return {{"1920 x 1080", "3840 x 2160"}, true};
        default: return {};
    }
}

OutputSettings initialOutputSettings(int colorSpace, bool hevcSupported) {
    OutputSettings s;
    // HEVC is preselected only when colour space and device both allow it; otherwise H.264 is the
    // single choice.
    if (colorSpace != 0 && hevcSupported) {
        s.h264Enabled = s.hevcEnabled = true;
        s.format = 1;
    } else {
        s.h264Enabled = true;
        s.hevcEnabled = false;
        s.format = 0;
    }
    return s;
}

void choosePrimaries(OutputSettings& s, int index, int dynamicRange) {
    if (index == 0) {
        s.primaries = 0;
        s.h264Enabled = s.hevcEnabled = true;
    } else if (index == 1) {
        s.primaries = 1;
        // With an extended dynamic range H.264 is switched off, so the format has to move to HEVC
        // in the same step. In the other cases the chosen format is left alone.
        if (dynamicRange >= 1) {
            s.h264Enabled = false;
            s.hevcEnabled = true;
            s.format = 1;
        } else {
            s.h264Enabled = s.hevcEnabled = true;
        }
    } else {
        // Returns before the resets below, so a refused index changes nothing.
        return;  // "2020" is never enabled
    }
    // Each accepted change of primaries puts transfer and matrix back to their first item.
    s.transfer = 0;
    s.matrix = 0;
}

std::string outputSettingsMessage(const std::string& name, bool p3) {
    // The count comes first in this string constructor: 28 or 11 line breaks follow the file name.
    return "\n" + name + ".mp4" + std::string(p3 ? 28 : 11, '\n');
}

}  // namespace vd::story

// The arithmetic of the set player that needs no view: the speed choice of
// its first view, the transport bar's layout, the trim and mark rules, the
// timeline's geometry and the reading of the stored marks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "player/PlayerTypes.h"

namespace vd::player {

// ---- speed

struct InitialSpeed {
    std::int32_t initSpeedSel = 2;  // frames per second
    bool showSlider = false;
    float sliderValue = 0;
};
// The starting speed by the first entry's name and the number of entries.
InitialSpeed initialSpeedFor(const std::string& firstEntryName, std::int32_t numberOfEntries);
// The speed a slider value (0.0 .. 0.3) chooses.
std::int32_t speedForSliderValue(float value);
// 60 / interval for the intervals the player uses, 1 for any other.
std::int32_t nominalFpsForInterval(std::int32_t frameInterval);
// The frame rate a measured average tick interval shows (truncated).
std::int32_t measuredFps(float averageIntervalMs);
// 0 "jpg", 1 "heic", 2 anything else.
std::int32_t getPhotoExt(const std::string& nameOrPath);

// ---- transport bar

struct TransportBarLayout {
    double width = 0;  // of pbCtlrFrame
    double horizScaleFactor = 1;
    bool scaleDownNeeded = false;
    double shiftAdjustAtCreation = 69.4;
    double shiftAdjustWhenRebuilt = 69.4;
};
TransportBarLayout transportBarLayout(double inWidth);
// Width of each bar button: 60, or 60 x the scale factor on views exactly 316 or 371 wide.
double transportButtonWidth(double inWidth, double horizScaleFactor);

// Widths of the segmented controls' items.
double trimSegmentItemWidth(double inWidth);
double matteSegmentItemWidth(double inWidth);

// ---- trim and marks

struct ChosenValues {
    std::int32_t begin = kNotChosen, mip = kNotChosen, end = kNotChosen;
    bool anyChosen() const { return begin != kNotChosen || mip != kNotChosen || end != kNotChosen; }
};

// Which of the six items of the trim control are enabled at photo p of n.
std::array<bool, 6> segmentEnables(std::int32_t p, std::int32_t n, const ChosenValues& chosen);

// The controller's applied trim and mark with the flags derived from them.
struct AppliedTrim {
    std::int32_t usBegin = kNone, usEnd = kNone, usMIP = kNone;
    bool bothBeginAndEndUpdated = false, onlyBeginUpdated = false, onlyEndUpdated = false,
         usePostTrimNums = false;
    void refreshFlags();
    void reset() { *this = AppliedTrim{}; }
    bool hasTrim() const { return usBegin != kNone || usEnd != kNone; }
    // Where playback resumes from the last photo: the applied begin, else 0.
    std::int32_t replayStart() const {
        return usePostTrimNums && (bothBeginAndEndUpdated || onlyBeginUpdated) ? usBegin : 0;
    }
};

// How many of n photos a trim keeps (999 leaves an end open); 0 for a trim
// outside the set.
std::int32_t keptPhotoCount(std::int32_t n, std::int32_t begin, std::int32_t end);
// A trimmed set keeps at least two photos (fewer would drop the whole set
// at the next refresh of the home screen).
inline constexpr std::int32_t kMinPhotosAfterTrim = 2;
bool trimKeepsEnough(std::int32_t n, std::int32_t begin, std::int32_t end);
// The number of photo `photo` after the trim [begin, end] (999 open) was
// applied: photo - begin + 1, or `gone` when the trim removed it.
std::int32_t renumberAfterTrim(std::int32_t photo, std::int32_t begin, std::int32_t end, std::int32_t gone);

// x of 0-based position i on a timeline of width w with margin m for n photos.
// A set of one photo (or none) has all its positions at the left end.
double timelineX(std::int32_t i, std::int32_t n, double w, double m);

// "#3, #7" from the mark slots (0-based positions, 998 empty).
std::string favoritesLabelText(const std::array<std::int32_t, 5>& slots);

// The stored marks of a set's photos (in file order).
struct MarkScan {
    std::vector<std::int32_t> arrayOfMips;    // 0-based positions of marked photos
    std::int32_t indexNumOfMIP = kNotChosen;  // last photo with the primary mark, 998 none
    std::array<std::int32_t, 5> slots{kNotChosen, kNotChosen, kNotChosen, kNotChosen, kNotChosen};
    std::int32_t indexNumOfMIPFromDisplayVC = kNone;  // its number from 1, 999 none
};
MarkScan checkForMIP(const std::vector<std::filesystem::path>& photos, std::int32_t count);

}  // namespace vd::player

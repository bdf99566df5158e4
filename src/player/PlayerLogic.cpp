/*
 * Holds the player's calculations as functions that keep no state between calls: each result
 * follows from the arguments, apart from checkForMIP, which also reads the photo files. Two
 * numberings meet here: positions from 0 with kNotChosen for an empty one, and photo numbers from
 * 1 with kNone for an absent one. The trim functions take photo numbers, the mark slots hold
 * positions, and checkForMIP converts from one to the other.
 */
#include "player/PlayerLogic.h"

#include <cmath>

#include "platform/foundation/Strings.h"
#include "store/MipMarks.h"

namespace vd::player {

InitialSpeed initialSpeedFor(const std::string& firstEntryName, std::int32_t n) {
    InitialSpeed s;
    // Fewer than 6 entries keep the defaults: 2 fps and no slider.
    if (n < 6) return s;
    s.showSlider = true;
    auto pick = [&](std::int32_t fps) {
        s.initSpeedSel = fps;
        s.sliderValue = static_cast<float>(fps) / 100.0f;
    };
    if (firstEntryName.size() < 9) {
        pick(30);
    } else if (firstEntryName.rfind("zltx_", 0) == 0) {
        // With 20 entries a "zltx_" name gets 15 fps and a slider at 0.15, while another name of 9
        // or more characters gets 30 fps.
        pick(n >= 30 ? 30 : n >= 15 ? 15 : 5);
    } else {
        pick(n >= 15 ? 30 : 5);
    }
    return s;
}

std::int32_t speedForSliderValue(float value) {
    // Rounds down to the next speed offered: 0.25 gives 25 and so 20 fps. Anything below 3,
    // negative values included, ends at 2.
    const auto t = static_cast<std::int32_t>(value * 100.0f);
    if (t >= 30) return 30;
    if (t >= 20) return 20;
    if (t >= 15) return 15;
    if (t >= 12) return 12;
    if (t >= 10) return 10;
    if (t >= 6) return 6;
    if (t == 5 || t == 4 || t == 3) return t;
    return 2;
}

std::int32_t nominalFpsForInterval(std::int32_t n) {
    switch (n) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 10:
        case 12:
        case 15:
        case 20:
        case 30:
            // Every interval listed divides 60 exactly, so nothing is lost: interval 4 gives 15
            // fps.
            return 60 / n;
        default:
            return 1;
    }
}

std::int32_t measuredFps(float averageIntervalMs) {
    // Written as a negation so that NaN also returns 0. The cap below keeps a tiny interval from
    // overflowing the cast.
    if (!(averageIntervalMs > 0)) return 0;
    double fps = 1000.0 / static_cast<double>(averageIntervalMs);
    if (fps > 1e6) return 1000000;
    return static_cast<std::int32_t>(fps);
}

std::int32_t getPhotoExt(const std::string& nameOrPath) {
    std::string ext = platform::str::pathExtension(nameOrPath);
    if (ext == "jpg") return 0;
    if (ext == "heic") return 1;
    return 2;
}

TransportBarLayout transportBarLayout(double inWidth) {
    TransportBarLayout l;
    double w = inWidth - 60 > 362 ? 362 : inWidth - 60;
    l.horizScaleFactor = (inWidth - 100) / w;
    // True for widths from 372 to 412 and for exactly 316 and 371. The scaled width then comes to
    // inWidth - 100: at 400, w is 340, the factor 300/340 and the bar 300 wide. At 500 the bar
    // keeps its 362.
    l.scaleDownNeeded = (w >= 312 && inWidth - 100 <= 312) || inWidth == 371 || inWidth == 316;
    l.width = l.scaleDownNeeded ? w * l.horizScaleFactor : w;
    if (l.scaleDownNeeded) {
        const bool exactWidth = inWidth == 371 || inWidth == 316;
        l.shiftAdjustAtCreation = exactWidth ? l.horizScaleFactor * 60 + 0.5 : l.horizScaleFactor * 69.4;
        l.shiftAdjustWhenRebuilt = l.horizScaleFactor * 69.4;
    }
    return l;
}

double transportButtonWidth(double inWidth, double horizScaleFactor) {
    return inWidth == 316 || inWidth == 371 ? 60 * horizScaleFactor : 60;
}

double trimSegmentItemWidth(double inWidth) {
    return inWidth - 60 > 362 ? 60 : std::trunc((inWidth - 60) / 6);
}

double matteSegmentItemWidth(double inWidth) {
    // Both branches meet at 550, where 500 * 0.9 / 3 is 150. A width of 375 gives 97.5, cut to 97.
    return inWidth > 550 ? 150 : std::trunc((inWidth - 50) * 0.9 / 3);
}

std::array<bool, 6> segmentEnables(std::int32_t p, std::int32_t n, const ChosenValues& c) {
    const std::int32_t h = n / 2;
    const bool b = c.begin != kNotChosen, m = c.mip != kNotChosen, e = c.end != kNotChosen;
    std::array<bool, 6> en{};
    // Without a mark the middle photo divides the set, and with one the mark does. The dividing
    // photo itself enables both item 0 and item 2: photo 5 of 10 when nothing is chosen.
    en[0] = m ? p <= c.mip : p <= h;
    if (!b && !e)
        en[1] = true;
    else if (!b)
        en[1] = p <= c.end;
    else if (!e)
        en[1] = p >= c.begin;
    else
        en[1] = c.begin <= p && p <= c.end;
    en[2] = m ? p >= c.mip : p >= h;
    en[3] = en[4] = en[5] = b || m || e;
    return en;
}

void AppliedTrim::refreshFlags() {
    // The flags do not follow the fields by themselves, so this must run after usBegin or usEnd
    // changes. A mark alone sets none of them.
    const bool b = usBegin != kNone, e = usEnd != kNone;
    bothBeginAndEndUpdated = b && e;
    onlyBeginUpdated = b && !e;
    onlyEndUpdated = !b && e;
    usePostTrimNums = b || e;
}

std::int32_t keptPhotoCount(std::int32_t n, std::int32_t begin, std::int32_t end) {
    const std::int64_t b = begin == kNone ? 1 : begin;
    const std::int64_t e = end == kNone ? n : end;
    // For 10 photos, begin 4 with an open end keeps 7; begin 8 with end 3 is out of order and
    // gives 0.
    if (!(1 <= b && b <= e && e <= n)) return 0;
    return static_cast<std::int32_t>(e - b + 1);
}

bool trimKeepsEnough(std::int32_t n, std::int32_t begin, std::int32_t end) {
    // No trim removes nothing, so even a set of one photo passes.
    if (begin == kNone && end == kNone) return true;
    return keptPhotoCount(n, begin, end) >= kMinPhotosAfterTrim;
}

std::int32_t renumberAfterTrim(std::int32_t photo, std::int32_t begin, std::int32_t end, std::int32_t gone) {
    const std::int32_t b = begin == kNone ? 1 : begin;
    if (photo < b || (end != kNone && photo > end)) return gone;
    // With begin 4 and end 8, photo 6 becomes 3, while photos 3 and 9 return gone.
    return photo - b + 1;
}

double timelineX(std::int32_t i, std::int32_t n, double w, double m) {
    if (n < 2) return m;
    // The first photo lands on m and the last on w - m: for n 5, w 200 and m 10, position 1 is at
    // 55.
    return m + static_cast<double>(i) / static_cast<double>(n - 1) * (w - 2 * m);
}

std::string favoritesLabelText(const std::array<std::int32_t, 5>& slots) {
    std::string out;
    for (std::int32_t v : slots) {
        // Slots are filled from the front, so the first empty one ends the list.
        if (v == kNotChosen) break;
        if (!out.empty()) out += ", ";
        out += platform::str::format("#%0d", v + 1);
    }
    return out;
}

MarkScan checkForMIP(const std::vector<std::filesystem::path>& photos, std::int32_t count) {
    MarkScan s;
    if (count < 1) return s;
    const std::int32_t n = std::min<std::int32_t>(count, static_cast<std::int32_t>(photos.size()));
    for (std::int32_t i = 0; i < n; ++i) {
        auto r = readUserCommentRecord(photos[static_cast<std::size_t>(i)]);
        // A photo without a record still uses up its position, so later marks keep their place in
        // the file order.
        if (!r) continue;
        if (r->isPrimaryMark()) {
            s.indexNumOfMIP = i;
            s.arrayOfMips.push_back(i);
        } else if (r->isSecondaryMark()) {
            s.arrayOfMips.push_back(i);
        }
    }
    s.indexNumOfMIPFromDisplayVC = s.indexNumOfMIP == kNotChosen ? kNone : s.indexNumOfMIP + 1;
    // Only the first marks that fit get a slot; arrayOfMips keeps them all.
    for (std::size_t k = 0; k < s.slots.size() && k < s.arrayOfMips.size(); ++k)
        s.slots[k] = s.arrayOfMips[k];
    return s;
}

}  // namespace vd::player

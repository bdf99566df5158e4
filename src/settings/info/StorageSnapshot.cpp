/*
 * Ranks photo sets by size and formats the text that reports them, next to a fixed navigation
 * guide. The ranks and total come out of one pass over the list and go on to the formatter, which
 * also needs the number of sets listed because the rank array alone can't tell an unused rank from
 * a set of size zero.
 */
#include "settings/info/StorageSnapshot.h"

#include <cstdio>

namespace vd::menu {

StorageRanks rankSetsBySize(const std::vector<SetSize>& sets) {
    StorageRanks r;
    for (const SetSize& s : sets) {
        r.totalMiB += s.mib;
        // Sizes 5, 9, 5 end as 9, 5, 5: the 9 pushes the first 5 down, and the second 5 lands
        // below it because the test is strict. A set of 0 MB never enters a rank.
        for (std::size_t k = 0; k < r.ranks.size(); ++k) {
            if (r.ranks[k].mib < s.mib) {
                // Shift from the bottom up, so no rank is overwritten before it is copied; the
                // tenth drops out.
                for (std::size_t j = r.ranks.size() - 1; j > k; --j) r.ranks[j] = r.ranks[j - 1];
                r.ranks[k] = s;
                break;
            }
        }
    }
    return r;
}

std::string storageText(const StorageRanks& r, std::size_t listed) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "\n\n%s ALL Photo Sets : %lld MB", kBullet, static_cast<long long>(r.totalMiB));
    std::string out = buf;
    for (std::size_t k = 1; k <= r.ranks.size(); ++k) {
        // Rank 1 is printed even for an empty list, as set 0 with 0 MB.
        if (k == 1 || listed >= k) {
            std::snprintf(buf, sizeof buf, "\n\n%s Set #%d : %d MB", kBullet, r.ranks[k - 1].setNumber,
                          r.ranks[k - 1].mib);
            out += buf;
        } else {
            out += "\n";
        }
    }
    return out;
}

std::string navigationText() {
    static const char* lines[] = {
        "Home-to-Camera #1: Swipe to the Left",
        "Home-to-Camera #2: Tap the Camera Button",
        "Camera-to-Home #1: Swipe to the Right",
        "Camera-to-Home #2: Tap the Home Button",
        "Home-to-Editor: Tap the Image Button in the Vertical ScrollView (center box)",
        "The Vertical ScrollView is presented ONLY if there are ONE OR MORE photo sets stored in the app, & is "
        "scrollable whenever there are TWO OR MORE photo sets stored in the app.",
        "Editor-to-Home: 1-2 Swipes to the Right",
        "In the Editor, the number of swipes depends-upon whether you're in the 1st View of the Editor, OR the "
        "2nd; if in the 2nd View, two Swipes to the Right are needed to transition back to Home; the first one "
        "will transition you back to the 1st View, the second one back to Home.",
        "Home-to-Video Maker: Tap the Compose Button",
        "Video Maker-to-Home: Tap ANY of the Dismiss OR Home Buttons",
    };
    std::string out = "\n\n(Tap to Dismiss)\n\n\nApp Navigation";
    for (const char* l : lines) out += std::string("\n\n") + kBullet + " " + l;
    return out;
}

}  // namespace vd::menu

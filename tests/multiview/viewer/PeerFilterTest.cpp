// The nearby-peer filter: the multi-view branch's count and role rule, the
// viewer branch's one viewer, and everything else refused.
#include <gtest/gtest.h>

#include "multiview/viewer/PeerFilter.h"

using namespace vd::mvc::viewer;
using Info = std::map<std::string, std::string>;

namespace {
Info device(const char* mvc, const char* version = "10.27") {
    return {{"version", version}, {"mvcSetting", mvc}, {"btvSetting", "5"}, {"autoPlaybackEn", "1"}};
}
}  // namespace

TEST(PeerFilter, TheMultiViewBranchCountsEveryPeerAndRefusesTheFourth) {
    PeerFilterState st;
    const struct {
        Info info;
        int ownMode;
        bool presented;
        int countAfter;
    } cases[] = {
        {device("1"), 1, true, 1},
        {device("3"), 3, false, 1},           // two "M / S" devices never pair, uncounted
        {device("2"), 3, true, 2},
        {device("2", "10.26"), 1, false, 2},  // another version
        {device("1"), 2, true, 3},
        {device("1"), 2, false, 4},           // the fourth is refused and still counted
        {device("1"), 2, false, 5},
        {{{"version", "10.27"}, {"mvcSetting", "1"}}, 1, false, 5},  // not a device's info
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(presentNearbyPeer(st, PeerBrowserKind::MultiView, "p" + std::to_string(i), c.info, "10.27",
                                    c.ownMode),
                  c.presented)
            << i;
        EXPECT_EQ(st.mvcSessionCount, c.countAfter) << i;
        ++i;
    }
    ASSERT_EQ(st.listOfMultiViewPeerSettings.size(), 6u);
    EXPECT_EQ(st.listOfMultiViewPeerSettings[0], "p0");
    EXPECT_EQ(st.listOfMultiViewPeerSettings[1], "1");
    EXPECT_EQ(st.listOfMultiViewPeerSettings[3], "2");
    // A device's info in the viewer's browser is refused.
    EXPECT_FALSE(presentNearbyPeer(st, PeerBrowserKind::Viewer, "d", device("1"), "10.27", 1));
}

TEST(PeerFilter, TheViewerBranchLetsOneViewerIn) {
    PeerFilterState st;
    const Info viewer{{"version", "10.27"}};
    EXPECT_FALSE(presentNearbyPeer(st, PeerBrowserKind::MultiView, "v", viewer, "10.27", 1));
    EXPECT_FALSE(presentNearbyPeer(st, PeerBrowserKind::Viewer, "v", {{"version", "9.0"}}, "10.27", 1));
    EXPECT_TRUE(presentNearbyPeer(st, PeerBrowserKind::Viewer, "v", viewer, "10.27", 1));
    EXPECT_FALSE(presentNearbyPeer(st, PeerBrowserKind::Viewer, "w", viewer, "10.27", 1));
    EXPECT_EQ(st.btvSessionCount, 2);
    EXPECT_EQ(st.mvcSessionCount, 0);
}

/*
 * Decides from a peer's discovery info, and from the counts in the caller's PeerFilterState,
 * whether the peer may join. The counts only go up here.
 */
#include "multiview/viewer/PeerFilter.h"

namespace vd::mvc::viewer {

namespace {
std::string entry(const std::map<std::string, std::string>& m, const char* k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
}
bool deviceInfo(const std::map<std::string, std::string>& m) {
    // Four entries and these four names together mean exactly this set of keys, with none extra.
    return m.size() == 4 && m.count("version") && m.count("mvcSetting") && m.count("btvSetting") &&
           m.count("autoPlaybackEn");
}
}  // namespace

bool presentNearbyPeer(PeerFilterState& st, PeerBrowserKind browser, const std::string& peerName,
                       const std::map<std::string, std::string>& info, const std::string& ownVersion,
                       int ownMode) {
    const std::string version = entry(info, "version");
    if (deviceInfo(info) && version == ownVersion) {
        if (browser != PeerBrowserKind::MultiView) return false;
        if (ownMode == 3 && entry(info, "mvcSetting") == "3") return false;
        // The old count is compared, so counts 0, 1 and 2 pass and 3 is refused; a refused peer
        // raises the count as well.
        if (st.mvcSessionCount++ >= kMaxMultiViewPeers) return false;
        st.listOfMultiViewPeerSettings.push_back(peerName);
        st.listOfMultiViewPeerSettings.push_back(entry(info, "mvcSetting"));
        return true;
    }
    if (info.size() == 1 && version == ownVersion && browser == PeerBrowserKind::Viewer)
        return st.btvSessionCount++ == 0;
    return false;
}

}  // namespace vd::mvc::viewer

// Which nearby peers a session lets in, from their discovery info.
//
// The session code is proved by the peer session's handshake, never read
// from the info, so a peer reaching the filter already knows the code.
// Multi-view branch (an instance's info: "version", "mvcSetting",
// "btvSetting", "autoPlaybackEn"): same version; two "M / S" devices never
// pair (not counted); every other peer raises the count, and the fourth and
// later are refused. Viewer branch (a viewer's info: "version" only): same
// version; only the first viewer counted is let in.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vd::mvc::viewer {

enum class PeerBrowserKind { MultiView, Viewer };

struct PeerFilterState {
    int mvcSessionCount = 0;
    int btvSessionCount = 0;
    // Display name, then "mvcSetting", for every peer let in.
    std::vector<std::string> listOfMultiViewPeerSettings;
};

inline constexpr int kMaxMultiViewPeers = 3;

bool presentNearbyPeer(PeerFilterState& state, PeerBrowserKind browser, const std::string& peerName,
                       const std::map<std::string, std::string>& info, const std::string& ownVersion,
                       int ownMultiViewCaptureMode);

}  // namespace vd::mvc::viewer

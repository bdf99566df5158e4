// Documents trees of small sets made in code, and a home screen on the
// recording host.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "home/HomeScreen.h"
#include "support/home/RecordingHomeHost.h"
#include "platform/foundation/Value.h"

namespace hometest {

// A record of the given colour format (" 8-bit P3 D65" or " 8-bit sRGB").
std::string record(const char* colour = " 8-bit P3 D65");

// A JPEG of w x h pixels (a simple gradient) with an orientation and a UserComment.
platform::Data jpeg(int w, int h, int orientation = 1, const std::optional<std::string>& userComment = {});

struct PhotoSpec {
    int width = 48, height = 64;
    int orientation = 1;
    std::optional<std::string> userComment;
};

// Documents/Vududadoro/bl_<nnn> with `photos` photos zlt_<set>_001.jpg ...;
// sets made later are newer. Photos after the first share the first one's bytes.
std::filesystem::path makeSet(const std::filesystem::path& documents, int setNumber, int photos,
                              const PhotoSpec& first = {});

// Gives the set directories of `documents` modification times in the order
// of their set numbers (higher is newer).
void orderSetsByNumber(const std::filesystem::path& documents);

// Device classes of a few screens.
vd::HomeDeviceClass proPhone();    // 393 x 852 at scale 3
vd::HomeDeviceClass phone667();    // 375 x 667 at scale 2 (iPhone6 class)
vd::HomeDeviceClass phone896();    // 414 x 896 at scale 2 (large phone)
vd::HomeDeviceClass pad();         // 1024 x 1366 at scale 2
vd::HomeDeviceClass macPad();      // a pad profile running on a Mac
vd::HomeDeviceClass smallPhone();  // 375 x 812 at scale 2, none of the classes

// A home screen on the recording host, built once.
struct HomeRig {
    HomeRig(const std::filesystem::path& documents, vd::HomeDeviceClass d, platform::ui::Size screen,
            std::int64_t orientation = 1);
    vd::RecordingHomeHost host;
    platform::UserDefaults store;  // the rig's own settings, in memory
    vd::HomeScreen home;
    std::vector<std::string> rowNames() const;  // the non-empty name-field texts on screen
    bool onScreen(const platform::ui::ViewPtr& v) const;
};

}  // namespace hometest

#include "video/Captions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "AudioProbe.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextOverlay.h"
#include "support/TestMain.h"
#include "video/VideoStoryJob.h"

namespace fs = std::filesystem;
using namespace vd;
namespace io = platform::imageio;

TEST(Captions, TheFirstApplyingRecordOfTheScene) {
    const auto records = captionRecords(
        "05,Hello;\n"
        "06,T,0.5,0.25,60,#FF0000,,3-5;\n"
        "06,Second,0.5,0.5,40,#00ff00,,4-8;\n"
        "07,Small,1.0,0,8,red,x,;\n"
        "08,One,0.2,0.8,20,#0000FF,,4;\n"
        "5,Never;\n"
        "09,a,b,c;\n"
        "10,Empty end,0.5,0.5,20,#FFFFFF,,2-");
    ASSERT_EQ(records.size(), 8u);
    struct Case {
        const char* scene;
        int photo;
        std::optional<std::string> text;
        double size = 100;
        bool placed = false;
        CaptionColour colour = {};
    } cases[] = {
        {"05", 1, "Hello"},
        {"05", 60, "Hello"},
        {"06", 2, std::nullopt},
        {"06", 3, "T", 60, true, {1, 0, 0}},
        {"06", 5, "T", 60, true, {1, 0, 0}},
        {"06", 6, "Second", 40, true, {0, 1, 0}},
        {"06", 9, std::nullopt},
        // Size 8 draws at 100; positions outside (0, 1) are placed by default; no colour is white.
        {"07", 1, "Small", 100, false},
        {"07", 60, "Small", 100, false},
        {"07", 101, std::nullopt},
        // A range without "-" names one photo.
        {"08", 4, "One", 20, true, {0, 0, 1}},
        {"08", 5, std::nullopt},
        {"5", 1, "Never"},
        {"09", 1, std::nullopt},
        {"10", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = captionFor(records, c.scene, c.photo);
        ASSERT_EQ(got.has_value(), c.text.has_value()) << c.scene << " " << c.photo;
        if (!got) continue;
        EXPECT_EQ(got->text, *c.text);
        EXPECT_EQ(got->fontSize, c.size) << c.scene << " " << c.photo;
        EXPECT_EQ(got->placed, c.placed) << c.scene << " " << c.photo;
        EXPECT_EQ(got->colour, c.colour) << c.scene << " " << c.photo;
    }

    // A CRLF script is one record (of three fields here): nothing applies.
    const auto crlf = captionRecords("05,Hello;\r\n06,World");
    EXPECT_EQ(crlf.size(), 1u);
    EXPECT_FALSE(captionFor(crlf, "05", 1));

    // Limits: a script is cut at 1 MiB, a caption at 500 characters.
    std::string big = "05," + std::string(600, 'x') + ";\n";
    big.resize(kCaptionsScriptMaxBytes + 100, 'y');
    const auto cut = captionRecords(big);
    EXPECT_EQ(cut.back().size(), kCaptionsScriptMaxBytes - big.find(";\n") - 2);
    EXPECT_EQ(captionFor(cut, "05", 1)->text, std::string(500, 'x'));
    EXPECT_EQ(captionFor(captionRecords("05," + std::string(499, 'x') + "\xC3\xA9\xC3\xA9"), "05", 1)->text,
              std::string(499, 'x') + "\xC3\xA9");

    // Placement.
    Caption bottom;
    const auto r = captionRect(bottom, 1920, 1080, 300, 120);
    EXPECT_EQ(r.x, 810);
    EXPECT_EQ(r.y, 1080 - 180);
    std::string scene;
    int n = 0;
    ASSERT_TRUE(captionKeyOfPhoto("zlt_05_012.jpg", &scene, &n));
    EXPECT_EQ(scene, "05");
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(captionKeyOfPhoto("photo.jpg", &scene, &n));
}

// The captions burnt into a story made from the window, with the script the
// application reads from Misc/Captions, are checked through the controller
// (tests/app/VideoStoryFlowTest.cpp, VideoStoryMadeFromTheWindowTest).

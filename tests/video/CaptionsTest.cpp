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

namespace {

class CaptionedVideoTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::ui::ensureTextOverlay(); }
    fs::path makeSet(int number, int photos) {
        const fs::path dir = tmp.path() / platform::str::format("bl_%03d", number);
        fs::create_directories(dir);
        io::Image img;
        img.width = 640, img.height = 480;
        img.layout = io::PixelLayout::RGB;
        img.pixels.assign(640 * 480 * 3, 100);
        for (int i = 1; i <= photos; ++i) {
            auto data = io::encodeJpeg(img.view(), {});
            EXPECT_TRUE(data);
            std::ofstream(dir / platform::str::format("zlt_%02d_0%02d.jpg", number, i), std::ios::binary)
                .write(reinterpret_cast<const char*>(data->data()), data->size());
        }
        return dir;
    }
    std::vector<vdtest::RgbFrame> make(const std::vector<fs::path>& scenes, const std::string& script) {
        VideoJobRequest r;
        r.kind = VideoStoryKind::story;
        r.scenes = scenes;
        for (const auto& s : scenes)
            for (const auto& p : listVideoPhotosOfSet(s, false)) r.photos.push_back(p);
        r.name = "DuVo_5";
        r.outputDir = tmp.path() / "Videos";
        r.inputDisplayP3 = false;
        r.captions = captionRecords(script);
        struct Obs : VideoJobObserver {
            void videoJobEnded(const VideoJobResult& res) override { result = res, ended = true; }
            VideoJobResult result;
            bool ended = false;
        } obs;
        VideoJobRunner runner;
        EXPECT_TRUE(runner.craftVideoStory(std::move(r), &obs));
        EXPECT_TRUE(loop.loop().runUntil([&] { return obs.ended && !runner.isActive(); }, 120.0));
        EXPECT_TRUE(obs.result.made) << obs.result.reason;
        return vdtest::decodeVideoFrames(obs.result.file);
    }
    // Pixels of the box (fractions of the frame) that `pred` accepts.
    template <typename P>
    static int count(const vdtest::RgbFrame& f, double x0, double y0, double x1, double y1, P pred) {
        int n = 0;
        for (int y = int(y0 * f.height); y < int(y1 * f.height); ++y)
            for (int x = int(x0 * f.width); x < int(x1 * f.width); ++x) {
                const std::uint8_t* p = &f.rgb[(static_cast<std::size_t>(y) * f.width + x) * 3];
                if (pred(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
    static bool white(int r, int g, int b) { return r > 220 && g > 220 && b > 220; }
    static bool red(int r, int g, int b) { return r > 180 && g < 90 && b < 90; }
    static bool blue(int r, int g, int b) { return b > 180 && r < 90 && g < 90; }

    vdtest::TempDir tmp;
    vdtest::ManualLoopScope loop;
};

}  // namespace

TEST_F(CaptionedVideoTest, AShortRecordCaptionsItsSceneInWhiteNearTheBottom) {
    const auto frames = make({makeSet(5, 3), makeSet(6, 2)}, "05,Hello");
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const int near = count(frames[i], 0.25, 0.6, 0.75, 0.9, white);
        const int top = count(frames[i], 0, 0, 1, 0.5, white);
        if (i < 3) {
            EXPECT_GT(near, 1000) << i;  // 100-point letters
        } else {
            EXPECT_EQ(near, 0) << i;
        }
        EXPECT_EQ(top, 0) << i;
    }
}

TEST_F(CaptionedVideoTest, AFullRecordDrawsItsColourWhereItSaysOnItsPhotosOnly) {
    const auto frames = make({makeSet(5, 6)}, "05,T,0.5,0.25,60,#FF0000,,3-5");
    ASSERT_EQ(frames.size(), 6u);
    if (const char* dir = std::getenv("VD_SCREENSHOT_DIR"); dir && *dir) {
        const auto& f = frames[3];
        EXPECT_TRUE(platform::ui::Image::fromRGB(f.rgb.data(), f.width, f.height).savePng(fs::path(dir) / "video_captioned_frame.png"));
    }
    for (int i = 0; i < 6; ++i) {
        const int at = count(frames[i], 0.42, 0.15, 0.58, 0.35, red);
        const bool captioned = i >= 2 && i <= 4;
        if (captioned)
            EXPECT_GT(at, 150) << "photo " << i + 1;
        else
            EXPECT_EQ(at, 0) << "photo " << i + 1;
        EXPECT_EQ(count(frames[i], 0, 0, 1, 1, blue), 0) << "photo " << i + 1;
        EXPECT_EQ(count(frames[i], 0, 0.5, 1, 1, red), 0) << "photo " << i + 1;
    }
}

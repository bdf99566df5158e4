// A portrait set in the player, through the controller with its own home
// screen and player: the HEVC matte of the set's first photo behind "PEM",
// and a mark that rewrites that photo in place without losing its matte and
// disparity.
#include <cmath>

#include "AppTestSupport.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/ui/Controls.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "store/MipMarks.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;

constexpr int kW = 4032, kH = 3024;

// The matte's grey level along x: 0 at the left edge, 255 at the right.
std::uint8_t matteLevel(int x) {
    return static_cast<std::uint8_t>(x * 255 / (kW / 2 - 1));
}

class PortraitPlayerFlowTest : public AppTest {
  protected:
    // A Port set as the camera writes it: zlt_01_101.heic with the 2016 x 1512
    // matte and a disparity map, 102 with none, 103 with the disparity map;
    // portrait photos (orientation 6).
    void makePortraitSet() {
        const fs::path dir = docs() / "Vududadoro" / "bl_001";
        fs::create_directories(dir);
        io::MatteImage matte{kW / 2, kH / 2, {}};
        matte.grey.resize(static_cast<std::size_t>(matte.width) * matte.height);
        for (int y = 0; y < matte.height; ++y)
            for (int x = 0; x < matte.width; ++x)
                matte.grey[static_cast<std::size_t>(y) * matte.width + x] = matteLevel(x);
        io::DisparityImage disparity{768, 576, std::vector<std::uint16_t>(768 * 576, 0x3c00)};
        for (std::size_t i = 0; i < disparity.half.size(); i += 2) disparity.half[i] = 0x4000;  // 1.0 and 2.0
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 3, 140);
        for (int k = 1; k <= 3; ++k) {
            io::EncodeOptions o;
            o.orientation = 6;
            o.threads = 2;
            auto st =
                io::StagedHeic::encodePixels(io::ImageView{px.data(), kW, kH, 0, io::PixelLayout::RGB}, o);
            ASSERT_TRUE(st);
            if (k != 2) {
                EXPECT_EQ(st->addAuxiliaryImages(k == 1 ? &matte : nullptr, &disparity), k == 1 ? 2 : 1);
            }
            platform::Dict exif;
            exif["UserComment"] =
                platform::Value(platform::str::format("Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, "
                                                      "33.36, 1, %d, 0, 30, 0, 75, 000123456, 41.27",
                                                      k));
            auto file = st->finish(exif, {}, 6);
            ASSERT_TRUE(file);
            const fs::path p = dir / platform::str::format("zlt_01_1%02d.heic", k);
            ASSERT_TRUE(platform::files::writeAtomically(p, file->data(), file->size()));
        }
    }
    std::vector<std::string> auxTypes(const fs::path& p) {
        std::vector<std::string> out;
        auto bytes = platform::files::readAll(p, 64u << 20);
        if (!bytes) return out;
        io::AuxiliaryReadOptions o;
        o.decodePixels = false;
        for (const auto& a : io::readAuxiliaryImages(bytes->data(), bytes->size(), o)) out.push_back(a.type);
        return out;
    }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    void choose(vd::DisplayVC& p, int item) {
        auto& seg = *p.displayView->usSegment;
        seg.setSelectedSegmentIndex(item);
        seg.sendActionsForControlEvents(ui::ValueChanged);
        driver().settle();
    }
};

TEST_F(PortraitPlayerFlowTest, TheFirstPhotosMatteIsShownAndAMarkKeepsTheAuxiliaryImages) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    makePortraitSet();
    launchInWindowWithOwnScreens();
    ASSERT_TRUE(vc().cameraUseIsAuthorized());  // the camera answered at launch
    ASSERT_TRUE(vc().homeScreen());
    auto d = driver();
    d.tap(*vc().homeScreen()->views.imageButton1);
    loop().runPending();
    ASSERT_TRUE(vc().playerHandOver()->displayVC());
    vd::DisplayVC& p = *vc().playerHandOver()->displayVC();
    EXPECT_EQ(p.nameOfSubDir, "bl_001");
    ASSERT_TRUE(p.rgbPemSeg);
    EXPECT_EQ(p.rgbPemSeg->titleForSegment(1), "PEM");

    // "PEM" (the middle item) shows the matte, turned upright like the photo.
    d.tap(*p.rgbPemSeg);
    d.settle();
    EXPECT_EQ(p.rgbPemSeg->selectedSegmentIndex(), 1);
    const ui::Image shown = p.initPhotoIV->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelWidth(), kH / 2);
    EXPECT_EQ(shown.pixelHeight(), kW / 2);
    // Orientation 6 turns clockwise: the matte's x runs down the view.
    for (int y : {0, 500, 1000, 2015}) EXPECT_NEAR(shown.pixel(700, y).r * 255.0, matteLevel(y), 8.0) << y;
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_player_portrait_matte.png").string(), 1.0));
    d.tap(*p.rgbPemSeg);  // the middle again leaves it on
    d.settle();

    // A mark on the first photo rewrites it in place; the matte and the disparity stay.
    const fs::path first = docs() / "Vududadoro" / "bl_001" / "zlt_01_101.heic";
    const auto sizeBefore = fs::file_size(first);
    p.triggerDisplayVCWithPlaybackNum(vd::kGoToBeginning);
    d.settle();
    choose(p, 1);  // mark
    choose(p, 5);  // save
    EXPECT_NE(vd::checkForMips(first), 0);
    EXPECT_EQ(fs::file_size(first), sizeBefore);
    EXPECT_EQ(auxTypes(first), (std::vector<std::string>{io::kPortraitEffectsMatteUrn, io::kDisparityUrn}));
    EXPECT_EQ(auxTypes(first.parent_path() / "zlt_01_103.heic"),
              (std::vector<std::string>{io::kDisparityUrn}));
    auto bytes = platform::files::readAll(first, 64u << 20);
    ASSERT_TRUE(bytes);
    auto matte = io::readAuxiliaryImage(bytes->data(), bytes->size(), io::kPortraitEffectsMatteUrn);
    ASSERT_TRUE(matte);
    EXPECT_EQ(matte->width, kW / 2);
    EXPECT_NEAR(matte->grey[1000], matteLevel(1000), 8);
}

}  // namespace
}  // namespace vdtest

// The home screen drawn headless: the picture, the rows and the toolbar show.
// With VD_HOME_PNG_DIR set, the screens are saved there as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HomeFixtures.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace hometest;

class HomeRender : public ::testing::Test {
  protected:
    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    void SetUp() override {
        const fs::path docs = container.documents();
        makeSet(docs, 1, 5, {640, 480, 1, record(" 8-bit sRGB")});
        makeSet(docs, 2, 12, {2160, 3840, 1, record(" 8-bit P3 D65")});
        makeSet(docs, 3, 30, {3840, 2160, 1, record(" 8-bit P3 D65")});
        orderSetsByNumber(docs);
    }
    ui::Image shoot(HomeRig& rig, ui::Size screen, const char* name) {
        loop.loop().advance(1.0);  // the re-centring animation, if any
        ui::Window window(screen);
        window.setRootView(rig.host.rootView());
        ui::Image shot = window.snapshot(2.0);
        if (const char* dir = std::getenv("VD_HOME_PNG_DIR")) shot.savePng(fs::path(dir) / name);
        return shot;
    }
};

TEST_F(HomeRender, PortraitShowsPictureRowsAndToolbar) {
    HomeRig rig(container.documents(), proPhone(), {393, 852});
    ui::Image shot = shoot(rig, {393, 852}, "home_portrait.png");
    ASSERT_FALSE(shot.isNull());
    // Inside the picture (centre of the wheel view) the photo's colours show, not the background.
    const ui::Rect wheel = rig.home.views.customNavThumbwheelView->frame();
    ui::Color mid = shot.pixel(static_cast<int>(wheel.midX() * 2), static_cast<int>(wheel.midY() * 2));
    EXPECT_GT(mid.b, 0.45f);
    EXPECT_LT(mid.r, 0.85f);
    // The camera button's fill is the accent colour.
    auto& cam = *rig.home.views.vizodCameraButton;
    const ui::Point c = cam.convertPointToView(cam.bounds().center(), nullptr);
    ui::Color fill = shot.pixel(static_cast<int>(c.x * 2) - 30, static_cast<int>(c.y * 2));
    EXPECT_NEAR(fill.r, 197 / 255.0, 0.06);
    EXPECT_NEAR(fill.g, 52 / 255.0, 0.06);
    EXPECT_EQ(rig.home.views.orientationLabel[1]->text(), "L 4K");
    EXPECT_EQ(rig.home.views.orientationLabel[2]->text(), "P 4K");
}

TEST_F(HomeRender, DarkLandscapeShowsOneRowAndThePicture) {
    HomeRig rig(container.documents(), proPhone(), {852, 393}, 3);
    rig.host.setDarkMode(true);
    rig.host.updateUI(vd::UpdateUIMode::rebuild);
    ui::Image shot = shoot(rig, {852, 393}, "home_landscape_dark.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(rig.rowNames(), std::vector<std::string>{"zlt_03_001.jpg"});
    EXPECT_FALSE(rig.onScreen(rig.home.views.toolbarMenuButton));
    const ui::Rect wheel = rig.home.views.customNavThumbwheelView->frame();
    ui::Color mid = shot.pixel(static_cast<int>(wheel.midX() * 2), static_cast<int>(wheel.midY() * 2));
    EXPECT_GT(mid.b, 0.45f);
}

}  // namespace

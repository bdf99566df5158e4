/*
 * Checks how a portrait matte travels from a HEIC file to the player's screen. Helpers build small
 * photos in memory, with or without a grey ramp as matte, and the first two tests hand those
 * bytes, whole, cut or damaged, straight to the matte reader. The last test writes sets of photos
 * to a temporary folder, opens them through the hand-over object and works the segmented control.
 * The ramps make a pixel's value follow from its column, so a shifted, mirrored or unturned matte
 * shows up as a wrong grey.
 */
#include <gtest/gtest.h>

#include "MatteWriter.h"
#include "PlayerFixtures.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Window.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "player/PortraitMatte.h"
#include "support/TestMain.h"
#include "support/player/RecordingHandOverHost.h"

using namespace vd;
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;

namespace {

// An 8 x 4 matte whose grey level grows along x.
platform::Data matteJpeg() {
    // Three equal bytes per pixel make a neutral grey. Column x holds x * 32, so the ramp runs
    // from 0 to 7 * 32 = 224 and stays inside a byte.
    std::vector<std::uint8_t> p(8 * 4 * 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                p[static_cast<size_t>((y * 8 + x) * 3 + c)] = static_cast<std::uint8_t>(x * 32);
    io::EncodeOptions o;
    // Full quality keeps the JPEG loss small enough for the tolerance of 8 grey levels used by the
    // first test.
    o.quality = 1.0;
    return io::encodeJpeg(io::ImageView{p.data(), 8, 4, 0, io::PixelLayout::RGB}, o).value();
}

// A portrait HEIC photo (orientation 6), with or without a matte.
platform::Data portraitPhoto(int n, bool withMatte) {
    std::vector<std::uint8_t> p(64 * 48 * 3, static_cast<std::uint8_t>(n * 20));
    io::EncodeOptions o;
    // The pixels are stored 64 wide and 48 high; orientation 6 is what makes the photo a portrait
    // one when shown.
    o.orientation = 6;
    o.exif["UserComment"] = playertest::record(n);
    auto heic = io::encodeHeic(io::ImageView{p.data(), 64, 48, 0, io::PixelLayout::RGB}, o).value();
    return withMatte ? playertest::attachJpegMatte(heic, matteJpeg(), 8, 4).value() : heic;
}

void write(const fs::path& p, const platform::Data& d) {
    platform::files::writeAtomically(p, d.data(), d.size());
}

}  // namespace

TEST(PortraitMatte, ReadsTheMatteOfTheWrittenFixtureAndLeavesThePhotoReadable) {
    const platform::Data photo = portraitPhoto(1, true);
    auto matte = player::readPortraitEffectsMatte(photo.data(), photo.size());
    ASSERT_TRUE(matte);
    EXPECT_EQ(matte->width, 8);
    EXPECT_EQ(matte->height, 4);
    // Index 7 is the last pixel of the first row, 7 * 32 = 224, and index 0 the first one.
    EXPECT_NEAR(matte->gray[7], 224, 8);
    EXPECT_NEAR(matte->gray[0], 0, 8);
    // The metadata is read from the bytes that carry the matte, so this fails if attaching it
    // disturbs the photo's own orientation or comment.
    auto props = io::copyProperties(photo.data(), photo.size());
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->userComment, playertest::record(1));

    const platform::Data plain = portraitPhoto(1, false);
    EXPECT_FALSE(player::readPortraitEffectsMatte(plain.data(), plain.size()));
    // Broken files give no matte and no crash.
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(40), photo.size() / 2})
        EXPECT_FALSE(player::readPortraitEffectsMatte(photo.data(), cut)) << cut;
    // Damaged boxes are read without harm (the sanitizer builds check the bounds).
    for (std::size_t i = 0; i < std::min<std::size_t>(photo.size(), 700); ++i) {
        // A fresh copy each time keeps the damage to one byte. XOR with 0xff flips all its bits,
        // so the byte is sure to change.
        platform::Data bad = photo;
        bad[i] ^= 0xff;
        (void)player::readPortraitEffectsMatte(bad.data(), bad.size());
    }
}

// The camera's mattes are HEVC-coded auxiliary images: read from bytes and
// from the file alike; a cut file gives no pixels and no crash.
TEST(PortraitMatte, ReadsTheCamerasHevcMatte) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    std::vector<std::uint8_t> p(128 * 96 * 3, 60);
    io::MatteImage m{64, 64, std::vector<std::uint8_t>(64 * 64)};
    // The remainder is taken first: column x holds x * 4 in each row, at most 63 * 4 = 252.
    for (int i = 0; i < 64 * 64; ++i)
        m.grey[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 64 * 4);
    auto st = io::StagedHeic::encodePixels(io::ImageView{p.data(), 128, 96, 0, io::PixelLayout::RGB}, {});
    ASSERT_TRUE(st);
    // One is the number of images added: the matte is given and the second pointer is null.
    ASSERT_EQ(st->addAuxiliaryImages(&m, nullptr), 1);
    const platform::Data photo = st->finish({}, {}, 1).value();
    vdtest::TempDir tmp;
    const fs::path file = tmp.path() / "zlt_01_101.heic";
    write(file, photo);
    for (auto matte : {player::readPortraitEffectsMatte(photo.data(), photo.size()),
                       player::readPortraitEffectsMatte(file)}) {
        ASSERT_TRUE(matte);
        EXPECT_EQ(matte->width, 64);
        EXPECT_EQ(matte->height, 64);
        ASSERT_EQ(matte->gray.size(), 64u * 64u);
        // Row 10, column 50: 50 * 4 = 200.
        EXPECT_NEAR(matte->gray[10 * 64 + 50], 200, 8);
    }
    // A cut file may give no matte, a matte without pixels or a full one. A partly filled buffer
    // is the one result that fails.
    for (std::size_t cut : {photo.size() / 2, photo.size() - 10}) {
        auto matte = player::readPortraitEffectsMatte(photo.data(), cut);
        EXPECT_TRUE(!matte || matte->gray.empty() || matte->gray.size() == 64u * 64u) << cut;
    }
}

TEST(PortraitMatte, PortraitSetOffersTheMatteOfItsFirstPhotoTurnedUpright) {
    // Declared first and so destroyed last, after the host, the window and the hand-over object.
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    const fs::path vududadoro = tmp.path() / "Vududadoro";
    RecordingHandOverHost host(vududadoro);
    ui::Window window(ui::Size(390, 844));
    window.setRootView(host.container());
    auto handOver = std::make_shared<PlayerHandOver>(host);

    // The set holds zlt_01_101 to zlt_01_103, and just the first carries a matte.
    fs::create_directories(vududadoro / "bl_001");
    for (int i = 1; i <= 3; ++i)
        write(vududadoro / "bl_001" / platform::str::format("zlt_01_1%02d.heic", i),
              portraitPhoto(i, i == 1));
    handOver->startDisplayVC(1, "bl_001");
    auto vc = handOver->displayVC();
    ASSERT_TRUE(vc->rgbPemSeg);
    EXPECT_EQ(vc->rgbPemSeg->numberOfSegments(), 3);
    EXPECT_EQ(vc->rgbPemSeg->titleForSegment(0), "RGB");
    EXPECT_EQ(vc->rgbPemSeg->titleForSegment(1), "PEM");
    EXPECT_EQ(vc->rgbPemSeg->titleForSegment(2), "Portrait Vuzad");
    EXPECT_FALSE(vc->rgbPemSeg->isEnabledForSegment(2));
    EXPECT_EQ(vc->rgbPemSeg->widthForSegment(0), 102);
    EXPECT_EQ(vc->metadataOrientation, 6);

    // The test sends the event itself after setting the index, standing in for a user's tap.
    vc->rgbPemSeg->setSelectedSegmentIndex(1);
    vc->rgbPemSeg->sendActionsForControlEvents(ui::ValueChanged);
    const ui::Image shown = vc->initPhotoIV->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelWidth(), 4);  // 8 x 4 turned by orientation 6
    EXPECT_EQ(shown.pixelHeight(), 8);
    // Orientation 6 turns clockwise: the matte's bright right end comes to the bottom.
    EXPECT_GT(shown.pixel(0, 7).r, 0.7);
    // The bright end is 224 / 255, about 0.88, and the dark end 0, so the limits 0.7 and 0.2 leave
    // room for coding loss.
    EXPECT_LT(shown.pixel(0, 0).r, 0.2);
    window.refreshIfNeeded();
    EXPECT_TRUE(
        ui::renderToPng(*vc->displayView, (fs::path(::testing::TempDir()) / "player_matte.png").string()));
    vc->rgbPemSeg->setSelectedSegmentIndex(0);
    vc->rgbPemSeg->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(vc->initPhotoIV->image(), vc->image);
    // Without this check the comparison above could be met by two null images.
    EXPECT_FALSE(vc->image.isNull());

    // A set whose first photo reads 102 gets no control, whatever its mattes.
    fs::create_directories(vududadoro / "bl_002");
    // Counting from 2 makes zlt_02_102 the first photo. Both photos carry mattes, so a missing
    // matte cannot be the reason for the missing control.
    for (int i = 2; i <= 3; ++i)
        write(vududadoro / "bl_002" / platform::str::format("zlt_02_1%02d.heic", i), portraitPhoto(i, true));
    handOver->startDisplayVC(1, "bl_002");
    EXPECT_FALSE(handOver->displayVC()->rgbPemSeg);
    // Gives up the test's hold on the player before the loop runs, so work still queued there is
    // run after that.
    handOver.reset();
    loop.loop().runPending();
}

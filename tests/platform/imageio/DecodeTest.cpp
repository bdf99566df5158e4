#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Properties.h"
#include "support/TestMain.h"

namespace io = platform::imageio;
namespace fs = std::filesystem;

namespace {

// A large HEIC photo carries a thumbnail, and a decode for a screen that the
// thumbnail covers is the thumbnail: the photo is not decoded whole.
TEST(HeicThumbnail, LargePhotosCarryOneAndScreensDecodeIt) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    vdtest::TempDir dir;
    const int w = 1600, h = 1200;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i / 3 % w) * 255 / w);
    io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
    io::EncodeOptions o;
    o.heicThumbnailMaxSide = 640;
    o.exif["UserComment"] = "Vududadoro, 10.31";
    auto heic = io::encode(io::ImageType::Heic, view, o);
    ASSERT_TRUE(heic);
    const fs::path f = dir.path() / "p.heic";
    ASSERT_TRUE(platform::files::writeAtomically(f, heic->data(), heic->size()));

    auto small = io::decodeImageScaled(f, 400, 300);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 640);  // the thumbnail, as it is
    EXPECT_EQ(small->height, 480);
    auto big = io::decodeImageScaled(f, 1000, 750);  // larger than the thumbnail: the photo
    ASSERT_TRUE(big);
    EXPECT_GE(big->width, 1000);
    auto props = io::copyProperties(f);  // the photo's own record and size, not the thumbnail's
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, w);
    ASSERT_TRUE(props->userComment);
    EXPECT_EQ(*props->userComment, "Vududadoro, 10.31");
}

}  // namespace

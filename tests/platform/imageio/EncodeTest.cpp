// The encoders' staged forms: a JPEG put together once with its segments,
// and HEIC photos converted to YCbCr by the project with a thumbnail scaled
// from the converted planes.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/JpegSegments.h"
#include "platform/imageio/Properties.h"
#include "support/TestMain.h"

namespace io = platform::imageio;
using platform::Data;

namespace {

// Colour patches in a grid of `cols` x `rows` cells, each cell one colour.
struct Patch {
    std::uint8_t r, g, b;
};
const Patch kPatches[] = {{200, 100, 50}, {30, 180, 90}, {128, 128, 128}, {20, 40, 220},
                          {250, 250, 250}, {5, 5, 5},     {240, 30, 160}, {90, 60, 30}};

std::vector<std::uint8_t> patches(int w, int h) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Patch& p = kPatches[(y * 2 / h) * 4 + x * 4 / w];
            std::uint8_t* d = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            d[0] = p.r, d[1] = p.g, d[2] = p.b;
        }
    return rgb;
}

// Every patch's centre in `img` (the patches' grid scaled to its size) is
// within `tolerance` of the patch's colour.
void expectPatches(const io::Image& img, int tolerance) {
    ASSERT_EQ(img.layout, io::PixelLayout::RGB);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const Patch& p = kPatches[row * 4 + col];
            const int x = (2 * col + 1) * img.width / 8, y = (2 * row + 1) * img.height / 4;
            const std::uint8_t* d = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 3];
            EXPECT_NEAR(d[0], p.r, tolerance) << "patch " << row * 4 + col;
            EXPECT_NEAR(d[1], p.g, tolerance) << "patch " << row * 4 + col;
            EXPECT_NEAR(d[2], p.b, tolerance) << "patch " << row * 4 + col;
        }
}

}  // namespace

// The staged JPEG is the file the former three steps made (encode with the
// orientation, replace the EXIF segment, insert the profile), byte for byte.
TEST(StagedJpeg, FileEqualsTheEncodedJpegWithItsSegmentsReplacedAndInserted) {
    const int w = 96, h = 64;
    const auto rgb = patches(w, h);
    const io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
    io::EncodeOptions o;
    o.orientation = 6;
    platform::Dict exif;
    exif["UserComment"] = "Vududadoro, 10.31, 12";
    exif["ExposureTime"] = 0.01;
    const auto block = io::buildExifMetadataBlock(exif, {}, 6);
    ASSERT_TRUE(block);
    for (std::size_t iccBytes : {std::size_t{0}, std::size_t{700}, std::size_t{70000}}) {
        SCOPED_TRACE(iccBytes);
        Data icc(iccBytes);
        for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<std::uint8_t>(i * 7);
        auto before = io::encodeJpeg(view, o);
        ASSERT_TRUE(before);
        auto merged = io::replaceExifSegment(before->data(), before->size(), *block);
        ASSERT_TRUE(merged);
        Data expected = *merged;
        if (!icc.empty()) expected = io::insertIccProfile(merged->data(), merged->size(), icc).value();

        auto staged = io::StagedJpeg::encodePixels(view, o);
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->iccSegments(), 0);
        auto file = staged->file(*block, icc);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, expected);
        // A block that fits no segment is refused, not cut.
        EXPECT_FALSE(staged->file(Data(65530, 1), icc));
    }
}

// The project's YCbCr conversion is what readers expect (BT.601, full range,
// as the stream says): colours come back, in the photo and in its thumbnail,
// for every pixel layout and odd sizes.
TEST(StagedHeic, ColoursSurviveTheConversionInPhotoAndThumbnail) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    struct Case {
        int w, h, threads;
        io::PixelLayout layout;
    };
    for (const Case c : {Case{321, 203, 3, io::PixelLayout::RGB}, Case{320, 200, 1, io::PixelLayout::BGRX},
                         Case{203, 321, 0, io::PixelLayout::BGRA}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << c.threads);
        const auto rgb = patches(c.w, c.h);
        std::vector<std::uint8_t> px = rgb;
        if (c.layout != io::PixelLayout::RGB) {
            px.assign(static_cast<std::size_t>(c.w) * c.h * 4, 0);
            for (std::size_t i = 0; i < static_cast<std::size_t>(c.w) * c.h; ++i) {
                px[i * 4] = rgb[i * 3 + 2];
                px[i * 4 + 1] = rgb[i * 3 + 1];
                px[i * 4 + 2] = rgb[i * 3];
                px[i * 4 + 3] = 255;
            }
        }
        io::EncodeOptions o;
        o.quality = 0.9;
        o.threads = c.threads;
        o.heicThumbnailMaxSide = 100;
        auto file = io::encodeHeic(io::ImageView{px.data(), c.w, c.h, 0, c.layout}, o);
        ASSERT_TRUE(file);
        io::DecodeOptions d;
        d.layout = io::PixelLayout::RGB;
        auto photo = io::decodeImage(file->data(), file->size(), d);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width, c.w);
        EXPECT_EQ(photo->height, c.h);
        expectPatches(*photo, 6);
        // The thumbnail, as libheif sizes it: the longer side 100, the other in
        // proportion rounded down to an even number.
        vdtest::TempDir dir;
        const auto path = dir.path() / "p.heic";
        ASSERT_TRUE(platform::files::writeAtomically(path, file->data(), file->size()));
        auto thumb = io::decodeImageScaled(path, 50, 50, d);
        ASSERT_TRUE(thumb);
        const int shorter = (std::min(c.w, c.h) * 100 / std::max(c.w, c.h)) & ~1;
        EXPECT_EQ(thumb->width, c.w > c.h ? 100 : shorter);
        EXPECT_EQ(thumb->height, c.w > c.h ? shorter : 100);
        expectPatches(*thumb, 8);
    }
}

// Every photo's encoder gives back all it took: a burst writes hundreds of
// photos in one launch, and what each one kept would add up run after run.
TEST(StagedHeic, EncodersKeepNoMemoryOnceThePhotoIsMade) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "counts the C library's heap";
#else
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    const int w = 1280, h = 960;
    std::vector<std::uint8_t> rgb = patches(w, h);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(rgb[i] + (i * 7919 % 23));
    io::EncodeOptions o;
    o.quality = 0.75;
    o.threads = 2;
    auto encodeOne = [&] {
        auto st = io::StagedHeic::encodePixels(io::ImageView{rgb.data(), w, h, 0, io::PixelLayout::RGB}, o);
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->finish({}, {}, 1));
    };
    // The first photos fill the encoder's process-wide tables.
    for (int i = 0; i < 2; ++i) encodeOne();
    const std::size_t before = mallinfo2().uordblks;
    constexpr int kPhotos = 6;
    for (int i = 0; i < kPhotos; ++i) encodeOne();
    const std::size_t after = mallinfo2().uordblks;
    // A few kilobytes of the allocator's own caches; a photo's worth of
    // encoder buffers is about 60 KB here.
    EXPECT_LT(after > before ? after - before : 0, std::size_t{128} << 10) << "bytes kept by " << kPhotos << " photos";
#endif
}

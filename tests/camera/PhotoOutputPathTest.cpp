// The photo-output path's small rules: the warm-up buffer's size and the
// sample buffer a photo is handed over in.
#include <gtest/gtest.h>

#include "camera/photo/PhotoOutputPath.h"

namespace {
namespace av = platform::av;

// A capture size is taken as it stands when both sides are set, even if the format could give
// more: 1920 x 1440 against 4032 x 3024 stays 1920 x 1440. At 0 x 0 the format's size steps in,
// and a zero side in both sources gives no size.
TEST(PhotoOutputPath, TheWarmUpBufferHasTheCaptureSizeOrElseTheFormatsPhotoSize) {
    struct Case {
        std::int32_t w, h;
        std::optional<av::Dimensions> format;
        std::optional<av::Dimensions> expected;
    } cases[] = {
        {4032, 3024, av::Dimensions{4032, 3024}, av::Dimensions{4032, 3024}},
        {3088, 2316, std::nullopt, av::Dimensions{3088, 2316}},
        {1920, 1440, av::Dimensions{4032, 3024}, av::Dimensions{1920, 1440}},  // a test capture: its own size
        {0, 0, av::Dimensions{3264, 2448}, av::Dimensions{3264, 2448}},        // no capture size yet
        {0, 0, std::nullopt, std::nullopt},
        {4032, 0, av::Dimensions{0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(vd::warmUpBufferSize(c.w, c.h, c.format), c.expected);
    }
}

TEST(PhotoOutputPath, APhotoIsHandedOverUncopiedAtTimeZeroWithItsMetadata) {
    auto pixels = av::PixelBuffer::create(av::kPixelFormatBGRA, 8, 6);
    ASSERT_TRUE(pixels);
    // A new buffer must read as zeros over the whole of dataSize(), not just its first row.
    for (std::size_t i = 0; i < pixels->dataSize(); ++i) EXPECT_EQ(pixels->baseAddress()[i], 0) << "not zeros";
    platform::Dict meta;
    meta["{Exif}"] = platform::Value(platform::Dict{{"ISOSpeedRatings", platform::Value(100)}});
    auto sb = vd::makePhotoSampleBuffer(pixels, meta);
    // Comparing the pointers, not the bytes, is what shows that the photo was not copied.
    EXPECT_EQ(sb->imageBuffer.get(), pixels.get());
    EXPECT_EQ(sb->presentationTimeStamp.seconds(), 0.0);
    EXPECT_EQ(sb->mediaType, av::MediaType::Video);
    // The nested dictionary must come through whole, here with ISOSpeedRatings 100 inside {Exif}.
    EXPECT_EQ(sb->attachments, meta);
}

}  // namespace

// The matte and disparity map of a portrait HEIC photo: embedded as
// auxiliary images, read back by our reader and by independent ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/Properties.h"

namespace io = platform::imageio;
namespace fs = std::filesystem;

namespace {

// Turns a float into half-precision bits by moving the exponent bias from 127 to 15 and cutting
// the mantissa to 10 bits without rounding. For 2.5f the exponent becomes 16 and the mantissa
// 0x100, giving 0x4100. Values too small for a normal half become a signed zero. Values too large
// become infinity, and so does a NaN, so a test that needs a NaN half has to write its bits
// directly.
std::uint16_t toHalf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    const std::uint32_t sign = (b >> 16) & 0x8000u;
    const int exp = static_cast<int>((b >> 23) & 0xff) - 127 + 15;
    if (exp <= 0) return static_cast<std::uint16_t>(sign);
    if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exp) << 10) | ((b >> 13) & 0x3ffu));
}

// A matte whose grey level grows along x.
io::MatteImage matte(int w, int h) {
    // The width must be at least 2, since the ramp divides by w - 1. It runs from 0 in the first
    // column to exactly 255 in the last: with w = 128, column 40 holds 40 * 255 / 127 = 80.
    io::MatteImage m{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.grey[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(x * 255 / (w - 1));
    return m;
}

// Disparity from 0.5 (top) to 2.5 (bottom).
io::DisparityImage disparity(int w, int h) {
    // The height must be at least 2 for the division by h - 1. The end values 0.5 and 2.5 are
    // exact as halves, so a test can compare the range read back with them directly.
    io::DisparityImage d{w, h, std::vector<std::uint16_t>(static_cast<std::size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.half[static_cast<std::size_t>(y) * w + x] =
                toHalf(0.5f + 2.0f * static_cast<float>(y) / static_cast<float>(h - 1));
    return d;
}

// Builds a plain grey 256 x 192 photo and embeds the given maps between encoding the pixels and
// finishing the file. A null map is left out. The number embedded goes to added, which stays
// untouched if the encoding fails.
std::optional<platform::Data> portraitHeic(const io::MatteImage* m, const io::DisparityImage* d,
                                           int* added = nullptr) {
    std::vector<std::uint8_t> rgb(256 * 192 * 3, 90);
    io::EncodeOptions o;
    // Orientation 6 is a quarter turn: the stored pixels stay 256 x 192, while a viewer shows 192
    // x 256.
    o.orientation = 6;
    auto st = io::StagedHeic::encodePixels(io::ImageView{rgb.data(), 256, 192, 0, io::PixelLayout::RGB}, o);
    if (!st) return std::nullopt;
    const int n = st->addAuxiliaryImages(m, d);
    if (added) *added = n;
    platform::Dict exif;
    exif["UserComment"] = platform::Value(std::string("Vududadoro, 9.53, 1"));
    return st->finish(exif, {}, 6);
}

// Returns what the command prints to standard output. Error output is included only when the
// command redirects it, the exit status is dropped, and a pipe that cannot be opened gives an
// empty string.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
// Lets the checks with outside tools be left out on machines that lack them, instead of failing
// there.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(AuxiliaryImages, MatteAndDisparityReadBackWithTheirTypesPixelsAndRange) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    const io::MatteImage m = matte(128, 96);
    const io::DisparityImage d = disparity(64, 64);
    int added = 0;
    const auto file = portraitHeic(&m, &d, &added);
    ASSERT_TRUE(file);
    EXPECT_EQ(added, 2);
    const auto aux = io::readAuxiliaryImages(file->data(), file->size());
    ASSERT_EQ(aux.size(), 2u);
    EXPECT_EQ(aux[0].type, io::kPortraitEffectsMatteUrn);
    EXPECT_EQ(aux[0].width, 128);
    EXPECT_EQ(aux[0].height, 96);
    ASSERT_EQ(aux[0].grey.size(), 128u * 96u);
    // The coding is lossy, so grey levels are compared within 8 steps. The samples come from row
    // 50, away from the top and bottom edges.
    for (int x : {0, 40, 127})
        EXPECT_NEAR(aux[0].grey[static_cast<std::size_t>(50 * 128 + x)], x * 255 / 127, 8) << x;
    EXPECT_FALSE(aux[0].disparityMinimum);
    EXPECT_EQ(aux[1].type, io::kDisparityUrn);
    EXPECT_EQ(aux[1].width, 64);
    ASSERT_TRUE(aux[1].disparityMinimum && aux[1].disparityMaximum);
    EXPECT_FLOAT_EQ(*aux[1].disparityMinimum, 0.5f);
    EXPECT_FLOAT_EQ(*aux[1].disparityMaximum, 2.5f);
    ASSERT_EQ(aux[1].grey.size(), 64u * 64u);
    EXPECT_NEAR(aux[1].grey[0], 0, 8);
    // Row 63 is the bottom one, where the disparity is at its maximum and scales to 255. The top
    // row checked before it holds the minimum and scales to 0.
    EXPECT_NEAR(aux[1].grey[63 * 64 + 10], 255, 8);

    // The photo is still the photo: its size, orientation and EXIF.
    auto props = io::copyProperties(file->data(), file->size());
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->userComment, std::string("Vududadoro, 9.53, 1"));
    io::DecodeOptions o;
    o.applyOrientation = false;
    auto img = io::decodeImage(file->data(), file->size(), o);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->height, 192);
    // This is the second byte of pixel 1000 at four bytes a pixel. All three colours were filled
    // with 90, so their order does not matter.
    EXPECT_NEAR(img->pixels[4 * 1000 + 1], 90, 4);

    // A reader that only wants the matte's pixels.
    auto only = io::readAuxiliaryImage(file->data(), file->size(), io::kPortraitEffectsMatteUrn);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->width, 128);
    EXPECT_FALSE(io::readAuxiliaryImage(file->data(), file->size(), "urn:other"));
    // Cut or damaged files give fewer images and no crash (the sanitizer builds check the bounds).
    for (std::size_t cut : {std::size_t(0), std::size_t(20), file->size() / 3, file->size() - 1})
        EXPECT_LE(io::readAuxiliaryImages(file->data(), cut).size(), 2u);
    // Flips bits in every third byte of the first 900. The result is ignored, as a damaged file
    // may still yield images.
    for (std::size_t i = 0; i < std::min<std::size_t>(file->size(), 900); i += 3) {
        platform::Data bad = *file;
        bad[i] ^= 0x5a;
        (void)io::readAuxiliaryImages(bad.data(), bad.size());
    }

    // Independent readers: one top-level image with its two auxiliary images.
    const fs::path p = fs::path(::testing::TempDir()) / "aux_portrait.heic";
    ASSERT_TRUE(platform::files::writeAtomically(p, file->data(), file->size()));
    if (have("exiftool")) {
        // The -a option keeps duplicate tags, without which only one of the two types would be
        // printed, and -s3 prints bare values.
        const std::string types = run("exiftool -a -s3 -AuxiliaryImageType '" + p.string() + "'");
        EXPECT_NE(types.find(io::kPortraitEffectsMatteUrn), std::string::npos) << types;
        EXPECT_NE(types.find(io::kDisparityUrn), std::string::npos) << types;
    }
    if (have("heif-info")) {
        const std::string info = run("heif-info '" + p.string() + "' 2>&1");
        EXPECT_NE(info.find("192x256"), std::string::npos) << info;  // turned by orientation 6
        EXPECT_EQ(info.find("128x96"), std::string::npos) << info;   // not a top-level image
        EXPECT_NE(info.find("depth channel: yes"), std::string::npos) << info;
    }
    if (have("heif-convert")) {
        const fs::path png = fs::path(::testing::TempDir()) / "aux_portrait.png";
        const std::string out = run("heif-convert '" + p.string() + "' '" + png.string() + "' 2>&1");
        EXPECT_NE(out.find("File contains 1 image"), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(png));
    }
}

TEST(AuxiliaryImages, MapsOfOddOrSmallSidesAreNotEmbedded) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    // The accepted sizes have both sides even and at least 64. Each refused case breaks this on
    // one side only, so both width and height are tested.
    struct Case {
        int w, h;
        bool embedded;
    } cases[] = {{64, 64, true},   {2016, 1512, true}, {62, 64, false}, {64, 48, false},
                 {101, 64, false}, {64, 99, false},    {768, 576, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(io::embeddableAuxiliarySize(c.w, c.h), c.embedded);
        // Both 2016 x 1512 and 768 x 576 (442368 pixels) stop here, so only the smaller sizes are
        // really encoded.
        if (c.w * c.h > 200000) continue;  // the rule above is enough for the large one
        const io::MatteImage m = matte(c.w, c.h);
        // Starts at -1 so that a count never written cannot pass for the valid result 0.
        int added = -1;
        const auto file = portraitHeic(&m, nullptr, &added);
        ASSERT_TRUE(file);  // the photo is written either way
        EXPECT_EQ(added, c.embedded ? 1 : 0);
        EXPECT_EQ(io::readAuxiliaryImages(file->data(), file->size()).size(), c.embedded ? 1u : 0u);
    }
    // A matte with too few bytes for its size is refused too.
    io::MatteImage shortMatte = matte(64, 64);
    // A 64 x 64 matte needs 4096 bytes. With 100 the photo must still be written, just without the
    // matte.
    shortMatte.grey.resize(100);
    int added = -1;
    ASSERT_TRUE(portraitHeic(&shortMatte, nullptr, &added));
    EXPECT_EQ(added, 0);
}

TEST(AuxiliaryImages, DisparityScalesFromItsMinimumToItsMaximum) {
    io::DisparityImage d{4, 1, {toHalf(1.0f), toHalf(2.0f), toHalf(3.0f), 0x7e00 /* NaN */}};
    auto s = io::scaleDisparity(d);
    EXPECT_EQ(s.minimum, 1.0f);
    EXPECT_EQ(s.maximum, 3.0f);
    // The middle value scales to (2 - 1) / (3 - 1) * 255 = 127.5, which rounds up to 128. The NaN
    // takes no part in the range and becomes 0.
    EXPECT_EQ(s.grey, (std::vector<std::uint8_t>{0, 128, 255, 0}));
    // A flat map has a range of zero width, so there is nothing to scale by and its pixels become
    // 0.
    io::DisparityImage flat{2, 1, {toHalf(0.25f), toHalf(0.25f)}};
    s = io::scaleDisparity(flat);
    EXPECT_EQ(s.minimum, 0.25f);
    EXPECT_EQ(s.maximum, 0.25f);
    EXPECT_EQ(s.grey, (std::vector<std::uint8_t>{0, 0}));
    // Subnormal and negative halves.
    EXPECT_FLOAT_EQ(io::halfToFloat(0x0001), std::ldexp(1.0f, -24));
    // The sign bit is set, the exponent field is 16 and the mantissa is 0, which gives -2^(16 -
    // 15) = -2.
    EXPECT_FLOAT_EQ(io::halfToFloat(0xc000), -2.0f);
    // Both numbers are exact in binary and short in decimal, so the round trip through text can be
    // compared for strict equality.
    const std::string xmp = io::disparityXmp(-0.125f, 3.75f);
    auto r = io::parseDisparityXmp(reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, -0.125f);
    EXPECT_EQ(r->second, 3.75f);
    // One bad bound spoils the pair: the minimum is readable, but a maximum of "nan" makes the
    // whole parse fail.
    const std::string bad = "vdaux:DisparityMinimum=\"1\" vdaux:DisparityMaximum=\"nan\"";
    EXPECT_FALSE(io::parseDisparityXmp(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
}

TEST(AuxiliaryImages, ThePassRefusesFilesItDoesNotKnow) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    std::vector<std::uint8_t> rgb(64 * 64 * 3, 10);
    auto plain = io::encodeHeic(io::ImageView{rgb.data(), 64, 64, 0, io::PixelLayout::RGB}, {});
    ASSERT_TRUE(plain);
    // No such item, the primary itself, a file that is no HEIF.
    EXPECT_FALSE(io::attachAuxiliaryItems(*plain, {{77, io::kDisparityUrn}}));
    EXPECT_FALSE(io::attachAuxiliaryItems(*plain, {{1, io::kDisparityUrn}}));
    const platform::Data junk(100, 0x11);
    EXPECT_FALSE(io::attachAuxiliaryItems(junk, {{2, io::kDisparityUrn}}));
    // With nothing to attach the call succeeds and returns the input byte for byte, unlike the
    // refusals above, which return no value.
    EXPECT_EQ(*io::attachAuxiliaryItems(*plain, {}), *plain);
}

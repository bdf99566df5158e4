#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeifBudget.h"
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

namespace {

void put16(std::vector<std::uint8_t>& v, int x) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
}

// A grey progressive JPEG of a few hundred bytes that declares w x h pixels
// and holds `scans` DC scans of one block's data (the rest is missing).
std::vector<std::uint8_t> progressiveJpeg(int w, int h, int scans) {
    std::vector<std::uint8_t> v = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    v.insert(v.end(), 64, 1);                                                 // DQT
    v.insert(v.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08});                        // SOF2
    put16(v, h);
    put16(v, w);
    v.insert(v.end(), {0x01, 0x01, 0x11, 0x00});
    v.insert(v.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});                  // DHT: one code
    v.insert(v.end(), 15, 0);
    v.push_back(0x00);
    for (int i = 0; i < scans; ++i)
        v.insert(v.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7F});
    v.insert(v.end(), {0xFF, 0xD9});
    return v;
}

long peakResidentKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The cap is on the size the header declares: a tiny progressive file of a
// huge picture is refused at once, also when a scaled decode would be small,
// and neither the decoder nor the property reader grows the process.
TEST(DecodeBombs, DeclaredSizesAboveTheCapAreRefusedBeforeDecoding) {
    vdtest::TempDir dir;
    const long before = peakResidentKb();
    struct Case {
        int w, h;
    } cases[] = {{12000, 12000}, {60000, 60000}, {65535, 2000}};
    for (const Case& c : cases) {
        const auto bytes = progressiveJpeg(c.w, c.h, 1);
        ASSERT_LT(bytes.size(), 600u);
        const fs::path f = dir.path() / "bomb.jpg";
        ASSERT_TRUE(platform::files::writeAtomically(f, bytes.data(), bytes.size()));
        EXPECT_FALSE(io::decodeImageScaled(f, 390, 844)) << c.w;
        EXPECT_FALSE(io::decodeImage(f)) << c.w;
        int calls = 0;
        EXPECT_FALSE(io::decodeImageScaledInto(f, 100, 100, {}, [&](int, int, std::size_t*) -> std::uint8_t* {
            ++calls;
            return nullptr;
        }));
        EXPECT_EQ(calls, 0) << "no pixel buffer is asked for";
        auto props = io::copyProperties(f);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->pixelWidth, c.w);
    }
    // The same small file under the cap decodes (its missing data is grey).
    const auto ok = progressiveJpeg(640, 480, 1);
    auto img = io::decodeImage(ok.data(), ok.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 640);
    EXPECT_LT(peakResidentKb() - before, 100 * 1024);
}

// With the pixel cap lifted, libjpeg's own memory limit still refuses a
// progressive picture whose coefficients would take more than it allows,
// and a file of hundreds of scans is refused instead of walked scan by scan.
TEST(DecodeBombs, JpegMemoryAndScanCountAreBounded) {
    EXPECT_EQ(io::jpegMemoryLimit(std::int64_t{1} << 40), std::int64_t{1} << 30);
    const long before = peakResidentKb();
    io::DecodeOptions lifted;
    lifted.maxPixels = std::int64_t{65535} * 65535;
    const auto huge = progressiveJpeg(24000, 24000, 1);  // 1.15 GB of coefficients
    EXPECT_FALSE(io::decodeImage(huge.data(), huge.size(), lifted));
    EXPECT_LT(peakResidentKb() - before, 100 * 1024);

    const auto many = progressiveJpeg(8, 8, 600);
    EXPECT_FALSE(io::decodeImage(many.data(), many.size()));
    const auto few = progressiveJpeg(8, 8, 20);
    EXPECT_TRUE(io::decodeImage(few.data(), few.size()));
}

// A HEIC file whose image declares a size past libheif's limit is refused by
// the decoder and the property reader alike.
TEST(DecodeBombs, HeicDeclaringAHugeSizeIsRefused) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 128);
    io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
    auto heic = io::encode(io::ImageType::Heic, view, {});
    ASSERT_TRUE(heic);
    std::vector<std::uint8_t> bytes(heic->begin(), heic->end());
    ASSERT_TRUE(io::decodeImageScaled(bytes.data(), bytes.size(), 32, 24, {}));
    int patched = 0;
    for (std::size_t i = 0; i + 16 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "ispe", 4) != 0) continue;
        for (std::size_t k : {i + 8, i + 12}) {  // after the version and flags: width, height
            bytes[k] = 0x00, bytes[k + 1] = 0x00, bytes[k + 2] = 0x9C, bytes[k + 3] = 0x40;  // 40000
        }
        ++patched;
    }
    ASSERT_GT(patched, 0);
    io::DecodeOptions lifted;
    lifted.maxPixels = std::int64_t{65535} * 65535;
    EXPECT_FALSE(io::decodeImageScaled(bytes.data(), bytes.size(), 32, 24, {}));
    EXPECT_FALSE(io::decodeImageScaled(bytes.data(), bytes.size(), 32, 24, lifted));
    EXPECT_FALSE(io::copyProperties(bytes.data(), bytes.size()));
}

}  // namespace

namespace {

// Every EXIF orientation turns the decoded pixels the way
// applyExifOrientation() does, at full size and scaled, in three and four
// bytes a pixel, also for sizes that are no multiple of the decoder's strips.
TEST(DecodeOrientation, EveryOrientationMatchesTheReferenceTurn) {
    const int w = 70, h = 37;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 ? 220 : 30);
        }
    io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        io::EncodeOptions eo;
        eo.quality = 0.95;
        eo.orientation = orientation;
        auto jpeg = io::encodeJpeg(view, eo);
        ASSERT_TRUE(jpeg);
        for (io::PixelLayout layout : {io::PixelLayout::RGB, io::PixelLayout::BGRA}) {
            for (int box : {0, 20}) {  // full size; a scaled decode
                io::DecodeOptions stored;
                stored.layout = layout;
                stored.applyOrientation = false;
                io::DecodeOptions upright = stored;
                upright.applyOrientation = true;
                // A square box: the same scale for the stored and the upright picture.
                auto raw = io::decodeImageScaled(jpeg->data(), jpeg->size(), box, box, stored);
                auto got = io::decodeImageScaled(jpeg->data(), jpeg->size(), box, box, upright);
                ASSERT_TRUE(raw && got) << orientation;
                const io::Image want = io::applyExifOrientation(*raw, orientation);
                EXPECT_EQ(got->width, want.width) << orientation << " " << box;
                EXPECT_EQ(got->height, want.height) << orientation << " " << box;
                EXPECT_TRUE(got->pixels == want.pixels) << orientation << " " << box;
            }
        }
    }
}

// Among the DCT scales that cover the view, the fast ones win: 1/2 over
// 3/8, and never a scale smaller than the view.
TEST(DecodeOrientation, TheFastestCoveringScaleIsChosen) {
    struct Case {
        int w, h, minW, minH, num, denom;
    } cases[] = {
        {4032, 3024, 1500, 1100, 1, 2},   // 3/8 (1512 x 1134) covers, 1/2 is faster
        {4032, 3024, 1561, 1170, 1, 2},   // the portrait player's view of a turned photo
        {4032, 3024, 400, 300, 1, 8},     // 504 x 378
        {4032, 3024, 0, 0, 1, 1},         // full size
        {64, 48, 100, 100, 1, 1},         // never enlarged
    };
    for (const Case& c : cases) {
        const io::JpegScale f = io::chooseJpegScale(c.w, c.h, c.minW, c.minH);
        const int cw = (c.w * f.num + f.denom - 1) / f.denom, ch = (c.h * f.num + f.denom - 1) / f.denom;
        EXPECT_GE(cw, std::min(c.minW, c.w)) << c.minW;
        EXPECT_GE(ch, std::min(c.minH, c.h)) << c.minW;
        EXPECT_EQ(f.num, c.num) << c.minW;
        EXPECT_EQ(f.denom, c.denom) << c.minW;
    }
}

}  // namespace

namespace {

std::vector<std::uint8_t> corpusFile(const char* target, const char* name) {
    return platform::files::readAll(fs::path(VD_FUZZ_CORPUS_DIR) / target / name).value_or(std::vector<std::uint8_t>{});
}

// A 444-byte HEIC whose primary image is a grid declaring 8 x 16 in its
// "ispe" while its grid record makes libheif allocate 16384 x 16384 planes
// (1.5 GB and seconds of work): refused from its structure, before libheif
// allocates anything. The same grid honest about its size decodes.
TEST(HeifBudget, AGridLargerThanItDeclaresIsRefusedBeforeDecoding) {
    const auto bomb = corpusFile("decode", "hostile-grid-16384-declared-8x16.heic");
    const auto honest = corpusFile("decode", "grid-1x1-tile-64.heic");
    ASSERT_FALSE(bomb.empty());
    ASSERT_FALSE(honest.empty());
    auto props = io::copyProperties(bomb.data(), bomb.size());
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, 8);  // what it declares

    auto b = io::detail::heifDecodeBudget(bomb.data(), bomb.size(), 100'000'000);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.why, "a derived image is larger than it declares");
    EXPECT_FALSE(io::decodeImage(bomb.data(), bomb.size()));
    EXPECT_FALSE(io::decodeImageScaled(bomb.data(), bomb.size(), 100, 100));
    EXPECT_FALSE(io::isReadablePhoto(bomb.data(), bomb.size(), 100'000'000));

    auto h = io::detail::heifDecodeBudget(honest.data(), honest.size(), 100'000'000);
    EXPECT_TRUE(h.ok) << "why: " << h.why;
    EXPECT_EQ(h.imageItems, 2);  // the grid and its tile
    EXPECT_EQ(h.tileReferences, 1);
    auto img = io::decodeImage(honest.data(), honest.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 64);
    EXPECT_TRUE(io::isReadablePhoto(honest.data(), honest.size(), 100'000'000));
}

// Photos the encoder writes pass the budget; their coded size is read from
// the HEVC parameter sets; a photo over the caller's cap is refused.
TEST(HeifBudget, EncodedPhotosPassAndTheirCodedSizeIsRead) {
    if (!io::supportsHeic()) GTEST_SKIP() << "no HEVC encoder";
    const int w = 640, h = 480;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 90);
    io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
    io::EncodeOptions o;
    o.heicThumbnailMaxSide = 160;
    auto heic = io::encode(io::ImageType::Heic, view, o);
    ASSERT_TRUE(heic);
    auto b = io::detail::heifDecodeBudget(heic->data(), heic->size(), 100'000'000);
    ASSERT_TRUE(b.ok) << b.why;
    EXPECT_GE(b.largestPixels, static_cast<std::int64_t>(w) * h);
    EXPECT_LE(b.largestPixels, static_cast<std::int64_t>(w + io::detail::kHevcPadding) * (h + io::detail::kHevcPadding));
    EXPECT_GE(b.imageItems, 2);  // the photo and its thumbnail
    EXPECT_FALSE(io::detail::heifDecodeBudget(heic->data(), heic->size(), 100'000).ok);
    EXPECT_TRUE(io::decodeImage(heic->data(), heic->size()));
    // Not a HEIF file at all.
    const std::uint8_t junk[16] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
    EXPECT_FALSE(io::detail::heifDecodeBudget(junk, sizeof junk, 100'000'000).ok);
}

}  // namespace

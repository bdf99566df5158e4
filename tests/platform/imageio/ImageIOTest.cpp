/*
 * Writes small synthetic pictures as JPEG and HEIC with known metadata, then checks what the
 * property reader, the decoder and the comment rewriter make of them. Tests of the parameterised
 * fixture run once for each of the two formats; the others cover refused rewrites, colour profiles
 * and damaged input. Most start from the same three helpers: one draws the picture, one supplies
 * the metadata, one encodes. The rewrite tests put the bytes in a temporary directory and compare
 * the file before and after. Checks that need exiftool are left out when it is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "platform/imageio/Properties.h"
#include "platform/imageio/Rewrite.h"
#include "support/TestMain.h"

namespace io = platform::imageio;
using platform::Data;
using platform::Dict;
namespace fs = std::filesystem;

namespace {

// Four coloured quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
io::Image quadrants(int w, int h, io::PixelLayout layout) {
    io::Image img;
    img.width = w;
    img.height = h;
    img.layout = layout;
    // Width and layout are set before this, because bytesPerRow() is asked of the image itself.
    img.pixels.resize(img.bytesPerRow() * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Quadrant number, row times 2 plus column. In a 64x48 image the point (40, 10) gives
            // 0 * 2 + 1 = 1, the green one.
            int q = (y >= h / 2) * 2 + (x >= w / 2);
            std::uint8_t r = (q == 0 || q == 3) ? 255 : 0, g = (q == 1 || q == 3) ? 255 : 0,
                         b = (q == 2 || q == 3) ? 255 : 0;
            std::uint8_t* p = &img.pixels[y * img.bytesPerRow() + x * io::bytesPerPixel(layout)];
            // Every layout other than RGB is written as four bytes with blue first, so a new
            // layout in another order needs its own branch. The fourth byte is 0, which as alpha
            // would mean transparent.
            if (layout == io::PixelLayout::RGB) {
                p[0] = r, p[1] = g, p[2] = b;
            } else {
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
            }
        }
    return img;
}

// Plain ASCII. The rewrite tests look for the first ", xxxx" in it and put six other characters
// there, so that text must stay and the length is kept.
const std::string kComment =
    "Vududadoro, 10.31, 12, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 7, 0, 30, 0, 75, 012345678, 41.27";

io::EncodeOptions options(int orientation = 1) {
    io::EncodeOptions o;
    o.quality = 0.9;
    o.orientation = orientation;
    o.exif["UserComment"] = kComment;
    o.exif["DateTimeOriginal"] = "2026:12:19 10:05:00";
    o.exif["SubsecTimeOriginal"] = "123";
    // The EXIF value for an uncalibrated colour space, that is, one other than sRGB.
    o.exif["ColorSpace"] = 65535;
    o.exif["ExposureTime"] = 0.01;
    o.exif["MakerNote"] = Data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    o.tiff["Make"] = "Vududadoro";
    o.tiff["Model"] = "Desktop";
    return o;
}

Data encodeTo(io::ImageType t, const io::Image& img, const io::EncodeOptions& o) {
    // A failed encode is recorded but doesn't stop the test; the caller goes on with empty data.
    auto d = io::encode(t, img.view(), o);
    EXPECT_TRUE(d.has_value());
    return d.value_or(Data{});
}

void write(const fs::path& p, const Data& d) {
    // ASSERT needs a function returning void and leaves only this helper, so the calling test runs
    // on after a failed write.
    ASSERT_TRUE(platform::files::writeAtomically(p, d.data(), d.size()));
}

Data slurp(const fs::path& p) {
    // A file that can't be read comes back empty, the same as an empty file.
    return platform::files::readAll(p).value_or(Data{});
}

// Offset of the first start-of-scan marker, by walking the segments.
size_t scanOffset(const Data& j) {
    // Starts past the two-byte start-of-image marker. A segment's length is big-endian and counts
    // its own two bytes but not the marker, hence the extra 2: with FF E0 00 10 at offset 2, the
    // next segment is at 2 + 2 + 16 = 20. Pass complete JPEGs only, as the walk also stops at the
    // end of the data or at a byte that is no marker.
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) i += 2 + ((j[i + 2] << 8) | j[i + 3]);
    return i;
}

std::string exiftool(const fs::path& p, const char* tag) {
    // -s3 prints the bare value. Here standard error is discarded, so a warning can't mix with the
    // value compared, and a missing tag gives an empty string.
    std::string cmd = std::string("exiftool -s3 -") + tag + " '" + p.string() + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return {};
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool haveExiftool() {
    return std::system("command -v exiftool >/dev/null 2>&1") == 0;
}

class Formats : public ::testing::TestWithParam<io::ImageType> {};

}  // namespace

TEST_P(Formats, MetadataAndPixelsRoundTrip) {
    for (auto layout : {io::PixelLayout::RGB, io::PixelLayout::BGRX}) {
        // Both input layouts must give the same stored picture; orientation 6 goes in as metadata
        // and leaves the stored size at 64x48.
        Data file = encodeTo(GetParam(), quadrants(64, 48, layout), options(6));
        auto p = io::copyProperties(file.data(), file.size());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, GetParam());
        EXPECT_EQ(p->pixelWidth, 64);
        EXPECT_EQ(p->pixelHeight, 48);
        EXPECT_EQ(p->orientation, 6);
        EXPECT_EQ(p->userComment, kComment);
        EXPECT_EQ(p->dateTimeOriginal, "2026:12:19 10:05:00");
        EXPECT_EQ(p->subsecTimeOriginal, "123");
        EXPECT_EQ(p->colorSpace, 65535);
        EXPECT_EQ(p->makerNote, (Data{1, 2, 3, 4, 5, 6, 7, 8, 9}));

        // Orientation 6: the stored image turned 90 degrees clockwise. The
        // stored top-left (red) ends top-right, the bottom-left (blue) top-left.
        io::DecodeOptions d;
        d.layout = io::PixelLayout::RGB;
        auto img = io::decodeImage(file.data(), file.size(), d);
        ASSERT_TRUE(img);
        // Turning by 90 degrees swaps the sides.
        ASSERT_EQ(img->width, 48);
        ASSERT_EQ(img->height, 64);
        auto px = [&](int x, int y) { return &img->pixels[(y * img->width + x) * 3]; };
        // A stored point (x, y) lands at (47 - y, x), so (40, 8) here was (8, 7) in the red
        // quadrant, and (8, 56) was (56, 39) in the white one. The points lie well inside their
        // quadrants and the limits are loose, because both formats are lossy.
        EXPECT_GT(px(40, 8)[0], 200);  // red
        EXPECT_LT(px(40, 8)[2], 60);
        EXPECT_GT(px(8, 8)[2], 200);  // blue
        EXPECT_LT(px(8, 8)[0], 60);
        EXPECT_GT(px(8, 56)[0], 200);  // white
        EXPECT_GT(px(8, 56)[1], 200);

        d.layout = io::PixelLayout::BGRA;
        // Without the turn the stored size and the stored top-left corner come back.
        d.applyOrientation = false;
        auto raw = io::decodeImage(file.data(), file.size(), d);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->width, 64);
        // Alpha must be opaque although the source had none, or had 0 in its filler byte.
        EXPECT_EQ(raw->pixels[3], 255);
        EXPECT_GT(raw->pixels[2], 200);  // red in BGRA order
    }
}

TEST_P(Formats, UnicodeCommentAndIccProfile) {
    io::EncodeOptions o = options();
    // The UTF-8 for an a-umlaut and a euro sign, which the ASCII form of the EXIF comment can't
    // hold.
    o.exif["UserComment"] = "Vududadoro \xC3\xA4\xE2\x82\xAC";
    // A JPEG segment holds at most 65519 profile bytes after its length field and 14-byte header,
    // and 300000 / 65519 rounds up to 5.
    o.iccProfile = Data(300000, 0x5A);  // five JPEG segments, more than the property reader reads at first
    Data file = encodeTo(GetParam(), quadrants(32, 32, io::PixelLayout::RGB), o);
    vdtest::TempDir dir;
    write(dir.path() / "photo", file);
    auto p = io::copyProperties(dir.path() / "photo");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->userComment, "Vududadoro \xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(p->pixelWidth, 32);
    if (GetParam() == io::ImageType::Jpeg) {
        std::string s(file.begin(), file.end());
        // The length 14 is passed because the name ends in a zero byte, at which a plain C string
        // would stop. The last two bytes are the chunk's number and the total: 1 of 5 here, 5 of 5
        // below.
        size_t first = s.find(std::string("ICC_PROFILE\0\x01\x05", 14));
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(s.find(std::string("ICC_PROFILE\0\x05\x05", 14)), std::string::npos);
    }
    EXPECT_TRUE(io::decodeImage(file.data(), file.size()));
}

TEST_P(Formats, ScaledDecodeCoversTheDisplaySize) {
    Data file = encodeTo(GetParam(), quadrants(640, 480, io::PixelLayout::RGB), options(1));
    vdtest::TempDir dir;
    fs::path f = dir.path() / "photo";
    write(f, file);
    // The result may be larger than asked but never smaller, and at most twice the width, so a
    // full 640-pixel decode would fail.
    auto img = io::decodeImageScaled(f, 80, 60);
    ASSERT_TRUE(img);
    EXPECT_GE(img->width, 80);
    EXPECT_GE(img->height, 60);
    EXPECT_LE(img->width, 160);
    io::DecodeOptions capped;
    // One pixel below the image's 307200: a picture over the limit is refused, not scaled down to
    // fit.
    capped.maxPixels = 640 * 480 - 1;
    EXPECT_FALSE(io::decodeImage(f, capped));
}

TEST_P(Formats, RewriteKeepsImageDataAndEveryOtherField) {
    vdtest::TempDir dir;
    fs::path f = dir.path() / (GetParam() == io::ImageType::Jpeg ? "zlt_01_001.jpg" : "zlt_01_001.heic");
    Data before = encodeTo(GetParam(), quadrants(64, 48, io::PixelLayout::RGB), options(3));
    write(f, before);
    std::string marked = kComment;
    // Six characters replace six, so the text keeps its length and can be patched where it stands.
    marked.replace(marked.find(", xxxx"), 6, ", pMIP");
    ASSERT_EQ(io::rewriteUserComment(f, marked), io::RewriteResult::Rewritten);
    Data after = slurp(f);
    auto p = io::copyProperties(f);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->userComment, marked);
    EXPECT_EQ(p->orientation, 3);
    EXPECT_EQ(p->dateTimeOriginal, "2026:12:19 10:05:00");
    EXPECT_EQ(p->makerNote, (Data{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    if (GetParam() == io::ImageType::Jpeg) {
        // Segments before the scan may be rewritten, so the comparison starts at the scan marker,
        // which each file has at its own offset. Equal bytes from there on show that the picture
        // wasn't encoded again.
        Data a(before.begin() + scanOffset(before), before.end()),
            b(after.begin() + scanOffset(after), after.end());
        EXPECT_EQ(a, b);
    } else {
        // Patched in place: the file differs only inside the five bytes of the mark.
        ASSERT_EQ(before.size(), after.size());
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            if (diffs++ == 0) first = i;
            // Measured from the first difference, so a change elsewhere in the file fails even if
            // it is a single byte.
            EXPECT_LT(i - first, 5u);
        }
        EXPECT_GT(diffs, 0u);
    }
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), 1u);  // no temporary left behind
    if (haveExiftool()) {
        EXPECT_EQ(exiftool(f, "UserComment"), marked);
    }
}

INSTANTIATE_TEST_SUITE_P(JpegAndHeic, Formats, ::testing::Values(io::ImageType::Jpeg, io::ImageType::Heic),
                         [](const auto& i) { return i.param == io::ImageType::Jpeg ? "Jpeg" : "Heic"; });

TEST(Rewrite, RefusedRewritesLeaveTheFileAlone) {
    vdtest::TempDir dir;
    struct Case {
        const char* name;
        Data bytes;
        std::string text;
        io::RewriteResult want;
    };
    io::EncodeOptions noComment = options();
    // Leaves the other EXIF fields in place, so the result must be "no comment" rather than "no
    // metadata".
    noComment.exif.erase("UserComment");
    Data jpeg = encodeTo(io::ImageType::Jpeg, quadrants(16, 16, io::PixelLayout::RGB), options());
    io::EncodeOptions badIcc = options();
    badIcc.iccProfile = Data(600, 1);  // a profile whose header is nonsense
    // The texts ending in ", more" are six characters longer than the stored one and can't be
    // patched in place. The JPEG among them also carries a profile that blocks the other way,
    // rebuilding the metadata.
    std::vector<Case> cases = {
        {"longer-bad-icc.jpg", encodeTo(io::ImageType::Jpeg, quadrants(16, 16, io::PixelLayout::RGB), badIcc),
         kComment + ", more", io::RewriteResult::Failed},
        {"longer.heic", encodeTo(io::ImageType::Heic, quadrants(16, 16, io::PixelLayout::RGB), options()),
         kComment + ", more", io::RewriteResult::Failed},
        {"none.heic", encodeTo(io::ImageType::Heic, quadrants(16, 16, io::PixelLayout::RGB), noComment),
         kComment, io::RewriteResult::NoUserComment},
        {"none.jpg", encodeTo(io::ImageType::Jpeg, quadrants(16, 16, io::PixelLayout::RGB), noComment),
         kComment, io::RewriteResult::NoUserComment},
        {"truncated.jpg", Data(jpeg.begin(), jpeg.begin() + 200), kComment, io::RewriteResult::Failed},
        {"photo.png", Data{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, kComment,
         io::RewriteResult::UnsupportedType},
    };
    for (const auto& c : cases) {
        fs::path f = dir.path() / c.name;
        write(f, c.bytes);
        EXPECT_EQ(io::rewriteUserComment(f, c.text), c.want) << c.name;
        // Compares the whole file, so a refused rewrite must leave each byte as it was.
        EXPECT_EQ(slurp(f), c.bytes) << c.name;
    }
    // One entry for each case: a temporary left by a failed attempt would raise the count.
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), cases.size());
    EXPECT_EQ(io::rewriteUserComment(dir.path() / "missing.jpg", kComment), io::RewriteResult::Failed);
}

TEST(Icc, DisplayP3ProfileIsEmbedded) {
    const Data& p3 = io::displayP3IccProfile();
    // An ICC header alone takes 128 bytes, so the profile must have more than that. The signature
    // "acsp" stands at offset 36 of every valid one.
    ASSERT_GT(p3.size(), 128u);
    EXPECT_EQ(std::string(p3.begin() + 36, p3.begin() + 40), "acsp");
    EXPECT_NE(p3, io::srgbIccProfile());
    // The checks above need no tool, so they run before the skip.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool not on PATH";
    vdtest::TempDir dir;
    for (auto t : {io::ImageType::Jpeg, io::ImageType::Heic}) {
        io::EncodeOptions o = options();
        o.iccProfile = p3;
        fs::path f = dir.path() / (t == io::ImageType::Jpeg ? "p3.jpg" : "p3.heic");
        write(f, encodeTo(t, quadrants(16, 16, io::PixelLayout::RGB), o));
        EXPECT_EQ(exiftool(f, "ProfileDescription"), "Display P3");
    }
    // A longer text goes through the metadata library, which keeps the profile.
    ASSERT_EQ(io::rewriteUserComment(dir.path() / "p3.jpg", kComment + ", 1"), io::RewriteResult::Rewritten);
    // The rewrite above made the comment longer, so the metadata was rebuilt; the profile must
    // survive that.
    EXPECT_EQ(exiftool(dir.path() / "p3.jpg", "ProfileDescription"), "Display P3");
    EXPECT_EQ(exiftool(dir.path() / "p3.jpg", "UserComment"), kComment + ", 1");
}

TEST(Rewrite, ASegmentTheLibraryRefusesIsPatchedInPlace) {
    vdtest::TempDir dir;
    io::EncodeOptions o = options();
    // The same unusable profile as in the refused case above. There the longer text fails; here
    // the text keeps its length, so the rewrite can succeed without the library.
    o.iccProfile = Data(600, 1);
    Data before = encodeTo(io::ImageType::Jpeg, quadrants(16, 16, io::PixelLayout::RGB), o);
    fs::path f = dir.path() / "bad-icc.jpg";
    write(f, before);
    std::string marked = kComment;
    marked.replace(marked.find(", xxxx"), 6, ", pMIP");
    ASSERT_EQ(io::rewriteUserComment(f, marked), io::RewriteResult::Rewritten);
    EXPECT_EQ(io::readUserComment(f), marked);
    // An unchanged size goes with a patch in place.
    EXPECT_EQ(slurp(f).size(), before.size());
}

TEST(Robustness, DamagedFilesGiveNoResultAndNoCrash) {
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto t : {io::ImageType::Jpeg, io::ImageType::Heic}) {
        Data good = encodeTo(t, quadrants(24, 16, io::PixelLayout::RGB), options());
        // Every truncation and many corruptions of the metadata area.
        for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) {
            // The step of 1 + size / 97 gives at most 97 cuts whatever the file's size, starting
            // with an empty input.
            auto p = io::copyProperties(good.data(), cut);
            if (p && p->userComment) {
                // A cut file may still yield a comment, but one longer than the original would
                // mean bytes were taken from outside it.
                EXPECT_LE(p->userComment->size(), kComment.size());
            }
            // The result is ignored, since a cut file may decode in part; the call only has to
            // return.
            io::decodeImage(good.data(), cut);
        }
        for (int i = 0; i < 300; ++i) {
            Data bad = good;
            // Damage is kept to the first 700 bytes, or the whole file if shorter, where headers
            // and metadata are parsed.
            size_t span = std::min<size_t>(bad.size(), 700);
            for (int k = 0; k < 4; ++k) bad[rng() % span] = static_cast<std::uint8_t>(rng());
            io::copyProperties(bad.data(), bad.size());
            io::decodeImage(bad.data(), bad.size());
        }
    }
    // A JPEG header that claims 65000 x 65000 pixels is refused before decoding.
    Data huge = encodeTo(io::ImageType::Jpeg, quadrants(8, 8, io::PixelLayout::RGB), options());
    std::string s(huge.begin(), huge.end());
    // FF C0 is the marker of a baseline frame header.
    size_t sof = s.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the marker come two bytes of length and one of precision, so the height is at offset 5
    // and the width at 7. FD E8 is 253 * 256 + 232 = 65000.
    huge[sof + 5] = 0xFD, huge[sof + 6] = 0xE8, huge[sof + 7] = 0xFD, huge[sof + 8] = 0xE8;
    EXPECT_FALSE(io::decodeImage(huge.data(), huge.size()));
    // Random bytes with no format signature: both readers must refuse them outright.
    Data noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    EXPECT_FALSE(io::copyProperties(noise.data(), noise.size()));
    EXPECT_FALSE(io::decodeImage(noise.data(), noise.size()));
}

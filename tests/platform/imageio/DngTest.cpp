// The DNG writer read back by independent readers (libtiff's tools, exiftool,
// LibRaw) and the half-size renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/imageio/Dng.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;

namespace {

// Standard error is merged into the returned text, so a complaint a tool prints there reaches the
// checks that look for "Error" or compare the whole output. The exit status is dropped, and a pipe
// that can't be opened gives an empty string.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
    return out;
}

// Asks the shell whether the tool is on the PATH; its exit status 0 means found. Tests use this to
// skip a reader that isn't installed instead of failing.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A flat grey scene through an RGGB mosaic, brighter on the left.
io::DngRaw testRaw(int w, int h) {
    io::DngRaw r;
    r.width = w;
    r.height = h;
    r.blackLevel = 64;
    r.whiteLevel = 16383;
    r.colorMatrix1 = {0.7f, -0.2f, -0.05f, -0.45f, 1.25f, 0.2f, -0.1f, 0.2f, 0.6f};
    r.asShotNeutral = {0.5f, 1.0f, 0.6f};
    r.make = "Vududadoro Phone";
    r.model = "Pro 15";
    // Shows up in two forms below: tiffinfo prints the decimal 0.002083, exiftool the fraction
    // 1/480.
    r.exposureTime = 1.0 / 480;
    r.isoSpeed = 250;
    r.dateTimeOriginal = "2026:12:19 16:30:05";
    r.cfa.resize(static_cast<std::size_t>(w) * h);
    // Each column is 100 darker than the one to its left: 12064 at x = 0, 5764 at x = 63. At x =
    // 120 the value is down to the black level of 64, and at x = 121 it would be -36, which wraps
    // to 65500 in 16 bits, so keep widths at 121 or less.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.cfa[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(64 + 12000 - x * 100);
    return r;
}

fs::path writeFile(const vdtest::TempDir& dir, const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const fs::path p = dir.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before a reader opens the returned path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
}

}  // namespace

TEST(DngTest, WrittenFileIsReadByLibtiffExiftoolAndLibRaw) {
    vdtest::TempDir dir;
    auto bytes = io::encodeDng(testRaw(64, 48));
    ASSERT_TRUE(bytes);
    const fs::path f = writeFile(dir, *bytes, "writer.dng");
    if (have("tiffinfo")) {
        const std::string info = run("tiffinfo '" + f.string() + "'");
        EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        // This also catches what libtiff reports on standard error, since run() merges the two
        // streams.
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        // libtiff reads the EXIF directory the image points at.
        EXPECT_NE(info.find("EXIF directory"), std::string::npos) << info;
        EXPECT_NE(info.find("ExposureTime: 0.002083"), std::string::npos) << info;
        EXPECT_NE(info.find("ISOSpeedRatings: 250"), std::string::npos) << info;
    }
    if (have("tiffdump")) {
        const std::string dump = run("tiffdump '" + f.string() + "'");
        // tiffdump lists tags by number, so the checks look for the numbers.
        EXPECT_NE(dump.find("50706"), std::string::npos) << dump;  // DNGVersion
        EXPECT_NE(dump.find("33422"), std::string::npos) << dump;  // CFAPattern
        EXPECT_NE(dump.find("34665"), std::string::npos) << dump;  // ExifIFD
    }
    if (have("exiftool")) {
        const std::string exif = run("exiftool -s -DNGVersion -Make -Model -CFAPattern -BlackLevel -WhiteLevel "
                                     "-ColorMatrix1 -AsShotNeutral -CalibrationIlluminant1 '" + f.string() + "'");
        EXPECT_NE(exif.find("1.4.0.0"), std::string::npos) << exif;
        EXPECT_NE(exif.find("Vududadoro Phone"), std::string::npos) << exif;
        EXPECT_NE(exif.find("Pro 15"), std::string::npos) << exif;
        EXPECT_NE(exif.find("[Red,Green][Green,Blue]"), std::string::npos) << exif;
        EXPECT_NE(exif.find("16383"), std::string::npos) << exif;
        EXPECT_NE(exif.find("0.5 1 0.6"), std::string::npos) << exif;
        EXPECT_NE(exif.find("D65"), std::string::npos) << exif;
        // The capture's EXIF, in the EXIF directory, valid as a whole.
        const std::string capture = run("exiftool -a -G1 -s -ExposureTime -ISO -ExifVersion -DateTimeOriginal '" +
                                        f.string() + "'");
        // The group and the column padding are part of the match: -G1 names the directory a tag
        // was found in, so the same tag in another directory would not pass.
        EXPECT_NE(capture.find("[ExifIFD]       ExposureTime                    : 1/480"), std::string::npos)
            << capture;
        EXPECT_NE(capture.find("[ExifIFD]       ISO                             : 250"), std::string::npos)
            << capture;
        EXPECT_NE(capture.find("ExifVersion                     : 0231"), std::string::npos) << capture;
        EXPECT_NE(capture.find("DateTimeOriginal                : 2026:12:19 16:30:05"), std::string::npos)
            << capture;
        // With -s3 only values are printed, one to a line. A warning would add its own line, so
        // equality with a lone "OK" also asserts that there are none.
        const std::string valid = run("exiftool -validate -warning -a -s3 '" + f.string() + "'");
        EXPECT_EQ(valid, "OK\n") << valid;
    }
    // Runs without an installed tool, so the file is read back at least once on every machine.
    auto img = io::makeLibRawRenderer()->renderHalfSize(f);
    ASSERT_TRUE(img);
    // Each 2x2 cell of the mosaic becomes one pixel, so 64x48 gives 32x24.
    EXPECT_EQ(img->width, 32);
    EXPECT_EQ(img->height, 24);
    EXPECT_EQ(img->layout, io::PixelLayout::BGRX);
    // Brighter on the left, as the scene.
    const auto at = [&](int x) { return int(img->pixels[static_cast<std::size_t>(12 * 32 + x) * 4 + 1]); };
    EXPECT_GT(at(2), at(29));
}

// Nothing known of the capture: no EXIF directory; a time that is not of the EXIF
// form is left out, the rest is written.
TEST(DngTest, CaptureExifIsWrittenOnlyAsFarAsItIsKnown) {
    vdtest::TempDir dir;
    struct Case {
        double exposure;
        int iso;
        const char* time;
        bool exifDirectory;
        const char* exposureText;
    };
    // Zero and the empty string stand for unknown. The third row pairs a known ISO with a
    // malformed time, so the directory must exist without the time in it.
    const Case cases[] = {{0, 0, "", false, ""},
                          {1.0 / 60, 0, "", true, "1/60"},
                          {0, 100, "yesterday", true, ""},
                          {1.0 / 30, 64, "2026:01:02 03:04:05", true, "1/30"}};
    for (const Case& c : cases) {
        auto raw = testRaw(32, 16);
        raw.exposureTime = c.exposure;
        raw.isoSpeed = c.iso;
        raw.dateTimeOriginal = c.time;
        auto bytes = io::encodeDng(raw);
        ASSERT_TRUE(bytes);
        const fs::path f = writeFile(dir, *bytes, "case.dng");
        // Encoding and writing are still exercised for each case when exiftool is absent; only the
        // reading back is skipped.
        if (!have("exiftool")) continue;
        const std::string out = run("exiftool -a -G1 -s -ExifIFD:all '" + f.string() + "'");
        SCOPED_TRACE(out);
        EXPECT_EQ(out.find("[ExifIFD]") != std::string::npos, c.exifDirectory);
        EXPECT_EQ(out.find("ExposureTime") != std::string::npos, c.exposure > 0);
        if (c.exposure > 0) { EXPECT_NE(out.find(std::string(": ") + c.exposureText), std::string::npos); }
        EXPECT_EQ(out.find("ISO") != std::string::npos, c.iso > 0);
        // The length serves as the test for a well-formed time: "2026:01:02 03:04:05" has 19
        // characters, "yesterday" 9. A malformed time of 19 characters added to the table would
        // need another check.
        EXPECT_EQ(out.find("DateTimeOriginal") != std::string::npos, std::string(c.time).size() == 19);
        // The image itself is unchanged by its EXIF.
        const std::string image = run("exiftool -s3 -ImageSize -DNGVersion '" + f.string() + "'");
        EXPECT_EQ(image, "32x16\n1.4.0.0\n");
    }
}

TEST(DngTest, UnsoundRawsAndFilesGiveNothing) {
    vdtest::TempDir dir;
    // testRaw() fills the mosaic to match 63x48, so the odd width, which splits the last RGGB
    // cell, is the only thing wrong here.
    auto odd = testRaw(63, 48);
    EXPECT_FALSE(io::encodeDng(odd));
    auto shortCfa = testRaw(64, 48);
    // Leaves 3071 samples where 64x48 needs 3072.
    shortCfa.cfa.pop_back();
    EXPECT_FALSE(io::encodeDng(shortCfa));
    // A truncated DNG and a file that is no RAW at all.
    auto bytes = io::encodeDng(testRaw(64, 48));
    ASSERT_TRUE(bytes);
    // Keeps the first third, so the file still starts like a DNG but can't hold its 6144 bytes of
    // samples.
    bytes->resize(bytes->size() / 3);
    auto renderer = io::makeLibRawRenderer();
    EXPECT_FALSE(renderer->renderHalfSize(writeFile(dir, *bytes, "truncated.dng")));
    EXPECT_FALSE(renderer->renderHalfSize(writeFile(dir, {'n', 'o', 't'}, "text.dng")));
    EXPECT_FALSE(renderer->renderHalfSize(dir.path() / "missing.dng"));
}

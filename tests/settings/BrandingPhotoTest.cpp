// The branding photo: one colour in the source's size and type, its maker
// note, written whole or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Properties.h"
#include "settings/info/BrandingPhoto.h"

namespace {
namespace fs = std::filesystem;
namespace io = platform::imageio;
using vd::menu::craftVududadoroBrandingPhoto;

// Gives each test an empty folder of its own and a way to put a source photo in it.
class BrandingPhotoTest : public ::testing::Test {
  protected:
    BrandingPhotoTest() {
        // The process id keeps test processes that run side by side out of each other's folders.
        // The removal that follows clears what an earlier test or run left under the same name.
        dir_ = fs::temp_directory_path() / ("vd_branding_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Setting VD_KEEP to any value keeps the files for a look afterwards. The next test in the
    // same process still empties the folder, so the last test's files are the ones that stay.
    ~BrandingPhotoTest() override { if (!std::getenv("VD_KEEP")) fs::remove_all(dir_); }
    // A photo of a gradient with a user comment.
    fs::path photo(io::ImageType type, int w, int h, const std::string& name) {
        io::Image img;
        img.width = w;
        img.height = h;
        img.pixels.resize(img.bytesPerRow() * std::size_t(h));
        // The cast wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3. The source is
        // therefore far from flat, and a mere copy of it would fail the one-colour check.
        for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = std::uint8_t(i * 7);
        io::EncodeOptions o;
        o.exif["UserComment"] = "Vududadoro, 10.31, 1";
        auto bytes = io::encode(type, img.view(), o);
        EXPECT_TRUE(bytes);
        fs::path p = dir_ / name;
        EXPECT_TRUE(platform::files::writeAtomically(p, bytes->data(), bytes->size()));
        return p;
    }
    fs::path dir_;
};

TEST_F(BrandingPhotoTest, AHeicRowGivesAHeicOfOneColourWithTheMakerNote) {
    fs::path src = photo(io::ImageType::Heic, 4032, 3024, "zlt_01_001.heic");
    // Neither Misc nor ScreenShots exists yet, so the call has to create both levels.
    auto r = craftVududadoroBrandingPhoto(2, {src}, dir_ / "Misc" / "ScreenShots");
    ASSERT_TRUE(r.written) << r.error;
    EXPECT_EQ(r.file, dir_ / "Misc" / "ScreenShots" / "brandingPhoto.heic");
    auto props = io::copyProperties(r.file);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->type, io::ImageType::Heic);
    EXPECT_EQ(props->pixelWidth, 4032);
    EXPECT_EQ(props->pixelHeight, 3024);
    ASSERT_TRUE(props->makerNote);
    EXPECT_EQ(std::string(props->makerNote->begin(), props->makerNote->end()), vd::menu::kBrandingMakerNote);
    EXPECT_EQ(props->userComment.value_or(""), "Vududadoro, 10.31, 1");
    // An independent reader sees the maker note too.
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        // With -s3 the tool prints the bare value without a tag name, which is why the output
        // should equal the note plus one newline.
        std::string cmd = "exiftool -s3 -MakerNoteUnknownText '" + r.file.string() + "' 2>/dev/null";
        std::FILE* f = ::popen(cmd.c_str(), "r");
        ASSERT_TRUE(f);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
        EXPECT_EQ(out, std::string(vd::menu::kBrandingMakerNote) + "\n");
    }
    auto img = io::decodeImage(r.file);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->layout, io::PixelLayout::BGRA);
    // Every pixel is the accent colour (HEVC at quality 1.0 keeps a flat picture flat).
    std::size_t off = 0;
    // In BGRA order the expected blue, green and red are 87, 52 and 197. Each may be off by 1, so
    // a blue of 88 passes and 89 counts as wrong; alpha is not looked at.
    for (std::size_t i = 0; i < img->pixels.size(); i += 4)
        if (std::abs(int(img->pixels[i]) - 87) > 1 || std::abs(int(img->pixels[i + 1]) - 52) > 1 ||
            std::abs(int(img->pixels[i + 2]) - 197) > 1)
            ++off;
    // One count is checked at the end, since an expectation per pixel could report 4032 * 3024,
    // over 12 million, failures.
    EXPECT_EQ(off, 0u);
}

TEST_F(BrandingPhotoTest, AJpegRowGivesAJpeg) {
    fs::path src = photo(io::ImageType::Jpeg, 64, 48, "zlt_01_001.jpg");
    auto r = craftVududadoroBrandingPhoto(1, {src}, dir_ / "shots");
    ASSERT_TRUE(r.written) << r.error;
    // The extension follows the source's type: jpg here, heic in the test above.
    EXPECT_EQ(r.file.filename(), "brandingPhoto.jpg");
    auto img = io::decodeImage(r.file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 64);
    EXPECT_EQ(img->height, 48);
}

TEST_F(BrandingPhotoTest, RowsOutsideOneToFourEmptyRowsAndUnreadablePhotosWriteNothing) {
    fs::path src = photo(io::ImageType::Jpeg, 16, 16, "zlt_01_001.jpg");
    // The name says JPEG but the content is text, so the photo has to be rejected by its bytes.
    fs::path junk = dir_ / "zlt_02_001.jpg";
    { std::FILE* f = std::fopen(junk.c_str(), "w"); std::fputs("not a photo", f); std::fclose(f); }
    struct Case {
        int row;
        std::vector<fs::path> photos;
    };
    // Each case has one reason to fail: a row just below or above the range with a good photo,
    // then a valid row with no photo, an undecodable one and a missing one.
    const Case cases[] = {{0, {src}}, {5, {src}}, {1, {}}, {1, {junk}}, {1, {dir_ / "missing.jpg"}}};
    for (const Case& c : cases) {
        auto r = craftVududadoroBrandingPhoto(c.row, c.photos, dir_ / "out");
        EXPECT_FALSE(r.written) << c.row;
        EXPECT_FALSE(r.error.empty());
    }
    // Looked at once after all five calls, so a file left by any of them is found.
    EXPECT_TRUE(platform::files::listDirectory(dir_ / "out").empty());
}

TEST_F(BrandingPhotoTest, AFolderThatCannotBeWrittenLeavesNoPartialFile) {
    fs::path src = photo(io::ImageType::Jpeg, 16, 16, "zlt_01_001.jpg");
    fs::create_directories(dir_ / "ro");
    // Without the write bit the folder can still be listed and entered, but no entry can be
    // created in it.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto r = craftVududadoroBrandingPhoto(1, {src}, dir_ / "ro");
    // Restored before any check or skip can leave the test, so that the fixture can remove the
    // folder.
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    // Permission bits do not hold root back, so the write may succeed and the checks below would
    // mean nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.error.find("could not be written"), std::string::npos);
    EXPECT_TRUE(platform::files::listDirectory(dir_ / "ro").empty());
}

}  // namespace

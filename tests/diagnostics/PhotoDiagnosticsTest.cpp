/*
 * Builds small photo sets on disk and scans them for JPEGs that lack an EXIF user comment. The
 * scan takes a root directory and a list of set names, reports progress as it goes, and its result
 * is then turned into the text shown to the user. The expected counts depend on the exact files
 * created here.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/PhotoDiagnostics.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
using namespace vd::diag;

namespace {

// A null comment leaves the tag out, while an empty string still writes it; the scan must tell the
// two apart. The function returns void because the ASSERT macros need that, and a failed one
// leaves only this helper, not the calling test.
void jpeg(const fs::path& p, const char* userComment) {
    std::vector<std::uint8_t> px(16 * 8 * 3, 200);
    platform::imageio::EncodeOptions o;
    o.exif["DateTimeOriginal"] = std::string("2026:01:02 03:04:05");
    if (userComment) o.exif["UserComment"] = std::string(userComment);
    platform::imageio::ImageView v{px.data(), 16, 8, 0, platform::imageio::PixelLayout::RGB};
    // A failed encode becomes empty data, which the next check reports.
    platform::Data bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(platform::files::writeAtomically(p, bytes.data(), bytes.size()));
}

}  // namespace

TEST(PhotoDiagnostics, OnlyPhotosWithoutAUserCommentAreSuspectInSetOrder) {
    vdtest::TempDir tmp;
    const fs::path dir = tmp.path();
    fs::create_directories(dir / "bl_002");
    fs::create_directories(dir / "bl_001");
    jpeg(dir / "bl_002" / "zlt_02_001.jpg", "Vududadoro, 10.31");
    jpeg(dir / "bl_002" / "zlt_02_002.jpg", nullptr);
    jpeg(dir / "bl_002" / "zlt_02_003.jpg", "");  // present, though empty
    std::ofstream(dir / "bl_002" / "notes.txt") << "not a photo";
    jpeg(dir / "bl_001" / "zlt_01_001.jpg", nullptr);
    std::vector<std::size_t> progress;
    // The sets are passed out of name order on purpose: the suspects must follow this list, not
    // the alphabet.
    const SuspectScan s = scanForSuspectPhotos(dir, {"bl_002", "bl_001", "bl_missing"},
                                               [&](std::size_t i, std::size_t) { progress.push_back(i); });
    EXPECT_EQ(s.setsChecked, 3);
    // Four entries in bl_002 and one in bl_001. The text file is counted here and in its set's
    // total of 4, yet is not a suspect.
    EXPECT_EQ(s.filesChecked, 5);
    ASSERT_EQ(s.suspects.size(), 2u);
    EXPECT_EQ(s.suspects[0].fileName, "zlt_02_002.jpg");
    EXPECT_EQ(s.suspects[0].entriesOfItsSet, 4);
    EXPECT_EQ(s.suspects[1].fileName, "zlt_01_001.jpg");
    // Progress is reported once per set with a zero-based index, even for the set that does not
    // exist.
    EXPECT_EQ(progress, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(photoDiagnosticsText(s),
              "PHOTO DIAGNOSTIC RESULTS\n\nPHOTO SETS CHECKED\n3\n\nPHOTOS CHECKED\n5\n\n# of SUSPECT PHOTOS\n2"
              "\n\nzlt_02_002.jpg  (4)\n\nzlt_01_001.jpg  (1)");
    EXPECT_EQ(photoDiagnosticsText(scanForSuspectPhotos(dir, {})),
              "PHOTO DIAGNOSTIC RESULTS\n\nPHOTO SETS CHECKED\n0\n\nPHOTOS CHECKED\n0\n\n# of SUSPECT PHOTOS\n0");
    // 375 gives nine tenths of itself, but 430 gives 362 rather than 387, so the width is not a
    // plain proportion.
    EXPECT_DOUBLE_EQ(photoDiagnosticsProgressWidth(375), 337.5);
    EXPECT_DOUBLE_EQ(photoDiagnosticsProgressWidth(430), 362);
}

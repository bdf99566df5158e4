/*
 * Measures directories filled with files of known length and compares the result in whole
 * mebibytes. The tests cover rounding, totals beyond 32 bits, a missing directory, and entries
 * that merely lead to other data.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/StorageMeasure.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of its statement, so the file exists and is flushed
// before it is resized to the wanted length.
void sparseFile(const fs::path& p, std::uintmax_t bytes) {
    std::ofstream(p).put('x');
    fs::resize_file(p, bytes);
}

}  // namespace

TEST(StorageSnapshot, SumsTheEntriesOwnSizesInWholeMebibytes) {
    vdtest::TempDir tmp;
    struct Case {
        const char* name;
        std::vector<std::uintmax_t> files;
        std::int32_t mib;
    };
    // Sizes are summed first and rounded down once: 600 + 500 KiB is 1100 KiB, giving 1, though
    // neither file reaches a mebibyte alone.
    const Case cases[] = {
        {"empty", {}, 0},
        {"600 KiB + 500 KiB", {600 * 1024, 500 * 1024}, 1},
        {"one byte short of 1 MiB", {512 * 1024, 512 * 1024 - 1}, 0},
        {"sparse 3 GiB", {3ull << 30}, 3072},
        {"past 4 GiB in total", {3ull << 30, 3ull << 30}, 6144},
    };
    for (const Case& c : cases) {
        const fs::path dir = tmp.path() / c.name;
        fs::create_directories(dir);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            sparseFile(dir / (i == 0 ? ".hidden" : "f" + std::to_string(i)), c.files[i]);
        EXPECT_EQ(vd::diag::getStorageSnapshot(dir), c.mib) << c.name;
    }
    EXPECT_EQ(vd::diag::getStorageSnapshot(tmp.path() / "missing"), 0);
}

TEST(StorageSnapshot, ASubDirectoryOrALinkCountsItsOwnEntryNotWhatItHolds) {
    vdtest::TempDir tmp;
    const fs::path big = tmp.path() / "big.jpg";
    sparseFile(big, 2ull << 30);
    const fs::path dir = tmp.path() / "set";
    fs::create_directories(dir / "sub");
    sparseFile(dir / "sub" / "inside.jpg", 2ull << 30);
    fs::create_symlink(big, dir / "link.jpg");
    sparseFile(dir / "own.jpg", 5ull << 20);
    // Following the link or entering the subdirectory would add 2048 each. Their own entries are
    // too small to lift the total from 5 to 6.
    EXPECT_EQ(vd::diag::getStorageSnapshot(dir), 5);
}

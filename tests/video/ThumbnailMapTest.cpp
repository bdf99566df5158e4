// The thumbnail map: its grid, tiles, labels and title, maps made from small
// photo sets and read back by the JPEG decoder and exiftool, and a maker that
// goes while its map is being made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "platform/imageio/Properties.h"
#include "support/TestMain.h"
#include "video/ThumbnailMap.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;
namespace str = platform::str;

namespace {

// Photos of set `set` with records: 30 fps, presentation times from `t0` seconds.
std::vector<fs::path> makeSet(const fs::path& dir, int set, int photos, bool p3, int w, int h, double t0 = 1000.0) {
    // Creates the directory first, parents included, because a stream opened in a missing
    // directory writes nothing.
    fs::create_directories(dir);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    std::vector<fs::path> files;
    for (int k = 1; k <= photos; ++k) {
        for (std::size_t i = 0; i < px.size(); i += 3) {
            // The red level names the photo: photo 1 is 20, photo 12 is 240. Beyond 12 the value
            // would wrap in a byte, so larger sets would no longer have distinct, rising reds.
            px[i] = static_cast<std::uint8_t>(20 * k);
            // i / 3 % w is the pixel's column, so green rises from left to right: with w = 400,
            // column 200 gives 200 * 255 / 400 = 127.
            px[i + 1] = static_cast<std::uint8_t>(i / 3 % w * 255 / w);
            px[i + 2] = 128;
        }
        const double t = t0 + (k - 1) / 30.0;
        const long sec = static_cast<long>(t);
        // Adding 0.5 rounds to the nearest nanosecond before the cast cuts. Photo 2 with t0 = 1000
        // has t = 1000.0333..., so sec is 1000 and ns 33333333, which %09ld prints as 033333333.
        const long ns = static_cast<long>((t - static_cast<double>(sec)) * 1e9 + 0.5);
        io::EncodeOptions o;
        // The record carries the colour, the photo number k and the presentation time as separate
        // seconds and nanoseconds. The map's code reads it back with readMapRecord, so the order
        // of the fields matters.
        o.exif["UserComment"] = str::format(
            "Vududadoro, 10.31, 3, %s, xxxx, xxxx, 33.3, 1, %d, 0, 30, 0, %ld, %09ld, 41.27",
            p3 ? "8-bit P3 D65" : "8-bit sRGB", k, sec, ns);
        if (p3) o.iccProfile = io::displayP3IccProfile();
        auto bytes = io::encodeJpeg(io::ImageView{px.data(), w, h, 0, io::PixelLayout::RGB}, o);
        // An EXPECT, since gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns a vector.
        EXPECT_TRUE(bytes);
        const fs::path p = dir / str::format("zlt_%02d_0%02d.jpg", set, k);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // anybody reads the file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
        files.push_back(p);
    }
    return files;
}

// Runs a shell command and returns its output with stderr merged in, so a tool's warnings also
// reach the comparison. It is empty when the pipe cannot be opened; the exit status is dropped.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
    return out;
}

}  // namespace

TEST(ThumbnailMapTest, GridsOfTheTable) {
    // The last two numbers of a grid are the gaps across and down: what the tiles leave of 7680 x
    // 4320, shared among one gap more than there are tiles, cut to whole pixels. Two rows of 1152
    // leave 2016, and 2016 / 3 = 672. Nine columns of 522 leave 2982, and 2982 / 10 gives 298.
    struct Case {
        int w, h, n;
        vd::MapGrid g;
    } cases[] = {
        {4032, 3024, 1, {5, 2, 1536, 1152, 0, 672}},   {4032, 3024, 10, {5, 2, 1536, 1152, 0, 672}},
        {4032, 3024, 11, {4, 3, 1920, 1440, 0, 0}},    {4032, 3024, 12, {4, 3, 1920, 1440, 0, 0}},
        {4032, 3024, 30, {9, 4, 853, 639, 0, 352}},    {4032, 3024, 91, {9, 11, 522, 392, 298, 0}},
        {3840, 2160, 5, {5, 2, 1536, 864, 0, 864}},    {3840, 2160, 91, {9, 11, 696, 392, 141, 0}},
        {3024, 4032, 10, {5, 2, 1536, 2048, 0, 74}},   {3024, 4032, 30, {10, 3, 768, 1024, 0, 312}},
        {3024, 4032, 45, {15, 3, 512, 682, 0, 568}},   {2160, 3840, 10, {5, 2, 1215, 2160, 267, 0}},
        {2160, 3840, 91, {15, 7, 347, 617, 154, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str::format("%d x %d, %d", c.w, c.h, c.n));
        EXPECT_EQ(vd::thumbnailMapGrid(c.n, c.w, c.h), c.g);
    }
    // Three rows of 15 hold 45 portrait photos, as the table has it; one more needs a fourth row.
    EXPECT_EQ(vd::thumbnailMapGrid(46, 3024, 4032).rows, 4);
    // Tiles row by row; a short last row stays left-aligned.
    const vd::MapGrid g = vd::thumbnailMapGrid(91, 4032, 3024);
    EXPECT_EQ(vd::thumbnailMapTile(g, 0), (vd::MapTile{298, 0, 522, 392}));
    // With nine columns, index 10 is row 1, column 1: two gaps and one tile from the left, 2 * 298
    // + 522 = 1118.
    EXPECT_EQ(vd::thumbnailMapTile(g, 10), (vd::MapTile{522 + 2 * 298, 392, 522, 392}));
    EXPECT_EQ(vd::thumbnailMapTile(g, 90), (vd::MapTile{298, 10 * 392, 522, 392}));
}

TEST(ThumbnailMapTest, LabelsRecordsAndTitle) {
    EXPECT_EQ(vd::thumbnailMapPhotoNumber("zlt_05_012"), 12);
    // A name without the expected pattern gives no number at all, rather than a 0 that could pass
    // for one.
    EXPECT_EQ(vd::thumbnailMapPhotoNumber("photo_12"), std::nullopt);
    EXPECT_EQ(vd::thumbnailMapIntervalText(33.3, 33.3), "33.3 ; 33.3");
    // Without a measured step only the recorded interval is shown; an interval as small as 0.9
    // leaves the text empty even though a step of 12 is given.
    EXPECT_EQ(vd::thumbnailMapIntervalText(33.3, 0), "33.3");
    EXPECT_EQ(vd::thumbnailMapIntervalText(0.9, 12), "");
    // Presentation times four days into the uptime keep their 1/30 s steps.
    for (double t0 : {1000.0, 345600.0}) {
        vd::PresTimeTracker p;
        double t = t0;
        // The first call only gives the tracker its starting time; the step is measured by the
        // second call, below.
        p.next(t);
        t += 1.0 / 30.0;
        const long sec = static_cast<long>(t);
        const auto rec = vd::readMapRecord(str::format(
            "Vududadoro, 10.31, 3, 8-bit P3 D65, x, x, 33.3, 1, 2, 0, 30, 0, %ld, %09ld, 41.27", sec,
            static_cast<long>((t - static_cast<double>(sec)) * 1e9 + 0.5)));
        ASSERT_TRUE(rec);
        EXPECT_TRUE(rec->displayP3);
        p.next(rec->presTime);
        // At 345600 s a single-precision float moves in steps of 1/32 s, about 31 ms, so the 33.3
        // here also needs times kept in double precision.
        EXPECT_EQ(vd::thumbnailMapIntervalText(rec->intervalMs, p.deltaMs), "33.3 ; 33.3") << t0;
    }
    // Records that must be refused: one with 9.52 in the second field, one with another first
    // field, and one that ends after three fields.
    EXPECT_FALSE(vd::readMapRecord("Vududadoro, 9.52, 3, 8-bit sRGB, x, x, 33.3, 1, 2, 0, 30, 0, 7, 0"));
    EXPECT_FALSE(vd::readMapRecord("Other, 10.31, 3, 8-bit sRGB, x, x, 33.3, 1, 2, 0, 30, 0, 7, 0"));
    EXPECT_FALSE(vd::readMapRecord("Vududadoro, 10.31, 3"));
    // 366.3 ms is eleven steps of 33.3, the span of twelve photos. The 0.5 of the next title is
    // left out together with its separator.
    EXPECT_EQ(vd::thumbnailMapTitle("zlt_01_001.jpg", "zlt_01_012.jpg", 4032, 3024, 366.3),
              "Vududadoro / vududadoro.example / zlt_01_001.jpg - zlt_01_012.jpg / 4032 x 3024 @ 30 fps / 366.3 ms");
    EXPECT_EQ(vd::thumbnailMapTitle("a.jpg", "b.jpg", 0, 0, 0.5), "Vududadoro / vududadoro.example / a.jpg - b.jpg / 0 x 0 @ 30 fps");
}

TEST(ThumbnailMapTest, MapOfADisplayP3SetCarriesOneProfileAndNeverReplacesAFile) {
    vdtest::TempDir dir;
    const fs::path thumbs = dir.path() / "Thumbnails";
    fs::create_directories(thumbs);
    std::ofstream(thumbs / "thumb_1.jpg") << "older map";
    vd::ThumbnailMapJob job;
    job.files = makeSet(dir.path() / "bl_001", 1, 12, true, 400, 300);
    job.thumbnailsDir = thumbs;
    // Numbering goes on after the counter, so 1 is tried first; thumb_1.jpg stands there already
    // and 2 is taken.
    job.counter = 0;
    int progress = 0;
    // Counts by reference, so the job must not be run after this test's locals are gone. One call
    // is expected for each photo.
    job.progress = [&](int, int, const platform::ui::Image&) { ++progress; };
    const auto r = vd::makeThumbnailMap(job);
    ASSERT_TRUE(r.written) << r.reason;
    EXPECT_EQ(progress, 12);
    EXPECT_EQ(r.file, thumbs / "thumb_2.jpg");  // 1 is taken
    EXPECT_EQ(r.counter, 2);
    EXPECT_EQ(*platform::files::readAll(thumbs / "thumb_1.jpg"), std::vector<std::uint8_t>({'o', 'l', 'd', 'e', 'r', ' ', 'm', 'a', 'p'}));
    const auto props = io::copyProperties(r.file);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, 7680);
    EXPECT_EQ(props->pixelHeight, 4320);
    // The shell's command -v succeeds only where exiftool is installed; elsewhere this check is
    // skipped and the byte search below still runs.
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        const std::string out = run("exiftool -s -ICC_Profile:ProfileDescription -a '" + r.file.string() + "'");
        EXPECT_NE(out.find("Display P3"), std::string::npos) << out;
    }
    // One APP2 ICC_PROFILE segment.
    const auto bytes = *platform::files::readAll(r.file);
    const std::string marker = "ICC_PROFILE";
    int segments = 0;
    // Each ICC segment of a JPEG opens with this marker, so counting the marker counts segments.
    // The search runs in the condition, and ++it steps past the start of a match so that it is not
    // found again.
    for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), marker.begin(), marker.end())) != bytes.end(); ++it)
        ++segments;
    EXPECT_EQ(segments, 1);
    // A tile shows its photo: the first tile's centre is photo 1's red.
    auto img = io::decodeImage(r.file, {io::PixelLayout::BGRA});
    ASSERT_TRUE(img);
    const vd::MapTile t = vd::thumbnailMapTile(vd::thumbnailMapGrid(12, 400, 300), 0);
    // Twelve 4:3 photos give 1920 x 1440 tiles without gaps, so the point read is x = 960, y =
    // 480, a third of the way down. The offset takes rows of 7680 pixels of four bytes.
    const std::size_t at = (static_cast<std::size_t>(t.y + t.height / 3) * 7680 + t.x + t.width / 2) * 4;
    // Offset 2 is red in BGRA. The tolerance of 12 leaves room for JPEG loss but still tells photo
    // 1 (20) from photo 2 (40).
    EXPECT_NEAR(img->pixels[at + 2], 20, 12);

    // An sRGB set: no profile. After 999 the numbering goes on at 0.
    job.files = makeSet(dir.path() / "bl_002", 2, 3, false, 300, 400);
    job.counter = 999;
    const auto s = vd::makeThumbnailMap(job);
    ASSERT_TRUE(s.written) << s.reason;
    EXPECT_EQ(s.file, thumbs / "thumb_0.jpg");
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        // Three -s print bare values, so a file without the tag gives an empty string.
        EXPECT_EQ(run("exiftool -s -s -s -ICC_Profile:ProfileDescription '" + s.file.string() + "'"), "");
    }
}

TEST(ThumbnailMapTest, ASetWithoutPhotosOrAnUnwritableDirectoryGivesNoMap) {
    vdtest::TempDir dir;
    vd::ThumbnailMapJob job;
    // This directory is never created, so the second attempt, which does have photos, can fail
    // only when the map is written.
    job.thumbnailsDir = dir.path() / "missing";
    EXPECT_FALSE(vd::makeThumbnailMap(job).written);
    job.files = makeSet(dir.path() / "bl_003", 3, 2, false, 64, 48);
    const auto r = vd::makeThumbnailMap(job);
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.reason.find("could not be written"), std::string::npos) << r.reason;
}

namespace {

// A host that hands the maker one set and counts what comes back.
class CountingMapHost : public vd::ThumbnailMapHost {
  public:
    CountingMapHost(fs::path set, fs::path thumbs) : set_(std::move(set)), thumbs_(std::move(thumbs)) {}
    platform::ui::ViewController& presenter() override { return presenter_; }
    platform::ui::ViewPtr containerView2() override { return nullptr; }
    vd::ThumbnailMapLayout thumbnailMapLayout() override { return {}; }
    void removeMainToolbar() override {}
    void configMainToolbar() override {}
    fs::path setDirectoryOfRow(int) override { return set_; }
    void deselectRowSegment(int) override {}
    fs::path thumbnailsDir() override { return thumbs_; }
    // With the counter at 0 and an empty directory, the map becomes thumb_1.jpg and the number to
    // store is 1.
    std::int32_t thumbnailsCntr() override { return 0; }
    void storeThumbnailsCntr(std::int32_t n) override { stored.push_back(n); }
    void shareThumbnailMap(const fs::path&) override {}
    std::vector<std::int32_t> stored;

  private:
    fs::path set_, thumbs_;
    platform::ui::ViewController presenter_;
};

}  // namespace

TEST(ThumbnailMapTest, AMakerThatGoesWhileItsMapIsMadeHearsNothingOfIt) {
    for (const bool makerGoes : {false, true}) {
        SCOPED_TRACE(makerGoes ? "the maker goes" : "the maker stays");
        vdtest::ManualLoopScope scope;
        vdtest::TempDir dir;
        const fs::path thumbs = dir.path() / "Thumbnails";
        fs::create_directories(thumbs);
        makeSet(dir.path() / "bl_004", 4, 3, false, 96, 72);
        // Declared before the maker and so destroyed after it: the maker works through this host
        // and must not outlive it.
        CountingMapHost host(dir.path() / "bl_004", thumbs);
        auto maker = std::make_unique<vd::ThumbnailMapMaker>(host);
        maker->craftThumbnailMap(1);
        // The job has already been handed over here and may be running, so this covers a maker
        // that goes while work is under way.
        if (makerGoes) maker.reset();
        // The map is made on the pool whatever happens; what it hands back
        // reaches only a maker that is still there.
        platform::dispatch::drainGlobalQueue();
        // Must follow the drain: the pool's work is finished first, and only then is the hand-back
        // waiting in the loop to be run.
        scope.loop().runPending();
        EXPECT_TRUE(fs::exists(thumbs / "thumb_1.jpg"));
        // The stored counter shows whether the result came back: one entry of 1 when the maker
        // stays, none when it has gone, though the file exists in both cases.
        EXPECT_EQ(host.stored, makerGoes ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{1});
        if (maker) {
            EXPECT_FALSE(maker->busy());
        }
    }
}

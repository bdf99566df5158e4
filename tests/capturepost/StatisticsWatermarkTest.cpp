/*
 * Checks the capture statistics kept in the user defaults, and the finding, placing and blending
 * of watermark images. The statistics tests feed runs in a fixed order into one defaults store, so
 * each expectation depends on the calls before it. The watermark tests use flat colours, which
 * lets single pixels show where an image was drawn and how it was mixed with the photo.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "capture/post/CaptureStatistics.h"
#include "capture/post/Watermarks.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;
using namespace vd;

TEST(CaptureStatistics, RunsAccumulatePerResolutionClass) {
    vdtest::ContainerScope container;
    auto& d = platform::UserDefaults::standard();
    // The largest run comes first, so the maximum must survive the smaller runs after it; the
    // total is 45 + 20 + 30 = 95.
    for (int count : {45, 20, 30}) updateCaptureStatistics(d, 4032, count);
    EXPECT_EQ(d.integerForKey("numOf12MpxSets"), 3);
    EXPECT_EQ(d.integerForKey("totalNumOf12MpxPhotos"), 95);
    EXPECT_EQ(d.integerForKey("maxNumOf12MpxPhotosEverCaptured"), 45);

    updateCaptureStatistics(d, 3088, 10);
    EXPECT_EQ(d.integerForKey("numOf7MpxSets"), 1);
    EXPECT_EQ(d.integerForKey("totalNumOf7MpxPhotos"), 10);
    EXPECT_EQ(d.integerForKey("maxNumOf7MpxPhotosEverCaptured"), 10);
    EXPECT_EQ(d.integerForKey("numOf12MpxSets"), 3);

    // An empty run still counts as a set, but it must not create the maximum key.
    updateCaptureStatistics(d, 3840, 0);
    EXPECT_EQ(d.integerForKey("numOf4KSets"), 1);
    EXPECT_EQ(d.integerForKey("totalNumOf4KPhotos"), 0);
    EXPECT_FALSE(d.hasKey("maxNumOf4KPhotosEverCaptured"));

    updateCaptureStatistics(d, 1920, 30);  // no class: nothing counted
    EXPECT_FALSE(d.hasKey("numOf8MpxSets"));
    EXPECT_EQ(
        d.integerForKey("numOf12MpxSets") + d.integerForKey("numOf7MpxSets") + d.integerForKey("numOf4KSets"),
        5);
}

TEST(CaptureStatistics, GoodAndGreatRunDatesShiftIntoTheirSecondKeys) {
    vdtest::ContainerScope container;
    auto& d = platform::UserDefaults::standard();
    CaptureState st;
    // Gives -1 for a missing key or a value that is not a date, which no timestamp used here
    // equals.
    auto date = [&](const char* key) -> double {
        auto v = d.objectForKey(key);
        return v && v->date() ? v->date()->secondsSince1970 : -1;
    };
    // 24 photos are one short of a good run; 25 are enough, and 45 make the run great as well.
    updateRunQualityDates(d, st, 24, 100.0);
    EXPECT_FALSE(d.hasKey("timestampAtLastGoodCaptureRun"));

    updateRunQualityDates(d, st, 25, 200.0);  // the first good run: no earlier date
    EXPECT_EQ(date("timestampAtLastGoodCaptureRun"), 200.0);
    EXPECT_FALSE(d.hasKey("timestampAtLastGoodCaptureRun_1"));
    EXPECT_FALSE(d.hasKey("timestampAtLastGreatCaptureRun"));

    updateRunQualityDates(d, st, 45, 300.0);
    EXPECT_EQ(date("timestampAtLastGoodCaptureRun"), 300.0);
    EXPECT_EQ(date("timestampAtLastGoodCaptureRun_1"), 200.0);
    EXPECT_EQ(date("timestampAtLastGreatCaptureRun"), 300.0);
    EXPECT_FALSE(d.hasKey("timestampAtLastGreatCaptureRun_1"));

    // A great run is also a good one, so both pairs shift: 300 moves to the _1 keys and 400 takes
    // its place. The counters in the capture state must follow the stored dates.
    updateRunQualityDates(d, st, 50, 400.0);
    EXPECT_EQ(date("timestampAtLastGoodCaptureRun_1"), 300.0);
    EXPECT_EQ(date("timestampAtLastGreatCaptureRun"), 400.0);
    EXPECT_EQ(date("timestampAtLastGreatCaptureRun_1"), 300.0);
    EXPECT_EQ(st.counters.timestampAtLastGreatCaptureRun_1.load(), 300.0);
    EXPECT_EQ(st.counters.timestampAtLastGoodCaptureRun.load(), 400.0);
}

namespace {

WatermarkImage solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    WatermarkImage m{w, h, {}};
    for (int i = 0; i < w * h; ++i) m.rgba.insert(m.rgba.end(), {r, g, b, a});
    return m;
}

io::Image grey(int w, int h) {
    io::Image img;
    img.width = w;
    img.height = h;
    img.layout = io::PixelLayout::RGB;
    img.pixels.assign(static_cast<std::size_t>(w) * h * 3, 100);
    return img;
}

// Does no bounds check: x and y must lie inside the image. The pointer refers to the image's own
// pixels and is valid only while they are.
const std::uint8_t* px(const io::Image& img, int x, int y) {
    return img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 3;
}

}  // namespace

TEST(Watermarks, FilesAreFoundInNameOrder) {
    struct Case {
        std::vector<std::pair<std::string, int>> files;  // name, bytes
        bool enabled;
        std::string second;
    };
    // The flag follows the first file by name: it needs a .png ending in either case and at least
    // one byte. The second path does not need a .png ending, but an empty second file leaves it
    // blank, and c.png does not move up to replace it.
    const Case cases[] = {
        {{}, false, ""},
        {{{"b.png", 10}, {"a.png", 5}}, true, "b.png"},
        {{{"a.jpg", 10}, {"b.png", 5}}, false, "b.png"},
        {{{"a.PNG", 10}, {"b.jpg", 5}}, true, "b.jpg"},
        {{{"a.png", 0}}, false, ""},
        {{{"a.png", 3}, {"b.png", 0}, {"c.png", 4}}, true, ""},
    };
    for (const auto& c : cases) {
        vdtest::TempDir dir;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the search starts.
        for (const auto& [name, n] : c.files) std::ofstream(dir.path() / name) << std::string(n, 'x');
        const WatermarkFiles f = findWatermarkFiles(dir.path());
        EXPECT_EQ(f.customWatermarkEn, c.enabled);
        EXPECT_EQ(f.pathToCustomWatermarkPhoto2, c.second.empty() ? "" : (dir.path() / c.second).string());
        if (!c.files.empty()) {
            EXPECT_EQ(f.pathToCustomWatermarkPhoto.filename(),
                      c.files[0].first < c.files.back().first ? c.files[0].first : c.files.back().first);
        }
    }
}

TEST(Watermarks, ImagesAreDrawnAtTheirPlacesAndClipped) {
    // The centre lies at 13/16 of each side: 4032 * 13/16 = 3276, less half of 400 gives x = 3076;
    // 3024 * 13/16 = 2457, less 50 gives y = 2407.
    const WatermarkRect r = watermarkRect(4032, 3024, 400, 100);
    EXPECT_EQ(r.x, 3076);
    EXPECT_EQ(r.y, 2407);
    EXPECT_EQ(watermarkRect2(4032, 3024, 400, 100).y, 2457 + 60 + 50);

    WatermarkImages wm;
    wm.watermarkImage = solid(8, 4, 255, 0, 0, 255);
    wm.watermarkImage2 = solid(30, 4, 0, 0, 255, 128);
    const io::Image src = grey(64, 48);
    const io::Image out = addWatermarkToImage(1, src, wm);
    // First image centred at (52, 39): x 48..55, y 37..40.
    EXPECT_EQ(px(out, 48, 37)[0], 255);
    EXPECT_EQ(px(out, 55, 40)[1], 0);
    EXPECT_EQ(px(out, 47, 37)[0], 100);
    EXPECT_EQ(px(out, 56, 40)[0], 100);
    EXPECT_EQ(px(out, 48, 36)[0], 100);
    // Second: half-transparent blue at y 39 + 60 + 2, below the photo: cut off.
    EXPECT_EQ(out.pixels.size(), src.pixels.size());
    // Column 40 belongs to the second image's span, so blue here would mean that its rows were
    // wrongly moved up into the photo.
    EXPECT_EQ(px(out, 40, 47)[2], 100);
    // Blending, on a second image that lands inside a taller photo.
    const io::Image tall = addWatermarkToImage(1, grey(64, 600), wm);
    // The centre row 600 * 13/16 is cut to 487, and 487 + 60 + 2 = 549. The span of 30 columns
    // from x = 37 passes the right edge at 64, so this drawing is clipped too.
    const WatermarkRect r2 = watermarkRect2(64, 600, 30, 4);
    ASSERT_EQ(r2.y, 549);
    ASSERT_EQ(r2.x, 37);
    // Adding 127 before dividing by 255 rounds to nearest: blue becomes 45467 / 255 = 178 and red
    // 12827 / 255 = 50.
    EXPECT_EQ(px(tall, r2.x, r2.y)[2], (255 * 128 + 100 * 127 + 127) / 255);
    EXPECT_EQ(px(tall, r2.x, r2.y)[0], (100 * 127 + 127) / 255);
    EXPECT_EQ(px(tall, r2.x - 1, r2.y)[2], 100);
    // Without images the photo is unchanged.
    EXPECT_EQ(addWatermarkToImage(1, src, WatermarkImages{}).pixels, src.pixels);
}

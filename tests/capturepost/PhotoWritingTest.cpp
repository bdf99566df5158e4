#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "PostFixtures.h"
#include "capture/post/PhotoMetadata.h"
#include "capture/post/PhotoWriting.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/JpegSegments.h"
#include "platform/imageio/Properties.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;
using namespace vd;

namespace {

constexpr int W = 64, H = 48;

PhotoRunSettings settingsFor(const fs::path& dir, bool heic = false) {
    PhotoRunSettings s;
    s.setDirectory = dir;
    s.setNumber = 7;
    s.heic = heic;
    s.cameraColorMode = heic ? 1 : 0;
    s.width = W;
    s.height = H;
    s.vizodCaptureOrientation = 1;
    return s;
}

SlotData takePixels(CaptureState& st, int n) {
    std::lock_guard lock(st.slotsMutex);
    return std::move(st.slots[n].rgbImageData);
}

int iccSegmentsBeforeScan(const platform::Data& d) {
    auto segs = io::walkJpegSegments(d.data(), d.size());
    if (!segs) return -1;
    int n = 0;
    for (const auto& s : *segs)
        if (s.marker == 0xE2 && s.size > 16 && std::memcmp(d.data() + s.offset + 4, "ICC_PROFILE", 12) == 0)
            ++n;
    return n;
}

}  // namespace

TEST(PhotoWriting, SlotBecomesDecodablePhotoWithRecordAndOrientation) {
    struct Case {
        int o;
        bool front;
        int property;
    };
    const Case cases[] = {{0, false, 6}, {1, false, 1}, {2, false, 3},
                          {0, true, 5},  {1, true, 4},  {2, true, 2}};
    for (bool heic : {false, true}) {
        if (heic && !supportsHEIC()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (heic ? "heic" : "jpeg") << " o=" << c.o << " front=" << c.front);
            vdtest::TempDir dir;
            CaptureState st;
            posttest::fillSlots(st, 1, W, H);
            PhotoRunSettings s = settingsFor(dir.path(), heic);
            s.vizodCaptureOrientation = c.o;
            s.frontCamera = c.front;
            float ms = -1;
            ASSERT_EQ(encodeAndWritePhoto(st, 1, takePixels(st, 1), s, 7.5f, &ms), PhotoOutcome::Written);
            EXPECT_GE(ms, 0.0f);
            const fs::path file = dir.path() / (heic ? "zlt_07_001.heic" : "zlt_07_001.jpg");
            auto props = io::copyProperties(file);
            ASSERT_TRUE(props);
            EXPECT_EQ(props->orientation, c.property);
            EXPECT_EQ(props->pixelWidth, W);
            EXPECT_EQ(props->userComment.value_or(""), posttest::record(1) + ", 7.50");
            EXPECT_EQ(props->subsecTimeOriginal.value_or(""), "010");
            auto img = io::decodeImage(file);
            ASSERT_TRUE(img);
            EXPECT_EQ(img->width, c.property >= 5 ? H : W);
            // The slot's record and metadata were handed over.
            EXPECT_TRUE(st.slots[1].exifUserComment.empty());
            EXPECT_TRUE(st.slots[1].metaDict.empty());
        }
    }
}

TEST(PhotoWriting, ExiftoolShowsUserCommentAndOrientation) {
    if (!posttest::haveExiftool()) GTEST_SKIP() << "exiftool not on PATH";
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 1, W, H);
    PhotoRunSettings s = settingsFor(dir.path());
    s.vizodCaptureOrientation = 0;
    ASSERT_EQ(encodeAndWritePhoto(st, 1, takePixels(st, 1), s, 12.25f), PhotoOutcome::Written);
    const fs::path file = dir.path() / "zlt_07_001.jpg";
    EXPECT_EQ(posttest::exiftool(file, "UserComment"), posttest::record(1) + ", 12.25");
    EXPECT_EQ(posttest::exiftool(file, "Orientation"), "6");
    EXPECT_EQ(posttest::exiftool(file, "ExposureTime"), "0.01");
}

TEST(PhotoWriting, DisplayP3RunCarriesOneIccSegmentAndSrgbNone) {
    for (int colorMode : {1, 0}) {
        vdtest::TempDir dir;
        CaptureState st;
        posttest::fillSlots(st, 3, W, H);
        PhotoRunSettings s = settingsFor(dir.path());
        s.cameraColorMode = colorMode;
        const auto r = writePhotoRun(st, s, 3);
        EXPECT_EQ(r.jpegAlreadyHasAnEmbeddedIccProfile, 0);
        ASSERT_EQ(r.written, 3);
        for (const auto& name : r.names) {
            auto bytes = platform::files::readAll(dir.path() / name);
            ASSERT_TRUE(bytes);
            EXPECT_EQ(iccSegmentsBeforeScan(*bytes), colorMode == 1 ? 1 : 0) << name;
            EXPECT_TRUE(io::decodeImage(bytes->data(), bytes->size()));
        }
    }
}

TEST(PhotoWriting, RunWritesPhotosInSlotOrderAndEndsTheWait) {
    vdtest::TempDir dir;
    CaptureState st;
    const int N = 6;
    posttest::fillSlots(st, N, W, H);
    st.captureCntr = N;
    st.longPressCaptureCntr = 4;
    PhotoRunSettings s = settingsFor(dir.path());
    s.threads = 4;
    std::mutex mu;
    std::vector<int> written;
    bool ended = false;
    PhotoRunCallbacks cb;
    cb.photoWritten = [&](int numWritten, int reference) {
        std::lock_guard l(mu);
        written.push_back(numWritten);
        EXPECT_EQ(reference, N);
    };
    cb.writingEnded = [&](bool aborted) {
        ended = true;
        EXPECT_FALSE(aborted);
    };
    const auto r = writePhotoRun(st, s, N, cb);
    EXPECT_EQ(r.written, N);
    EXPECT_EQ(st.numWritten.load(), N);
    EXPECT_EQ(st.captureCntr.load(), 0);
    EXPECT_EQ(st.longPressCaptureCntr.load(), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int n = 1; n <= N; ++n) {
        const std::string name = photoFileName(7, PhotoKind::Burst, n, false);
        EXPECT_EQ(r.names[static_cast<std::size_t>(n - 1)], name);
        auto props = io::copyProperties(dir.path() / name);
        ASSERT_TRUE(props);
        // Photo n holds slot n's record, extended by the processing time of the photo before it.
        const std::string uc = props->userComment.value_or("");
        EXPECT_EQ(uc.rfind(posttest::record(n) + ", ", 0), 0u) << uc;
        if (n == 1) {
            EXPECT_EQ(uc, posttest::record(1) + ", 0.00");
        }
        EXPECT_TRUE(st.slots[n].empty());
    }
}

TEST(PhotoWriting, FailuresGetNoFileAreCountedAndReported) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 4, W, H);
    {
        std::lock_guard lock(st.slotsMutex);
        st.slots[2].rgbImageData = posttest::rgbSlot(W, H - 1, 2);  // the way back finds no frame of the size
    }
    std::ofstream(dir.path() / "zlt_07_003.jpg") << "keep";
    PhotoRunSettings s = settingsFor(dir.path());
    std::vector<std::pair<int, PhotoOutcome>> reported;
    PhotoRunCallbacks cb;
    std::vector<int> convertedFailed;
    std::mutex mu;
    cb.photoConverted = [&](int n, bool failed) {
        std::lock_guard l(mu);
        if (failed) convertedFailed.push_back(n);
    };
    cb.photoFailed = [&](int n, PhotoOutcome o) { reported.emplace_back(n, o); };
    const auto r = writePhotoRun(st, s, 4, cb);
    EXPECT_EQ(st.numWritten.load(), 4);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(convertedFailed, std::vector<int>{2});
    EXPECT_EQ(reported, (std::vector<std::pair<int, PhotoOutcome>>{{2, PhotoOutcome::ConversionFailed},
                                                                   {3, PhotoOutcome::AlreadyExists}}));
    EXPECT_FALSE(fs::exists(dir.path() / "zlt_07_002.jpg"));
    EXPECT_EQ(platform::files::readAll(dir.path() / "zlt_07_003.jpg").value(),
              (platform::Data{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(io::decodeImage(dir.path() / "zlt_07_004.jpg"));
    // No temporary file is left behind.
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), 3u);
}

TEST(PhotoWriting, UnwritableSetDirectoryIsReportedNotCountedAsWritten) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 2, W, H);
    PhotoRunSettings s = settingsFor(dir.path() / "missing");
    int failures = 0;
    PhotoRunCallbacks cb;
    cb.photoFailed = [&](int, PhotoOutcome o) {
        EXPECT_EQ(o, PhotoOutcome::WriteFailed);
        ++failures;
    };
    const auto r = writePhotoRun(st, s, 2, cb);
    EXPECT_EQ(r.written, 0);
    EXPECT_TRUE(r.names.empty());
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(st.numWritten.load(), 2);
    EXPECT_EQ(st.captureCntr.load(), 0);
}

TEST(PhotoWriting, MetadataThatCannotBeMergedLeavesThePhotoAsEncoded) {
    // Bytes the merge cannot walk come back unchanged, so the photo is still written.
    const platform::Data odd{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x00};
    bool merged = true;
    EXPECT_EQ(mergeJpegMetadata(odd, posttest::frameMeta(5), 1, &merged), odd);
    EXPECT_FALSE(merged);

    // An entry too large for a JPEG segment does not cost the photo its file or its record.
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 1, W, H);
    {
        std::lock_guard lock(st.slotsMutex);
        platform::Dict tiff;
        tiff["ImageDescription"] = platform::Value(std::string(70000, 'a'));
        st.slots[1].metaDict["{TIFF}"] = platform::Value(std::move(tiff));
    }
    PhotoRunSettings s = settingsFor(dir.path());
    s.vizodCaptureOrientation = 2;
    ASSERT_EQ(writePhotoRun(st, s, 1).written, 1);
    auto props = io::copyProperties(dir.path() / "zlt_07_001.jpg");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 3);
    EXPECT_EQ(props->userComment.value_or(""), posttest::record(1) + ", 0.00");
}

TEST(PhotoWriting, AbortDuringEncodingWritesNothingAndCountsOne) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 5, W, H);
    st.captureCntr = 5;
    st.abortVizodCaptureRun = true;
    bool abortedEnd = false;
    PhotoRunCallbacks cb;
    cb.writingEnded = [&](bool aborted) { abortedEnd = aborted; };
    const auto r = writePhotoRun(st, settingsFor(dir.path()), 5, cb);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(abortedEnd);
    EXPECT_EQ(st.numWritten.load(), 1);
    EXPECT_EQ(st.captureCntr.load(), 0);
    EXPECT_TRUE(platform::files::listDirectory(dir.path()).empty());
}

TEST(PhotoWriting, WatermarkedPhotoIsDrawnUprightWithOrientationOne) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 1, W, H);
    WatermarkImages wm;
    wm.watermarkImage = WatermarkImage{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i)
        wm.watermarkImage->rgba.insert(wm.watermarkImage->rgba.end(), {255, 0, 255, 255});
    PhotoRunSettings s = settingsFor(dir.path());
    s.vizodCaptureOrientation = 0;  // portrait: the sensor image is turned right
    s.watermark = &wm;
    ASSERT_EQ(writePhotoRun(st, s, 1).written, 1);
    const fs::path file = dir.path() / "zlt_07_001.jpg";
    auto props = io::copyProperties(file);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 1);
    io::DecodeOptions o;
    o.layout = io::PixelLayout::RGB;
    auto img = io::decodeImage(file, o);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, H);
    ASSERT_EQ(img->height, W);
    // Centred at 81.25 % of the upright picture: (39, 52).
    const std::uint8_t* p = img->pixels.data() + (52 * static_cast<std::size_t>(H) + 39) * 3;
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60);
    EXPECT_GT(p[2], 200);
}

TEST(PhotoWriting, MemoryWarningTurnsTheWatermarkOff) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 1, W, H);
    WatermarkImages wm;
    wm.watermarkImage = WatermarkImage{4, 4, std::vector<std::uint8_t>(64, 255)};
    st.didReceiveMemoryWarningDuringProcessCapturedPhotos = true;
    PhotoRunSettings s = settingsFor(dir.path());
    s.vizodCaptureOrientation = 0;
    s.watermark = &wm;
    ASSERT_EQ(writePhotoRun(st, s, 1).written, 1);
    auto props = io::copyProperties(dir.path() / "zlt_07_001.jpg");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 6);
}

TEST(PhotoWriting, HeicRunWritesEveryPhotoWithItsRecord) {
    if (!supportsHEIC()) GTEST_SKIP() << "no HEIC encoder";
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 3, W, H);
    PhotoRunSettings s = settingsFor(dir.path(), true);
    s.kind = PhotoKind::Portrait;
    const auto r = writePhotoRun(st, s, 3);
    ASSERT_EQ(r.written, 3);
    EXPECT_EQ(r.names.front(), "zlt_07_101.heic");
    for (int n = 1; n <= 3; ++n) {
        const fs::path file = dir.path() / photoFileName(7, PhotoKind::Portrait, n, true);
        auto props = io::copyProperties(file);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->type, io::ImageType::Heic);
        EXPECT_EQ(props->userComment.value_or("").rfind(posttest::record(n) + ", ", 0), 0u);
        EXPECT_TRUE(io::decodeImage(file));
    }
    EXPECT_EQ(st.numWritten.load(), 3);
}

TEST(PhotoWriting, AbortDuringWritingKeepsThePhotoInHandAndStops) {
    vdtest::TempDir dir;
    CaptureState st;
    posttest::fillSlots(st, 6, W, H);
    st.captureCntr = 6;
    PhotoRunCallbacks cb;
    cb.photoWritten = [&](int numWritten, int) {
        if (numWritten == 2) st.abortVizodCaptureRun = true;  // the abort button, while photo 3 is written
    };
    const auto r = writePhotoRun(st, settingsFor(dir.path()), 6, cb);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.names, (std::vector<std::string>{"zlt_07_001.jpg", "zlt_07_002.jpg", "zlt_07_003.jpg"}));
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), 3u);
    EXPECT_EQ(st.captureCntr.load(), 0);
}

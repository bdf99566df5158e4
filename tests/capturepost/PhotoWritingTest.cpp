/*
 * Runs the photo writer on slots filled with synthetic pictures and checks what ends up on the
 * disk, in the shared RunPhotos state and in the callbacks. encodeAndWritePhoto() handles a single
 * slot and writePhotoRun() a whole run: pixels are converted and encoded, written to a temporary
 * file, published under the photo's name in photo order and counted once the directory is flushed.
 * File operations pass through PhotoFiles, which some tests replace to record their order, to fail
 * or to raise the abort flag midway. The last two tests check the arithmetic that chooses the
 * number of encoders, their threads and their memory.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// Set number 7 is what gives the names their zlt_07_ prefix. The colour mode follows the format, 1
// for HEIC and 0 for JPEG, so a test that wants a Display P3 JPEG has to change it. Orientation 1
// with the rear camera needs no rotation.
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

// Takes the pixels out under the slots' lock and leaves the record and the metadata in the slot,
// where encodeAndWritePhoto() collects them itself.
SlotData takePixels(RunPhotos& st, int n) {
    std::lock_guard lock(st.slotsMutex);
    return std::move(st.slots[n].rgbImageData);
}

// Gives -1 for data that cannot be walked as a JPEG, so that it is not mistaken for a photo
// without a profile. The size test keeps the 12 bytes compared from offset 4 within the segment;
// those 12 include the text's final zero.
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
    // For the rear camera the EXIF values are the plain rotations 6, 1 and 3; for the front camera
    // they are the mirrored ones 5, 4 and 2.
    const Case cases[] = {{0, false, 6}, {1, false, 1}, {2, false, 3},
                          {0, true, 5},  {1, true, 4},  {2, true, 2}};
    for (bool heic : {false, true}) {
        if (heic && !supportsHEIC()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (heic ? "heic" : "jpeg") << " o=" << c.o << " front=" << c.front);
            // A new directory for each case, because cases of one format write the same file name
            // and an existing file is not replaced.
            vdtest::TempDir dir;
            RunPhotos st;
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
            // The stored width is W whatever the orientation, but the decoder applies the
            // orientation: values from 5 on swap the sides, so the decoded picture is H wide.
            EXPECT_EQ(img->width, c.property >= 5 ? H : W);
            // The slot's record and metadata were handed over.
            EXPECT_TRUE(st.slots[1].exifUserComment.empty());
            EXPECT_TRUE(st.slots[1].metaDict.empty());
        }
    }
}

// Reads the file back with a tool that shares no code with the writer, so a mistake made alike in
// writing and reading would show.
TEST(PhotoWriting, ExiftoolShowsUserCommentAndOrientation) {
    if (!posttest::haveExiftool()) GTEST_SKIP() << "exiftool not on PATH";
    vdtest::TempDir dir;
    RunPhotos st;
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
        SCOPED_TRACE(colorMode);
        vdtest::TempDir dir;
        RunPhotos st;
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
            // The EXIF colour space names the pixels' space, as the video maker's filters read it.
            auto props = io::copyProperties(dir.path() / name);
            ASSERT_TRUE(props);
            // In EXIF, 1 stands for sRGB and 65535 for uncalibrated, which leaves the actual space
            // to the embedded profile.
            EXPECT_EQ(props->colorSpace, colorMode == 1 ? 65535 : 1) << name;
        }
    }
}

TEST(PhotoWriting, RunWritesPhotosInSlotOrderAndEndsTheWait) {
    vdtest::TempDir dir;
    RunPhotos st;
    const int N = 6;
    posttest::fillSlots(st, N, W, H);
    // Both counters start above 0, so that finding 0 afterwards shows that the run has reset them.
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
    // With four threads the photos may be finished in another order, but they are counted strictly
    // from 1 to 6.
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int n = 1; n <= N; ++n) {
        const std::string name = photoFileName(7, PhotoKind::Burst, n, false);
        EXPECT_EQ(r.names[static_cast<std::size_t>(n - 1)], name);
        auto props = io::copyProperties(dir.path() / name);
        ASSERT_TRUE(props);
        // Photo n holds slot n's record, extended by the processing time of the photo before it.
        const std::string uc = props->userComment.value_or("");
        // rfind with position 0 only tests for a prefix, since the time that follows differs from
        // run to run. Photo 1 has no photo before it and so gets a fixed 0.00.
        EXPECT_EQ(uc.rfind(posttest::record(n) + ", ", 0), 0u) << uc;
        if (n == 1) {
            EXPECT_EQ(uc, posttest::record(1) + ", 0.00");
        } else {
            EXPECT_GT(std::strtod(uc.c_str() + posttest::record(n).size() + 2, nullptr), 0.0) << uc;
        }
        EXPECT_TRUE(st.slots[n].empty());
    }
}

TEST(PhotoWriting, FailuresGetNoFileAreCountedAndReported) {
    vdtest::TempDir dir;
    RunPhotos st;
    // Of the four photos, photo 2 gets pixels of the wrong size and the name of photo 3 is already
    // taken, so 1 and 4 are written. The directory then holds three files: these two and the
    // untouched one.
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
    EXPECT_EQ(st.numWritten.load(), 2);  // the photos on disk
    EXPECT_EQ(st.numWriteFailed.load(), 2);
    EXPECT_EQ(r.written, 2);
    // Two photos fail for different reasons; the run states the one of photo 2, the first of them.
    EXPECT_EQ(r.failureReason, "conversion failed");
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
    RunPhotos st;
    st.captureCntr = 2;
    posttest::fillSlots(st, 2, W, H);
    // The directory is not created, so writing a file into it fails with ENOENT.
    PhotoRunSettings s = settingsFor(dir.path() / "missing");
    int failures = 0, writtenReports = 0;
    bool ended = false;
    PhotoRunCallbacks cb;
    cb.photoFailed = [&](int, PhotoOutcome o) {
        EXPECT_EQ(o, PhotoOutcome::WriteFailed);
        ++failures;
    };
    cb.photoWritten = [&](int, int) { ++writtenReports; };
    cb.writingEnded = [&](bool aborted) {
        EXPECT_FALSE(aborted);
        // The outcome is in the state when the end is reported.
        EXPECT_EQ(st.numWriteFailed.load(), 2);
        ended = true;
    };
    const auto r = writePhotoRun(st, s, 2, cb);
    EXPECT_EQ(r.written, 0);
    EXPECT_TRUE(r.names.empty());
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(writtenReports, 0);
    EXPECT_EQ(st.numWritten.load(), 0);
    EXPECT_EQ(r.failureReason, std::strerror(ENOENT));
    {
        // The reason is a string, which unlike the atomic counters has to be read under its own
        // mutex.
        std::lock_guard lock(st.writeFailureMutex);
        EXPECT_EQ(st.writeFailureReason, std::strerror(ENOENT));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(st.captureCntr.load(), 0);  // the run's wait ends all the same
}

TEST(PhotoWriting, OversizedMetadataDoesNotCostThePhoto) {
    // An entry too large for a JPEG segment does not cost the photo its file or its record.
    vdtest::TempDir dir;
    RunPhotos st;
    posttest::fillSlots(st, 1, W, H);
    {
        std::lock_guard lock(st.slotsMutex);
        platform::Dict tiff;
        // 70000 bytes exceed the 65535 a JPEG segment can declare. Orientation and record have to
        // survive all the same: the setting 2 gives 3, and the time is 0.00 as for the first photo
        // of a run.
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

// The abort stops the encoding after the photo in hand (photo 1 here); the
// photos whose files are complete are kept, the others are no failures.
TEST(PhotoWriting, AbortDuringEncodingKeepsThePhotosInHand) {
    vdtest::TempDir dir;
    RunPhotos st;
    posttest::fillSlots(st, 5, W, H);
    st.captureCntr = 5;
    // Set before the run begins, yet photo 1 is still encoded and written. Photos 2 to 5 count
    // neither as written nor as failed.
    st.abortVizodCaptureRun = true;
    bool abortedEnd = false;
    PhotoRunCallbacks cb;
    cb.writingEnded = [&](bool aborted) { abortedEnd = aborted; };
    const auto r = writePhotoRun(st, settingsFor(dir.path()), 5, cb);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(abortedEnd);
    EXPECT_EQ(r.written, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(st.numWritten.load(), 1);
    EXPECT_EQ(st.captureCntr.load(), 0);  // ends the run's wait
    // Photo 1 under its name, no temporary file of the photos dropped.
    EXPECT_EQ(platform::files::listDirectory(dir.path()), std::vector<std::string>{"zlt_07_001.jpg"});
}

TEST(PhotoWriting, WatermarkedPhotoIsDrawnUprightWithOrientationOne) {
    vdtest::TempDir dir;
    RunPhotos st;
    posttest::fillSlots(st, 1, W, H);
    WatermarkImages wm;
    wm.watermarkImage = WatermarkImage{16, 16, {}};
    // Opaque magenta, so the check below can ask for high red and blue with low green.
    for (int i = 0; i < 16 * 16; ++i)
        wm.watermarkImage->rgba.insert(wm.watermarkImage->rgba.end(), {255, 0, 255, 255});
    PhotoRunSettings s = settingsFor(dir.path());
    s.vizodCaptureOrientation = 0;  // portrait: the sensor image is turned right
    s.watermark = &wm;
    ASSERT_EQ(writePhotoRun(st, s, 1).written, 1);
    const fs::path file = dir.path() / "zlt_07_001.jpg";
    auto props = io::copyProperties(file);
    ASSERT_TRUE(props);
    // The pixels themselves are already turned, so the file must not ask a viewer to turn them
    // again; the sides are swapped to 48 by 64.
    EXPECT_EQ(props->orientation, 1);
    io::DecodeOptions o;
    o.layout = io::PixelLayout::RGB;
    auto img = io::decodeImage(file, o);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, H);
    ASSERT_EQ(img->height, W);
    // Centred at 81.25 % of the upright picture: (39, 52).
    const std::uint8_t* p = img->pixels.data() + (52 * static_cast<std::size_t>(H) + 39) * 3;
    // 81.25 % of 48 is 39 and of 64 is 52; rows are H pixels wide after the turn. The limits leave
    // room for what JPEG compression does to the colours.
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60);
    EXPECT_GT(p[2], 200);
}

TEST(PhotoWriting, MemoryWarningTurnsTheWatermarkOff) {
    vdtest::TempDir dir;
    RunPhotos st;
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
    // 6 asks the viewer to turn the picture, so the pixels were left as the sensor gave them. A
    // drawn watermark would have given 1, as in the test above.
    EXPECT_EQ(props->orientation, 6);
}

TEST(PhotoWriting, HeicRunWritesEveryPhotoWithItsRecord) {
    if (!supportsHEIC()) GTEST_SKIP() << "no HEIC encoder";
    vdtest::TempDir dir;
    RunPhotos st;
    posttest::fillSlots(st, 3, W, H);
    PhotoRunSettings s = settingsFor(dir.path(), true);
    s.kind = PhotoKind::Portrait;
    const auto r = writePhotoRun(st, s, 3);
    ASSERT_EQ(r.written, 3);
    // The numbers of this kind start at 101, where a burst's start at 001.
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
    // The abort button, while photo 3 is being published.
    struct AbortAtThird : PhotoFiles {
        RunPhotos* st = nullptr;
        int published = 0;
        // Raises the flag before the real publishing, so the abort arrives while photo 3 is in
        // hand. Photo 3 still gets its name, and photos 4 to 6 do not.
        int publish(const fs::path& tmp, const fs::path& dest) override {
            if (++published == 3) st->abortVizodCaptureRun = true;
            return PhotoFiles::publish(tmp, dest);
        }
    } files;
    vdtest::TempDir dir;
    RunPhotos st;
    files.st = &st;
    posttest::fillSlots(st, 6, W, H);
    st.captureCntr = 6;
    PhotoRunSettings s = settingsFor(dir.path());
    s.files = &files;
    const auto r = writePhotoRun(st, s, 6);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.names, (std::vector<std::string>{"zlt_07_001.jpg", "zlt_07_002.jpg", "zlt_07_003.jpg"}));
    EXPECT_EQ(st.numWritten.load(), 3);
    EXPECT_EQ(platform::files::listDirectory(dir.path()).size(), 3u);  // the others' temporary files are gone
    EXPECT_EQ(st.captureCntr.load(), 0);
}

namespace {

// The file operations of a run, recorded in the order they happen, with
// the photos counted as written.
struct RecordingFiles : PhotoFiles {
    std::mutex mu;
    std::vector<std::string> log;
    std::map<fs::path, std::string> names;  // temporary path -> photo name
    // The disk is full for this photo and every later one (names sort in photo
    // order), whichever writer thread gets to a photo first.
    std::string fullFrom;
    int writes = 0;
    void note(std::string e) {
        std::lock_guard l(mu);
        log.push_back(std::move(e));
    }
    // The name lies between the leading dot and the first ".vd.". In the example that is found at
    // index 15, so 14 characters are taken from index 1.
    static std::string photoOf(const fs::path& tmp) {
        // ".zlt_07_003.jpg.vd....tmp" -> "zlt_07_003.jpg"
        const std::string f = tmp.filename().string();
        return f.substr(1, f.find(".vd.") - 1);
    }
    // The mutex covers only the decision, so that several threads can write at once. The full-disk
    // branch already holds it and therefore adds to the log directly; note() would lock it a
    // second time. "flushed" is logged after the write has returned, so the entry stands for
    // finished work.
    int writeDurably(const fs::path& p, const std::uint8_t* d, std::size_t n) override {
        {
            std::lock_guard l(mu);
            if (!fullFrom.empty() && photoOf(p) >= fullFrom) {
                log.push_back("full " + photoOf(p));
                return ENOSPC;
            }
            ++writes;
        }
        const int e = PhotoFiles::writeDurably(p, d, n);
        note("flushed " + photoOf(p));
        return e;
    }
    // Logged before the link is made, so a "flushed" entry ahead of it shows that the content was
    // written before the name could appear.
    int publish(const fs::path& tmp, const fs::path& dest) override {
        note("linked " + dest.filename().string());
        return PhotoFiles::publish(tmp, dest);
    }
    int flushDirectory(const fs::path& dir) override {
        note("directory flushed");
        return PhotoFiles::flushDirectory(dir);
    }
};

// Gives log.size() for an entry that is not there, which is why the test below first asserts that
// an index lies below the size before it compares with it.
std::size_t indexOf(const std::vector<std::string>& log, const std::string& e) {
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), e) - log.begin());
}

}  // namespace

TEST(PhotoWriting, APhotoCountsAsWrittenOnlyOnceItAndItsNameAreOnTheDisk) {
    vdtest::TempDir dir;
    RunPhotos st;
    const int N = 5;
    posttest::fillSlots(st, N, W, H);
    RecordingFiles files;
    PhotoRunSettings s = settingsFor(dir.path());
    s.files = &files;
    // Three threads, so that the order checked below is kept by the run and does not come from
    // writing one photo at a time.
    s.threads = 3;
    PhotoRunCallbacks cb;
    cb.photoWritten = [&](int numWritten, int) { files.note("counted " + std::to_string(numWritten)); };
    ASSERT_EQ(writePhotoRun(st, s, N, cb).written, N);
    const auto& log = files.log;
    const std::size_t dirFlush = indexOf(log, "directory flushed");
    ASSERT_LT(dirFlush, log.size());
    std::size_t prevLink = 0;
    for (int n = 1; n <= N; ++n) {
        const std::string name = photoFileName(7, PhotoKind::Burst, n, false);
        const std::size_t flushed = indexOf(log, "flushed " + name), linked = indexOf(log, "linked " + name);
        ASSERT_LT(linked, log.size()) << name;
        EXPECT_LT(flushed, linked) << name;  // the content is on the disk before the name
        if (n > 1) {
            EXPECT_GT(linked, prevLink) << name;  // names appear in photo order
        }
        prevLink = linked;
        EXPECT_LT(linked, dirFlush) << name;
        // A new name is durable only once its directory has been flushed, so no photo may be
        // counted before that, not even the first.
        EXPECT_GT(indexOf(log, "counted " + std::to_string(n)), dirFlush);
    }
}

// A disk that fills up after three photos: the run writes what fits, counts
// only that and says why the rest got no file.
TEST(PhotoWriting, AFullDiskCountsOnlyThePhotosOnIt) {
    vdtest::TempDir dir;
    RunPhotos st;
    const int N = 6;
    st.captureCntr = N;
    posttest::fillSlots(st, N, W, H);
    RecordingFiles files;
    // Photos 4 to 6 get ENOSPC from writeDurably() before a byte is written, so only photos 1 to 3
    // are counted and the run's reason is the text for ENOSPC.
    files.fullFrom = "zlt_07_004.jpg";
    PhotoRunSettings s = settingsFor(dir.path());
    s.files = &files;
    s.threads = 1;  // in photo order, so that photos 1 to 3 are the ones that fit
    std::vector<int> counted;
    std::vector<int> failed;
    PhotoRunCallbacks cb;
    cb.photoWritten = [&](int numWritten, int reference) {
        counted.push_back(numWritten);
        EXPECT_EQ(reference, N);
    };
    cb.photoFailed = [&](int n, PhotoOutcome o) {
        EXPECT_EQ(o, PhotoOutcome::WriteFailed);
        failed.push_back(n);
    };
    const auto r = writePhotoRun(st, s, N, cb);
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(counted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(failed, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(st.numWritten.load(), 3);
    EXPECT_EQ(st.numWriteFailed.load(), 3);
    EXPECT_EQ(r.failureReason, std::strerror(ENOSPC));
    EXPECT_EQ(st.captureCntr.load(), 0);
    auto listed = platform::files::listDirectory(dir.path());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"zlt_07_001.jpg", "zlt_07_002.jpg", "zlt_07_003.jpg"}));
}

// The same on a real file system that runs out of room: a tmpfs of 1 MiB
// (needs the right to mount; skipped without it).
TEST(PhotoWriting, ARealFullDiskLeavesNoPartialFile) {
    vdtest::TempDir dir;
    const fs::path mnt = dir.path() / "small";
    fs::create_directories(mnt);
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Unmounts however the test ends. The object is declared after dir and so destroyed before it,
    // which takes the mount away before the temporary directory goes.
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{mnt};
    RunPhotos st;
    const int N = 10, w = 480, h = 360;  // photos of about 150 KB of noise
    {
        std::lock_guard lock(st.slotsMutex);
        // A fixed seed gives the same noise in each run. Noise hardly compresses, and the top byte
        // is used because the low bits of such a generator repeat quickly. Ten photos of about 150
        // KB need 1.5 MB, more than the 1 MiB there is, while a few of them fit.
        std::uint32_t seed = 1;
        for (int n = 1; n <= N; ++n) {
            auto b = ByteBuffer::allocate(static_cast<std::size_t>(w) * h * 3);
            for (std::size_t i = 0; i < b->size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                b->mutableData()[i] = static_cast<std::uint8_t>(seed >> 24);
            }
            st.slots[n].rgbImageData = std::move(b);
            st.slots[n].metaDict = posttest::frameMeta(n);
            st.slots[n].exifUserComment = posttest::record(n);
        }
    }
    PhotoRunSettings s = settingsFor(mnt);
    s.width = w;
    s.height = h;
    s.quality = 1.0;
    const auto r = writePhotoRun(st, s, N);
    // Only bounds are checked, because the exact number that fits depends on the encoder and on
    // the file system's own use of space.
    EXPECT_GT(r.written, 0);
    EXPECT_LT(r.written, N);
    EXPECT_EQ(st.numWritten.load(), r.written);
    EXPECT_EQ(st.numWriteFailed.load(), N - r.written);
    EXPECT_EQ(r.failureReason, std::strerror(ENOSPC));
    auto listed = platform::files::listDirectory(mnt);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, r.names);  // every file listed is a whole photo, and no temporary one is left
    for (const auto& name : listed) EXPECT_TRUE(io::decodeImage(mnt / name)) << name;
}

TEST(PhotoWriting, EncoderPlanFollowsCoresPhotosAndMemory) {
    const std::uint64_t GB = 1ull << 30, perEncoder = heicEncoderBytes(4032, 3024);
    struct Case {
        bool heic;
        // A requested value of 0 leaves the number of encoders to the plan, a positive one fixes
        // it. In the last case 15 cores shared by 4 encoders give 15 / 4 = 3.75, rounded up to 4
        // threads each.
        int cores, photos, requested;
        std::uint64_t budget;
        int encoders, threads;
    };
    // The threads may outnumber the cores: on 15 cores, 30 HEIC photos go to 10 encoders of 2
    // threads, 20 threads in all. That makes 3 full rounds, where 8 encoders would need a fourth
    // round for the last 6 photos.
    const Case cases[] = {
        {false, 15, 30, 0, 8 * GB, 15, 1},  // JPEG: one encoder per core
        {false, 15, 4, 0, 8 * GB, 4, 1},
        {false, 15, 30, 8, 8 * GB, 8, 1},
        {true, 15, 30, 0, 8 * GB, 10, 2},  // HEIC: pairs of threads, 3 rounds of 10 rather than 4 of 8
        {true, 16, 30, 0, 8 * GB, 10, 2},
        {true, 15, 24, 0, 8 * GB, 8, 2},   // 3 even rounds
        {true, 8, 30, 0, 8 * GB, 5, 2},    // 6 rounds of 5 rather than 8 of 4
        {true, 4, 30, 0, 8 * GB, 2, 2},
        {true, 1, 30, 0, 8 * GB, 1, 1},
        {true, 15, 3, 0, 8 * GB, 3, 5},   // few photos: more threads each
        {true, 15, 30, 0, 3 * perEncoder, 3, 5},  // the memory holds three encoders
        {true, 15, 30, 0, 0, 1, 15},      // no room: one at a time, never none
        {true, 15, 30, 4, 8 * GB, 4, 4},  // a fixed number of encoders shares the cores
    };
    for (const Case& c : cases) {
        const EncoderPlan p = planPhotoEncoders(c.heic, c.cores, c.photos, c.requested, c.budget, perEncoder);
        EXPECT_EQ(p.encoders, c.encoders) << c.heic << " " << c.cores << " " << c.photos << " " << c.budget;
        EXPECT_EQ(p.threadsPerEncoder, c.threads) << c.heic << " " << c.cores << " " << c.photos;
    }
}

TEST(PhotoWriting, HeicEncodersHoldNoMoreThanHalfTheRunsPixels) {
    const std::uint64_t GB = 1ull << 30, MB = 1ull << 20, perEncoder = heicEncoderBytes(4032, 3024);
    // Three bytes per pixel: 4032 * 3024 * 3 = 36578304 bytes. Half of a 30-photo run is 15 of
    // these, about 549 MB.
    const std::uint64_t photo = 4032ull * 3024 * 3;
    struct Case {
        const char* what;
        int photos;
        std::uint64_t available;
        std::uint64_t budget;
        int encoders, threads;  // the plan on 15 cores
    };
    // The budget is half the run's pixels but at least two encoders, and here no more than half
    // the free memory: 3 photos would give only 1.5 photos' worth, so the two encoders count,
    // while 400 MB free give 200 MB. That leaves room for no more than one encoder, which then
    // gets all 15 threads.
    const Case cases[] = {
        {"a 30-photo run", 30, 16 * GB, 15 * photo, 2, 8},
        {"a 40-photo run", 40, 16 * GB, 20 * photo, 2, 8},
        {"a short run keeps two encoders", 3, 16 * GB, 2 * perEncoder, 2, 8},
        {"little free memory", 30, 400 * MB, 200 * MB, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t budget = heicEncoderMemoryBudget(c.photos, 4032, 3024, c.available);
        EXPECT_EQ(budget, c.budget);
        const EncoderPlan p = planPhotoEncoders(true, 15, c.photos, 0, budget, perEncoder);
        EXPECT_EQ(p.encoders, c.encoders);
        EXPECT_EQ(p.threadsPerEncoder, c.threads);
        // One encoder runs even when the budget is below its need, so the bound is the larger of
        // the two.
        EXPECT_LE(std::uint64_t(p.encoders) * perEncoder, std::max(budget, perEncoder));
    }
}

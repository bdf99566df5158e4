// Capture runs from the shutter to the written set: slots, the late-frame
// rule, the rolling long press, top shot, abort, the worker's files, audio,
// the re-arm and leaving the camera.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "EngineFixture.h"
#include "camera/audio/AudioCapture.h"
#include "capture/CaptureRunner.h"
#include "capture/post/PhotoMetadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "store/UserCommentRecord.h"

using namespace enginetest;
namespace fs = std::filesystem;
namespace io = platform::imageio;

namespace {

// Audio capture as the run's audio source.
class AudioUnitSource : public vd::RunAudioSource {
  public:
    void processCapturedAudioSample(const av::SampleBufferRef& sb, std::int32_t cc, std::int32_t lpc,
                                    std::int32_t limit, float ms) override {
        unit.processCapturedAudioSample(sb, cc, lpc, limit, ms);
    }
    std::optional<vd::RunAudio> takeRunAudio() override {
        // A run without recorded audio has no recording to take. The empty result is passed on, so
        // the caller can tell silence from an empty file.
        auto r = unit.takeRecording();
        if (!r) return std::nullopt;
        vd::RunAudio a;
        a.audioHdr = r->audioHdr;
        a.audioData = r->audioData;
        a.audioCaptureSequenceNum = r->audioCaptureSequenceNum;
        a.firstAudioSampleTimestamp = r->firstAudioSampleTimestamp;
        return a;
    }
    void dropRunAudio() override { unit.dropRecording(); }
    // The function given to the audio unit returns one constant, so whatever is derived from it is
    // the same on each execution of the tests.
    vd::AudioCapture unit{[] { return 1.7e9; }};
};

// Builds one audio buffer whose samples all hold 100, stamped with the media clock's current time
// so that it fits between the video frames fed around it.
av::SampleBufferRef audioBuffer(int samples) {
    auto sb = std::make_shared<av::SampleBuffer>();
    sb->mediaType = av::MediaType::Audio;
    sb->audioSamples.assign(static_cast<std::size_t>(samples), 100);
    sb->presentationTimeStamp = av::MediaClock::nowTime();
    return sb;
}

// Sorted because a directory is listed in no particular order. A directory that does not exist
// sets the error code and yields an empty list, so callers can use this to check that nothing was
// written.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Set 1, photo 7 gives zlt_01_007.jpg. The padding with zeros makes alphabetical order equal photo
// order, which lets the list be compared directly with filesIn.
std::vector<std::string> photoNames(int set, int from, int to, const char* ext) {
    std::vector<std::string> v;
    for (int n = from; n <= to; ++n) v.push_back(platform::str::format("zlt_%02d_0%02d.%s", set, n, ext));
    return v;
}

// The first sample of the decoded photo (the frames are filled with one value).
int firstSample(const fs::path& file) {
    auto img = io::decodeImage(file);
    if (!img || img->pixels.empty()) return -1;
    return img->pixels[0];
}

std::optional<vd::UserCommentRecord> recordOf(const fs::path& file) {
    auto p = io::copyProperties(file);
    if (!p || !p->userComment) return std::nullopt;
    return vd::UserCommentRecord::parse(*p->userComment);
}

// Neighbouring frames differ by 8, more than the tolerance of 3 allowed for lossy encoding, so a
// decoded photo identifies its frame. The values repeat after 32 frames: frame 33 looks like frame
// 1. Longer runs have to be identified by the frame number in the user comment instead.
std::uint8_t fillOf(int frame) {
    return static_cast<std::uint8_t>((frame * 8) % 256);
}

}  // namespace

// Joins the engine fixture to a real CaptureRunner writing into a temporary Documents tree. The
// usual sequence is warmUp, shutter, frames, finishRun, and then a look at the files of the set. A
// test that changes audio, observer, photoFiles or workerWaitSeconds must call makeRunner again,
// since the options are read when the runner is built.
class CaptureRunTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The Documents tree as the launch lays it out.
        fs::create_directories(container.documents() / "Vududadoro");
        fs::create_directories(container.documents() / "Audio");
        fs::create_directories(container.documents() / "RAW");
        makeRunner();
    }
    void TearDown() override {
        // The runner holds a reference to the engine, so it has to go before the base class takes
        // the engine down.
        runner.reset();
        EngineTest::TearDown();
    }
    void makeRunner() {
        // Destroys the old runner before the new one is built. The assignment at the end alone
        // would construct the new runner first, and for a moment two would be attached to the same
        // engine.
        runner.reset();
        vd::CaptureRunner::Options o;
        o.dirs.documents = container.documents();
        o.audio = audio;
        o.encoderThreads = 2;
        o.observer = observer;
        o.workerWaitSeconds = workerWaitSeconds;
        o.photoFiles = photoFiles;
        runner = std::make_unique<vd::CaptureRunner>(*engine, o);
    }
    // A finished warm-up over w x h frames, the ready block run.
    void warmUp(int w = 8, int h = 4) {
        armWarmUp(w, h, 50, 100);
        // Supplies a limit of 30 when none has been computed yet. The loop after it gives up after
        // 20 frames, so a warm-up that never ends fails the assertion instead of hanging the test.
        if (st().counters.maxVizodCaptureLimit.load() < 1) st().counters.maxVizodCaptureLimit = 30;
        for (int i = 0; i < 20 && st().run.primeThePump.load(); ++i) feed(bgraFrame(w, h));
        // A failed ASSERT returns from this helper and not from the calling test, which goes on
        // with its next line. The same holds for shutter and finishRun.
        ASSERT_FALSE(st().run.primeThePump.load());
        // The end of the warm-up leaves a block on the main loop, and the camera is not ready for
        // the shutter until that has run.
        loop.loop().runPending();
    }
    // Sets the user's limit and presses the shutter. The second assertion makes sure that no other
    // rule has lowered the limit, because the tests count their frames by it.
    void shutter(int limit) {
        st().choices.userDefinedVizodCaptureLimit = limit;
        runner->vizodCameraStartButtonAction();
        ASSERT_TRUE(st().run.enableVizodCapture.load());
        ASSERT_EQ(st().counters.maxVizodCaptureLimit.load(), limit);
    }
    // Frames 1, 2, ... of a run, frame k filled with fillOf(k); `gaps` maps a frame to its gap in s.
    void frames(int from, int to, int w = 8, int h = 4, std::map<int, double> gaps = {}) {
        for (int k = from; k <= to; ++k) {
            auto g = gaps.find(k);
            // A frame without an entry follows its predecessor by 1/30 s. An entry replaces the
            // gap before that frame, which is how a test makes a frame late.
            feed(bgraFrame(w, h, fillOf(k)), g == gaps.end() ? 1.0 / 30.0 : g->second);
        }
    }
    fs::path setDir(int n) {
        return container.documents() / "Vududadoro" / platform::str::format("bl_%03d", n);
    }
    void finishRun() {
        // Waits up to 20 s for the number of written runs to pass runsBefore, then runs what the
        // worker left on the main loop. A test with several runs must refresh runsBefore ahead of
        // each shutter, or the wait is satisfied by an earlier run.
        ASSERT_TRUE(runner->waitForRunsWritten(runsBefore, 20.0));
        loop.loop().runPending();
    }

    vd::RunAudioSource* audio = nullptr;
    vd::PhotoRunCallbacks observer;
    vd::PhotoFiles* photoFiles = nullptr;
    double workerWaitSeconds = 600.0;
    std::unique_ptr<vd::CaptureRunner> runner;
    std::int64_t runsBefore = 0;
    int watermarkDecodes = 0;
};

TEST_F(CaptureRunTest, SingleTapRunWritesItsSetAndRearms) {
    host.setInterfaceOrientation(3);  // landscape right
    warmUp();
    // The shutter raises the counter from 6 to 7, and that 7 must turn up both in each photo's
    // record and in the stored defaults.
    st().counters.startButtonCntr = 6;
    shutter(20);
    frames(1, 20);
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    finishRun();
    const fs::path dir = setDir(1);
    ASSERT_EQ(filesIn(dir), photoNames(1, 1, 20, "jpg"));
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const fs::path f = dir / photoNames(1, n, n, "jpg")[0];
        // Photo n must show frame n. The comparison allows 3 either way because JPEG does not keep
        // sample values exactly.
        EXPECT_NEAR(firstSample(f), fillOf(n), 3);
        auto rec = recordOf(f);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->fieldCount(), 15u);
        // The record's fields keep the blank that follows their separator, hence the leading space
        // in the expected text.
        EXPECT_EQ(rec->field(8), platform::str::format(" %d", n));
        EXPECT_EQ(rec->field(2), " 7");  // the run number
        auto props = io::copyProperties(f);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->orientation, vd::photoOrientation(1, false).property);
    }
    // A reading by an independent program, made when it is installed. The comment must begin with
    // the expected word; rfind with position 0 looks at the start of the text and nowhere else.
    if (fs::exists("/usr/bin/exiftool")) {
        const std::string cmd =
            "/usr/bin/exiftool -s3 -UserComment '" + (dir / "zlt_01_020.jpg").string() + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        char buf[512] = {};
        const std::string out(buf, std::fread(buf, 1, sizeof buf - 1, p));
        pclose(p);
        EXPECT_EQ(out.rfind("Vududadoro", 0), 0u) << out;
    }
    auto& d = platform::UserDefaults::standard();
    EXPECT_EQ(d.integerForKey("startButtonCntr"), 7);
    EXPECT_FALSE(st().run.processCapturedPhotosIsActive.load());
    EXPECT_TRUE(st().run.primeThePump.load());  // re-armed: the next warm-up runs
    EXPECT_EQ(st().counters.captureCntr.load(), 0);
    // A second run gives the next set.
    warmUp();
    // Taken before the second shutter, so that finishRun waits for this run and does not return on
    // account of the first.
    runsBefore = runner->runsWritten();
    shutter(20);
    frames(1, 20);
    finishRun();
    EXPECT_EQ(filesIn(setDir(2)), photoNames(2, 1, 20, "jpg"));
}

// A Port run's HEIC photos carry their slots' matte and disparity: photo 1
// both, photos 3, 5, 7 and 9 the disparity, the others none; JPEG photos,
// runs without the photo output and RAW runs none.
TEST_F(CaptureRunTest, PortHeicPhotosCarryTheirSlotsMatteAndDisparity) {
    if (!vd::supportsHEIC()) GTEST_SKIP() << "no HEIC encoder on this system";
    // A matte with a ramp across its width: column x holds 2x. Column 100 of the first row is
    // therefore 200, the value looked for after the round trip through the file.
    auto matte = std::make_shared<io::MatteImage>();
    matte->width = 128, matte->height = 96;
    matte->grey.resize(128 * 96);
    for (std::size_t i = 0; i < matte->grey.size(); ++i)
        matte->grey[i] = static_cast<std::uint8_t>(i % 128 * 2);
    auto disparity = std::make_shared<io::DisparityImage>();
    disparity->width = 64, disparity->height = 64;
    // 0x3c00 is 1.0 in half precision, where the next bit pattern is 1/1024 more. Row r thus holds
    // 1 + r/1024.
    for (int i = 0; i < 64 * 64; ++i)
        disparity->half.push_back(static_cast<std::uint16_t>(0x3c00 + i / 64));  // 1.0 up
    const std::string matteUrn = io::kPortraitEffectsMatteUrn, disparityUrn = io::kDisparityUrn;
    struct Case {
        const char* name;
        bool heic, photoOutput;
        int mode;
        bool withDepth;
    } cases[] = {{"Port HEIC", true, true, 0, true},
                 {"Port HEIC, matte only", true, true, 0, false},
                 {"Port JPEG", false, true, 0, true},
                 {"video data path", true, false, 0, true},
                 {"RAW mode", true, true, 2, true}};
    int set = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st().choices.userEnablesHeicPhotoCapture = c.heic;
        st().choices.wideColorEn = c.heic;  // HEIC photos are Display P3 ones
        // The warm-up comes before the photo output is switched on, and the switch goes off again
        // after the run. All the warm-ups in this loop therefore run with it off.
        warmUp(256, 192);
        st().choices.avCapturePhotoOutputEn = c.photoOutput;
        st().choices.portRawMultiExpSegMode = c.mode;
        {
            // The slots are shared with the frame handling, so they are changed under their mutex.
            // Entry 0 belongs to the working frame, and the photos take their matte and disparity
            // from there.
            std::lock_guard lock(st().buffers.slotsMutex);
            st().buffers.slots.pem[0] = matte;
            st().buffers.slots.depthData[0] = c.withDepth ? disparity : nullptr;
        }
        runsBefore = runner->runsWritten();
        shutter(10);
        frames(1, 10, 256, 192);
        finishRun();
        st().choices.avCapturePhotoOutputEn = false;
        const fs::path dir = setDir(++set);
        const auto names = filesIn(dir);
        ASSERT_EQ(names.size(), 10u);
        for (int n = 1; n <= 10; ++n) {
            SCOPED_TRACE(n);
            const fs::path f = dir / names[static_cast<std::size_t>(n - 1)];
            ASSERT_EQ(f.extension(), c.heic ? ".heic" : ".jpg");
            auto bytes = platform::files::readAll(f, 64u << 20);
            ASSERT_TRUE(bytes);
            std::vector<std::string> types;
            for (const auto& a : io::readAuxiliaryImages(bytes->data(), bytes->size()))
                types.push_back(a.type);
            std::vector<std::string> want;
            // In a run of ten, photo 1 expects matte and disparity, photos 3, 5, 7 and 9 the
            // disparity alone, and the even ones nothing. The matte is pushed first because the
            // order in the file is compared too.
            if (c.heic && c.photoOutput && c.mode == 0) {
                if (n == 1) want.push_back(matteUrn);
                if (c.withDepth && (n == 1 || n % 2 == 1) && n <= 9) want.push_back(disparityUrn);
            }
            EXPECT_EQ(types, want);
            if (n == 1 && want.size() == 2) {
                auto m = io::readAuxiliaryImage(bytes->data(), bytes->size(), matteUrn);
                ASSERT_TRUE(m);
                EXPECT_EQ(m->width, 128);
                EXPECT_NEAR(m->grey[100], 200, 8);
                // Independent readers: exiftool names both, heif-convert decodes the one top-level image.
                if (fs::exists("/usr/bin/exiftool")) {
                    // Both auxiliary images are reported under the same tag name. The option -a
                    // keeps the repeated tag, which would otherwise be printed once.
                    const std::string cmd =
                        "/usr/bin/exiftool -a -s3 -AuxiliaryImageType '" + f.string() + "'";
                    std::string out;
                    if (FILE* p = popen(cmd.c_str(), "r")) {
                        char buf[512];
                        for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, k);
                        pclose(p);
                    }
                    EXPECT_EQ(out, matteUrn + "\n" + disparityUrn + "\n");
                }
                if (fs::exists("/usr/bin/heif-convert")) {
                    const std::string cmd = "/usr/bin/heif-convert '" + f.string() + "' '" +
                                            (dir.parent_path() / "port1.png").string() + "' 2>&1";
                    std::string out;
                    if (FILE* p = popen(cmd.c_str(), "r")) {
                        char buf[512];
                        for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, k);
                        // pclose returns the exit status of the command, so this also checks that
                        // the conversion succeeded. The messages on the error stream were
                        // redirected into the same text.
                        EXPECT_EQ(pclose(p), 0) << out;
                    }
                    EXPECT_NE(out.find("File contains 1 image"), std::string::npos) << out;
                }
            }
        }
    }
}

// A Port hold that rolls past its limit: each photo's matte and disparity
// come from the frame that became its slot, not from the slot's first frame.
TEST_F(CaptureRunTest, PortHoldPastItsLimitKeepsEachPhotosOwnMatteAndDisparity) {
    if (!vd::supportsHEIC()) GTEST_SKIP() << "no HEIC encoder on this system";
    // The half-precision value of a small whole number.
    auto half = [](int k) {
        // Finds the position of the highest set bit and builds exponent and mantissa from it. For
        // k = 5, e is 2, the exponent field is 17 and the mantissa 0x100, together 0x4500, which
        // is 5.0. It holds for k from 1 up; zero would come out as 1.0.
        int e = 0;
        while ((k >> (e + 1)) != 0) ++e;
        return static_cast<std::uint16_t>(((e + 15) << 10) | (((k << 10) >> e) & 0x3ff));
    };
    st().choices.userEnablesHeicPhotoCapture = true;
    st().choices.wideColorEn = true;
    warmUp(256, 192);
    st().choices.avCapturePhotoOutputEn = true;
    st().choices.portRawMultiExpSegMode = 0;
    runsBefore = runner->runsWritten();
    st().choices.singleTapShutterEn = false;
    st().choices.userDefinedVizodCaptureLimit = 10;
    runner->handleLongPress(vd::LongPressState::began);
    ASSERT_TRUE(st().run.enableVizodCapture.load());
    // Frame k's matte is filled with 16 k, its disparity is k everywhere.
    auto frameWithMaps = [&](int k) {
        auto m = std::make_shared<io::MatteImage>();
        m->width = m->height = 64;
        // The largest frame number used is 15, so 16 x 15 = 240 still fits into a byte.
        m->grey.assign(64 * 64, static_cast<std::uint8_t>(16 * k));
        auto d = std::make_shared<io::DisparityImage>();
        d->width = d->height = 64;
        d->half.assign(64 * 64, half(k));
        {
            // The maps go in before the frame is fed, so frame k finds its own pair. They are
            // replaced for each frame, which exposes a slot that keeps the maps of a frame it no
            // longer holds.
            std::lock_guard lock(st().buffers.slotsMutex);
            st().buffers.slots.pem[0] = m;
            st().buffers.slots.depthData[0] = d;
        }
        feed(bgraFrame(256, 192, fillOf(k)));
    };
    // Fourteen frames pass while the button is held, four beyond the limit of 10. The release
    // takes effect with the next frame, the 15th, which still belongs to the run. The last ten are
    // frames 6 to 15.
    for (int k = 1; k <= 14; ++k) frameWithMaps(k);
    runner->handleLongPress(vd::LongPressState::ended);
    frameWithMaps(15);
    finishRun();
    st().choices.avCapturePhotoOutputEn = false;
    const fs::path dir = setDir(static_cast<int>(runner->runsWritten()));
    const auto names = filesIn(dir);
    ASSERT_EQ(names.size(), 10u);
    // Steps over the odd photos, the ones that carry a disparity. Their frame number is read from
    // the record, and the maps are then checked against that frame.
    for (int n = 1; n <= 9; n += 2) {
        SCOPED_TRACE(n);
        const fs::path f = dir / names[static_cast<std::size_t>(n - 1)];
        auto rec = recordOf(f);
        ASSERT_TRUE(rec);
        // stoi skips the blank in front of the number.
        const int frame = std::stoi(rec->field(9));
        EXPECT_EQ(frame, 5 + n);  // frames 6 to 15
        auto bytes = platform::files::readAll(f, 64u << 20);
        ASSERT_TRUE(bytes);
        const auto aux = io::readAuxiliaryImages(bytes->data(), bytes->size());
        ASSERT_EQ(aux.size(), n == 1 ? 2u : 1u);
        if (n == 1) {
            EXPECT_EQ(aux[0].type, io::kPortraitEffectsMatteUrn);
            ASSERT_FALSE(aux[0].grey.empty());
            EXPECT_NEAR(aux[0].grey[2000], 16 * frame, 8);
        }
        const auto& disparity = aux.back();
        EXPECT_EQ(disparity.type, io::kDisparityUrn);
        ASSERT_TRUE(disparity.disparityMinimum);
        // Compared exactly, since whole numbers this small have an exact half-precision form and
        // the disparity is not encoded with loss.
        EXPECT_EQ(*disparity.disparityMinimum, static_cast<float>(frame));
    }
}

// The storage guard at the shutter: with 511 MB or less free no run is armed
// and the camera is left; with room the run is armed at its limit.
TEST_F(CaptureRunTest, ARunWithoutRoomOnStorageIsNotArmed) {
    warmUp();
    host.setFreeFlashMB(400);
    st().choices.userDefinedVizodCaptureLimit = 20;
    // Counted beforehand so that the check looks at what this one shutter press adds.
    const int leftBefore = host.count("leaveTheCamera");
    runner->vizodCameraStartButtonAction();
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    EXPECT_EQ(st().counters.maxVizodCaptureLimit.load(), 0);
    EXPECT_EQ(host.count("leaveTheCamera"), leftBefore + 1);
    // Frames keep arriving after the refusal. They must not start a run or create a set directory.
    frames(1, 3);
    loop.loop().runPending();
    EXPECT_FALSE(fs::exists(setDir(1)));

    host.setFreeFlashMB(513);  // tiny frames: many photos fit above the reserve
    warmUp();
    shutter(20);
}

TEST_F(CaptureRunTest, SwitchedOnWatermarkIsDrawnIntoEveryPhotoOfTheRun) {
    const fs::path dir = container.documents() / "Misc" / "Watermarks";
    fs::create_directories(dir);
    // The content is no real image and need not be one: the runner built below gets its own
    // decoder. The file has to be there for the engine to report a custom watermark.
    std::ofstream(dir / "mark.png") << "not decoded by the image layer";
    engine->refreshWatermarkFiles();
    ASSERT_TRUE(st().choices.customWatermarkEn.load());
    // An opaque red 4 x 4 mark, centred at 0.8125 of the photo's width and height.
    watermarkDecodes = 0;
    auto runWith = [&](bool on) {
        platform::UserDefaults::standard().setBool("customWatermarkToggleSwitchEn", on);
        vd::CaptureRunner::Options o;
        o.dirs.documents = container.documents();
        o.encoderThreads = 2;
        // Stands in for the image decoder. It returns an opaque red square and counts its calls,
        // which shows how often the mark is read.
        o.watermarkDecoder = [this](const platform::Data&) {
            ++watermarkDecodes;
            vd::WatermarkImage w;
            w.width = w.height = 4;
            for (int i = 0; i < 16; ++i) w.rgba.insert(w.rgba.end(), {255, 0, 0, 255});
            return std::optional<vd::WatermarkImage>(w);
        };
        runner.reset();  // one runner at a time drives the engine
        runner = std::make_unique<vd::CaptureRunner>(*engine, o);
        warmUp(32, 16);
        runsBefore = runner->runsWritten();
        shutter(3);
        frames(1, 3, 32, 16);
        finishRun();
    };
    // Red minus green at a point of the upright photo, in fractions of its size.
    auto redness = [](const fs::path& f, double fx, double fy) {
        io::DecodeOptions rgb;
        rgb.layout = io::PixelLayout::RGB;
        auto img = io::decodeImage(f, rgb);
        // A value that fails the comparisons further down, both "more than 80" and "magnitude
        // under 20", so a file that cannot be read is not taken for a photo without a mark.
        if (!img) return -999;
        // In a 32 x 16 photo, 0.8125 gives pixel (26, 13), the centre of the mark. Red minus green
        // is near zero on the grey frame and large on the red square, and it stays so after lossy
        // encoding.
        const int x = static_cast<int>(fx * img->width), y = static_cast<int>(fy * img->height);
        const std::size_t i =
            static_cast<std::size_t>(y) * img->bytesPerRow() + static_cast<std::size_t>(x) * 3;
        return int(img->pixels[i]) - int(img->pixels[i + 1]);
    };
    runWith(true);
    for (int n = 1; n <= 3; ++n) {
        const fs::path f = setDir(1) / photoNames(1, n, n, "jpg")[0];
        EXPECT_GT(redness(f, 0.8125, 0.8125), 80) << n;      // inside the mark
        EXPECT_LT(std::abs(redness(f, 0.2, 0.2)), 20) << n;  // the grey frame elsewhere
    }
    EXPECT_EQ(watermarkDecodes, 1);  // read once for the run
    runWith(false);
    EXPECT_EQ(watermarkDecodes, 1);
    EXPECT_LT(std::abs(redness(setDir(2) / photoNames(2, 1, 1, "jpg")[0], 0.8125, 0.8125)), 20);
}

TEST_F(CaptureRunTest, LateFrameDropsTheFirstPhotoOncePerRun) {
    struct Case {
        std::map<int, double> gaps;
        int frames;
        int firstFrame;  // frame of photo 1
    };
    // A gap of 0.060 s compares with the usual 0.033 s. Once a run counts a frame as late it takes
    // one frame more and drops its first, so 30 photos come from frames 2 to 31. With the late
    // frame at position 2 the run stays at frames 1 to 30.
    const Case cases[] = {
        {{{10, 0.060}}, 31, 2},               // late frame 10: one more frame, the first dropped
        {{{10, 0.060}, {20, 0.060}}, 31, 2},  // a second late frame changes nothing
        {{{2, 0.060}}, 30, 1},                // too early in the run to count
    };
    int set = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(set);
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(30);
        // Feeds all but the last expected frame and finds the run still active, then one more ends
        // it. This pins the length of the run exactly, neither a frame short nor a frame over.
        frames(1, c.frames - 1, 8, 4, c.gaps);
        EXPECT_TRUE(st().run.enableVizodCapture.load());
        frames(c.frames, c.frames);
        EXPECT_FALSE(st().run.enableVizodCapture.load());
        finishRun();
        ++set;
        const fs::path dir = setDir(set);
        ASSERT_EQ(filesIn(dir).size(), 30u);
        for (int n = 1; n <= 30; ++n) {
            const fs::path f = dir / photoNames(set, n, n, "jpg")[0];
            // Photo n comes from frame n + firstFrame - 1. With a dropped first photo, photo 30 is
            // frame 31, whose fill of 248 is the last before the values start over.
            EXPECT_NEAR(firstSample(f), fillOf(n + c.firstFrame - 1), 3) << n;
            auto rec = recordOf(f);
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->field(8), platform::str::format(" %d", n + c.firstFrame - 1));  // frame numbers
        }
    }
}

TEST_F(CaptureRunTest, SlowFrameRatesAreNeverLate) {
    for (int seg : {1, 2}) {
        warmUp();
        runsBefore = runner->runsWritten();
        st().choices.vizodPhotoCaptureRateSegMode = seg;
        shutter(30);
        // Both gaps are longer than the 0.060 s that counts as late in the test above. At these
        // slower capture rates they are normal, so the run must end after its plain 30 frames.
        frames(1, 30, 8, 4, {{10, seg == 1 ? 0.100 : 0.0667}});
        EXPECT_FALSE(st().run.enableVizodCapture.load());
        EXPECT_FALSE(st().run.captureTimingViolationDidOccur.load());
        finishRun();
    }
}

TEST_F(CaptureRunTest, LongPressKeepsItsLatestPhotos) {
    for (auto end : {vd::LongPressState::ended, vd::LongPressState::cancelled, vd::LongPressState::failed}) {
        SCOPED_TRACE(static_cast<int>(end));
        warmUp();
        runsBefore = runner->runsWritten();
        st().choices.singleTapShutterEn = false;
        st().choices.userDefinedVizodCaptureLimit = 30;
        runner->handleLongPress(vd::LongPressState::began);
        ASSERT_TRUE(st().run.enableVizodCapture.load());
        // Far more frames than the limit of 30. While the press lasts the run goes on and
        // overwrites its oldest photos.
        for (int k = 1; k <= 100; ++k) feed(bgraFrame(8, 4, fillOf(k)));
        EXPECT_TRUE(st().run.enableVizodCapture.load());
        runner->handleLongPress(end);
        // The end of the press is acted on by the next frame, so one more is needed and becomes
        // the last photo. With 101 frames and a limit of 30, the set holds frames 72 to 101.
        feed(bgraFrame(8, 4, fillOf(101)));
        EXPECT_FALSE(st().run.enableVizodCapture.load());
        finishRun();
        const fs::path dir = setDir(static_cast<int>(runner->runsWritten()));
        const int set = static_cast<int>(runner->runsWritten());
        ASSERT_EQ(filesIn(dir), photoNames(set, 1, 30, "jpg"));
        for (int n = 1; n <= 30; ++n) {
            // Checked through the recorded frame number, because the fills repeat every 32 frames
            // and would not tell frame 72 from frame 40.
            auto rec = recordOf(dir / photoNames(set, n, n, "jpg")[0]);
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->field(9), platform::str::format(" %d", 71 + n)) << n;  // frames 72 to 101
        }
    }
}

TEST_F(CaptureRunTest, VolumeLongPressAtItsCountdownWritesTheRun) {
    st().choices.remoteCameraShutterEn = true;
    st().choices.singleTapShutterEn = false;
    st().choices.userDefinedVizodCaptureLimit = 30;
    warmUp();
    // The volume is changed between two frames: the first sees 0.5, the second 0.6, and the
    // difference is taken as a press of the button. The long press itself starts from the main
    // loop, hence runPending.
    host.setOutputVolume(0.5f);
    feed(bgraFrame(8, 4));
    host.setOutputVolume(0.6f);  // a volume button
    feed(bgraFrame(8, 4));
    loop.loop().runPending();  // the long press begins
    ASSERT_TRUE(st().run.enableVizodCapture.load());
    ASSERT_TRUE(runner->volumeShutter().remoteCameraShutterLongPressIsActive());
    int k = 0;
    while (st().run.enableVizodCapture.load() && k < 400) feed(bgraFrame(8, 4, fillOf(++k)));
    // The countdown ends the hold after 300 frames, about ten seconds at 30 frames a second, and
    // one further frame closes the run. The bound of 400 keeps the loop from running on if it
    // never does.
    EXPECT_EQ(k, 301);
    EXPECT_FALSE(host.contains("leaveTheCamera"));
    finishRun();
    EXPECT_EQ(filesIn(setDir(1)).size(), 30u);
}

TEST_F(CaptureRunTest, TopShotRunHoldsItsWindowThenItsRun) {
    st().choices.topShotEn = true;
    st().choices.maxNumOfTopShotPhotos = 21;
    warmUp();
    // The window: frames 1 to 15 wait for the shutter; the last one stays the working frame.
    frames(1, 15);
    // Fifteen frames came in but the counter stands at 10, the size of the window. It holds frames
    // 5 to 14, and frame 15 is still the working frame.
    EXPECT_EQ(st().counters.captureCntr.load(), 10);
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        for (int n = 1; n <= 10; ++n) {
            ASSERT_TRUE(st().buffers.slots[n].rgbImageData) << n;
            EXPECT_EQ(st().buffers.slots[n].rgbImageData->data()[0], fillOf(n + 4)) << n;  // frames 5 to 14
            EXPECT_TRUE(st().buffers.slots[n].exifUserComment.empty());
        }
    }
    runner->vizodCameraStartButtonAction();
    ASSERT_TRUE(st().run.enableVizodCapture.load());
    EXPECT_EQ(st().counters.maxVizodCaptureLimit.load(), 21);
    // Eleven more frames complete the run: 10 from the window + 11 = 21.
    frames(16, 26);
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    finishRun();
    const fs::path dir = setDir(1);
    ASSERT_EQ(filesIn(dir), photoNames(1, 1, 21, "jpg"));
    for (int n = 1; n <= 21; ++n) {
        const fs::path f = dir / photoNames(1, n, n, "jpg")[0];
        // The frame numbers jump where window and run meet: photo 10 is frame 14, photo 11 is
        // frame 16. Frame 15, the working frame at the time of the shutter, is in no photo.
        EXPECT_NEAR(firstSample(f), fillOf(n <= 10 ? n + 4 : n + 5), 3) << n;
        // Photos taken before the shutter have no user comment, as the empty slot texts above
        // already showed.
        EXPECT_EQ(recordOf(f).has_value(), n > 10) << n;
    }
}

TEST_F(CaptureRunTest, AbortBeforeTheEndWritesNothingAndRearms) {
    warmUp();
    shutter(30);
    frames(1, 5);
    runner->abortVizodCaptureRun();
    // The abort takes effect with the next frame. Without one the run would still be marked as
    // active.
    frames(6, 6);
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    loop.loop().runPending();
    EXPECT_FALSE(fs::exists(setDir(1)));
    EXPECT_TRUE(filesIn(container.documents() / "Vududadoro").empty());
    EXPECT_TRUE(st().run.primeThePump.load());
    // An aborted run is not counted as written, so this test runs the loop itself instead of
    // calling finishRun, which would wait for the count to rise.
    EXPECT_EQ(runner->runsWritten(), 0);
}

TEST_F(CaptureRunTest, AbortWhileEncodingOrWriting) {
    struct Case {
        bool whileEncoding;
        int at;
        std::size_t files;
    };
    // The abort button pressed while photo `at` is being published.
    struct AbortWhilePublishing : vd::PhotoFiles {
        std::function<void(int)> published;
        int n = 0;
        // Publishes first and reports afterwards, so photo 5 is already on disk when its abort
        // comes. That is why exactly five files are expected.
        int publish(const fs::path& tmp, const fs::path& dest) override {
            const int e = vd::PhotoFiles::publish(tmp, dest);
            published(++n);
            return e;
        }
    } publishing;
    // While encoding: the photos in hand when the abort came are kept (3 and
    // the ones the other encoders had taken), in photo order from 1.
    for (const Case c : {Case{true, 3, 3}, Case{false, 5, 5}}) {
        SCOPED_TRACE(c.whileEncoding);
        observer = {};
        vd::CaptureRunner* self = nullptr;
        // The callback is needed before the runner that it aborts exists. It captures the pointer
        // by reference and so sees the runner assigned after makeRunner; the null check covers the
        // time before that.
        auto abortAt = [&self, c](std::int32_t n) {
            if (n == c.at && self) self->abortVizodCaptureRun();
        };
        photoFiles = nullptr;
        if (c.whileEncoding) {
            observer.photoConverted = [abortAt](std::int32_t n, bool) { abortAt(n); };
        } else {
            publishing.published = abortAt;
            photoFiles = &publishing;
        }
        makeRunner();
        self = runner.get();
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(30);
        frames(1, 30);
        finishRun();
        const int set = c.whileEncoding ? 1 : 2;
        const auto names = filesIn(setDir(set));
        if (c.whileEncoding) {
            // Two encoders work side by side, so how many photos were in hand at the abort varies.
            // The count is bounded: at least the 3 that were converted, fewer than the full 30.
            ASSERT_GE(names.size(), c.files);
            EXPECT_LT(names.size(), 30u);
        } else {
            EXPECT_EQ(names.size(), c.files);
        }
        // The names must run from 1 without a gap, whatever the number of photos kept.
        EXPECT_EQ(names, photoNames(set, 1, static_cast<int>(names.size()), "jpg"));
        EXPECT_TRUE(st().run.primeThePump.load());  // re-armed
        EXPECT_FALSE(st().run.processCapturedPhotosIsActive.load());
    }
}

TEST_F(CaptureRunTest, RunWithoutCountablePhotosStillEnds) {
    // Armed before any warm-up frame: the run counts and ends but stores nothing.
    st().device.imageCaptureWidth = 8;
    st().device.imageCaptureHeight = 4;
    // Marks the warm-up as finished by hand, without feeding it a frame. The size is set by hand
    // too, since warmUp normally provides it.
    st().run.primeThePump = false;
    st().counters.cameraIdleCntr = 0;
    shutter(10);
    frames(1, 10);
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    // A run with nothing to store still has to be counted as finished, or this wait would time
    // out. No set directory is left behind for it.
    finishRun();
    EXPECT_FALSE(st().run.processCapturedPhotosIsActive.load());
    EXPECT_EQ(st().counters.captureCntr.load(), 0);
    EXPECT_TRUE(st().run.primeThePump.load());
    EXPECT_TRUE(filesIn(container.documents() / "Vududadoro").empty());
}

TEST_F(CaptureRunTest, IntelligentStartupRunsGetSetsOfTheirOwn) {
    st().run.intelligentCameraStartupEn = true;
    // Two runs in a row with the fast start-up switched on. The second must get the next set
    // number instead of adding to the first set.
    for (int run = 1; run <= 2; ++run) {
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(10);
        frames(1, 10);
        finishRun();
        EXPECT_EQ(filesIn(setDir(run)), photoNames(run, 1, 10, "jpg"));
    }
}

TEST_F(CaptureRunTest, AudioFileComesFromTheWorkerOnlyWithAudio) {
    AudioUnitSource source;
    audio = &source;
    makeRunner();
    const fs::path audioDir = container.documents() / "Audio";
    // The run without audio goes first, while the folder is still empty, so a file created without
    // cause would be noticed.
    for (bool withAudio : {false, true}) {
        SCOPED_TRACE(withAudio);
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(10);
        for (int k = 1; k <= 10; ++k) {
            // One buffer of 480 samples ahead of each frame, ten in all.
            if (withAudio) engine->captureOutput(audioBuffer(480), nullptr);
            feed(bgraFrame(8, 4, fillOf(k)));
        }
        finishRun();
        const auto files = filesIn(audioDir);
        if (!withAudio) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files[0]).extension(), ".zlta");
        // 4 bytes once, 20 for each of the ten buffers, and 2 for each of their 480 samples: 4 +
        // 200 + 9600 = 9804.
        EXPECT_EQ(fs::file_size(audioDir / files[0]), 4u + 10 * 20 + 10 * 480 * 2);
    }
}

TEST_F(CaptureRunTest, WarningsDuringTheWorkerAndLeavingBeforeTheRearmLoseNothing) {
    // Atomic because the callback sets it on the worker's side while the test thread polls it.
    std::atomic<bool> left{false};
    vd::CaptureRunner* self = nullptr;
    observer.photoEncoded = [&](std::int32_t n, double) {
        // The slots now belong to the worker: a memory warning frees nothing of the run.
        if (n == 2 && self) {
            engine->cleanupPrimeThePumpObjects(false);
            engine->releaseSlotReserve();
            left = true;
        }
    };
    makeRunner();
    self = runner.get();
    warmUp();
    shutter(20);
    frames(1, 20);
    // The frame queue hands the run off; the camera is left while the worker writes it.
    for (int i = 0; i < 20000 && !left.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(left.load());
    runner->vizodCameraCancelButtonAction();
    finishRun();
    // All 20 photos must be there although slots were released and the camera was left in the
    // middle of the writing.
    EXPECT_EQ(filesIn(setDir(1)), photoNames(1, 1, 20, "jpg"));
    EXPECT_FALSE(st().run.primeThePump.load());  // the camera was left: no re-arm
    EXPECT_TRUE(host.contains("updateUI 1"));
}

TEST_F(CaptureRunTest, LeavingTheCameraTearsDownInOrder) {
    host.setMultiViewState({true, false, true});
    warmUp();
    // Clears the calls recorded during the warm-up, so the positions searched below belong to the
    // departure.
    host.clear();
    runner->vizodCameraCancelButtonAction();
    // The camera screen learns of the departure before the home screen is rebuilt.
    const std::vector<std::string> order = {"event cameraLeft", "updateUI 1"};
    int at = -1;
    for (const auto& line : order) {
        // Each search starts behind the previous find, so a line that occurs too early does not
        // count. Keeping the larger position afterwards stops a missing line from moving the
        // search back to the start.
        const int i = host.indexOf(line, at + 1);
        EXPECT_GT(i, at) << line;
        at = std::max(at, i);
    }
    EXPECT_FALSE(st().run.inTheCamera.load());
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    EXPECT_FALSE(st().run.rgbBufferNotYetFreed.load());
    EXPECT_EQ(filledSlots(), 0);
    EXPECT_EQ(engine->runState().phase, vd::RunPhase::idle);
    EXPECT_EQ(engine->runState().cameraPrepProgress, vd::kNoProgress);
    // A second departure frees nothing more and still rebuilds the home screen.
    runner->vizodCameraCancelButtonAction();
    EXPECT_EQ(host.count("updateUI 1"), 2);
}

// Runs on the simulated 30 fps camera, delivered on its own queue.
class SimulatedCameraRunTest : public CaptureRunTest {
  protected:
    void startCamera() {
        engine->startCameraWithCompletionHandler([] {});
        // The start-up does its work on the global queue. Draining it makes sure the session
        // exists before it is read.
        platform::dispatch::drainGlobalQueue();
        {
            std::lock_guard lock(st().device.sessionMutex);
            session = st().device.captureSession;
        }
        // The small format stands in for the 12 Mpx one: the run is sized by the frames it gets.
        st().device.imageCaptureWidth = 64;
        st().device.imageCaptureHeight = 48;
        // The limit depends on the frame size, so it is computed again after the size was
        // replaced.
        engine->setVizodCaptureRunLimit(false);
    }
    // Frames until the warm-up has ended and its ready block has run.
    void warmUpOnCamera() {
        // Pulls single frames so that delivery stops as soon as the warm-up ends and no spare
        // frame precedes the shutter. 200 is the bound for a warm-up that does not finish.
        for (int i = 0; i < 200 && st().run.primeThePump.load(); ++i) session->deliverFramesForTesting(1);
        ASSERT_FALSE(st().run.primeThePump.load());
        loop.loop().runPending();
    }
    std::shared_ptr<av::CaptureSession> session;
};

TEST_F(SimulatedCameraRunTest, RunsOfTwentyGiveNumberedSetsInBothFormats) {
    CatalogueScope cat({device("back", DeviceType::WideAngle, Position::Back,
                               {format(64, 48, kPixelFormatBGRA, {{1, 30}})})});
    for (bool heic : {false, true}) {
        SCOPED_TRACE(heic);
        // The JPEG pass comes first, so it has been checked in full by the time the HEIC pass is
        // skipped.
        if (heic && !vd::supportsHEIC()) GTEST_SKIP() << "no HEIC encoder on this system";
        st().choices.userEnablesHeicPhotoCapture = heic;
        st().choices.userDefinedVizodCaptureLimit = 20;
        startCamera();
        ASSERT_TRUE(session);
        const char* ext = heic ? "heic" : "jpg";
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            warmUpOnCamera();
            runsBefore = runner->runsWritten();
            // The shutter raises the counter before the record is made, so the run's number is one
            // more than the value read here.
            const std::int32_t runNumber = st().counters.startButtonCntr.load() + 1;
            runner->vizodCameraStartButtonAction();
            ASSERT_TRUE(st().run.enableVizodCapture.load());
            ASSERT_EQ(st().counters.maxVizodCaptureLimit.load(), 20);
            session->deliverFramesForTesting(20);
            finishRun();
            // The sets are numbered on across the formats: 1 and 2 hold JPEG photos, 3 and 4 HEIC
            // ones.
            const int set = (heic ? 2 : 0) + run;
            const fs::path dir = setDir(set);
            ASSERT_EQ(filesIn(dir), photoNames(set, 1, 20, ext));
            for (int n = 1; n <= 20; ++n) {
                const fs::path f = dir / photoNames(set, n, n, ext)[0];
                auto img = io::decodeImage(f);
                ASSERT_TRUE(img) << n;
                auto props = io::copyProperties(f);
                ASSERT_TRUE(props);
                EXPECT_EQ(props->pixelWidth, 64);
                EXPECT_EQ(props->orientation, vd::photoOrientation(0, false).property);  // portrait
                auto rec = recordOf(f);
                ASSERT_TRUE(rec) << n;
                EXPECT_EQ(rec->fieldCount(), 15u);
                EXPECT_EQ(rec->field(8), platform::str::format(" %d", n));
                EXPECT_EQ(rec->field(2), platform::str::format(" %d", runNumber));
            }
            EXPECT_EQ(platform::UserDefaults::standard().integerForKey("startButtonCntr"), runNumber);
            EXPECT_TRUE(st().run.primeThePump.load());  // re-armed on the same session
            std::lock_guard lock(st().device.sessionMutex);
            EXPECT_EQ(st().device.captureSession, session);
        }
    }
}

// The DC entry of a JPEG's first (luminance) quantisation table; -1 when there is none.
int lumaDcQuantiser(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // FF DB opens a quantisation table segment. Two length bytes follow, then at offset 4 a byte
    // whose upper half gives the precision and whose lower half the table number, and from offset
    // 5 the entries. Entries of more than 8 bits are refused, as the first would not fit in one
    // byte.
    const auto at = b.find("\xFF\xDB");
    if (at == std::string::npos || at + 5 >= b.size() || (b[at + 4] & 0xF0) != 0) return -1;
    return static_cast<std::uint8_t>(b[at + 5]);
}

// libjpeg's scaling of the base luminance DC entry (16) at a quality in percent.
int expectedLumaDc(int percent) {
    // At 90 percent the scale is 20, and (16 x 20 + 50) / 100 gives 3. At 50 percent the scale is
    // 100 and the entry stays 16. The two expected qualities are thus easy to tell apart.
    const int scale = percent < 50 ? 5000 / percent : 200 - 2 * percent;
    return std::max(1, (16 * scale + 50) / 100);
}

TEST_F(CaptureRunTest, StoredJpegQualityOutOfRangeEncodesAtTheShippedDefault) {
    // Zero, a negative value and one above 1 all fall back to 90 percent. The 0.5 in the last row
    // shows that a value inside the range is still honoured.
    const struct {
        double stored;
        int percent;
    } cases[] = {{0.0, 90}, {2.5, 90}, {-1.0, 90}, {0.5, 50}};
    int set = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        platform::UserDefaults::standard().setDouble("jpegCompFactor", c.stored);
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(20);
        frames(1, 20);
        finishRun();
        ++set;
        EXPECT_EQ(lumaDcQuantiser(setDir(set) / photoNames(set, 1, 1, "jpg")[0]), expectedLumaDc(c.percent));
    }
}

TEST_F(CaptureRunTest, StatisticsOfTheRunAreStored) {
    warmUp();
    // Has to come after warmUp, which sets the size to that of the small frames.
    st().device.imageCaptureWidth = 3840;  // counted in the 4K class; the frames stay small
    shutter(20);
    frames(1, 20);
    finishRun();
    auto& d = platform::UserDefaults::standard();
    EXPECT_EQ(d.integerForKey("numOf4KSets"), 1);
    EXPECT_EQ(d.integerForKey("totalNumOf4KPhotos"), 20);
    EXPECT_EQ(d.integerForKey("maxNumOf4KPhotosEverCaptured"), 20);
    EXPECT_EQ(st().counters.numWritten.load(), 20);
    EXPECT_EQ(st().counters.numWriteFailed.load(), 0);
}

// A disk with room for 8 of the run's 20 photos: the set holds 8, the run
// counts 8 as written and 12 as failed with the disk's reason, and the
// statistics count what was written.
TEST_F(CaptureRunTest, AFullDiskCountsOnlyThePhotosWritten) {
    struct FullAfterEight : vd::PhotoFiles {
        std::atomic<int> writes{0};
        int writeDurably(const fs::path& p, const std::uint8_t* d, std::size_t n) override {
            // Writes 0 to 7 go through and the later ones report a full disk. The counter is
            // atomic because writes may come from more than one thread.
            if (writes.fetch_add(1) >= 8) return ENOSPC;
            return vd::PhotoFiles::writeDurably(p, d, n);
        }
    } full;
    photoFiles = &full;
    int ends = 0;
    observer.writingEnded = [&](bool aborted) {
        EXPECT_FALSE(aborted);
        // The run's outcome is in the engine's state when the end is reported.
        EXPECT_EQ(st().counters.numWriteFailed.load(), 12);
        ++ends;
    };
    makeRunner();
    warmUp();
    st().device.imageCaptureWidth = 3840;
    shutter(20);
    frames(1, 20);
    finishRun();
    // The end is reported once, although twelve photos failed.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(filesIn(setDir(1)).size(), 8u);
    EXPECT_EQ(st().counters.numWritten.load(), 8);
    EXPECT_EQ(st().counters.numWriteFailed.load(), 12);
    {
        std::lock_guard lock(st().run.writeFailureMutex);
        EXPECT_EQ(st().run.writeFailureReason, std::strerror(ENOSPC));
    }
    auto& d = platform::UserDefaults::standard();
    // A partly written set still counts as one set, while the photo totals take the 8 that reached
    // the disk and not the 20 captured.
    EXPECT_EQ(d.integerForKey("numOf4KSets"), 1);
    EXPECT_EQ(d.integerForKey("totalNumOf4KPhotos"), 8);
    EXPECT_EQ(d.integerForKey("maxNumOf4KPhotosEverCaptured"), 8);
    // What the camera screen presents: photos on disk and the photos without a file.
    const vd::CaptureRunState rs = engine->runState();
    EXPECT_EQ(rs.photosOnDisk, 8);
    EXPECT_EQ(rs.photosNotWritten, 12);
    EXPECT_TRUE(st().run.primeThePump.load());  // re-armed all the same
}

TEST_F(CaptureRunTest, EveryWayOutTearsDownAndRebuildsTheHomeScreen) {
    enum class Way { failSafe, topShotCountdown, warmUpWithoutMemory };
    for (Way way : {Way::failSafe, Way::topShotCountdown, Way::warmUpWithoutMemory}) {
        SCOPED_TRACE(static_cast<int>(way));
        host.clear();
        // Connects the host's request to leave with the runner's cancel button, so that a way out
        // found by the engine goes on to the full teardown.
        host.setLeaveTheCameraAction([this] { runner->vizodCameraCancelButtonAction(); });
        st().run.inTheCamera = true;
        st().choices.cameraFailSafeEn = way == Way::failSafe;
        st().choices.cameraFailSafeThreshold = 2.0f;
        st().choices.topShotEn = way == Way::topShotCountdown;
        // With 500 bytes reported as available, the warm-up cannot get its memory and has to give
        // up. The override lasts until the end of this pass, where a large figure is put back for
        // the next one.
        if (way == Way::warmUpWithoutMemory) platform::SystemMemory::overrideAvailableBytes(500);
        armWarmUp(8, 4, 50, 100);
        st().counters.maxVizodCaptureLimit = 30;
        for (int i = 0; i < 20 && st().run.primeThePump.load(); ++i) feed(bgraFrame(8, 4));
        // Frames a full second apart, three of them, exceed the threshold of 2 s set above.
        if (way == Way::failSafe)
            for (int i = 0; i < 3; ++i) feed(bgraFrame(8, 4), 1.0);
        if (way == Way::topShotCountdown)
            for (int i = 0; i < 300 && !host.contains("leaveTheCamera"); ++i) feed(bgraFrame(8, 4));
        loop.loop().runPending();
        const int swipe = host.indexOf("leaveTheCamera");
        ASSERT_GE(swipe, 0);
        // Searches from the request onwards, so the order checked is: the request to leave, the
        // camera reported as left, the home screen rebuilt.
        const int released = host.indexOf("event cameraLeft", swipe);
        EXPECT_GT(released, swipe);
        EXPECT_GT(host.indexOf("updateUI 1", swipe), released);
        EXPECT_FALSE(st().run.inTheCamera.load());
        EXPECT_EQ(filledSlots(), 0);
        platform::SystemMemory::overrideAvailableBytes(1024 * kMB);
        st().choices.topShotEn = false;
        st().choices.cameraFailSafeEn = false;
        // The action refers to this fixture and to its runner, so it is removed before the next
        // way out installs its own.
        host.setLeaveTheCameraAction({});
    }
}

TEST_F(CaptureRunTest, PhotosThatCannotBeWrittenAreShownAndNotCountedAsFiles) {
    // Lets the directory be replaced once. The exchange makes that hold even if the callback is
    // entered from several threads.
    std::atomic<bool> broken{false};
    observer.photoConverted = [&](std::int32_t n, bool) {
        // The set directory disappears under the worker; a file of its name stands in its place.
        if (n == 1 && !broken.exchange(true)) {
            std::error_code ec;
            fs::remove_all(setDir(1), ec);
            // A regular file under the directory's name also keeps the directory from being
            // created again, so all ten photos fail and not just the ones in progress.
            std::ofstream(setDir(1)) << "x";
        }
    };
    makeRunner();
    warmUp();
    shutter(10);
    frames(1, 10);
    finishRun();
    EXPECT_TRUE(fs::is_regular_file(setDir(1)));  // left as it was
    // The published state says what the camera screen shows: no photo on disk,
    // ten without a file, and why.
    const vd::CaptureRunState rs = engine->runState();
    EXPECT_EQ(rs.photosOnDisk, 0);
    EXPECT_EQ(rs.photosNotWritten, 10);
    EXPECT_EQ(rs.writeFailure, vd::WriteFailure::notWritable);
    EXPECT_TRUE(st().run.primeThePump.load());  // the run still ends and the camera re-arms
}

TEST_F(CaptureRunTest, FrameHandlerThatStopsWaitingLeavesTheRearmToTheWorker) {
    // With no wait allowed, the frame handler returns before the set is written, and the re-arm
    // must come from the worker when it is done. The second pass shows that the camera is really
    // usable after such a re-arm.
    workerWaitSeconds = 0.0;  // the frame handler does not wait for the set
    makeRunner();
    for (int run = 1; run <= 2; ++run) {
        warmUp();
        runsBefore = runner->runsWritten();
        shutter(10);
        frames(1, 10);
        ASSERT_TRUE(runner->waitForRunsWritten(runsBefore, 20.0));
        loop.loop().runPending();
        EXPECT_TRUE(st().run.primeThePump.load()) << run;  // re-armed exactly once
        EXPECT_EQ(filesIn(setDir(run)), photoNames(run, 1, 10, "jpg"));
    }
}

// Quitting while the camera waits for a set's on-the-fly video: once the
// shell has let go of the video maker, the worker calls it no more, stops
// waiting and ends, so the video maker can go first.
TEST_F(CaptureRunTest, AWorkerWaitingForItsVideoLetsGoOfTheVideoMakerWhenReleased) {
    if (!vd::supportsHEIC()) GTEST_SKIP() << "no HEIC encoder on this system";
    // A video maker whose video never ends; calls are counted, those after
    // the release apart.
    struct EndlessVideo : vd::CaptureRunServices {
        bool craftVideoStory(const vd::OnTheFlyVideoInput&) override {
            count();
            return true;
        }
        bool videoMakerIsActive() const override {
            count();
            return true;
        }
        // The conditional picks one of the two counters and the increment applies to it. The
        // counters are mutable because videoMakerIsActive is const and has to count as well.
        void count() const { ++(released.load() ? late : calls); }
        mutable std::atomic<int> calls{0}, late{0};
        std::atomic<bool> released{false};
    };
    auto video = std::make_unique<EndlessVideo>();
    runner.reset();
    vd::CaptureRunner::Options o;
    o.dirs.documents = container.documents();
    o.encoderThreads = 2;
    o.services = video.get();
    // Longer than the 30 s the test allows itself, so the worker cannot pass by simply reaching
    // the end of its own wait.
    o.workerWaitSeconds = 60;
    runner = std::make_unique<vd::CaptureRunner>(*engine, o);

    warmUp();
    st().choices.onTheFlyVideoMakerSegMode = 2;
    st().choices.wideColorEn = true;
    runsBefore = runner->runsWritten();
    shutter(25);
    frames(1, 25);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Three calls mean that the worker has gone past the first request and is asking repeatedly
    // whether the video is done. Releasing earlier could miss the wait that this test is about.
    while (video->calls.load() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(video->calls.load(), 3) << "the worker never waited for the video";
    EXPECT_TRUE(st().run.onTheFlyVideoMakerIsActive.load());

    runner->releaseServices();
    // Set after releaseServices has returned. Calls up to that point are legitimate and go to the
    // ordinary counter; one made afterwards would be counted as late.
    video->released = true;
    while (st().run.onTheFlyVideoMakerIsActive.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(st().run.onTheFlyVideoMakerIsActive.load());
    EXPECT_EQ(video->late.load(), 0);
    EXPECT_EQ(filesIn(setDir(1)).size(), 25u);  // the set is whole
    // Ends the runner while the video maker still exists, since the local pointer would otherwise
    // be destroyed before TearDown resets the runner.
    runner.reset();
}

// The worker's lossless branch: a 10-bit 4K run with the lossless store on is
// kept as one RGB3x file per photo in Documents/rgb3x and makes no set
// directory; the set number passes over numbers that earlier files bear.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "capture/CaptureRunner.h"
#include "formats/RgbLossless.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// The lossless store as the application wires it.
class LosslessStore : public vd::CaptureRunServices {
  public:
    bool rgbInZltxSetNumberInUse(const fs::path& dir, std::int32_t n) override {
        return vd::lossless::rgb3xSetNumberInUse(dir, n);
    }
    // Success is judged by the path: an empty one means the photo was not stored, and the error
    // goes back with it. The metadata is dereferenced without a check, so each photo must carry
    // some.
    vd::LosslessPhotoStored packageRgbInZltx(const vd::LosslessRunPhoto& p) override {
        vd::lossless::RunPhoto photo{p.frame, p.length, platform::Value(*p.metadata)};
        auto r = vd::lossless::storeRunPhoto(p.dir, p.setNumber, p.photoNumber, photo,
                                             static_cast<vd::lossless::ColourMode>(p.colourMode), true);
        return {!r.path.empty(), r.error};
    }
};

constexpr int kW = 3840, kH = 2;
// Two bytes a sample, with chroma at half width but full height: 3840 x 2 x 2 = 15360 for the
// first plane and 1920 x 4 x 2 = 15360 for the second, 30720 in all. Two rows keep the files small
// at the full 4K width.
constexpr std::size_t kFrameBytes = std::size_t{kW} * 2 * kH + std::size_t{kW / 2} * 4 * kH;

// Gives each photo its own byte value, so a file shows which frame it holds: frame 1 is 6, frame 2
// is 11, frame 46 is 231. None of these equals the 0 of the warm-up frames.
std::uint8_t fillOf(int frame) {
    return static_cast<std::uint8_t>(frame * 5 + 1);
}

av::SampleBufferRef x422Frame(std::uint8_t fill) {
    auto pb = av::PixelBuffer::create(av::kPixelFormatx422, kW, kH);
    std::memset(pb->mutableBaseAddress(0), fill, pb->dataSize());
    return av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), 1);
}

// Sorted because directory iteration has no fixed order. With the error code a directory that
// cannot be opened gives an empty list instead of an exception.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class LosslessRunTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directories(docs() / "Vududadoro");
        fs::create_directories(docs() / "RAW");
        fs::create_directories(docs() / "rgb3x");
        makeRunner(&store);
    }
    void TearDown() override {
        // The runner is built on the engine, so it has to go before the base class destroys that.
        runner.reset();
        EngineTest::TearDown();
    }
    fs::path docs() { return container.documents(); }
    void makeRunner(vd::CaptureRunServices* services) {
        // The old runner is destroyed before its successor is built, so two never work on the one
        // engine.
        runner.reset();
        vd::CaptureRunner::Options o;
        o.dirs.documents = docs();
        o.services = services;
        runner = std::make_unique<vd::CaptureRunner>(*engine, o);
    }
    // A run of `photos` x422 frames with the lossless store on.
    void run(int photos) {
        st().choices.k4kWithx422En = true;
        st().choices.userEnablesRgbInZltxCaptureAndLocalStore = true;
        // Set by hand to the size of the two-row frames, since no format search runs here to work
        // it out.
        st().device.sizeOfYpCbCrPhotos = static_cast<std::int64_t>(kFrameBytes);
        st().choices.srgbP3d65HlgApplelogSegMode = 2;  // HLG
        armWarmUp(kW, kH, 100, 100);
        st().counters.maxVizodCaptureLimit = 30;
        // The bound of 20 frames keeps a warm-up that does not finish from hanging the test; the
        // next line then reports it.
        for (int i = 0; i < 20 && st().run.primeThePump.load(); ++i) feed(x422Frame(0));
        ASSERT_FALSE(st().run.primeThePump.load());
        loop.loop().runPending();
        // Read before the press, so that the wait below is for this run and not for an earlier
        // one.
        const std::int64_t before = runner->runsWritten();
        st().choices.userDefinedVizodCaptureLimit = photos;
        runner->vizodCameraStartButtonAction();
        ASSERT_TRUE(st().run.enableVizodCapture.load());
        st().counters.maxVizodCaptureLimit = photos;  // past the shutter's own cap of 30 (large limits)
        for (int k = 1; k <= photos; ++k) feed(x422Frame(fillOf(k)));
        ASSERT_TRUE(runner->waitForRunsWritten(before, 20.0));
        loop.loop().runPending();
    }
    // Declared before the runner, which holds a pointer to it, so that it is destroyed after the
    // runner.
    LosslessStore store;
    std::unique_ptr<vd::CaptureRunner> runner;
};

TEST_F(LosslessRunTest, RunIsKeptAsRgb3xFilesPassingOverTakenSetNumbers) {
    auto& d = platform::UserDefaults::standard();
    // The stored number 7 makes 8 the next set, but 08_01.rgb3x already bears it, so the run must
    // take 9 and store that as the new counter.
    d.setInteger("burstlingCntr", 7);
    // The status line as the run ends (the re-arm clears it).
    vd::CaptureRunState atEnd;
    engine->events().subscribe([&](const vd::CaptureEvent& e) {
        if (e.kind == vd::CaptureEventKind::runWritten) atEnd = engine->runState();
    });
    std::ofstream(docs() / "rgb3x" / "08_01.rgb3x") << "older run";
    run(3);
    EXPECT_EQ(filesIn(docs() / "rgb3x"),
              (std::vector<std::string>{"08_01.rgb3x", "09_01.rgb3x", "09_02.rgb3x", "09_03.rgb3x"}));
    EXPECT_TRUE(filesIn(docs() / "Vududadoro").empty()) << "a lossless run made a set directory";
    EXPECT_EQ(d.integerForKey("burstlingCntr"), 9);
    EXPECT_EQ(st().counters.getBurstlingCntr.load(), 9);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        auto bytes = platform::files::readAll(docs() / "rgb3x" / platform::str::format("09_%02d.rgb3x", k),
                                              1 << 20);
        ASSERT_TRUE(bytes);
        EXPECT_EQ((*bytes)[0], 0x12);  // HLG
        auto c = vd::lossless::decodeRgb3x(bytes->data(), bytes->size());
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->metadata.isDict());
        ASSERT_EQ(c->frame.size(), kFrameBytes);
        // Every byte must equal the fill of frame k, which proves both that the coding loses
        // nothing and that photo numbers follow the order of the frames.
        EXPECT_TRUE(std::all_of(c->frame.begin(), c->frame.end(), [&](std::uint8_t b) { return b == fillOf(k); }));
    }
    const vd::CaptureRunState rs = engine->runState();
    EXPECT_EQ(rs.photosOnDisk, 3);
    EXPECT_EQ(rs.photosNotWritten, 0);
    EXPECT_EQ(st().counters.numWritten.load(), 3);
    // The counter shows the seconds the run took to store.
    EXPECT_EQ(atEnd.runCounter, vd::RunCounter::storedSeconds);
    EXPECT_GE(atEnd.runCounterSeconds, 0.0);
    EXPECT_LT(atEnd.runCounterSeconds, 20.0);
    EXPECT_FALSE(st().run.processCapturedPhotosIsActive.load());
    EXPECT_TRUE(st().run.primeThePump.load());  // the camera re-arms
}

TEST_F(LosslessRunTest, EveryPhotoOfALongRunIsStored) {
    // More than the shutter's cap of 30. Fresh user defaults hold no set number, so the set is 01,
    // and two-digit photo numbers make the sorted names run from 01 to 46.
    run(46);
    const auto names = filesIn(docs() / "rgb3x");
    ASSERT_EQ(names.size(), 46u);
    EXPECT_EQ(names.front(), "01_01.rgb3x");
    EXPECT_EQ(names.back(), "01_46.rgb3x");
    EXPECT_EQ(engine->runState().photosOnDisk, 46);
}

TEST_F(LosslessRunTest, WithoutTheStoreThePhotosAreReportedLostAndTheCameraRearms) {
    // With no services there is nowhere to keep 10-bit photos. The run must still count as
    // finished, or the wait inside run() would fail, and both photos are reported as not written
    // instead of ending up in a set directory.
    makeRunner(nullptr);
    run(2);
    EXPECT_TRUE(filesIn(docs() / "rgb3x").empty());
    EXPECT_TRUE(filesIn(docs() / "Vududadoro").empty());
    const vd::CaptureRunState rs = engine->runState();
    EXPECT_EQ(rs.photosOnDisk, 0);
    EXPECT_EQ(rs.photosNotWritten, 2);
    EXPECT_EQ(rs.writeFailure, vd::WriteFailure::notWritable);
    EXPECT_TRUE(st().run.primeThePump.load());
}

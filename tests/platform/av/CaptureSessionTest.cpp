/*
 * Drives a simulated camera through a capture session and checks the frames that reach a video
 * output's delegate or the preview handler. Most tests run on a virtual clock, where frames are
 * made when the test asks for a number of them, so times, frame numbers and drops are exact; one
 * test lets the generator thread run on the real clock. Delegate callbacks arrive on a serial
 * queue, which has to be drained before the recorded results are read. Blocking a callback on a
 * condition variable stands for a slow consumer, and it must be released before the queue is
 * drained.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/av/CaptureSession.h"
#include "platform/av/MovieFileOutput.h"
#include "platform/av/PhotoOutput.h"
#include "platform/av/TestPattern.h"
#include "support/AvTestSupport.h"

using namespace avtest;

namespace {

// Keeps what the output delivers and can act as a slow delegate: while hold is set, the delivery
// callback does not return and the output counts as busy.
class Recorder : public VideoDataOutputDelegate {
  public:
    void captureOutputDidOutputSampleBuffer(const SampleBufferRef& sb, const CaptureConnection&) override {
        // The frame is recorded before the wait below, so a held frame is already part of the
        // results.
        std::unique_lock lock(mu);
        times.push_back(sb->presentationTimeStamp.seconds());
        if (keep) frames.push_back(sb);  // held frames keep their pool buffers
        // Despite the name, this stores whether the callback ran on the expected queue; without a
        // queue it stores false.
        threadNames.push_back(queue && queue->isCurrent());
        // Waiting gives up mu, so the drop callback and release() can take it while this call is
        // blocked.
        cv.wait(lock, [&] { return !hold; });
    }
    void captureOutputDidDropSampleBuffer(const SampleBufferRef& sb, const CaptureConnection&) override {
        std::lock_guard lock(mu);
        drops.push_back(sb->frameNumber);
    }
    void release() {
        {
            // hold changes under the mutex, so a callback that has just tested it and is about to
            // wait cannot miss the wake-up.
            std::lock_guard lock(mu);
            hold = false;
        }
        cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false;
    // Set to false for runs of unknown length, where holding frames would use up the pool's
    // buffers.
    bool keep = true;
    std::vector<double> times;
    std::vector<SampleBufferRef> frames;
    std::vector<bool> threadNames;
    std::vector<std::int64_t> drops;
    std::shared_ptr<platform::dispatch::SerialQueue> queue;
};

// A session with one back camera and one video output, wired to a Recorder on its own queue. An
// empty pixel format asks the output for the camera's native one.
struct Rig {
    explicit Rig(std::vector<CameraFormat> formats, std::optional<FourCC> pf = kPixelFormatBGRA)
        : cat({device("wide", DeviceType::WideAngle, Position::Back, std::move(formats))}) {
        dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        session.addInput(CaptureDeviceInput::create(dev));
        out = std::make_shared<VideoDataOutput>();
        out->setVideoSettingsPixelFormat(pf);
        rec.queue = std::make_shared<platform::dispatch::SerialQueue>("VideoDataOutputQueue");
        out->setSampleBufferDelegate(&rec, rec.queue);
        session.addOutput(out);
    }
    // The order matters. A callback still held would block the drain for good, so it is released
    // first; stopping then ends the supply of frames, and the drain lets queued callbacks finish
    // before rec, which the output knows by plain pointer, is destroyed.
    ~Rig() {
        rec.release();
        session.stopRunning();
        rec.queue->drain();
    }
    // Declared first so that the catalogue is in place when the constructor looks up the device,
    // and goes away last.
    CatalogueScope cat;
    std::shared_ptr<CaptureDevice> dev;
    CaptureSession session;
    std::shared_ptr<VideoDataOutput> out;
    Recorder rec;
};

// The clock is shared by the process: each test starts it at 100 s, and TearDown puts the real one
// back for the tests that follow.
class VirtualClock : public ::testing::Test {
  protected:
    void SetUp() override { MediaClock::useVirtualClock(100.0); }
    void TearDown() override { MediaClock::useRealClock(); }
};

}  // namespace

TEST_F(VirtualClock, FramesCarryTimesAttachmentsAndThePattern) {
    Rig rig({format(64, 48, kPixelFormat420f, {{1, 30}})});
    rig.session.startRunning();
    // The gap adds 200 ms to the ordinary step before frame 3: the steps are 1/30, 1/30 + 0.2 and
    // 1/30 s. Frame 4 follows at the normal distance, so the delay shifts the later frames instead
    // of being caught up.
    rig.session.scriptGapBeforeFrame(3, 200);
    rig.session.deliverFramesForTesting(4);
    rig.rec.queue->drain();
    ASSERT_EQ(rig.rec.frames.size(), 4u);
    std::vector<double> pts;
    for (auto& f : rig.rec.frames) pts.push_back(f->presentationTimeStamp.seconds());
    EXPECT_NEAR(pts[1] - pts[0], 1.0 / 30, 1e-6);
    EXPECT_NEAR(pts[2] - pts[1], 1.0 / 30 + 0.2, 1e-6);
    EXPECT_NEAR(pts[3] - pts[2], 1.0 / 30, 1e-6);
    for (bool onQueue : rig.rec.threadNames) EXPECT_TRUE(onQueue);
    // Frame numbers start at 1, so index 1 holds frame 2.
    const SampleBuffer& f = *rig.rec.frames[1];
    EXPECT_EQ(f.frameNumber, 2);
    // The camera's format is 420f; the output converts to the BGRA it was set to.
    ASSERT_EQ(f.imageBuffer->pixelFormat(), kPixelFormatBGRA);
    EXPECT_EQ(f.imageBuffer->width(), 64);
    const platform::Value attachments(f.attachments);
    const platform::Value* exif = attachments.find(kExifDictionaryKey);
    ASSERT_TRUE(exif);
    // Exif allows several ISO values, so the entry is an array even for a single one.
    EXPECT_TRUE(exif->find(kExifISOSpeedRatings) && exif->find(kExifISOSpeedRatings)->array());
    EXPECT_TRUE(exif->find(kExifExposureTime));
    EXPECT_TRUE(exif->find(kExifSubsecTimeOriginal));
    // The band of frame 2 is white; frames differ from each other.
    const int band = testPatternBandRow(2, 48);
    const std::uint8_t* row =
        f.imageBuffer->baseAddress() + static_cast<std::size_t>(band) * f.imageBuffer->bytesPerRow();
    // Column 40 at 4 bytes a pixel; the byte read is blue, which is 255 in a white pixel.
    EXPECT_EQ(row[40 * 4], 255);
    EXPECT_NE(
        std::vector<std::uint8_t>(rig.rec.frames[0]->imageBuffer->baseAddress(),
                                  rig.rec.frames[0]->imageBuffer->baseAddress() + 64 * 48 * 4),
        std::vector<std::uint8_t>(f.imageBuffer->baseAddress(), f.imageBuffer->baseAddress() + 64 * 48 * 4));
}

TEST_F(VirtualClock, BusyHandlerDropsAndScriptsDropAndStall) {
    Rig rig({format(32, 16, kPixelFormat420f, {{1, 30}})});
    rig.session.startRunning();
    rig.rec.hold = true;
    // With false the call returns without waiting for the delegate; waiting would hang here, since
    // the delegate is held until release() further down.
    rig.session.deliverFramesForTesting(1, false);  // frame 1 is held by the delegate
    rig.session.deliverFramesForTesting(1, false);  // frame 2 finds it busy
    rig.rec.release();
    // Frame 1 has to be finished before the next delivery, or frame 3 could find the delegate
    // still busy and be dropped like frame 2.
    rig.out->waitUntilIdle();
    // Dropped frames use up a number: 1 was delivered and 2 dropped, so the next two are 3 and 4,
    // and the script hits the second.
    rig.session.scriptDropFrame(4);
    rig.session.deliverFramesForTesting(2);  // frames 3 and 4
    // The stall begins at frame 6, so of the three frames asked for just frame 5 is made.
    rig.session.scriptStallFromFrame(6);
    rig.session.deliverFramesForTesting(3);  // frame 5 only
    rig.rec.queue->drain();
    std::vector<std::int64_t> got;
    for (auto& f : rig.rec.frames) got.push_back(f->frameNumber);
    EXPECT_EQ(got, (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(rig.rec.drops, (std::vector<std::int64_t>{2, 4}));
    const auto st = rig.out->statistics();
    // Both drops reach the same callback; the statistics tell their causes apart, frame 2 as busy
    // and frame 4 as scripted.
    EXPECT_EQ(st.droppedBusy, 1);
    EXPECT_EQ(st.droppedScripted, 1);
    rig.session.resumeFromStall();
    rig.session.deliverFramesForTesting(1);
    rig.rec.queue->drain();
    // Stalled frames, unlike dropped ones, use up no numbers: after the resume the count goes on
    // at 6.
    EXPECT_EQ(rig.rec.frames.back()->frameNumber, 6);
}

TEST_F(VirtualClock, NativeTwoPlaneAndPreviewSizedFrames) {
    Rig rig({format(64, 32, kPixelFormatx422, {{1, 30}})}, std::nullopt);
    rig.session.startRunning();
    rig.session.deliverFramesForTesting(1);
    // The output is changed while the session runs, and the change applies from the next frame;
    // the first one keeps its native format.
    rig.out->setVideoSettingsPixelFormat(kPixelFormatBGRA);
    rig.out->setPreviewSize(Dimensions{16, 8});
    rig.session.deliverFramesForTesting(1);
    rig.rec.queue->drain();
    ASSERT_EQ(rig.rec.frames.size(), 2u);
    const PixelBuffer& x = *rig.rec.frames[0]->imageBuffer;
    EXPECT_EQ(x.pixelFormat(), kPixelFormatx422);
    ASSERT_EQ(x.planeCount(), 2u);
    // Samples take 2 bytes, so 64 luma pixels make a row of 128. In 4:2:2 the chroma plane has
    // half the width, 32, but the full height, also 32.
    EXPECT_EQ(x.bytesPerRow(0), 128u);
    EXPECT_EQ(x.plane(1).width, 32);
    EXPECT_EQ(x.plane(1).height, 32);
    EXPECT_EQ(rig.rec.frames[1]->imageBuffer->width(), 16);
    EXPECT_EQ(rig.rec.frames[1]->imageBuffer->pixelFormat(), kPixelFormatBGRA);
}

// The generator thread runs on the real clock until stopped. No rate is
// counted here (a loaded machine delays the thread; bench_av_camera_realtime
// measures the rate): frames come in order, never more of them than the
// time allowed, and none after the stop.
TEST(CaptureSessionRealClock, RunsAtTheFrameDurationUntilStopped) {
    Rig rig({format(160, 120, kPixelFormat420f, {{1, 30}})});
    // The number of frames is not known in advance, so just their times are kept.
    rig.rec.keep = false;
    const auto t0 = std::chrono::steady_clock::now();
    rig.session.startRunning();
    EXPECT_TRUE(rig.session.isRunning());
    // Until a few frames came, however long the machine takes.
    for (int i = 0; i < 1000 && rig.session.framesMade() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rig.session.stopRunning();
    // Measured after the stop, so the elapsed time covers the whole span in which frames could be
    // made.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rig.rec.queue->drain();
    EXPECT_FALSE(rig.session.isRunning());
    const std::size_t n = rig.rec.times.size();
    EXPECT_GE(n, 1u);
    // At 30 frames a second, 0.1 s allows 3 frames. The 2 on top cover a frame made right at the
    // start and rounding at the end.
    EXPECT_LE(static_cast<double>(n), elapsed * 30 + 2);
    for (std::size_t i = 1; i < n; ++i) EXPECT_GT(rig.rec.times[i], rig.rec.times[i - 1]);
    const auto made = rig.session.framesMade();
    // 100 ms is three frame durations, enough for a thread that was still running to raise the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.session.framesMade(), made);
}

// The session feeds the preview whatever its outputs: with the photo output or
// the movie output it hands the preview handler a frame of the camera at every
// frame time (at most 1280 pixels a side, the device's look, its exposure in
// the attachments); with a video data output the output's frames are the
// preview and the handler gets none.
TEST_F(VirtualClock, WithoutAVideoOutputThePreviewHandlerGetsTheCamerasFrames) {
    enum class Out { photo, movie, video };
    for (const Out kind : {Out::photo, Out::movie, Out::video}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each kind of output gets a fresh catalogue, device and session, so the short exposure
        // set in one round does not carry over to the next.
        CatalogueScope cat({device("wide", DeviceType::WideAngle, Position::Back,
                                   {format(4032, 3024, kPixelFormat420f, {{1, 30}})})});
        auto dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        CaptureSession session;
        session.addInput(CaptureDeviceInput::create(dev));
        Recorder video;
        video.queue = std::make_shared<platform::dispatch::SerialQueue>("VideoDataOutputQueue");
        if (kind == Out::photo) session.addOutput(std::make_shared<PhotoOutput>());
        if (kind == Out::movie) session.addOutput(std::make_shared<MovieFileOutput>());
        if (kind == Out::video) {
            auto out = std::make_shared<VideoDataOutput>();
            out->setSampleBufferDelegate(&video, video.queue);
            session.addOutput(out);
        }
        // What each preview frame is (the handler keeps no frame: the preview's buffers are few).
        struct Seen {
            FourCC format;
            int width, height;
            std::int64_t frameNumber;
            double pts, green, exposure;
            bool isThePattern;
        };
        std::vector<Seen> got;
        // The frame is reduced to plain values inside the call: the sum of the green bytes of
        // every eighth pixel both ways, for brightness, and a byte comparison with a pattern
        // rendered here for the same frame number.
        session.setPreviewHandler([&](const SampleBufferRef& sb) {
            const PixelBuffer& pb = *sb->imageBuffer;
            double green = 0;
            for (int y = 0; y < pb.height(); y += 8)
                for (int x = 0; x < pb.width(); x += 8) green += pb.baseAddress()[y * pb.bytesPerRow() + x * 4 + 1];
            auto pattern = PixelBuffer::create(kPixelFormatBGRA, pb.width(), pb.height());
            renderTestPattern(*pattern, sb->frameNumber);
            const platform::Dict* exif = sb->attachments.at(kExifDictionaryKey).dict();
            got.push_back({pb.pixelFormat(), pb.width(), pb.height(), sb->frameNumber,
                           sb->presentationTimeStamp.seconds(), green, exif ? exif->at(kExifExposureTime).toReal() : 0,
                           std::memcmp(pattern->baseAddress(), pb.baseAddress(), pb.dataSize()) == 0});
        });
        session.startRunning();
        session.deliverFramesForTesting(3);
        // Custom exposure at 1/480 s: a frame an eighth as bright, and it says so.
        ASSERT_TRUE(dev->lockForConfiguration());
        // The exposure changes between deliveries, so frames 1 to 3 have the default and frame 4
        // alone the short one.
        ASSERT_TRUE(dev->setExposureModeCustom(1.0 / 480, 100));
        dev->unlockForConfiguration();
        session.deliverFramesForTesting(1);
        session.stopRunning();
        video.queue->drain();
        if (kind == Out::video) {
            EXPECT_TRUE(got.empty());
            // Three frames and one more went to the delegate, which shows that the preview handler
            // stayed silent although frames were made.
            EXPECT_EQ(video.times.size(), 4u);
            continue;
        }
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(session.previewStatistics().delivered, 4);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].format, kPixelFormatBGRA);
            EXPECT_EQ(got[i].width, 1280);
            // The longer side is scaled to 1280 and the shape is kept: 3024 * 1280 / 4032 = 960.
            EXPECT_EQ(got[i].height, 960);
            EXPECT_EQ(got[i].frameNumber, static_cast<std::int64_t>(i) + 1);
            if (i > 0) { EXPECT_NEAR(got[i].pts - got[i - 1].pts, 1.0 / 30, 1e-6); }
        }
        // The first frames are the pattern itself; the last one shows the short exposure.
        EXPECT_TRUE(got[0].isThePattern && got[2].isThePattern);
        EXPECT_NEAR(got[2].exposure, 1.0 / 60, 1e-9);
        // 1/480 s is an eighth of the default 1/60 s, hence 0.125. The tolerance leaves room for
        // rounding each darkened byte to a whole number.
        EXPECT_NEAR(got[3].green / got[2].green, 0.125, 0.01);
        EXPECT_DOUBLE_EQ(got[3].exposure, 1.0 / 480);
    }
}

// A preview handler that is slow never holds the session up: the frames due
// meanwhile are skipped for the preview, and the photo output takes and
// delivers its requests; once the handler is cleared it is not called again.
TEST_F(VirtualClock, ASlowPreviewSkipsFramesAndHoldsNothingUp) {
    CatalogueScope cat({device("wide", DeviceType::WideAngle, Position::Back,
                               {format(640, 480, kPixelFormat420f, {{1, 30}})})});
    auto dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
    auto session = std::make_shared<CaptureSession>();
    session->addInput(CaptureDeviceInput::create(dev));
    auto photo = std::make_shared<PhotoOutput>();
    auto photoQueue = std::make_shared<platform::dispatch::SerialQueue>("photo-test");
    photo->setDelegateQueue(photoQueue);
    session->addOutput(photo);
    std::mutex mu;
    std::condition_variable cv;
    bool hold = true;
    int calls = 0;
    // Counts the call before it blocks, and the notification tells the test that the first frame
    // has arrived.
    session->setPreviewHandler([&](const SampleBufferRef&) {
        std::unique_lock lock(mu);
        ++calls;
        cv.notify_all();
        cv.wait(lock, [&] { return !hold; });
    });
    session->startRunning();
    // Returns without waiting for the handler: frame 1 is stuck in it, and frames 2 to 5 find it
    // busy.
    session->deliverFramesForTesting(5, false);
    {
        // The first frame is in the handler, held there.
        std::unique_lock lock(mu);
        // The time limit turns a preview that does not arrive into a failed test instead of an
        // endless wait.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls == 1; }));
    }
    struct Photos : PhotoCaptureDelegate {
        std::atomic<int> n{0};
        void didFinishProcessingPhoto(const CapturePhotoRef&, const std::string&) override { ++n; }
    } photos;
    ASSERT_TRUE(photo->capturePhotoWithSettings(PhotoSettings::photoSettingsWithFormat(kPixelFormatBGRA), &photos));
    // The photo has to finish while the preview handler is still blocked; if the two shared a
    // thread or a lock, this wait would not return.
    photo->waitUntilIdle();
    EXPECT_EQ(photos.n.load(), 1);
    // Five frames were due and one is in the handler, so four were skipped, not queued for later.
    EXPECT_EQ(session->previewStatistics().skipped, 4);
    {
        // The handler is let go before it is cleared below, so that clearing does not meet a call
        // that cannot end.
        std::lock_guard lock(mu);
        hold = false;
    }
    cv.notify_all();
    session->setPreviewHandler(nullptr);
    EXPECT_EQ(calls, 1);
    session->deliverFramesForTesting(2);
    // Two more frames were made after the clearing, and the count still stands at the one call
    // from before.
    EXPECT_EQ(calls, 1);
    session->stopRunning();
}

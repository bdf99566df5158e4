// The simulated camera's frames show the capture device's settings: exposure,
// white balance, zoom and focus; values the format cannot take are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/av/CaptureSession.h"
#include "platform/av/DeviceFrameLook.h"
#include "platform/av/MediaClock.h"
#include "platform/av/TestPattern.h"
#include "platform/av/WhiteBalanceModel.h"
#include "support/AvTestSupport.h"

using namespace avtest;

namespace {

// Keeps the newest sample buffer. Camera registers it with a serial queue, so the callback writes
// there while the tests read from their own thread; `mu` guards that handover.
class Keep : public VideoDataOutputDelegate {
  public:
    void captureOutputDidOutputSampleBuffer(const SampleBufferRef& sb, const CaptureConnection&) override {
        std::lock_guard lock(mu);
        // Each frame replaces the one before, so after a burst of 30 only the thirtieth is left,
        // which is what frame30() relies on.
        last = sb;
    }
    std::mutex mu;
    SampleBufferRef last;
};

constexpr int kW = 640, kH = 480;

CameraDevice wideCamera() {
    CameraDevice d = device("wide", DeviceType::WideAngle, Position::Back, {format(kW, kH, kPixelFormat420f, {{1, 30}})});
    // ALensAwayFromTheMiddleBlurs locks the lens at a position of its own choosing, so this device
    // declares support for that.
    d.lockingFocusWithCustomLensPositionSupported = true;
    return d;
}

// A running session with one camera whose frames end up in `keep`. Member order matters: `cat` is
// built first, because discoverDevices() looks the camera up in it, and goes last. `keep` is
// destroyed first, although the output was given its raw address, so the destructor has to quiet
// the queue before the members go.
struct Camera {
    Camera() : cat({wideCamera()}) {
        dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        session.addInput(CaptureDeviceInput::create(dev));
        out = std::make_shared<VideoDataOutput>();
        queue = std::make_shared<platform::dispatch::SerialQueue>("VideoDataOutputQueue");
        out->setSampleBufferDelegate(&keep, queue);
        session.addOutput(out);
        session.startRunning();
    }
    ~Camera() {
        // Stop the source first, then drain: in the other order a late frame could still queue a
        // callback to `keep`.
        session.stopRunning();
        queue->drain();
    }
    // Frame 30 puts the moving band at mid-height, where it does not move the means.
    SampleBufferRef frame30() {
        // The argument is the number of frames still missing, not a frame number: with 4 made it
        // asks for 26. Once 30 are made it asks for none, so a later frame has to be delivered
        // directly.
        session.deliverFramesForTesting(30 - static_cast<int>(session.framesMade()));
        // The delegate runs on `queue`; without the drain `last` could still be an earlier frame
        // or empty.
        queue->drain();
        std::lock_guard lock(keep.mu);
        return keep.last;
    }
    CatalogueScope cat;
    std::shared_ptr<CaptureDevice> dev;
    CaptureSession session;
    std::shared_ptr<VideoDataOutput> out;
    std::shared_ptr<platform::dispatch::SerialQueue> queue;
    Keep keep;
};

// Mean of channel `c` (0 blue, 1 green, 2 red) outside the band rows.
double channelMean(const SampleBuffer& sb, int c) {
    const PixelBuffer& pb = *sb.imageBuffer;
    const int band = testPatternBandRow(sb.frameNumber, pb.height());
    double sum = 0;
    std::int64_t n = 0;
    for (int y = 0; y < pb.height(); ++y) {
        if (y >= band && y < band + kTestPatternBandRows) continue;
        // Rows are stepped by bytesPerRow, not width * 4, since a buffer may carry padding after
        // each row.
        const std::uint8_t* row = pb.baseAddress(0) + static_cast<std::size_t>(y) * pb.bytesPerRow(0);
        for (int x = 0; x < pb.width(); ++x, ++n) sum += row[x * 4 + c];
    }
    return sum / static_cast<double>(n);
}

class FrameLookTest : public ::testing::Test {
  protected:
    // Runs before the test body builds its Camera, so the session starts on the virtual clock. The
    // Camera is a local of the body and is gone again before TearDown restores the real clock.
    void SetUp() override { MediaClock::useVirtualClock(100.0); }
    void TearDown() override { MediaClock::useRealClock(); }
};

}  // namespace

// Brightness scales with duration times ISO, relative to the automatic 1/60 s at ISO 100. 1/480 s
// at ISO 100 is an eighth of that, and 127 / 8 is about 16; 1/240 s at ISO 400 gives the same
// product, so 127 again. 1/60 s at ISO 250 is 2.5 times, which would be about 317, but bright
// pixels stop at 255 and the mean ends near 204.
TEST_F(FrameLookTest, GreenMeansFollowDurationTimesIsoAndTheAttachmentsSayWhatWasRendered) {
    struct Case {
        const char* what;
        double duration;  // 0: automatic exposure
        float iso;
        double mean, tolerance;
    };
    const Case cases[] = {
        {"auto", 0, 0, 127, 2},
        {"1/480 s at ISO 100", 1.0 / 480, 100, 16, 2},
        {"1/60 s at ISO 250", 1.0 / 60, 250, 204, 3},
        {"1/240 s at ISO 400", 1.0 / 240, 400, 127, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case puts the settings and the frame count back to the start; on a
        // used one frame30() would have no frames left to deliver.
        Camera cam;
        if (c.duration > 0) {
            ASSERT_TRUE(cam.dev->lockForConfiguration());
            ASSERT_TRUE(cam.dev->setExposureModeCustom(c.duration, c.iso));
            cam.dev->unlockForConfiguration();
        }
        SampleBufferRef f = cam.frame30();
        ASSERT_TRUE(f);
        EXPECT_NEAR(channelMean(*f, 1), c.mean, c.tolerance);
        const platform::Value att(f->attachments);
        const platform::Value* exif = att.find(kExifDictionaryKey);
        ASSERT_TRUE(exif && exif->find(kExifExposureTime));
        // With automatic exposure the attachment must still name a real duration, the 1/60 s the
        // device reports by default.
        EXPECT_NEAR(exif->find(kExifExposureTime)->toReal(), c.duration > 0 ? c.duration : 1.0 / 60, 1e-9);
    }
}

TEST_F(FrameLookTest, WarmerGainsRaiseRedOverBlueAndZoomTwoDoublesTheCheckerSquares) {
    Camera cam;
    SampleBufferRef plain = cam.frame30();
    ASSERT_TRUE(plain);
    // Red over blue is compared rather than red alone, so that a change in overall brightness
    // cancels out.
    const double plainRatio = channelMean(*plain, 2) / channelMean(*plain, 0);
    ASSERT_TRUE(cam.dev->lockForConfiguration());
    const WhiteBalanceGains g = deviceWhiteBalanceGainsForTemperatureAndTintValues({6500.0f, 0.0f});
    ASSERT_TRUE(cam.dev->setWhiteBalanceModeLockedWithGains(g));
    ASSERT_TRUE(cam.dev->setVideoZoomFactor(2.0));
    cam.dev->unlockForConfiguration();
    // frame30() has already brought the count to 30 and would deliver nothing more, so one further
    // frame is requested here, the first drawn with the new settings. `plain` stays referenced and
    // its pixels are read again below.
    cam.session.deliverFramesForTesting(1);
    cam.queue->drain();
    SampleBufferRef f;
    {
        std::lock_guard lock(cam.keep.mu);
        f = cam.keep.last;
    }
    EXPECT_GT(channelMean(*f, 2) / channelMean(*f, 0), plainRatio * 1.1);
    // The blue checker squares (64 pixels) along a row in the lower half: 128 after zoom 2.
    auto runLengths = [](const SampleBuffer& sb) {
        const PixelBuffer& pb = *sb.imageBuffer;
        const std::uint8_t* row = pb.baseAddress(0) + static_cast<std::size_t>(pb.height() * 3 / 4) * pb.bytesPerRow(0);
        std::vector<int> runs;
        int run = 1;
        for (int x = 1; x < pb.width(); ++x) {
            if (std::abs(row[x * 4] - row[(x - 1) * 4]) > 40) {
                runs.push_back(run);
                run = 0;
            }
            ++run;
        }
        return runs;
    };
    const auto before = runLengths(*plain), after = runLengths(*f);
    ASSERT_GE(before.size(), 3u);
    ASSERT_GE(after.size(), 2u);
    // Entry 1 is the first square with both edges in view; entry 0 starts at the picture's border,
    // where zooming may cut it.
    EXPECT_EQ(before[1], 64);
    EXPECT_EQ(after[1], 128);
}

TEST_F(FrameLookTest, ALensAwayFromTheMiddleBlurs) {
    Camera cam;
    ASSERT_TRUE(cam.dev->lockForConfiguration());
    ASSERT_TRUE(cam.dev->setFocusModeLockedWithLensPosition(0.9f));
    cam.dev->unlockForConfiguration();
    SampleBufferRef f = cam.frame30();
    const PixelBuffer& pb = *f->imageBuffer;
    const std::uint8_t* row = pb.baseAddress(0) + static_cast<std::size_t>(kH * 3 / 4) * pb.bytesPerRow(0);
    // The hard 40/200 checker edge at x = 64 becomes a ramp.
    EXPECT_GT(row[62 * 4], 45);
    EXPECT_LT(row[66 * 4], 195);
}

TEST(CaptureDeviceRanges, OutOfRangeSettingsAreRefusedAndChangeNothing) {
    CatalogueScope cat({device("wide", DeviceType::WideAngle, Position::Back,
                               {format(kW, kH, kPixelFormat420f, {{1, 30}})})});
    auto dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
    ASSERT_TRUE(dev->lockForConfiguration());
    const float mx = dev->maxWhiteBalanceGain();
    struct Case {
        const char* what;
        bool ok;
    };
    // The setters run here, in list order, while the table is being built; the state checks below
    // therefore see the device after all seven refusals. In both gain cases a single channel is
    // out of range, which must be enough to refuse the whole set.
    const Case cases[] = {
        {"ISO above the format", dev->setExposureModeCustom(1.0 / 60, 99999)},
        {"ISO below the format", dev->setExposureModeCustom(1.0 / 60, 1)},
        {"duration above the format", dev->setExposureModeCustom(5.0, 100)},
        {"duration below the format", dev->setExposureModeCustom(1e-6, 100)},
        {"gain under 1", dev->setWhiteBalanceModeLockedWithGains({0.999f, 1.0f, 1.5f})},
        {"gain over the maximum", dev->setWhiteBalanceModeLockedWithGains({1.0f, mx + 0.01f, 1.0f})},
        {"lens beyond 1", dev->setFocusModeLockedWithLensPosition(1.5f)},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.what;
    // These are the values the device starts with, so a refused call that stored even part of its
    // arguments would show up here.
    EXPECT_EQ(dev->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_DOUBLE_EQ(dev->exposureDuration(), 1.0 / 60);
    EXPECT_FLOAT_EQ(dev->iso(), 100);
    EXPECT_EQ(dev->whiteBalanceMode(), WhiteBalanceMode::ContinuousAutoWhiteBalance);
    // "Current" keeps the other value.
    EXPECT_TRUE(dev->setExposureModeCustom(1.0 / 480, CaptureDevice::kISOCurrent));
    EXPECT_FLOAT_EQ(dev->iso(), 100);
    // The duration kept is the 1/480 s set by the previous call, not the initial 1/60 s, so the
    // order of these two calls matters.
    EXPECT_TRUE(dev->setExposureModeCustom(CaptureDevice::kExposureDurationCurrent, 250));
    EXPECT_DOUBLE_EQ(dev->exposureDuration(), 1.0 / 480);
    dev->unlockForConfiguration();
}

TEST(WhiteBalanceModel, GainsAndTemperatureTintRoundTripWithTheSmallestGainOne) {
    struct Case {
        float t, tint;
    };
    for (const Case c : {Case{2800, 0}, Case{4000, 20}, Case{5000, 0}, Case{6500, -30}, Case{9000, 50}}) {
        SCOPED_TRACE(c.t);
        const WhiteBalanceGains g = deviceWhiteBalanceGainsForTemperatureAndTintValues({c.t, c.tint});
        // Scaling all three gains together does not change the colour, so the model fixes the
        // scale by making the smallest one 1. That also keeps every gain at or above the device's
        // lower limit.
        EXPECT_NEAR(std::min({g.redGain, g.greenGain, g.blueGain}), 1.0f, 1e-5f);
        const TemperatureAndTint back = temperatureAndTintValuesForDeviceWhiteBalanceGains(g);
        EXPECT_NEAR(back.temperature, c.t, 1.0f);
        EXPECT_NEAR(back.tint, c.tint, 0.5f);
    }
    // Warmer light needs more blue gain; cooler light more red.
    const WhiteBalanceGains warm = deviceWhiteBalanceGainsForTemperatureAndTintValues({3000, 0});
    const WhiteBalanceGains cool = deviceWhiteBalanceGainsForTemperatureAndTintValues({8000, 0});
    // Each set is scaled so that its own smallest gain is 1, so single gains of two sets do not
    // compare directly; blue over red does.
    EXPECT_GT(warm.blueGain / warm.redGain, cool.blueGain / cool.redGain);
}

// Frames drawn one after another into the same buffer (one pass, only the rows that
// differ from the buffer's previous frame when its look is the same) against each
// frame drawn afresh: the pattern, then the look.
TEST(FrameLookRendering, OnePassAndRedrawnRowsGiveTheSamePixelsAsThePatternThenTheLook) {
    auto look = [](double e, float r, float g, float b) {
        FrameLook l;
        l.exposureScale = e;
        l.redScale = r;
        l.greenScale = g;
        l.blueScale = b;
        return l;
    };
    const FrameLook looks[] = {
        FrameLook{},                 // unchanged
        look(1.0 / 8, 1, 1, 1),      // darker
        look(2.5, 1, 1, 1),          // brighter, clipping
        look(0.6, 1.3f, 1, 1),       // warmer
        look(0.8, 1.7f, 1.1f, 2.9f), // every channel
        look(0, 1, 1, 1),            // black
    };
    struct Step {
        std::int64_t frame;
        int look;  // index in `looks`
    };
    // The same look for a few frames (the band wraps at the bottom, the digits grow), then others.
    const Step steps[] = {{1, 0}, {2, 0}, {40, 0}, {9999, 0}, {3, 1}, {4, 1}, {400, 1}, {5, 2}, {6, 3},
                          {7, 3}, {8, 4}, {9, 5}, {10, 5}, {11, 0}, {12, 4}, {13, 4}};
    struct Size {
        FourCC format;
        int w, h;
        std::size_t padding;
    };
    for (const Size sz : {Size{kPixelFormatBGRA, 640, 480, 0}, Size{kPixelFormatBGRA, 333, 250, 12},
                          Size{kPixelFormatBGRA, 4032, 3024, 0}, Size{kPixelFormatx422, 320, 180, 0}}) {
        // `drawn` lives through all steps of one size, because what the previous frame left in it
        // is the thing under test.
        auto drawn = PixelBuffer::create(sz.format, sz.w, sz.h, sz.padding);
        auto fresh = PixelBuffer::create(sz.format, sz.w, sz.h, sz.padding);
        ASSERT_TRUE(drawn && fresh);
        for (const Step st : steps) {
            SCOPED_TRACE("frame " + std::to_string(st.frame) + ", look " + std::to_string(st.look) + " at " +
                         std::to_string(sz.w));
            // Wipes the previous step's picture, so that `fresh` can owe nothing to an earlier
            // frame.
            std::memset(fresh->mutableBaseAddress(), 0x5A, fresh->dataSize());
            renderTestPattern(*fresh, st.frame);
            applyFrameLook(*fresh, looks[st.look]);
            renderTestPatternWithLook(*drawn, st.frame, looks[st.look]);
            // Compares the whole data size byte for byte, without a tolerance: the one-pass route
            // must round and clip exactly as the two separate steps do.
            ASSERT_EQ(std::memcmp(fresh->baseAddress(), drawn->baseAddress(), fresh->dataSize()), 0);
        }
    }
}

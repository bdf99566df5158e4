// The slave's live-preview step: switching to preview-sized frames, which
// frames are sent, one frame in flight, and the switch back with its ten
// dropped frames.
#include <gtest/gtest.h>

#include "multiview/LivePreviewStep.h"
#include "platform/av/SampleBuffer.h"

using namespace vd::mvc;
namespace av = platform::av;

namespace {
struct FakeOutput : LivePreviewOutput {
    std::optional<std::pair<int, int>> size;
    std::optional<std::pair<int, int>> previewSize() const override { return size; }
    void setPreviewSized(bool on) override { size = on ? std::optional{std::pair{64, 48}} : std::nullopt; }
};

av::SampleBuffer frameOf(int w, int h) {
    av::SampleBuffer sb;
    auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, w, h);
    sb.imageBuffer = pb;
    return sb;
}
}  // namespace

TEST(LivePreviewStep, SwitchesSendsEverySecondFrameAndSwitchesBack) {
    StreamFlags flags;
    std::vector<std::vector<std::vector<std::uint8_t>>> sent;
    int armed = 0;
    LivePreviewStreamer s(flags, [&](auto pieces) { sent.push_back(std::move(pieces)); }, [&] { ++armed; },
                          [] { return std::size_t{1000}; });
    FakeOutput out;
    LivePreviewInputs in;
    in.slaveEn = in.networkingEn = true;
    in.primeThePump_1 = true;
    in.captureWidth = 4032, in.captureHeight = 3024;
    in.tag = 2, in.deviceOrientation = 3, in.factor = 2;
    const av::SampleBuffer full = frameOf(4032, 3024), preview = frameOf(64, 48);

    // Not ready: nothing happens and the frame goes on.
    EXPECT_FALSE(s.step(in, full, out));
    EXPECT_FALSE(out.size);
    flags.ccReady = true;
    // The first allowed frame switches the output and is dropped; a receive is armed.
    EXPECT_TRUE(s.step(in, full, out));
    EXPECT_TRUE(out.size);
    EXPECT_EQ(armed, 1);
    // Counter 1 goes at once; its header carries 0x21, 32 x 24, the capture size.
    EXPECT_FALSE(s.step(in, preview, out));
    ASSERT_EQ(sent.size(), 1u);
    const auto h = MvcPreviewHeader::parse(sent[0][0]);
    ASSERT_TRUE(h);
    EXPECT_EQ(sent[0][0][1], 0x21);
    EXPECT_EQ(h->counter, 1);
    EXPECT_EQ(h->width, 32);
    EXPECT_EQ(h->height, 24);
    EXPECT_EQ(h->captureWidth, 4032);
    // Counter 2 finds frame 1 in flight: it waits; 3 is odd but the due send goes once 1 is done.
    EXPECT_FALSE(s.step(in, preview, out));
    EXPECT_EQ(sent.size(), 1u);
    flags.sendOpInProgress = false;
    EXPECT_FALSE(s.step(in, preview, out));
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(MvcPreviewHeader::parse(sent[1][0])->counter, 3);
    flags.sendOpInProgress = false;
    EXPECT_FALSE(s.step(in, preview, out));  // 4: even, sent
    EXPECT_EQ(sent.size(), 3u);
    flags.sendOpInProgress = false;
    EXPECT_FALSE(s.step(in, preview, out));  // 5: nothing due
    EXPECT_EQ(sent.size(), 3u);
    // A first-piece error stops the stream.
    flags.firstPieceError = true;
    EXPECT_FALSE(s.step(in, preview, out));
    EXPECT_EQ(sent.size(), 3u);
    // A run is armed: the output goes back to full size and ten frames are dropped.
    in.enableVizodCapture = true;
    EXPECT_TRUE(s.step(in, preview, out));
    EXPECT_FALSE(out.size);
    EXPECT_FALSE(s.liveStreamEn());
    for (int i = 0; i < LivePreviewStreamer::kFramesDroppedAfterSwitch; ++i) EXPECT_TRUE(s.step(in, full, out));
    EXPECT_FALSE(s.step(in, full, out));
}

TEST(LivePreviewStep, TheCamerasFlagIsSetWhileAFrameIsScaledAndClearedAfter) {
    StreamFlags flags;
    flags.ccReady = true;
    std::atomic<bool> scaling{false};
    std::vector<bool> seenWhileScaling;
    bool seenAtSend = true;
    LivePreviewStreamer s(flags, [&](auto) { seenAtSend = scaling.load(); }, [] {},
                          [&] {
                              seenWhileScaling.push_back(scaling.load());
                              return std::size_t{1000};
                          });
    FakeOutput out;
    LivePreviewInputs in;
    in.slaveEn = in.networkingEn = true;
    in.primeThePump_1 = true;
    in.captureWidth = 4032, in.captureHeight = 3024;
    in.divideResBy4InProgress = &scaling;
    EXPECT_TRUE(s.step(in, frameOf(4032, 3024), out));  // switches to preview-sized frames
    EXPECT_FALSE(s.step(in, frameOf(64, 48), out));
    EXPECT_EQ(seenWhileScaling, std::vector<bool>{true});
    EXPECT_FALSE(seenAtSend);
    EXPECT_FALSE(scaling.load());
}

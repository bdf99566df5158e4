// Photo streaming of a run on the virtual clock, the output queue and the
// preview's frame halving.
#include <gtest/gtest.h>

#include <optional>

#include "multiview/viewer/PhotoStreaming.h"
#include "support/TestMain.h"

using namespace vd::mvc::viewer;
using Bytes = std::vector<std::uint8_t>;

namespace {
Bytes photoBytes(int n) { return Bytes(1000 + n * 37, static_cast<std::uint8_t>(n)); }

// Records what a run sends, as the viewer reads it back.
struct Wire {
    PacketReader reader;
    std::vector<PacketReader::Packet> packets;
    std::vector<TextCommand> texts;
    int red = 0, restarts = 0;
    PhotoStreamRun::Port port() {
        return {[this](PacketWriter& w, const std::function<void()>& written) {
                    w.pump([this](std::span<const std::uint8_t> b) {
                        for (auto& p : reader.feed(b)) packets.push_back(std::move(p));
                        return b.size();
                    });
                    if (written) written();
                },
                [this](TextCommand t) { texts.push_back(t); }, [this] { ++red; }, [this] { ++restarts; }};
    }
};

// Feeds photos 1..n in order, each once the run lets it go on.
void feed(PhotoStreamRun& run, int n, int& fed) {
    if (fed >= n) return;
    const int k = ++fed;
    run.photo(k, photoBytes(k), [&run, n, &fed] { feed(run, n, fed); });
}
}  // namespace

TEST(PhotoStreaming, AnAcknowledgedRunStreamsEveryPhotoWholeAfterItsCount) {
    vdtest::ManualLoopScope scope;
    Wire wire;
    PhotoStreamRun run(scope.loop(), StreamFormat::Heic, 30, wire.port());
    int fed = 0;
    feed(run, 30, fed);
    // The viewer acknowledges each photo as it arrives.
    for (int i = 0; i < 40 && fed < 30; ++i) {
        run.ack(fed);
        scope.loop().advance(0.01);
    }
    ASSERT_EQ(wire.packets.size(), 31u);
    EXPECT_EQ(wire.packets[0].id, kHeaderOnlyId);
    EXPECT_EQ(wire.packets[0].count, 30u);
    for (int n = 1; n <= 30; ++n) {
        EXPECT_EQ(wire.packets[n].id, n);
        EXPECT_EQ(wire.packets[n].payload, photoBytes(n));
    }
    EXPECT_TRUE(wire.texts.empty());
    EXPECT_FALSE(run.stoppedEarly());
}

TEST(PhotoStreaming, ARunOf63OrMoreStreams62) {
    for (int photos : {62, 63, 80}) {
        vdtest::ManualLoopScope scope;
        Wire wire;
        PhotoStreamRun run(scope.loop(), StreamFormat::Jpeg, photos, wire.port());
        int nexts = 0;
        for (int n = 1; n <= photos; ++n) {
            run.photo(n, photoBytes(n), [&] { ++nexts; });
            run.ack(n);
        }
        EXPECT_EQ(nexts, photos);  // the worker goes through every photo
        EXPECT_EQ(wire.packets[0].count, 62u);
        ASSERT_EQ(wire.packets.size(), 63u);
        EXPECT_EQ(wire.packets.back().id, 62);
    }
}

TEST(PhotoStreaming, AMissingAcknowledgementEndsTheWait) {
    struct Case { StreamFormat f; int polls; bool exitsEarly; } cases[] = {
        {StreamFormat::Heic, 25, true}, {StreamFormat::Rgb, 25, true}, {StreamFormat::Jpeg, 3, false}};
    for (const auto& c : cases) {
        vdtest::ManualLoopScope scope;
        auto& loop = scope.loop();
        Wire wire;
        PhotoStreamRun run(loop, c.f, 5, wire.port());
        int fed = 0;
        feed(run, 5, fed);
        loop.advance(PhotoStreamRun::kPollSeconds * (c.polls - 1) + 0.01);
        EXPECT_EQ(fed, 1);  // still waiting on the last poll
        loop.advance(PhotoStreamRun::kPollSeconds);
        EXPECT_TRUE(run.stoppedEarly());
        EXPECT_EQ(fed, 5);  // the worker ends its loop
        EXPECT_EQ(wire.red, c.exitsEarly ? 1 : 0);
        EXPECT_EQ(wire.restarts, c.exitsEarly ? 1 : 0);
        EXPECT_EQ(wire.texts, c.exitsEarly ? std::vector{TextCommand::ExitingEarly} : std::vector<TextCommand>{});
        // JPEG goes on without waits; the others stream nothing more.
        EXPECT_EQ(wire.packets.size(), c.exitsEarly ? 2u : 6u);
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

// A stream that stops taking the photo: the wait for it ends 25 polls after
// it last took bytes, as a missing acknowledgement does, for every format.
TEST(PhotoStreaming, AStreamThatTakesNoMoreEndsTheWaitForThePhoto) {
    for (StreamFormat f : {StreamFormat::Jpeg, StreamFormat::Rgb}) {
        vdtest::ManualLoopScope scope;
        auto& loop = scope.loop();
        Wire wire;
        PhotoStreamRun::Port port = wire.port();
        port.send = [&wire](PacketWriter& w, const std::function<void()>& written) {
            if (!written) wire.port().send(w, nullptr);  // the count goes; the photo sticks
        };
        PhotoStreamRun run(loop, f, 3, port);
        int nexts = 0;
        run.photo(1, photoBytes(1), [&] { ++nexts; });
        run.ack(1);  // an acknowledgement before the photo was written moves nothing
        loop.advance(PhotoStreamRun::kPollSeconds * 24 + 0.01);
        EXPECT_EQ(nexts, 0);
        run.streamed();  // a large photo on its way: the stream took more
        loop.advance(PhotoStreamRun::kPollSeconds * 24);
        EXPECT_EQ(nexts, 0);
        loop.advance(PhotoStreamRun::kPollSeconds);
        EXPECT_EQ(nexts, 1);
        EXPECT_TRUE(run.done());
        EXPECT_EQ(wire.texts, std::vector{TextCommand::ExitingEarly});
        EXPECT_EQ(wire.red, 1);
        EXPECT_EQ(wire.restarts, 1);
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

// A photo longer than the header's 26 bits cannot go: had it been skipped, the
// viewer would save the next photo under its number, so the streaming ends.
TEST(PhotoStreaming, APhotoTooLongForTheHeaderEndsTheStreamingEarly) {
    vdtest::ManualLoopScope scope;
    Wire wire;
    PhotoStreamRun run(scope.loop(), StreamFormat::Bgra, 3, wire.port());
    int nexts = 0;
    run.photo(1, photoBytes(1), [&] { ++nexts; });
    run.ack(1);
    run.photo(2, Bytes(std::size_t(kMaxPacketLength) + 1), [&] { ++nexts; });
    run.photo(3, photoBytes(3), [&] { ++nexts; });
    EXPECT_EQ(nexts, 3);
    EXPECT_TRUE(run.done());
    EXPECT_TRUE(run.stoppedEarly());
    EXPECT_EQ(wire.texts, std::vector{TextCommand::ExitingEarly});
    ASSERT_EQ(wire.packets.size(), 2u);  // the count and photo 1
    EXPECT_EQ(wire.packets[1].id, 1);
}

// The BGRA payload of a slot: every RGB888 pixel as B, G, R, 255.
TEST(PhotoStreaming, TheBgraPayloadIsTheSlotsPixelsFourBytesEach) {
    EXPECT_EQ(bgraOfRgb888(Bytes{10, 20, 30, 40, 50, 60}), (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_TRUE(bgraOfRgb888(Bytes{1, 2}).empty());
    EXPECT_TRUE(bgraOfRgb888(Bytes{}).empty());
    Bytes slot(3088u * 2316 * 3);
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<std::uint8_t>(i % 253);
    const Bytes b = bgraOfRgb888(slot);
    ASSERT_EQ(b.size(), 3088u * 2316 * 4);
    EXPECT_EQ(rawFrameOfLength(b.size()), (RawFrame{3088, 2316, 4}));
    for (std::size_t p : {std::size_t(0), std::size_t(3088) * 1000 + 17, std::size_t(3088) * 2316 - 1}) {
        EXPECT_EQ(b[4 * p], slot[3 * p + 2]) << p;
        EXPECT_EQ(b[4 * p + 1], slot[3 * p + 1]) << p;
        EXPECT_EQ(b[4 * p + 2], slot[3 * p]) << p;
        EXPECT_EQ(b[4 * p + 3], 255) << p;
    }
}

TEST(PhotoStreaming, OutputQueueTakesWhatFitsAndReportsSpaceBelowLowWater) {
    int events = 0;
    OutputQueue q([&] { ++events; });
    EXPECT_EQ(q.write(Bytes(10)), 0u);  // not open yet
    q.open();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(q.write(Bytes(OutputQueue::kCapacity - 100)), OutputQueue::kCapacity - 100);
    EXPECT_EQ(q.write(Bytes(300)), 100u);
    EXPECT_EQ(q.write(Bytes(1)), 0u);
    q.take(OutputQueue::kCapacity - OutputQueue::kLowWater);
    EXPECT_EQ(events, 1);  // at the low water mark, not below
    q.take(1);
    EXPECT_EQ(events, 2);
    q.take(100);
    EXPECT_EQ(events, 2);

    // Bytes leave in the order they came, across many writes and takes.
    OutputQueue o(nullptr);
    o.open();
    std::uint8_t in = 0, out = 0;
    bool inOrder = true;
    for (int round = 0; round < 40; ++round) {
        Bytes b(std::size_t(37'000 + 911 * round));
        for (auto& x : b) x = in++;
        const std::size_t took = o.write(b);
        in = static_cast<std::uint8_t>(in - (b.size() - took));
        for (std::uint8_t x : o.take(std::size_t(20'000 + 1'337 * round))) inOrder = inOrder && x == out++;
    }
    for (std::uint8_t x : o.take(OutputQueue::kCapacity)) inOrder = inOrder && x == out++;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(in, out);
    EXPECT_EQ(o.queued(), 0u);
}

TEST(PhotoStreaming, HalvingReadsOnlyTheFrameItWasGiven) {
    // 4 x 2 pixels with a stride of 5 pixels; the padding must not count.
    const std::size_t stride = 20;
    Bytes px(stride * 2, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) px[y * stride + x * 4 + c] = static_cast<std::uint8_t>(x < 2 ? 10 : 20 + y * 4);
    const Bytes out = halveFrame(px, 4, 2, stride);
    ASSERT_EQ(out.size(), 2u * 1u * 4u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[4], 22);
    // A buffer smaller than the frame it claims gives nothing.
    EXPECT_TRUE(halveFrame(std::span(px).first(px.size() - 1 - 4), 4, 2, stride).empty());
    EXPECT_FALSE(halveFrame(std::span(px).first(stride + 16), 4, 2, stride).empty());
    EXPECT_TRUE(halveFrame(px, 4, 2, 8).empty());
}

/*
 * Writes short MP4 files whose frames carry known grey levels, plays them back and checks which
 * frame the player hands out for a given time. The tests supply the clock as plain numbers to
 * play, frameFor and currentTime, so no expectation about movie time depends on how long a test
 * takes. Decoding does take real time, so waitForFrame comes before a frameFor call that must
 * return a picture. The sound tests share a log with the recording sink, which lets them look at
 * it even after the player is gone.
 */
#include "platform/media/MoviePlayer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/media/Mp4Writer.h"
#include "support/TestMain.h"
#include "support/platform/media/RecordingAudioSink.h"

namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

// A 64 x 48 video of `frames` frames: frame i is grey level 40 + 20 i in its
// left half and white in its right half; with sound when `audio`.
fs::path writeMovie(const fs::path& p, int frames, bool rotate90, bool audio) {
    media::Mp4WriterSettings ws;
    ws.width = 64, ws.height = 48;
    ws.rotate90 = rotate90;
    ws.audio = audio;
    auto w = media::Mp4Writer::create(p, ws);
    EXPECT_TRUE(w);
    // A plain EXPECT with a return is used because the fatal ASSERT macros need a function that
    // returns void.
    if (!w) return {};
    std::vector<std::int16_t> tone(4800);
    // The square wave has a period of 48 samples, so it is 1 kHz at 48 kHz.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(i % 48 < 24 ? 8000 : -8000);
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(w->waitUntilReady());
        auto f = w->frameToFill();
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                std::uint8_t* px = f.data + static_cast<std::size_t>(y) * f.stride + 4 * x;
                const std::uint8_t v = x < f.width / 2 ? static_cast<std::uint8_t>(40 + 20 * i) : 255;
                // The three colour bytes are equal, so their order does not matter to the checks.
                // The level fits a byte up to frame 10 (240); frame 11 would wrap, so keep movies
                // shorter than that.
                px[1] = px[2] = px[3] = v;
            }
        // Times are 2000 units apart, read back as 1/30 s: frame 3, at 6000, is expected at 0.1 s.
        // The 1600 samples below last equally long at 48 kHz.
        EXPECT_TRUE(w->appendFrame(i * 2000));
        if (audio) {
            EXPECT_TRUE(w->appendAudio(tone.data(), 1600, i / 30.0));
        }
    }
    std::atomic<bool> done{false};
    // The callback writes to a local by reference, so the function must not return before the loop
    // below has seen the flag.
    w->finish([&](bool ok, const std::string& why) {
        EXPECT_TRUE(ok) << why;
        done = true;
    });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return p;
}

// Reads one colour byte of column 2 in the middle row, well away from the grey and white edge
// where compression blurs the levels.
int leftGrey(const media::MovieFrame& f) { return f.bgra[(static_cast<std::size_t>(f.height / 2) * f.width + 2) * 4 + 1]; }

}  // namespace

TEST(MoviePlayer, PausedOnTheFirstFramePlaysOnTheCallersClockAndKeepsTheLast) {
    vdtest::TempDir tmp;
    const fs::path file = writeMovie(tmp.path() / "a.mp4", 6, false, false);
    auto player = media::MoviePlayer::open(file, std::make_unique<media::RecordingAudioSink>(
                                                     std::make_shared<media::RecordingAudioSink::Log>()));
    EXPECT_EQ(player->info().tracks, 1);
    EXPECT_NEAR(player->info().duration, 0.2, 1e-6);
    player->seekToZero(10.0);
    ASSERT_TRUE(player->waitForFrame(0, 10));
    auto f = player->frameFor(50.0);  // paused: time stays at 0
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 64);
    // Compression is lossy, hence the tolerance; 6 still tells neighbouring frames apart, as they
    // differ by 20.
    EXPECT_NEAR(leftGrey(*f), 40, 6);
    EXPECT_FALSE(player->frameFor(60.0));  // nothing new while paused

    // Movie time 0 is tied to clock 100 here, so clock 100.1 below means 0.1 s and frame 3, grey
    // 100.
    player->play(100.0);
    ASSERT_TRUE(player->waitForFrame(0.1, 10));
    f = player->frameFor(100.1);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->time, 0.1, 1e-6);
    EXPECT_NEAR(leftGrey(*f), 40 + 20 * 3, 6);
    // Past the end: the last frame, then nothing; stopped at the duration.
    ASSERT_TRUE(player->waitForFrame(0.2, 10));
    f = player->frameFor(105.0);
    ASSERT_TRUE(f);
    EXPECT_NEAR(leftGrey(*f), 40 + 20 * 5, 6);
    EXPECT_FALSE(player->frameFor(106.0));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(107.0), 0.2, 1e-9);

    // Play again from the end: from the beginning.
    player->play(200.0);
    EXPECT_EQ(player->currentTime(200.0), 0.0);
}

TEST(MoviePlayer, TurnsRotatedVideosAndScalesToTheViewsSize) {
    vdtest::TempDir tmp;
    const fs::path file = writeMovie(tmp.path() / "r.mp4", 2, true, false);
    auto player = media::MoviePlayer::open(file);
    EXPECT_EQ(player->info().width, 48);
    EXPECT_EQ(player->info().height, 64);
    player->setOutputSize(24, 32);
    player->seekToZero(0);
    ASSERT_TRUE(player->waitForFrame(0, 10));
    auto f = player->frameFor(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 24);
    EXPECT_EQ(f->height, 32);
    // Turned a quarter clockwise: the stored left half (grey) is now on top.
    EXPECT_NEAR(f->bgra[(2 * 24 + 12) * 4 + 1], 40, 8);
    // Row 29 of 32 comes from the stored right half, which is white. A turn the other way would
    // swap the two values.
    EXPECT_GT(f->bgra[(29 * 24 + 12) * 4 + 1], 240);
}

TEST(MoviePlayer, SoundGoesToTheSinkAndAMissingDeviceOrFilePlaysSilently) {
    vdtest::TempDir tmp;
    const fs::path file = writeMovie(tmp.path() / "s.mp4", 6, false, true);
    auto log = std::make_shared<media::RecordingAudioSink::Log>();
    {
        auto player = media::MoviePlayer::open(file, std::make_unique<media::RecordingAudioSink>(log));
        EXPECT_EQ(player->info().tracks, 2);
        EXPECT_EQ(log->opens.load(), 0);  // opened only when it plays
        player->play(0);
        // Polls for about a second at most, taking the lock anew for each look so that the sink
        // can keep adding samples between them.
        for (int i = 0; i < 500 && [&] {
                 std::lock_guard l(log->mu);
                 return log->samples.size() < 9000;
             }();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(log->opens.load(), 1);
        // Declared after the player, so the lock is released before the player is destroyed at the
        // end of the block.
        std::lock_guard l(log->mu);
        // Six frames carry 6 x 1600 = 9600 samples; the lower limit leaves room for some loss at
        // the ends.
        EXPECT_GE(log->samples.size(), 9000u);  // 0.2 s at 48 kHz, mono
    }
    // Checked outside the block because it is the player's destruction that must have closed the
    // sink by now.
    EXPECT_GE(log->closes.load(), 1);

    // No device: the video plays on the caller's clock all the same.
    auto none = std::make_shared<media::RecordingAudioSink::Log>();
    none->device = false;
    auto player = media::MoviePlayer::open(file, std::make_unique<media::RecordingAudioSink>(none));
    player->play(0);
    EXPECT_NEAR(player->currentTime(0.15), 0.15, 1e-9);
    EXPECT_TRUE(player->isPlaying());

    // Not a video: no tracks, duration unknown, nothing shown.
    const fs::path junk = tmp.path() / "junk.mp4";
    std::ofstream(junk) << "not a movie";
    auto bad = media::MoviePlayer::open(junk);
    EXPECT_EQ(bad->info().tracks, 0);
    EXPECT_EQ(bad->info().duration, 0);
    bad->seekToZero(0);
    bad->play(0);
    EXPECT_FALSE(bad->frameFor(1.0));
    // With no frame to come, the wait reports true instead of running into its timeout.
    EXPECT_TRUE(bad->waitForFrame(0, 1));
}

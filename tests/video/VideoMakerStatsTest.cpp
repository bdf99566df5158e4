#include "video/VideoMakerStats.h"

#include <gtest/gtest.h>

#include "platform/media/MoviePlayer.h"
#include "video/VideoPlayerScreen.h"

using namespace vd;

TEST(VideoMakerStats, TextsAndItemWidths) {
    EXPECT_EQ(videoMakerStatsText(1, {}), "NO A/V Timing Concerns \xF0\x9F\x98\x8A !");
    EXPECT_EQ(videoMakerStatsText(0, {}), "");
    EXPECT_EQ(videoMakerStatsText(1, {"2 : 7", "3 : 12  (30.0)"}),
              "A/V Timing Concerns\n\nFormat:\nVideo Scene # : Burstling #\n\nEither NO Audio\nOR\n"
              "First Audio Starts Later than Expected\n\n2 : 7\n3 : 12  (30.0)");
    EXPECT_EQ(videoMakerStatsItemWidth(390), 175);
    EXPECT_EQ(videoMakerStatsItemWidth(820), 180);
    // The player's items: a quarter of the base (the width, in landscape the height, less 60), at most 90.
    EXPECT_EQ(videoPlayerSegmentItemWidth(393, 852, 1), 83);
    EXPECT_EQ(videoPlayerSegmentItemWidth(430, 932, 2), 90);
    EXPECT_EQ(videoPlayerSegmentItemWidth(852, 393, 3), 83);
    EXPECT_EQ(videoPlayerSegmentItemWidth(400, 800, 1), 85);
}

TEST(VideoMakerStats, TheSystemSoundOutputOpensOrSaysNo) {
    // Headless machines have no sound device: open() answers, never hangs or throws.
    auto sink = platform::media::makeSystemAudioSink();
    ASSERT_TRUE(sink);
    if (sink->open()) {
        const std::int16_t silence[480] = {};
        EXPECT_TRUE(sink->write(silence, 480));
        EXPECT_GE(sink->playedSeconds(), 0.0);
        sink->close();
    }
    sink->close();
}

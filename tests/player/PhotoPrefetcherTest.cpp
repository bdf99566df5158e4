#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "player/PhotoPrefetcher.h"

namespace {

namespace fs = std::filesystem;
using vd::player::PhotoPrefetcher;

// A decoder that makes a 1 x 1 picture whose width encodes nothing but
// records which photos it decoded and on which thread.
struct CountingDecoder {
    std::mutex mu;
    std::multiset<std::string> decoded;
    std::set<std::string> onCaller;
    std::thread::id caller = std::this_thread::get_id();

    PhotoPrefetcher::Decoder fn() {
        return [this](const fs::path& p) {
            std::lock_guard lock(mu);
            decoded.insert(p.string());
            if (std::this_thread::get_id() == caller) onCaller.insert(p.string());
            const unsigned char px[4] = {1, 2, 3, 255};
            return platform::ui::Image::fromPixels(px, 1, 1, platform::ui::PixelFormat::BGRA8);
        };
    }
};

std::vector<fs::path> names(int n) {
    std::vector<fs::path> v;
    for (int i = 1; i <= n; ++i) v.push_back("p" + std::to_string(i));
    return v;
}

TEST(PhotoPrefetcher, DecodesAheadOnWorkersSoTicksFindPicturesReady) {
    CountingDecoder d;
    PhotoPrefetcher pf(d.fn(), 4);
    pf.setPhotos(names(10));
    EXPECT_FALSE(pf.take(0).isNull());  // nothing decoded yet: decoded on the spot
    platform::dispatch::drainGlobalQueue();
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_FALSE(pf.take(i).isNull());
        platform::dispatch::drainGlobalQueue();  // also lets the decoder outlive its jobs
    }
    std::lock_guard lock(d.mu);
    EXPECT_EQ(d.onCaller, (std::set<std::string>{"p1"}));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(d.decoded.count("p" + std::to_string(i)), 1u) << i;
    EXPECT_LE(d.decoded.size(), 10u);  // never past the end of the set
}

TEST(PhotoPrefetcher, OutOfRangeGivesNoPictureAndClearForgetsDecodes) {
    CountingDecoder d;
    PhotoPrefetcher pf(d.fn(), 3);
    pf.setPhotos(names(3));
    EXPECT_TRUE(pf.take(3).isNull());
    pf.take(0);
    platform::dispatch::drainGlobalQueue();
    pf.clear();
    pf.take(1);                              // decoded again, on the caller, after clear()
    platform::dispatch::drainGlobalQueue();  // the decoder must outlive its jobs
    std::lock_guard lock(d.mu);
    EXPECT_EQ(d.onCaller.count("p2"), 1u);
}

// Workers take the earliest wanted photo first, never more than their number
// at once; a picture offered from elsewhere is taken without a decode.
TEST(PhotoPrefetcher, FewWorkersDecodeInPlaybackOrderAndAnOfferedPictureIsNotDecodedAgain) {
    std::mutex mu;
    std::vector<std::string> order;
    int running = 0, most = 0;
    PhotoPrefetcher::Decoder fn = [&](const fs::path& p) {
        {
            std::lock_guard lock(mu);
            most = std::max(most, ++running);
        }
        std::this_thread::yield();
        std::lock_guard lock(mu);
        --running;
        order.push_back(p.string());
        const unsigned char px[4] = {1, 2, 3, 255};
        return platform::ui::Image::fromPixels(px, 1, 1, platform::ui::PixelFormat::BGRA8);
    };
    for (std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
        {
            std::lock_guard lock(mu);
            order.clear();
            most = 0;
        }
        PhotoPrefetcher pf(fn, 6, workers);
        pf.setPhotos(names(8));
        const unsigned char px[4] = {9, 9, 9, 255};
        pf.offer(0, platform::ui::Image::fromPixels(px, 1, 1, platform::ui::PixelFormat::BGRA8));
        pf.warmUp(0);
        platform::dispatch::drainGlobalQueue();
        {
            std::lock_guard lock(mu);
            EXPECT_LE(most, static_cast<int>(workers));
            ASSERT_EQ(order.size(), 5u) << workers;  // photos 2 to 6: the first was offered
            if (workers == 1) {
                EXPECT_EQ(order, (std::vector<std::string>{"p2", "p3", "p4", "p5", "p6"}));
            }
        }
        EXPECT_FALSE(pf.take(0).isNull());
        platform::dispatch::drainGlobalQueue();
        std::lock_guard lock(mu);
        EXPECT_EQ(std::count(order.begin(), order.end(), "p1"), 0) << "the offered picture was decoded again";
    }
}

}  // namespace

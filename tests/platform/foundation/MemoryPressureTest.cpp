/*
 * MemoryPressureMonitor is polled with set readings of free memory and stalls to check when it
 * warns. poll returns true on entering a shortage and then stays quiet until memory has recovered.
 * The override is static state shared by the tests, so AvailableScope clears it at the end of
 * each.
 */
#include "platform/foundation/MemoryPressure.h"

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"

namespace {
using platform::MemoryPressureMonitor;
using platform::SystemMemory;
constexpr std::uint64_t kMB = 1048576;

struct AvailableScope {
    ~AvailableScope() { SystemMemory::overrideAvailableBytes(std::nullopt); }
};

TEST(MemoryPressureTest, WarnsOncePerCrossingAndAgainOnlyAfterRecovery) {
    AvailableScope scope;
    MemoryPressureMonitor m(128 * kMB);
    struct Step {
        std::uint64_t freeMB;
        bool warns;
    };
    // 128 MB is not short; 127 is. Back to 150 (below 1.25 x 128 = 160) is no recovery; 160 is.
    const Step steps[] = {{500, false}, {128, false}, {127, true}, {20, false}, {150, false},
                          {100, false}, {160, false}, {100, true}, {100, false}};
    // One monitor takes all steps, so their order matters: the first 100 falls in the standing
    // shortage, the next comes after 160 ended it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.freeMB);
        SystemMemory::overrideAvailableBytes(s.freeMB * kMB);
        EXPECT_EQ(m.poll(), s.warns);
    }
}

TEST(MemoryPressureTest, MemoryStallsWarnWithFreeMemoryLeft) {
    AvailableScope scope;
    // Far above the 128 MB limit, so only a stall can cause the warning.
    SystemMemory::overrideAvailableBytes(4096 * kMB);
    MemoryPressureMonitor m(128 * kMB, 10.0);
    std::optional<double> stall = 2.0;
    // Captured by reference, so each later assignment reaches the next poll.
    m.setStallSource([&] { return stall; });
    EXPECT_FALSE(m.poll());
    stall = 25.0;
    EXPECT_TRUE(m.poll());
    EXPECT_FALSE(m.poll());
    stall = std::nullopt;  // no pressure stall information: free memory alone decides
    EXPECT_FALSE(m.poll());
    EXPECT_FALSE(m.isShort());
}

TEST(MemoryPressureTest, ReadsTheFullLineOfAPressureFile) {
    using platform::parseMemoryStallFullAvg10;
    EXPECT_EQ(parseMemoryStallFullAvg10("some avg10=3.50 avg60=1.00 avg300=0.20 total=100\n"
                                        "full avg10=1.25 avg60=0.50 avg300=0.10 total=50\n"),
              std::optional<double>(1.25));
    EXPECT_EQ(parseMemoryStallFullAvg10("some avg10=3.50 avg60=1.00 avg300=0.20 total=100\n"), std::nullopt);
    EXPECT_EQ(parseMemoryStallFullAvg10("full avg10=abc\n"), std::nullopt);
    // An average is a percentage, so 250 is refused.
    EXPECT_EQ(parseMemoryStallFullAvg10("full avg10=250.0 avg60=0\n"), std::nullopt);
    EXPECT_EQ(parseMemoryStallFullAvg10(""), std::nullopt);
}

}  // namespace

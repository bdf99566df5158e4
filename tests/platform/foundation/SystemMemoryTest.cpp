// The memory model: the simulated device's memory bounded by the host's
// (MemTotal, the control group's limit), and the memory still to be had
// bounded by the host's free memory, the group's allowance and the device's
// memory beside what the process holds, so no figure set against another
// is an impossible one. The test overrides stand for host readings only.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/foundation/Device.h"

namespace {
using platform::HostMemory;
using platform::SystemMemory;
constexpr std::uint64_t MB = 1048576;

TEST(SystemMemoryTest, TheDeviceIsBoundedByTheHost) {
    struct Case {
        const char* what;
        HostMemory host;
        std::uint64_t device, resident, total, available;
    } cases[] = {
        {"a large host", {32768 * MB, 20000 * MB, {}, {}}, 8192 * MB, 500 * MB, 8192 * MB, 7692 * MB},
        {"a host smaller than the device", {16000 * MB, 9000 * MB, {}, {}}, 16384 * MB, 100 * MB, 16000 * MB,
         9000 * MB},
        {"a cgroup v2 limit", {32768 * MB, 20000 * MB, 4096 * MB, 1000 * MB}, 8192 * MB, 200 * MB, 4096 * MB,
         3096 * MB},
        {"a cgroup v1 limit of 'none'", {32768 * MB, 20000 * MB, 0x7FFFFFFFFFFFF000ull, 1000 * MB}, 8192 * MB,
         200 * MB, 8192 * MB, 7992 * MB},
        {"a group over its limit", {32768 * MB, 20000 * MB, 2048 * MB, 3000 * MB}, 8192 * MB, 200 * MB, 2048 * MB, 0},
        {"resident above the device", {32768 * MB, 20000 * MB, {}, {}}, 2899 * MB, 3000 * MB, 2899 * MB, 0},
        {"no device figure", {4096 * MB, 3000 * MB, {}, {}}, 0, 200 * MB, 4096 * MB, 3000 * MB},
        {"nothing read", {}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t total = platform::boundedPhysicalBytes(c.host, c.device);
        const std::uint64_t avail = platform::boundedAvailableBytes(c.host, c.device, c.resident);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(avail, c.available);
        if (total > 0) {
            EXPECT_LE(avail, total);
        }
    }
}

class SystemMemoryOverrideTest : public ::testing::Test {
  protected:
    SystemMemoryOverrideTest() : saved_(platform::Device::current()) {}
    ~SystemMemoryOverrideTest() override {
        SystemMemory::overrideAvailableBytes(std::nullopt);
        SystemMemory::overrideHostTotalBytes(std::nullopt);
        SystemMemory::overrideResidentBytes(std::nullopt);
        platform::Device::setCurrent(saved_);
    }
    static void useDeviceOf(std::int64_t mb) {
        platform::DeviceProfile p;
        p.physicalMemoryMB = mb;
        platform::Device::setCurrent(p);
    }
    platform::DeviceProfile saved_;
};

// An override of the host's free memory larger than the device holds still
// meets the device's bound, and a host smaller than the device bounds both
// the total and the free figure.
TEST_F(SystemMemoryOverrideTest, OverridesStandForTheHostAndKeepTheDeviceBound) {
    useDeviceOf(2048);
    SystemMemory::overrideResidentBytes(512 * MB);
    SystemMemory::overrideAvailableBytes(16384 * MB);
    SystemMemory::overrideHostTotalBytes(32768 * MB);
    EXPECT_EQ(SystemMemory::availableBytes(), 1536 * MB);
    EXPECT_EQ(SystemMemory::physicalBytes(), 2048 * MB);
    EXPECT_EQ(SystemMemory::physicalMB(), 2048);

    useDeviceOf(8192);
    SystemMemory::overrideHostTotalBytes(3000 * MB);
    EXPECT_EQ(SystemMemory::physicalMB(), 3000);
    EXPECT_EQ(SystemMemory::availableBytes(), 3000 * MB);
    SystemMemory::overrideAvailableBytes(1000 * MB);
    EXPECT_EQ(SystemMemory::availableBytes(), 1000 * MB);
}

// The machine's own readings: never a total above the device or an available
// figure above the total.
TEST_F(SystemMemoryOverrideTest, TheMachinesReadingsArePossibleFigures) {
    useDeviceOf(1 << 30);  // a device larger than any host
    const std::uint64_t total = SystemMemory::physicalBytes();
    ASSERT_GT(total, 0u);
    ASSERT_TRUE(SystemMemory::host().memTotal.has_value());
    EXPECT_LE(total, *SystemMemory::host().memTotal);
    EXPECT_LE(SystemMemory::availableBytes(), total);
    useDeviceOf(64);
    EXPECT_EQ(SystemMemory::physicalBytes(), 64 * MB);
    EXPECT_LE(SystemMemory::availableBytes(), 64 * MB);
}

}  // namespace

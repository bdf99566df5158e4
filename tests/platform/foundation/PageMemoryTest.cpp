// Large blocks and the C library's allocator: once the application has
// launched, a block of a few megabytes that an encoder frees goes back to the
// system, however many such blocks were freed before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/foundation/PageMemory.h"

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Bytes the allocator holds in blocks of their own, mapped from the kernel.
std::size_t mappedBlockBytes() {
    return mallinfo2().hblkhd;
}

TEST(PageMemoryTest, ABufferOfAnEncoderIsMappedEvenAfterOthersWereFreed) {
    platform::memory::mapLargeBlocks();
    constexpr std::size_t kBuffer = 8u << 20;  // a picture plane of a 12 Mpx photo is about 12 MiB
    for (int photo = 1; photo <= 3; ++photo) {
        const std::size_t before = mappedBlockBytes();
        void* p = std::malloc(kBuffer);
        ASSERT_TRUE(p);
        std::memset(p, photo, kBuffer);
        EXPECT_EQ(static_cast<volatile unsigned char*>(p)[kBuffer - 1], photo);
        // The C library's own rule would take the buffers after the first one from its pools,
        // where a freed one stays resident.
        EXPECT_GE(mappedBlockBytes(), before + kBuffer) << "photo " << photo;
        std::free(p);
        EXPECT_EQ(mappedBlockBytes(), before) << "photo " << photo;
    }
    // Small blocks stay with the pools.
    const std::size_t before = mappedBlockBytes();
    void* small = std::malloc(platform::memory::kMappedBlockBytes / 4);
    ASSERT_TRUE(small);
    static_cast<volatile unsigned char*>(small)[0] = 1;
    EXPECT_EQ(mappedBlockBytes(), before);
    std::free(small);
}
#endif

}  // namespace

/*
 * Checks that sliding or clearing the engine's numbered photo slots keeps everything belonging to
 * a photo together. The slots are filled with items that carry their own number, the engine is
 * called, and the numbers show where each item ended up. The slots mutex is held while filling and
 * checking but released around the engine call, which works on the same slots.
 */
#include "EngineFixture.h"
#include "platform/foundation/Strings.h"

using namespace enginetest;
using vd::ByteBuffer;

namespace {

// One three-byte pixel whose first byte is the photo's number. Numbers up to 91 fit in a byte, so
// the value reads back unchanged.
vd::SlotData photo(int n) {
    auto b = ByteBuffer::allocate(3);
    b->mutableData()[0] = static_cast<std::uint8_t>(n);
    return b;
}

// Fills slots 1 to count; slot numbers start at 1. Mattes and depth maps go only to the first ten,
// with widths offset by 100 and 200 so that one kind cannot pass for the other.
void fill(vd::CaptureSlots& s, int count) {
    for (int n = 1; n <= count; ++n) {
        s[n].rgbImageData = photo(n);
        s[n].metaDict["{Exif}"] = platform::Dict{{"n", platform::Value(n)}};
        s[n].exifUserComment = platform::str::format("Vududadoro, 10.31, 1, photo %d", n);
        if (n <= 10) {
            auto m = std::make_shared<platform::imageio::MatteImage>();
            m->width = 100 + n;
            s.pem[static_cast<std::size_t>(n)] = m;
            auto d = std::make_shared<platform::imageio::DisparityImage>();
            d->width = 200 + n;
            s.depthData[static_cast<std::size_t>(n)] = d;
        }
    }
}

}  // namespace

TEST_F(EngineTest, PartialSlideMovesPhotosRecordsAndMattes) {
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        fill(st().buffers.slots, 31);
    }
    // Slot 2 moves into slot 1 and so on up to 31 into 30, so slot n must hold photo n + 1 and
    // slot 31 must end up empty.
    engine->shiftCameraCapture(2);
    std::lock_guard lock(st().buffers.slotsMutex);
    const vd::CaptureSlots& s = st().buffers.slots;
    for (int n = 1; n <= 30; ++n) {
        ASSERT_FALSE(s[n].empty());
        EXPECT_EQ(s[n].rgbImageData->data()[0], n + 1);
        EXPECT_EQ(s[n].exifUserComment, platform::str::format("Vududadoro, 10.31, 1, photo %d", n + 1));
        EXPECT_EQ(s[n].metaDict.at("{Exif}").find("n")->toInteger(), n + 1);
    }
    for (int n = 31; n <= 91; ++n) EXPECT_TRUE(s[n].empty());
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(s.pem[static_cast<std::size_t>(n)]->width, 100 + n + 1);
        EXPECT_EQ(s.depthData[static_cast<std::size_t>(n)]->width, 200 + n + 1);
    }
    EXPECT_FALSE(s.pem[10]);  // slot 11 carried none
    EXPECT_FALSE(s.depthData[10]);
}

TEST_F(EngineTest, FullSlideLeavesSlotNinetyOneInPlace) {
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        fill(st().buffers.slots, 91);
    }
    engine->shiftCameraCapture(1);
    std::lock_guard lock(st().buffers.slotsMutex);
    const vd::CaptureSlots& s = st().buffers.slots;
    // Compares pointers, not contents: after a slide of a full window slots 90 and 91 refer to one
    // buffer.
    EXPECT_EQ(s[90].rgbImageData, s[91].rgbImageData);  // the same photo, shared
    EXPECT_EQ(s[91].rgbImageData->data()[0], 91);
    EXPECT_EQ(s[1].rgbImageData->data()[0], 2);
    EXPECT_EQ(s[90].exifUserComment, s[91].exifUserComment);
}

TEST_F(EngineTest, CleanupKeepsTheFirstTenOnRequest) {
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        fill(st().buffers.slots, 91);
        // The unnumbered working image is filled as well, because it must go even when the first
        // ten slots are kept.
        st().buffers.slots.rgbImageData = photo(0);
    }
    engine->cleanupPrimeThePumpObjects(true);
    EXPECT_EQ(filledSlots(), 10);
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        EXPECT_FALSE(st().buffers.slots.rgbImageData);
    }
    engine->cleanupPrimeThePumpObjects(false);
    EXPECT_EQ(filledSlots(), 0);
}

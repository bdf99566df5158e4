#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MatteWriter.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "player/HeifBoxes.h"
#include "player/PortraitMatte.h"
#include "support/TestMain.h"

using namespace vd::player;
using Bytes = std::vector<std::uint8_t>;
namespace io = platform::imageio;

namespace {

void be(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    be(b, payload.size() + 8, 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A file of one top-level meta box holding pitm (item 1) and this iloc
// payload, then `tail` bytes of mdat.
Bytes heifWithIloc(const Bytes& ilocPayload, std::size_t tail = 64) {
    Bytes pitm = {0, 0, 0, 0};
    be(pitm, 1, 2);
    Bytes meta = {0, 0, 0, 0};
    for (const Bytes& c : {box("pitm", pitm), box("iloc", ilocPayload)}) meta.insert(meta.end(), c.begin(), c.end());
    Bytes file = box("meta", meta);
    const Bytes mdat = box("mdat", Bytes(tail, 0xab));
    file.insert(file.end(), mdat.begin(), mdat.end());
    return file;
}

// An iloc (version 0) of `items` items, each of `extents` extents of the
// given offset and length, with the given field sizes (4 bits each).
Bytes iloc(int offsetSize, int lengthSize, int items, int extents, std::uint64_t offset = 0,
           std::uint64_t length = 0) {
    Bytes p = {0, 0, 0, 0, static_cast<std::uint8_t>(offsetSize << 4 | lengthSize), 0};
    be(p, static_cast<std::uint64_t>(items), 2);
    for (int i = 1; i <= items; ++i) {
        be(p, static_cast<std::uint64_t>(i), 2);
        be(p, 0, 2);  // data reference
        be(p, static_cast<std::uint64_t>(extents), 2);
        for (int e = 0; e < extents; ++e) {
            be(p, offset, offsetSize);
            be(p, length, lengthSize);
        }
    }
    return p;
}

}  // namespace

// Field sizes of 0 declared 65,535 extents per item for six bytes each;
// counts the box cannot hold are refused before anything is made.
TEST(HeifBoxes, CountsAreBoundedByTheBytesThatDeclareThem) {
    const Bytes zeroSized = heifWithIloc(iloc(0, 0, 4, 65535));
    EXPECT_FALSE(heif::parseMeta(zeroSized.data(), zeroSized.size()));

    // 65,535 items declared in a box that holds one.
    Bytes many = iloc(4, 4, 1, 1, 0, 8);
    many[6] = many[7] = 0xff;
    const Bytes tooMany = heifWithIloc(many);
    EXPECT_FALSE(heif::parseMeta(tooMany.data(), tooMany.size()));
    // 300 extents declared where 1 fits.
    Bytes ext = iloc(4, 4, 1, 1, 0, 8);
    ext[12] = 0x01;
    ext[13] = 0x2c;
    const Bytes tooManyExtents = heifWithIloc(ext);
    EXPECT_FALSE(heif::parseMeta(tooManyExtents.data(), tooManyExtents.size()));

    // One extent of no bytes is still a whole-file item.
    const Bytes one = heifWithIloc(iloc(0, 0, 1, 1));
    auto meta = heif::parseMeta(one.data(), one.size());
    ASSERT_TRUE(meta);
    auto data = heif::itemData(one.data(), one.size(), *meta, 1);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), one.size());
}

// An item never reads more bytes than the file holds: "to the end" (length 0)
// only stands for an item of one extent, and repeated extents may not add up
// to more than the file.
TEST(HeifBoxes, AnItemIsNeverLargerThanItsFile) {
    struct Case {
        const char* name;
        int extents;
        std::uint64_t offset, length;
        bool ok;
    } cases[] = {
        {"many extents to the end", 1000, 0, 0, false},
        {"many extents of the whole file", 1000, 0, 0 /* set below */, false},
        {"one extent to the end", 1, 16, 0, true},
        {"two halves", 2, 0, 8, true},
        {"an extent past the end", 1, 0, 1u << 20, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = heifWithIloc(iloc(4, 4, 1, c.extents, c.offset, c.length));
        if (c.extents == 1000 && std::string(c.name).find("whole") != std::string::npos)
            file = heifWithIloc(iloc(4, 4, 1, c.extents, 0, file.size()));
        auto meta = heif::parseMeta(file.data(), file.size());
        ASSERT_TRUE(meta);
        auto data = heif::itemData(file.data(), file.size(), *meta, 1);
        EXPECT_EQ(data.has_value(), c.ok);
        if (data) {
            EXPECT_LE(data->size(), file.size());
        }
        EXPECT_EQ(heif::itemExtents(*meta, 1, file.size()).has_value(), c.ok);
    }
}

// The matte reader of a file reads its head and the matte's bytes, not the
// whole file: a photo followed by a gigabyte (sparse) costs no gigabyte.
TEST(HeifBoxes, TheMatteOfAHugeFileIsReadWithoutReadingTheFile) {
    std::vector<std::uint8_t> px(16 * 16 * 3, 90);
    auto heic = io::encodeHeic(io::ImageView{px.data(), 16, 16, 0, io::PixelLayout::RGB}, {}).value();
    std::vector<std::uint8_t> mp(8 * 4 * 3, 200);
    auto jpeg = io::encodeJpeg(io::ImageView{mp.data(), 8, 4, 0, io::PixelLayout::RGB}, {}).value();
    auto photo = playertest::attachJpegMatte(heic, jpeg, 8, 4).value();

    vdtest::TempDir dir;
    const auto file = dir.path() / "big.heic";
    ASSERT_TRUE(platform::files::writeAtomically(file, photo.data(), photo.size()));
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(photo.size()) + (off_t(1) << 30)), 0);

    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    auto matte = readPortraitEffectsMatte(file);
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(matte);
    EXPECT_EQ(matte->width, 8);
    EXPECT_EQ(matte->height, 4);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);  // kB
}

/*
 * Checks the container format from both sides: the packager's output is compared with containers
 * built here by hand, and the reader is run on those same hand-built bytes. This way a mistake
 * shared by packager and reader cannot hide in a round trip. The fixture gives each test three
 * directories, for input files, packed containers and unpacked photos. Most reader tests build a
 * valid container, change a few bytes, then check the status together with what is left in the set
 * directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "formats/ZltxDecoder.h"
#include "formats/ZltxPackager.h"

namespace fs = std::filesystem;
using namespace vd;
using namespace vd::zltx;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Keeps the stages apart: inputs go to "in", packed containers to "out" and unpacked photos to
// "set". A test can therefore check what was written by listing one directory.
class Zltx : public ::testing::Test {
protected:
    // The process id and the test's name make the path unique among parallel runs. Anything left
    // there is removed first, because the tests compare whole directory listings.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vd-zltx-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "set");
    }
    // Runs after a fatal assertion too, so a failed test leaves no files behind.
    void TearDown() override { fs::remove_all(dir); }

    // The name may contain a directory, which has to exist already. The stream is a temporary and
    // closes at the end of its statement, so the bytes are in the file when the path is returned.
    fs::path file(const std::string& name, const Bytes& b, const fs::path& sub = "in") {
        fs::path p = dir / sub / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
        return p;
    }
    // A file that cannot be opened reads as empty, so comparing it with expected content that is
    // not empty fails.
    static Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Steps of 7 modulo 256 give 256 different values before repeating, so a shift by a few bytes
    // shows. The seed tells items apart: filled(5, 5) is 5, 12, 19, 26, 33.
    static Bytes filled(std::size_t n, std::uint8_t seed) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
        return b;
    }
    // The order of a directory listing is not specified, so the names are sorted before tests
    // compare them. Sorting as text also follows the photo numbers, which are padded to three
    // digits.
    std::vector<std::string> setEntries() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir / "set")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

// A container written straight from the layout's description, independent of
// the packager: header, descriptors, items with S mod 4 zero bytes.
Bytes referenceContainer(std::uint16_t set, std::uint8_t first, std::uint8_t last,
                         const std::vector<std::pair<std::uint8_t, Bytes>>& items, std::uint8_t major = 10,
                         std::uint8_t minor = 31) {
    // The total covers the first 76 items only and leaves out their padding.
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < items.size() && i < 76; ++i) total += static_cast<std::uint32_t>(items[i].second.size());
    // The set number is split: its high byte is at 3 and its low byte at 5, with the item count
    // between them. The total takes bytes 8 to 11, highest byte first.
    Bytes b = {major,
               minor,
               0xFF,
               static_cast<std::uint8_t>(set >> 8),
               static_cast<std::uint8_t>(items.size()),
               static_cast<std::uint8_t>(set),
               first,
               last,
               static_cast<std::uint8_t>(total >> 24),
               static_cast<std::uint8_t>(total >> 16),
               static_cast<std::uint8_t>(total >> 8),
               static_cast<std::uint8_t>(total)};
    // All descriptors come before the first item. Each is four bytes: the type in the upper four
    // bits, then a 28-bit length, so type 1 with 1,000,001 bytes is 10 0F 42 41.
    for (auto& [type, data] : items) {
        std::uint32_t s = static_cast<std::uint32_t>(data.size());
        b.push_back(static_cast<std::uint8_t>(type << 4 | (s >> 24 & 0x0F)));
        b.push_back(static_cast<std::uint8_t>(s >> 16));
        b.push_back(static_cast<std::uint8_t>(s >> 8));
        b.push_back(static_cast<std::uint8_t>(s));
    }
    for (auto& [type, data] : items) {
        b.insert(b.end(), data.begin(), data.end());
        // The padding is the length mod 4, not what alignment would need: 5 bytes get 1, 6 get 2,
        // 7 get 3 and 8 get none.
        b.insert(b.end(), data.size() % 4, 0);
    }
    return b;
}

}  // namespace

TEST(ZltxLayout, WorkedExampleHeaderAndDescriptors) {
    std::vector<fs::path> files = {"zlt_05_001.jpg", "zlt_05_002.jpg", "zlt_05_003.jpg"};
    // The total in the last four bytes is 6,000,003 = 0x5B8D83, the plain sum of the three
    // lengths. The version 10.31 becomes 0A 1F.
    ZltxHeader h = zltxHeaderFor(files, {1000001, 2000002, 3000000}, 10.31f);
    EXPECT_EQ(encodeHeader(h), (std::array<std::uint8_t, 12>{0x0A, 0x1F, 0xFF, 0x00, 0x03, 0x05, 0x01, 0x03, 0x00,
                                                             0x5B, 0x8D, 0x83}));
    EXPECT_EQ(encodeDescriptor({ZltxItemType::Jpg, 1000001}), (std::array<std::uint8_t, 4>{0x10, 0x0F, 0x42, 0x41}));
    EXPECT_EQ(encodeDescriptor({ZltxItemType::Jpg, 2000002}), (std::array<std::uint8_t, 4>{0x10, 0x1E, 0x84, 0x82}));
    EXPECT_EQ(encodeDescriptor({ZltxItemType::Jpg, 3000000}), (std::array<std::uint8_t, 4>{0x10, 0x2D, 0xC6, 0xC0}));
    // The first item starts at 24, after 12 header bytes and three descriptors of 4. Each end is
    // the next item's start, padding included: 1,000,001 bytes take 1,000,002.
    EXPECT_EQ(24 + paddedLength(1000001), 1000026u);
    EXPECT_EQ(1000026 + paddedLength(2000002), 3000030u);
    EXPECT_EQ(3000030 + paddedLength(3000000), 6000030u);

    // The greatest length must not spill into the type bits that share its first byte.
    auto d = decodeDescriptor(encodeDescriptor({ZltxItemType::Heic, kMaxItemLength}).data());
    EXPECT_EQ(d.type, ZltxItemType::Heic);
    EXPECT_EQ(d.length, kMaxItemLength);
    // Set number 123: bytes 3 and 5 are 00 and 7B.
    auto h123 = encodeHeader(zltxHeaderFor({"zlt_123_001.jpg"}, {10}, 10.31f));
    EXPECT_EQ(h123[3], 0x00);
    EXPECT_EQ(h123[5], 0x7B);
    EXPECT_EQ(h123[7], 0x00);  // one file: last photo 0
}

TEST(ZltxLayout, VersionTypesAndNames) {
    // The version compares as a decimal number, not field by field: 10.5 means 10.50 and is newer
    // than 10.16, while 10.15 is too old. A high minor number does not help a lower major one.
    struct V {
        std::uint8_t major, minor;
        bool accepted;
    } versions[] = {{10, 15, false}, {10, 16, true}, {10, 5, true}, {10, 9, true},
                    {11, 0, true},   {9, 99, false}, {10, 31, true}};
    for (auto v : versions) EXPECT_EQ(versionAccepted(v.major, v.minor), v.accepted) << int(v.major) << "." << int(v.minor);
    EXPECT_EQ(versionBytes(10.31f), (std::array<std::uint8_t, 2>{10, 31}));

    // The match is exact and case-sensitive, and needs the dot: "JPG", "jpeg" and a bare "jpg" are
    // all Other.
    std::map<std::string, ZltxItemType> ext = {
        {"a.jpg", ZltxItemType::Jpg},   {"a.heic", ZltxItemType::Heic}, {"a.rgb2", ZltxItemType::Rgb2},
        {"a.dng", ZltxItemType::Dng},   {"a.rgb3", ZltxItemType::Rgb3}, {"a.avif", ZltxItemType::Avif},
        {"a.JPG", ZltxItemType::Other}, {"a.jpeg", ZltxItemType::Other}, {"jpg", ZltxItemType::Other}};
    for (auto& [name, type] : ext) EXPECT_EQ(getPhotoExt(name), type) << name;

    using T = ZltxItemType;
    // A descriptor does not always carry its own file's type. After a Jpg, the first Heic goes out
    // as Jpg and only the second as Heic, and files of type Other are marked Jpg as well.
    EXPECT_EQ(descriptorTypes({T::Jpg, T::Heic, T::Heic}), (std::vector<T>{T::Jpg, T::Jpg, T::Heic}));
    EXPECT_EQ(descriptorTypes({T::Jpg, T::Other, T::Other}), (std::vector<T>{T::Jpg, T::Jpg, T::Jpg}));
    EXPECT_EQ(descriptorTypes({T::Heic}), (std::vector<T>{T::Heic}));

    auto n = numbersFromFileName("zltx_005_001.heic");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->setNumber, 5);
    EXPECT_EQ(n->photoNumber, 1);
    EXPECT_FALSE(numbersFromFileName("photo.jpg"));
    // Padding sets a minimum width of three digits, so set 1234 is not cut.
    EXPECT_EQ(outputName(1234, 1, ".jpg"), "zltx_1234_001.jpg");
    EXPECT_EQ(zltxContainerStem("zltx_005_001.heic"), "zltx_005_001");
    EXPECT_EQ(zltxContainerStem("zlt_05_007.jpg"), "zlt_05_007");
}

TEST_F(Zltx, PackerMatchesTheLayoutByteForByte) {
    struct Case {
        std::vector<std::pair<std::string, std::size_t>> files;
        std::uint16_t set;
        // These come from the first and last file in list order, not from the lowest and highest
        // number: 7, 3, 9, 10 gives 7 and 10. A single file has 0 as its last number.
        std::uint8_t first, last;
    } cases[] = {
        {{{"zlt_05_007.jpg", 5}, {"zlt_05_003.jpg", 6}, {"zlt_05_009.jpg", 7}, {"zlt_05_010.jpg", 8}}, 5, 7, 10},
        {{{"zlt_123_001.jpg", 13}}, 123, 1, 0},
        {{{"zlt_07_001.jpg", 0}, {"zlt_07_002.jpg", 3}, {"zlt_07_003.heic", 9}}, 7, 1, 3},
        {{{"zltx_005_001.heic", 21}, {"zltx_005_002.heic", 4}}, 5, 1, 2},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A directory for each round keeps its inputs apart from those of the others.
        fs::create_directories(dir / "in" / std::to_string(round));
        std::vector<fs::path> paths;
        std::vector<ZltxItemType> own;
        std::vector<Bytes> contents;
        for (auto& [name, size] : c.files) {
            contents.push_back(filled(size, static_cast<std::uint8_t>(size)));
            paths.push_back(file(std::to_string(round) + "/" + name, contents.back()));
            own.push_back(getPhotoExt(name));
        }
        // The expected types come from the packager's own rule, which the layout test pins down;
        // here only their place in the bytes is compared.
        auto types = descriptorTypes(own);
        std::vector<std::pair<std::uint8_t, Bytes>> items;
        for (std::size_t i = 0; i < paths.size(); ++i) items.push_back({static_cast<std::uint8_t>(types[i]), contents[i]});

        auto r = packZltxContainers(paths, 10.31f, dir / "out");
        ASSERT_TRUE(r.ok) << r.error;
        // Up to 76 files fit in one container, which is named after the first file.
        ASSERT_EQ(r.containers.size(), 1u);
        EXPECT_EQ(r.containers[0].filename(), zltxContainerStem(paths[0]) + ".zltx");
        EXPECT_EQ(read(r.containers[0]), referenceContainer(c.set, c.first, c.last, items)) << round;
        fs::remove(r.containers[0]);
        ++round;
    }
    // 5, 6, 7 and 8 bytes: 60 bytes in all, L = 26.
    auto first = referenceContainer(5, 7, 10, {{1, filled(5, 5)}, {1, filled(6, 6)}, {1, filled(7, 7)}, {1, filled(8, 8)}});
    // 12 for the header, 16 for four descriptors, then 6 + 8 + 10 + 8 with padding. The total
    // field holds 5 + 6 + 7 + 8 = 26 without it.
    EXPECT_EQ(first.size(), 60u);
    EXPECT_EQ(decodeHeader(first.data()).totalLength, 26u);
}

TEST_F(Zltx, ReaderStoresItemsUnderTheSendersNumbers) {
    Bytes a = filled(1001, 1), b = filled(6, 2), c = filled(77, 3);
    // The numbers come from the header, set 5 and first photo 3, and not from the container's file
    // name.
    file("x.zltx", referenceContainer(5, 3, 5, {{1, a}, {1, b}, {1, c}}));
    ZltxDecoder decoder;
    auto r = decoder.processZltxFile(dir / "in/x.zltx", dir / "set");
    ASSERT_EQ(r.status, ZltxReadStatus::Unpacked);
    EXPECT_EQ(setEntries(), (std::vector<std::string>{"zltx_005_003.jpg", "zltx_005_004.jpg", "zltx_005_005.jpg"}));
    // The lengths 1001, 6 and 77 all need padding, so a match shows that no padding byte ended up
    // in a photo.
    EXPECT_EQ(read(dir / "set/zltx_005_003.jpg"), a);
    EXPECT_EQ(read(dir / "set/zltx_005_004.jpg"), b);
    EXPECT_EQ(read(dir / "set/zltx_005_005.jpg"), c);
    EXPECT_TRUE(fs::exists(dir / "in/x.zltx"));  // the caller decides about the container

    // Types 1, 6, 1: the avif's number is used up; a dng is kept as ".exif";
    // a type-5 item is stored nowhere.
    fs::remove_all(dir / "set");
    fs::create_directories(dir / "set");
    file("y.zltx", referenceContainer(9, 1, 5, {{1, a}, {6, b}, {1, c}, {4, b}, {5, a}}));
    r = decoder.processZltxFile(dir / "in/y.zltx", dir / "set");
    ASSERT_EQ(r.status, ZltxReadStatus::Unpacked);
    EXPECT_EQ(setEntries(), (std::vector<std::string>{"zltx_009_001.jpg", "zltx_009_003.jpg", "zltx_009_004.exif"}));
    // The two jpg items and the dng count; types 5 and 6 do not.
    EXPECT_EQ(r.inspection.storableItems, 3);
    EXPECT_FALSE(fs::exists(dir / "Movies"));
}

TEST_F(Zltx, ReaderTakesSeventySixOfEightyItems) {
    std::vector<std::pair<std::uint8_t, Bytes>> items;
    // Lengths and seeds differ from item to item, so a file stored under a wrong number would have
    // the wrong content.
    for (int i = 0; i < 80; ++i) items.push_back({1, filled(static_cast<std::size_t>(10 + i), static_cast<std::uint8_t>(i))});
    file("many.zltx", referenceContainer(2, 10, 89, items));
    auto r = ZltxDecoder().processZltxFile(dir / "in/many.zltx", dir / "set");
    ASSERT_EQ(r.status, ZltxReadStatus::Unpacked);
    // The header's count is reported as it stands, while the number offered stops at 76.
    EXPECT_EQ(r.inspection.itemCount, 80);
    EXPECT_EQ(r.inspection.itemsOffered, 76);
    auto names = setEntries();
    ASSERT_EQ(names.size(), 76u);
    EXPECT_EQ(names.front(), "zltx_002_010.jpg");
    // The last item taken has index 75 and so number 10 + 75 = 85; the four after it are left out.
    EXPECT_EQ(names.back(), "zltx_002_085.jpg");
    EXPECT_EQ(read(dir / "set/zltx_002_085.jpg"), items[75].second);
}

// Every container the layout allows is read; only what cannot be read as the
// layout is refused. The edge bytes of a two-item container (9 and 8 bytes).
TEST_F(Zltx, TheReaderTakesEveryContainerTheLayoutAllows) {
    const Bytes good = referenceContainer(5, 1, 2, {{1, filled(9, 1)}, {1, filled(8, 2)}});
    // 12 for the header, 8 for two descriptors, 9 + 1 for the first item and 8 for the second.
    ASSERT_EQ(good.size(), 38u);
    // Items of 8 and 9 bytes, the zero byte after the second left off: 37 bytes.
    Bytes unpadded = referenceContainer(5, 1, 2, {{1, filled(8, 1)}, {1, filled(9, 2)}});
    unpadded.pop_back();
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // Writes the header's total, highest byte first, into bytes 8 to 11.
    auto setL = [](Bytes& b, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    // The total is only a bound: it may not reach past the file's end, counted from the end of the
    // table at 12 + 2 * 4 = 20. In the 38-byte file 18 is the largest accepted value, and 3 is
    // accepted although the items sum to 17. The items are found through their descriptors. The
    // last photo's number in byte 7 does not affect the names either.
    struct Case {
        const char* what;
        Bytes bytes;
        ZltxReadStatus status;
    } cases[] = {
        {"as written", good, ZltxReadStatus::Unpacked},
        {"byte 2 is 00", with([](Bytes& b) { b[2] = 0x00; }), ZltxReadStatus::Unpacked},
        {"byte 2 is 7F", with([](Bytes& b) { b[2] = 0x7F; }), ZltxReadStatus::Unpacked},
        {"byte 7 is anything", with([](Bytes& b) { b[7] = 0xEE; }), ZltxReadStatus::Unpacked},
        {"one byte after the last item", with([](Bytes& b) { b.push_back(0); }), ZltxReadStatus::Unpacked},
        {"seven bytes after it", with([](Bytes& b) { b.insert(b.end(), 7, 0x55); }), ZltxReadStatus::Unpacked},
        {"a last item without its zero bytes", unpadded, ZltxReadStatus::Unpacked},
        {"L below the items' sum", with([&](Bytes& b) { setL(b, 3); }), ZltxReadStatus::Unpacked},
        {"L at the file's end", with([&](Bytes& b) { setL(b, 38 - 20); }), ZltxReadStatus::Unpacked},
        {"L one past the file's end", with([&](Bytes& b) { setL(b, 38 - 20 + 1); }), ZltxReadStatus::Damaged},
        {"version 10.16", with([](Bytes& b) { b[1] = 16; }), ZltxReadStatus::Unpacked},
        {"version 10.5", with([](Bytes& b) { b[1] = 5; }), ZltxReadStatus::Unpacked},
        {"version 10.9", with([](Bytes& b) { b[1] = 9; }), ZltxReadStatus::Unpacked},
        {"version 11.0", with([](Bytes& b) { b[0] = 11, b[1] = 0; }), ZltxReadStatus::Unpacked},
        {"version 10.15", with([](Bytes& b) { b[1] = 15; }), ZltxReadStatus::TooOld},
        {"version 9.99", with([](Bytes& b) { b[0] = 9, b[1] = 99; }), ZltxReadStatus::TooOld},
        {"N is 0", with([](Bytes& b) { b[4] = 0; }), ZltxReadStatus::Empty},
        {"the last item one byte short", Bytes(good.begin(), good.end() - 1), ZltxReadStatus::Damaged},
        {"the table past the file", Bytes(good.begin(), good.begin() + 19), ZltxReadStatus::Damaged},
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11), ZltxReadStatus::NotAContainer},
    };
    // One decoder serves all cases, so a refused container must not influence the next one.
    ZltxDecoder decoder;
    int i = 0;
    for (auto& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        fs::path p = file("edge" + std::to_string(i++) + ".zltx", c.bytes);
        auto r = decoder.processZltxFile(p, dir / "set");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << zltxReadStatusName(r.status);
        if (c.status == ZltxReadStatus::Unpacked) {
            EXPECT_EQ(r.stored.size(), 2u) << c.what;
            // The unpadded container has its 9-byte item second, the others their 8-byte one.
            EXPECT_EQ(read(dir / "set/zltx_005_002.jpg"), (c.bytes == unpadded ? filled(9, 2) : filled(8, 2)))
                << c.what;
        } else {
            EXPECT_TRUE(r.stored.empty()) << c.what;
        }
        // The cases store under the same two names, and a taken name makes the reader fail, so the
        // directory is emptied after each.
        for (auto& e : setEntries()) fs::remove(dir / "set" / e);
    }
}

TEST_F(Zltx, HostileContainersStoreNothing) {
    Bytes good = referenceContainer(5, 1, 2, {{1, filled(9, 1)}, {1, filled(8, 2)}});
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // Offset 8 is the total, 12 the first descriptor and 16 the second. A value written to a
    // descriptor also sets the type: 0x1FFFFFF0 is type 1 with length 0x0FFFFFF0.
    auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 24);
        b[at + 1] = static_cast<std::uint8_t>(v >> 16);
        b[at + 2] = static_cast<std::uint8_t>(v >> 8);
        b[at + 3] = static_cast<std::uint8_t>(v);
    };
    struct Case {
        const char* what;
        Bytes bytes;
        ZltxReadStatus status;
    } cases[] = {
        {"shorter than a header", Bytes(good.begin(), good.begin() + 11), ZltxReadStatus::NotAContainer},
        {"shorter than its table", Bytes(good.begin(), good.begin() + 15), ZltxReadStatus::Damaged},
        {"shorter than its items", Bytes(good.begin(), good.end() - 1), ZltxReadStatus::Damaged},
        {"L past the file", with([&](Bytes& b) { put32(b, 8, 19); }), ZltxReadStatus::Damaged},
        {"L near 2^32", with([&](Bytes& b) { put32(b, 8, 0xFFFFFFF0u); }), ZltxReadStatus::Damaged},
        {"S near 2^28", with([&](Bytes& b) { put32(b, 12, 0x1FFFFFF0u); }), ZltxReadStatus::Damaged},
        {"sums past 2^32",
         with([&](Bytes& b) {
             // Both lengths are 0x0FFFFFFF and add up to 0x1FFFFFFE, which is the total written
             // below. The fields agree with each other, so only a comparison with the real file
             // size can refuse them.
             put32(b, 12, 0x1FFFFFFFu);
             put32(b, 16, 0x1FFFFFFFu);
             put32(b, 8, 0x1FFFFFFEu);
         }),
         ZltxReadStatus::Damaged},
        {"no items", referenceContainer(5, 1, 0, {}), ZltxReadStatus::Empty},
        {"version 10.15", referenceContainer(5, 1, 2, {{1, filled(9, 1)}}, 10, 15), ZltxReadStatus::TooOld},
        // A JFIF photo's byte 4 is 0: it reads as a container without items.
        {"a renamed JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1}, ZltxReadStatus::Empty},
        // Version 104.101 and 111 items: its table does not fit.
        {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x'}, ZltxReadStatus::Damaged},
    };
    ZltxDecoder decoder;
    int i = 0;
    for (auto& c : cases) {
        fs::path p = file("c" + std::to_string(i++) + ".zltx", c.bytes);
        auto r = decoder.processZltxFile(p, dir / "set");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << zltxReadStatusName(r.status);
        // Holds across all cases without cleaning up, since none of them may store a file.
        EXPECT_TRUE(setEntries().empty()) << c.what;
    }
    // Only type-5 items: a valid layout with nothing to store.
    fs::path movies = file("m.zltx", referenceContainer(5, 1, 2, {{5, filled(9, 1)}, {5, filled(3, 1)}}));
    auto r = decoder.processZltxFile(movies, dir / "set");
    // Unpacked says that the layout was read, not that a photo was stored.
    EXPECT_EQ(r.status, ZltxReadStatus::Unpacked);
    EXPECT_EQ(r.inspection.storableItems, 0);
    EXPECT_TRUE(setEntries().empty());
    // The extension must be exactly "zltx"; a FIFO or directory is never read.
    file("good.ZLTX", good);
    EXPECT_EQ(decoder.processZltxFile(dir / "in/good.ZLTX", dir / "set").status, ZltxReadStatus::NotAContainer);
    fs::create_directory(dir / "in/dir.zltx");
    EXPECT_EQ(decoder.processZltxFile(dir / "in/dir.zltx", dir / "set").status, ZltxReadStatus::NotAContainer);
    // Opening a FIFO to read waits for a writer, and there is none here. The reader has to look at
    // the kind of file first; otherwise this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "in/fifo.zltx").c_str(), 0600), 0);
    EXPECT_EQ(decoder.processZltxFile(dir / "in/fifo.zltx", dir / "set").status, ZltxReadStatus::NotAContainer);
}

TEST_F(Zltx, AFailedOutputLeavesTheSetEmpty) {
    file("x.zltx", referenceContainer(5, 1, 2, {{1, filled(9, 1)}, {1, filled(8, 2)}}));
    // The second output's name is taken: nothing is replaced, nothing kept.
    file("zltx_005_002.jpg", {1, 2, 3}, "set");
    auto r = ZltxDecoder().processZltxFile(dir / "in/x.zltx", dir / "set");
    EXPECT_EQ(r.status, ZltxReadStatus::WriteFailed);
    EXPECT_FALSE(r.writeError.empty());
    // The first item's name was free, so this also shows that an output from before the clash does
    // not stay behind.
    EXPECT_EQ(setEntries(), (std::vector<std::string>{"zltx_005_002.jpg"}));
    EXPECT_EQ(read(dir / "set/zltx_005_002.jpg"), (Bytes{1, 2, 3}));
}

TEST_F(Zltx, PackingSplitsAtSeventySixAndRoundTrips) {
    std::vector<fs::path> files;
    // 91 files make one full container of 76 and a second of 15. Each file has its own length, 101
    // to 191 bytes.
    for (int i = 1; i <= 91; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "zlt_07_%03d.jpg", i);
        files.push_back(file(name, filled(static_cast<std::size_t>(100 + i), static_cast<std::uint8_t>(i))));
    }
    auto r = packZltxContainers(files, 10.31f, dir / "out");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.containers.size(), 2u);
    EXPECT_EQ(r.containers[0].filename(), "zlt_07_001.zltx");
    // The second container starts with the 77th file and takes its name.
    EXPECT_EQ(r.containers[1].filename(), "zlt_07_077.zltx");

    ZltxDecoder decoder;
    auto a = decoder.processZltxFile(r.containers[0], dir / "set");
    // Both containers can go into one directory because the second counts on from 77, so no names
    // clash.
    auto b = decoder.processZltxFile(r.containers[1], dir / "set");
    ASSERT_EQ(a.status, ZltxReadStatus::Unpacked);
    ASSERT_EQ(b.status, ZltxReadStatus::Unpacked);
    EXPECT_EQ(a.stored.size() + b.stored.size(), 91u);
    // The last file is the 15th item of the second container: 77 + 14 = 91.
    EXPECT_EQ(read(dir / "set/zltx_007_091.jpg"), read(files[90]));
    EXPECT_EQ(read(dir / "set/zltx_007_001.jpg"), read(files[0]));

    // A second pack of a list with the same first name gets "-1".
    auto again = packZltxContainers({files[0]}, 10.31f, dir / "out");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.containers[0].filename(), "zlt_07_001-1.zltx");
}

TEST_F(Zltx, AMissingFileStopsThePackAndLeavesNothing) {
    auto a = file("zlt_05_001.jpg", filled(10, 1));
    // The first file is readable, so the pack has valid input before it meets the missing one. The
    // error must name that file, and no partly written container may stay in "out".
    auto r = packZltxContainers({a, dir / "in/zlt_05_002.jpg"}, 10.31f, dir / "out");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("zlt_05_002.jpg"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

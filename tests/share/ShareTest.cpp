/*
 * Runs the share code on real files in temporary folders, both ways: containers and recordings
 * coming in, photos going out. The receiving tests pack a container with the real packer or lay
 * one out byte by byte, put it in the receive folder and scan, then compare the arrival's reason
 * text, the set folders and the kept folder with what they expect. Each receiver() call builds a
 * new receiver over the same folders, so a second scan stands for a later launch and sees what the
 * first left on disk. The sending tests give photo paths to the by-date and row functions and
 * check the send list and the containers written. Small rule tests in between pin names, sizes,
 * texts and limits without a receiver.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/ZltxLayout.h"
#include "formats/ZltxPackager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/ShareSheet.h"
#include "share/AirDropByDate.h"
#include "share/HomeRowShare.h"
#include "share/ReceiveRules.h"
#include "share/ShareReasons.h"
#include "share/ShareRequest.h"
#include "share/ZltxReceiver.h"
#include "store/SetDirectories.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
using namespace vd;
using namespace vd::share;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Above the 10.16 that the receiver asks for, so containers packed with it are not refused as too
// old.
constexpr float kVersion = 10.31f;

// Makes missing parent folders and replaces a file already there, which the tests that write one
// name again in later rounds rely on.
void writeFile(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the next step scans or reads the file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// A file that cannot be opened reads as empty, so comparing the result with bytes that are not
// empty also proves that the file exists.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Steps by 7 and wraps at 256, so seed 250 gives 250, 1, 8. Such bytes are no photo and serve
// where nothing decodes them.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}
// A small photo of its own colour: a received item must be a photo of its type.
Bytes photo(std::uint8_t seed, const std::string& ext = "jpg") {
    constexpr int kW = 16, kH = 8;
    Bytes px(kW * kH * 3);
    // The remainder is taken before the product, so the three channels of a pixel lie 80 apart,
    // modulo 256: seed 1 gives 37, 117, 197 throughout the picture.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(seed * 37 + i % 3 * 80);
    platform::imageio::ImageView v{px.data(), kW, kH, 0, platform::imageio::PixelLayout::RGB};
    // Any extension other than heic gives a JPEG.
    auto b = ext == "heic" ? platform::imageio::encodeHeic(v, {}) : platform::imageio::encodeJpeg(v, {});
    // A failed encode marks the test as failed but goes on with empty bytes, so the result is not
    // dereferenced when there is none.
    EXPECT_TRUE(b);
    return b ? Bytes(b->begin(), b->end()) : Bytes{};
}

// Every regular file below `root` with its bytes, by relative path.
std::map<std::string, Bytes> tree(const fs::path& root) {
    // Holds files and no folders, so an empty folder made by the code under test does not show in
    // a comparison. Links are left out by a test of their own, because is_regular_file follows a
    // link to its target.
    std::map<std::string, Bytes> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
    return out;
}

// A container of `count` photos of set `set` from photo 1, packed by the real packer.
fs::path makeContainer(const fs::path& work, const fs::path& outDir, int set, int count, const std::string& ext = "jpg",
                       int first = 1) {
    // The sources exist just long enough to be packed. The container takes its name from the first
    // of them: set 5 from photo 1 gives zlt_05_001.zltx. More than 76 photos give several
    // containers, and the first is returned while the others stay in outDir.
    std::vector<fs::path> files;
    char name[64];
    for (int k = 0; k < count; ++k) {
        std::snprintf(name, sizeof name, "zlt_%02d_%03d.%s", set, first + k, ext.c_str());
        files.push_back(work / name);
        // JPEG and HEIC sources are real photos, since the receiver decodes what it stores. Other
        // extensions get patterned bytes, 100 long for the first file and one more for each after
        // it.
        writeFile(files.back(), ext == "jpg" || ext == "heic" ? photo(static_cast<std::uint8_t>(k), ext)
                                                              : pattern(100 + static_cast<std::size_t>(k),
                                                                        static_cast<std::uint8_t>(k)));
    }
    fs::create_directories(outDir);
    auto r = packZltxContainers(files, kVersion, outDir);
    EXPECT_TRUE(r.ok) << r.error;
    // Removed so that the sources do not stay behind in the application container, whose whole
    // tree some tests compare.
    for (auto& f : files) fs::remove(f);
    // An empty path means that the packer made nothing, which the check above has already
    // reported.
    return r.containers.empty() ? fs::path() : r.containers.front();
}

// A receiver over a fresh application container with the real set store.
class Receiving : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    vdtest::ContainerScope container;
    fs::path docs = container.documents();
    fs::path vududadoro = docs / "Vududadoro";
    fs::path work = docs / "work";
    // 2 to the power of 40 bytes, ample for these small files. The storage port reads this field
    // when it is called, so a test can lower it before a receive.
    std::uint64_t freeBytes = 1ull << 40;
    ReceiveDirs dirs{docs / "ZLTX", docs / "Audio", docs / "Vududadoro", docs};

    void SetUp() override {
        // The work folder lies inside the documents folder as well, so containers built there are
        // part of the snapshots of the application container.
        for (auto d : {vududadoro, dirs.receiveDir, dirs.audioDir, docs / "Inbox", work}) fs::create_directories(d);
        // A bystander that no scan may take or remove.
        writeFile(docs / "Inbox" / "left.txt", {1, 2, 3});
    }
    // The ports capture the fixture by pointer, so a receiver must not outlive the test. Set
    // numbers are drawn by the real function from the set folder and the standard user defaults,
    // so they go on from one receiver to the next.
    ZltxReceiver receiver() {
        ReceivePorts ports;
        ports.drawSetNumber = [this] { return drawSetNumber({vududadoro}, platform::UserDefaults::standard()); };
        ports.freeStorageBytes = [this](const fs::path&) { return freeBytes; };
        return ZltxReceiver(dirs, ports);
    }
    // Sorted by name, so the first entry is the lowest set name whatever order the listing has.
    std::vector<std::string> sets() {
        auto v = platform::files::listDirectory(vududadoro, true);
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

TEST(ShareReasons, Texts) {
    // The two numbers of a reason are the items taken and the items there, in that order; rows
    // without them have no count in their text.
    struct Case {
        Reason r;
        const char* text;
    } cases[] = {
        {{ReceiveReason::NotAContainer, {}}, "not a zltx container"},
        {{ReceiveReason::TooOld, "10.15"}, "made by version 10.15; 10.16 or later is needed"},
        {{ReceiveReason::Damaged, {}}, "damaged: its contents do not fit the file"},
        {{ReceiveReason::TooFewPhotos, {}}, "fewer than two photos in it"},
        {{ReceiveReason::NoFreeStorage, {}}, "not enough free storage"},
        {{ReceiveReason::WriteFailed, "No space left on device"}, "could not be written (No space left on device)"},
        {{ReceiveReason::NotARecording, {}}, "not a recording"},
        {{ReceiveReason::DifferentRecording, {}}, "a different recording of that name exists"},
        {{ReceiveReason::ItemsLeftOut, {}, 76, 80}, "76 of 80 items taken (a container holds 76)"},
    };
    for (const auto& c : cases) EXPECT_EQ(reasonText(c.r), c.text);
    // An entry with an empty name is written without the name and colon, and no line break follows
    // the last entry.
    EXPECT_EQ(reasonList({{"a.zltx", "x"}, {"b.zlta", "y"}, {"", "zlt_05_003.jpg could not be read"}}),
              "a.zltx: x\nb.zlta: y\nzlt_05_003.jpg could not be read");
}

TEST(ReceiveRules, NamesOffered) {
    // The extension is compared with its case, so a.ZLTX is no container but Other. Names that
    // begin with a dot, a name with a path in it and the empty name have no kind at all.
    struct Case {
        const char* name;
        std::optional<ArrivalKind> kind;
    } cases[] = {
        {"a.zltx", ArrivalKind::Container},  {"a.ZLTX", ArrivalKind::Other}, {"240105143012345.zlta", ArrivalKind::Recording},
        {"x.zlta", ArrivalKind::Recording},  {"notes.txt", ArrivalKind::Other}, {"README", ArrivalKind::Other},
        {".hidden", std::nullopt},           {".zlta", std::nullopt},        {".zltx", std::nullopt},
        {"../x.zlta", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kindOfArrival(c.name), c.kind) << c.name;
    // The order is by byte value, which puts B.zltx before a.zltx. Files of kind Other stay in
    // this list, although a folder scan reports no arrival for notes.txt.
    EXPECT_EQ(namesToOffer({"b.zltx", ".hidden", "a.zltx", "notes.txt", "B.zltx"}),
              (std::vector<std::string>{"B.zltx", "a.zltx", "b.zltx", "notes.txt"}));
}

TEST(ReceiveRules, RecordingNamesAndSizes) {
    // A recording's name is fifteen digits and the extension, with nothing before or after. The
    // digits read as year, month, day, hour, minute, second and milliseconds, so 2413 fails on
    // month 13 and 240230 on 30 February.
    struct NameCase {
        const char* name;
        bool ok;
    } names[] = {{"240105143012345.zlta", true}, {"24010514301234.zlta", false}, {"2401051430123456.zlta", false},
                 {"24010514301234a.zlta", false}, {"240105143012345.zltx", false}, {"x.zlta", false},
                 {".zlta", false},               {"../x.zlta", false},           {"240105143012345.zlta.tmp", false},
                 // the store's rule of audio names: a date or time that does not exist is none
                 {"241305143012345.zlta", false}, {"240230143012345.zlta", false}};
    for (const auto& c : names) EXPECT_EQ(isRecordingName(c.name), c.ok) << c.name;

    // The first two bytes are a big-endian count, and a file needs at least 4 + 20 bytes for each
    // one counted: count 2 needs 44, count 256 needs 5124, count 65535 needs 1310704. A head
    // shorter than two bytes does not fit.
    struct SizeCase {
        Bytes head;
        std::uint64_t size;
        bool ok;
    } sizes[] = {{{0, 0}, 4, true},   {{0, 0}, 3, false},   {{0, 2}, 44, true},  {{0, 2}, 43, false},
                 {{1, 0}, 5124, true}, {{1, 0}, 5123, false}, {{0}, 1, false},    {{0xFF, 0xFF}, 1310704, true}};
    for (const auto& c : sizes) EXPECT_EQ(recordingFits(c.head.data(), c.head.size(), c.size), c.ok) << c.size;

    // The reserve must remain after the arrival is stored. Exactly 100 bytes above it are enough
    // for 100 bytes and not for 101, and below the reserve even an arrival of no bytes is turned
    // down.
    EXPECT_TRUE(enoughFreeStorage(100, kReceiveStorageReserve + 100));
    EXPECT_FALSE(enoughFreeStorage(101, kReceiveStorageReserve + 100));
    EXPECT_FALSE(enoughFreeStorage(0, kReceiveStorageReserve - 1));
}

TEST_F(Receiving, ReceiveDirectoryScanTakesContainersInNameOrder) {
    // The container that sorts last is made first, so the order of creation cannot pass for the
    // order of names.
    fs::path b = makeContainer(work, dirs.receiveDir, 7, 4);
    fs::rename(b, dirs.receiveDir / "b.zltx");
    fs::path a = makeContainer(work, dirs.receiveDir, 5, 3);
    fs::rename(a, dirs.receiveDir / "a.zltx");
    writeFile(dirs.receiveDir / "notes.txt", {'h', 'i'});
    writeFile(dirs.receiveDir / ".hidden.zltx", {1});

    auto arrivals = receiver().scan();
    ASSERT_EQ(arrivals.size(), 2u);  // notes.txt and the hidden file are not offered
    EXPECT_EQ(arrivals[0].name, "a.zltx");
    EXPECT_EQ(arrivals[1].name, "b.zltx");
    for (auto& a : arrivals) EXPECT_FALSE(a.reason) << arrivalLogLine(a);
    auto s = sets();
    ASSERT_EQ(s.size(), 2u);
    // Sets are numbered in the order of arrival, so the sorted set names line up with the sorted
    // container names.
    EXPECT_EQ(s[0], arrivals[0].setName);  // a's set numbered lower
    EXPECT_EQ(arrivals[0].photos, 3);
    EXPECT_EQ(arrivals[1].photos, 4);
    EXPECT_EQ(arrivalLogLine(arrivals[0]), "received \"a.zltx\" as " + s[0] + ": 3 photos");
    // A stored photo is named from the set and photo numbers in the container's header, with three
    // digits each: set 5, photo 1 gives zltx_005_001.jpg. The folder's name is drawn anew and need
    // not hold the same number.
    EXPECT_TRUE(fs::exists(vududadoro / s[0] / "zltx_005_001.jpg"));
    EXPECT_TRUE(fs::exists(vududadoro / s[1] / "zltx_007_004.jpg"));
    // A container that was taken whole leaves the receive folder. Files that were not offered
    // stay, and the second scan still reports nothing for them.
    EXPECT_FALSE(fs::exists(dirs.receiveDir / "a.zltx"));
    EXPECT_FALSE(fs::exists(dirs.receiveDir / "b.zltx"));
    EXPECT_TRUE(fs::exists(dirs.receiveDir / "notes.txt"));
    EXPECT_TRUE(fs::exists(dirs.receiveDir / ".hidden.zltx"));
    EXPECT_TRUE(fs::exists(docs / "Inbox" / "left.txt"));
    EXPECT_TRUE(receiver().scan().empty());
}

TEST_F(Receiving, AnOpenedFileIsNeverMovedOrRemoved) {
    // Packed outside the receive folder, as a file opened from elsewhere would be; the false given
    // to receive leaves the source to its owner.
    fs::path c = makeContainer(work / "c", work / "out", 5, 3);
    Bytes before = readFile(c);
    Arrival a = receiver().receive(c, false);
    EXPECT_TRUE(a.setCreated) << arrivalLogLine(a);
    EXPECT_EQ(readFile(c), before);
    // A refused one stays where it is too.
    writeFile(work / "text.zltx", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});
    // Its 13 bytes are enough for the 12-byte header. The fifth byte, the letter o, reads as 111
    // items, whose table of 444 bytes cannot fit, so the reason is damaged and not that it is no
    // container.
    Arrival r = receiver().receive(work / "text.zltx", false);
    ASSERT_TRUE(r.reason);
    EXPECT_EQ(reasonText(*r.reason), "damaged: its contents do not fit the file");
    EXPECT_TRUE(fs::exists(work / "text.zltx"));
    // An empty keptAs says that no move into the kept folder took place.
    EXPECT_TRUE(r.keptAs.empty());
    EXPECT_EQ(sets().size(), 1u);
}

TEST_F(Receiving, EightyItemsGiveSeventySixPhotosAndTheFileIsKept) {
    fs::path c = makeContainer(work / "c", work / "out", 5, 80);
    // The packer splits at 76; make one container of 80 by hand from its layout.
    ASSERT_EQ(fs::path(c).filename(), "zlt_05_001.zltx");
    // These files lend the header their names. Their patterned bytes do not go into the container,
    // where each item is the same small photo.
    std::vector<fs::path> files;
    for (int k = 0; k < 80; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "zlt_05_%03d.jpg", k + 1);
        files.push_back(work / "f" / name);
        writeFile(files.back(), pattern(9, static_cast<std::uint8_t>(k)));
    }
    const Bytes one = photo(1);
    const auto S = static_cast<std::uint32_t>(one.size());
    Bytes out;
    std::vector<std::uint32_t> lengths(80, S);
    auto h = zltxHeaderFor(files, lengths, kVersion);
    // Sets the count in the header by hand, beyond the 76 that the packer puts into one container.
    h.itemCount = 80;
    auto hb = zltx::encodeHeader(h);
    out.insert(out.end(), hb.begin(), hb.end());
    // The whole table comes before the first item: 12 bytes of header, 80 descriptors of 4 bytes,
    // then the photos.
    for (int k = 0; k < 80; ++k) {
        auto d = zltx::encodeDescriptor({zltx::ZltxItemType::Jpg, S});
        out.insert(out.end(), d.begin(), d.end());
    }
    for (int k = 0; k < 80; ++k) {
        out.insert(out.end(), one.begin(), one.end());
        // The padding is the remainder itself, not the amount that rounds up to a multiple of
        // four: 5 bytes get one zero, 6 get two, 7 get three.
        out.insert(out.end(), S % 4, 0);
    }
    writeFile(dirs.receiveDir / "big.zltx", out);
    auto arrivals = receiver().scan();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(arrivals[0].setCreated) << arrivalLogLine(arrivals[0]);
    EXPECT_EQ(arrivals[0].photos, 76);
    // A reason does not by itself mean a refusal. Here the set was created and the reason tells
    // what was left out, so callers have to look at setCreated too.
    ASSERT_TRUE(arrivals[0].reason);
    EXPECT_EQ(reasonText(*arrivals[0].reason), "76 of 80 items taken (a container holds 76)");
    // Received, and said so: not among the refusals.
    EXPECT_TRUE(refusalLines(arrivals).empty());
    EXPECT_EQ(partlyReceivedLines(arrivals),
              (std::vector<std::pair<std::string, std::string>>{
                  {"big.zltx", "received as " + arrivals[0].setName + ", 76 of 80 items taken"}}));
    // The file goes to the kept folder although its set was stored, because four of its photos
    // exist nowhere else.
    EXPECT_TRUE(fs::exists(dirs.keptDir() / "big.zltx"));
    EXPECT_TRUE(fs::exists(vududadoro / arrivals[0].setName / "zltx_005_076.jpg"));
    EXPECT_FALSE(fs::exists(vududadoro / arrivals[0].setName / "zltx_005_077.jpg"));
}

TEST_F(Receiving, HostileFilesGetTheirReasonAndChangeNothingButKept) {
    // Lays out the 12 header bytes: version, item count at index 4, then the total length of the
    // items as a big-endian number in the last four.
    auto header = [](std::uint8_t n, std::uint32_t L, std::uint8_t major = 10, std::uint8_t minor = 31) {
        return Bytes{major, minor, 0xFF, 0, n, 0, 1, 2, std::uint8_t(L >> 24), std::uint8_t(L >> 16),
                     std::uint8_t(L >> 8), std::uint8_t(L)};
    };
    // The type sits in the top 4 bits and the size in the low 28, so type 1 with size 4 gives the
    // bytes 10 00 00 04 in hex. The largest size is thus 0x0FFFFFFF.
    auto desc = [](std::uint8_t type, std::uint32_t s) {
        std::uint32_t v = (std::uint32_t(type) << 28) | s;
        return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const Bytes four(4, 0xAB), five = {1, 2, 3, 4, 5, 0, 0, 0};
    const std::string damaged = "damaged: its contents do not fit the file";
    // Most container rows break one rule. In table.zltx three descriptors need 12 bytes and 4 are
    // there; in items.zltx the second item is missing; in sumL.zltx the total says 9 where the
    // sizes add up to 8. In bigS.zltx total and sizes agree, so the length of the file has to
    // decide. In rgb3.zltx the table fits, but items of type 5 do not count as photos.
    struct Case {
        const char* name;
        Bytes bytes;
        // The two recordings fail for different causes: x.zlta has room enough in its 24 bytes but
        // no valid name, while the one with a valid name states a count of 5, which needs 104
        // bytes, and has 6.
        std::string reason;
    } cases[] = {
        {"short.zltx", {0x0A, 0x1F, 0xFF}, "not a zltx container"},
        {"table.zltx", cat({header(3, 12), desc(1, 4)}), damaged},
        {"items.zltx", cat({header(2, 8), desc(1, 4), desc(1, 4), four}), damaged},
        {"past.zltx", cat({header(2, 8), desc(1, 4), desc(1, 400), four, four}), damaged},
        {"bigL.zltx", cat({header(2, 0xFFFFFFF8), desc(1, 4), desc(1, 4), four, four}), damaged},
        {"bigS.zltx", cat({header(2, 0x0FFFFFFF + 4), desc(1, 0x0FFFFFFF), desc(1, 4), four, four}), damaged},
        // A byte after the last item is no matter; the items are no photos.
        {"trail.zltx", cat({header(2, 8), desc(1, 4), desc(1, 4), four, four, {0}}),
         "refused: item 1 is not a readable JPEG photo"},
        {"sumL.zltx", cat({header(2, 9), desc(1, 4), desc(1, 4), four, four}), damaged},
        {"none.zltx", header(0, 0), "fewer than two photos in it"},
        {"one.zltx", cat({header(1, 4), desc(1, 4), four}), "fewer than two photos in it"},
        {"rgb3.zltx", cat({header(2, 8), desc(5, 4), desc(5, 4), four, four}), "fewer than two photos in it"},
        {"old.zltx", cat({header(2, 8, 10, 15), desc(1, 4), desc(1, 4), four, four}),
         "made by version 10.15; 10.16 or later is needed"},
        {"jpeg.zltx", cat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, Bytes(200, 0x11)}), "not a zltx container"},
        // Version 97.97 and 97 items: the table does not fit.
        {"text.zltx", Bytes(40, 'a'), damaged},
        {"x.zlta", Bytes(24, 0), "not a recording"},
        {"240105143012345.zlta", Bytes{0, 5, 0, 0, 1, 2}, "not a recording"},
    };
    (void)five;
    for (const auto& c : cases) writeFile(dirs.receiveDir / c.name, c.bytes);
    fs::create_directory(dirs.receiveDir / "dir.zltx");
    // The link leads to a container that would be received, so its refusal rests on its being a
    // link and not on the contents.
    fs::path target = makeContainer(work / "c", work / "out", 5, 3);
    fs::create_symlink(target, dirs.receiveDir / "link.zltx");
    // Saved before the snapshot, so that writing this setting is not taken for a change made by
    // the scan.
    platform::UserDefaults::standard().setInteger("someSetting", 3);
    platform::UserDefaults::standard().synchronize();
    auto before = tree(container.root());

    auto arrivals = receiver().scan();
    std::map<std::string, std::string> got;
    for (auto& a : arrivals) got[a.name] = a.reason ? reasonText(*a.reason) : "taken";
    // A name without an arrival reads as an empty text here, which matches no expected reason, so
    // a file passed over fails as well.
    for (const auto& c : cases) EXPECT_EQ(got[c.name], c.reason) << c.name;
    EXPECT_EQ(got["dir.zltx"], "not a file but a folder");
    EXPECT_EQ(got["link.zltx"], "not a file but a symbolic link");
    EXPECT_TRUE(sets().empty());
    // Moved as themselves, so that they are reported once: the link still a
    // link to its untouched target.
    EXPECT_TRUE(fs::is_symlink(dirs.keptDir() / "link.zltx"));
    EXPECT_EQ(fs::read_symlink(dirs.keptDir() / "link.zltx"), target);
    EXPECT_TRUE(fs::is_directory(dirs.keptDir() / "dir.zltx"));
    // The kept folder lies within the receive folder, so this also shows that neither it nor its
    // contents are offered again.
    EXPECT_TRUE(receiver().scan().empty());

    // Only the refused files moved, byte for byte, into Kept.
    auto after = tree(container.root());
    // Takes each moved file out of both snapshots. What is left must be equal, which covers the
    // files that nothing should have touched.
    for (const auto& c : cases) {
        std::string from = fs::relative(dirs.receiveDir / c.name, container.root()).string();
        std::string to = fs::relative(dirs.keptDir() / c.name, container.root()).string();
        // Stops here when the file is absent, because the lookup on the next line would otherwise
        // add an empty entry to the snapshot.
        ASSERT_TRUE(after.count(to)) << to;
        EXPECT_EQ(after[to], before[from]);
        before.erase(from);
        after.erase(to);
    }
    EXPECT_EQ(after, before);
    // Needs its own check, since a folder made and left empty would not appear in the snapshots.
    EXPECT_FALSE(fs::exists(docs / "Movies"));
}

TEST_F(Receiving, OneContainerSpaceAndWriteFailuresLeaveNoSet) {
    fs::path c = makeContainer(work / "c", work / "out", 5, 3);
    // The rule keeps the reserve untouched, so with exactly the reserve free a container of three
    // small photos is too much.
    freeBytes = kReceiveStorageReserve;  // room for nothing more
    Arrival a = receiver().receive(c, false);
    ASSERT_TRUE(a.reason);
    EXPECT_EQ(reasonText(*a.reason), "not enough free storage");
    EXPECT_TRUE(sets().empty());
}

TEST_F(Receiving, RecordingsJoinAudioOnceAndADifferentOneIsRefused) {
    // Count 1 needs 24 bytes and the file has 74: more bytes than the count asks for are accepted.
    Bytes rec = {0, 1, 0, 0};
    rec.resize(4 + 20 + 50, 7);
    writeFile(dirs.receiveDir / "240105143012345.zlta", rec);
    auto first = receiver().scan();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].recordingStored);
    EXPECT_FALSE(first[0].reason);
    EXPECT_EQ(readFile(dirs.audioDir / "240105143012345.zlta"), rec);
    EXPECT_FALSE(fs::exists(dirs.receiveDir / "240105143012345.zlta"));

    // The same bytes again count as received; other bytes are refused and kept.
    writeFile(dirs.receiveDir / "240105143012345.zlta", rec);
    EXPECT_FALSE(receiver().scan()[0].reason);
    Bytes other = rec;
    // Changes the last byte and keeps the length, so the two recordings can be told apart by their
    // contents and not by size.
    other.back() = 9;
    writeFile(dirs.receiveDir / "240105143012345.zlta", other);
    auto third = receiver().scan();
    ASSERT_TRUE(third[0].reason);
    EXPECT_EQ(reasonText(*third[0].reason), "a different recording of that name exists");
    // The stored recording wins over the later arrival, which goes whole to the kept folder
    // instead of replacing it.
    EXPECT_EQ(readFile(dirs.audioDir / "240105143012345.zlta"), rec);
    EXPECT_EQ(readFile(dirs.keptDir() / "240105143012345.zlta"), other);
    EXPECT_TRUE(receiver().scan().empty());  // a kept file is not offered again
}

// kill -9 at chosen points of a receive: the next scan finds the set whole
// once, or not at all and receives it anew, never a partial set beside a
// complete one.
TEST_F(Receiving, AReceiveKilledAnywhereLeavesTheSetWholeOnceAfterTheNextScan) {
    constexpr int kPhotos = 12;
    fs::path c = makeContainer(work / "c", work / "out", 5, kPhotos);
    // Held in memory, because a successful receive removes the file and every round has to put it
    // back. The name hides the fixture's member of the same name within this test.
    const Bytes container = readFile(c);
    // How long one receive takes here, to spread the kills over it.
    writeFile(dirs.receiveDir / "a.zltx", container);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(receiver().scan().size(), 1u);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    // The reference for all rounds. Its paths are relative to the set folder, so it still matches
    // when a later round draws another set name.
    const std::map<std::string, Bytes> whole = tree(vududadoro / sets().front());
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(kPhotos));
    // A fixed start gives the same sequence of numbers in every run; the delays still differ with
    // the measured time.
    std::uint64_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Clears what the round before left, so that exactly one set can be expected at the end of
        // this one.
        for (const auto& n : platform::files::listDirectory(vududadoro)) fs::remove_all(vududadoro / n);
        writeFile(dirs.receiveDir / "a.zltx", container);
        // A linear congruential step modulo 2 to the power of 64. Its low bits repeat soon, so the
        // delay is taken from the high ones; the remainder spreads it from 0 up to the measured
        // time.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const auto delay = std::chrono::microseconds((seed >> 33) % static_cast<std::uint64_t>(took.count() + 1));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child leaves by _exit straight after the scan, so it runs no destructors and no
            // gtest reporting. A normal exit path could remove the temporary folders that the
            // parent still uses.
            receiver().scan();
            ::_exit(0);
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        // Waiting makes sure that the child is gone before the parent scans, so two receivers do
        // not work in the same folders at once. A child that had already finished is collected
        // here too.
        int status = 0;
        ::waitpid(child, &status, 0);
        // The next launch.
        receiver().scan();
        auto s = sets();
        // Holds for both outcomes: a child that finished has left its set and no container to
        // take, and one killed earlier leaves the container for the parent's scan.
        ASSERT_EQ(s.size(), 1u) << "a set exists once";
        EXPECT_EQ(tree(vududadoro / s.front()), whole);
        EXPECT_FALSE(fs::exists(dirs.receiveDir / "a.zltx"));
    }
}

TEST_F(Receiving, AStagingFolderLeftByAKillIsRemovedAndTheContainerReceivedAgain) {
    fs::path c = makeContainer(work / "c", dirs.receiveDir, 5, 4);
    // What a receive killed half way leaves: the container, a staging folder with some photos.
    const fs::path staging = vududadoro / stagingName("bl_001");
    // The same bytes as the container's first photo, as a real half-done receive would have
    // written them.
    writeFile(staging / "zltx_005_001.jpg", photo(0));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("burstlingCntr"), 0);
    auto arrivals = receiver().scan();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(arrivals[0].setCreated) << arrivalLogLine(arrivals[0]);
    EXPECT_EQ(sets(), std::vector<std::string>{arrivals[0].setName});
    // Four photos and no more: the set comes from the container alone, and nothing left in the
    // staging folder is added to it.
    EXPECT_EQ(tree(vududadoro / arrivals[0].setName).size(), 4u);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(c));
    // Only our own staging names are touched.
    EXPECT_TRUE(isStagingName(".bl_013.receiving"));
    // A staging name needs the leading dot, bl_ with digits, and .receiving at the very end. Each
    // of these lacks at least one of them or carries something after the end.
    for (const char* other : {"bl_013", ".bl_013", ".bl_x.receiving", ".receiving", "x.receiving", ".bl_013.receivingx"})
        EXPECT_FALSE(isStagingName(other)) << other;
}

// A folder the receiver writes into that is a symbolic link to somewhere else
// gets nothing: no set, recording or kept file lands outside the container.
TEST_F(Receiving, NoFolderThatIsALinkIsWrittenThrough) {
    // Beside the application container and not in it, so a file that appears here was written
    // through the link.
    const fs::path outside = container.root().parent_path() / "outside";
    // The first two rows refuse the arrival because its destination is a link. In the third the
    // container is damaged anyway, and the link stands where refused files are kept, so the reason
    // stays that of the container.
    struct Case {
        const char* folder;
        const char* file;
        const char* reason;
    } cases[] = {
        {"Vududadoro", "a.zltx", "not stored: \"Vududadoro\" is not a real folder of the application"},
        {"Audio", "240105143012345.zlta", "not stored: \"Audio\" is not a real folder of the application"},
        {"ZLTX/Kept", "bad.zltx", "damaged: its contents do not fit the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(outside);
        fs::create_directories(outside);
        const fs::path folder = docs / c.folder;
        // The real folder has to go first, because a link cannot be created under a name that is
        // taken.
        fs::remove_all(folder);
        fs::create_directory_symlink(outside, folder);
        if (std::string(c.file) == "a.zltx") fs::rename(makeContainer(work / "c", work / "out", 5, 3), dirs.receiveDir / c.file);
        else if (std::string(c.file) == "bad.zltx") writeFile(dirs.receiveDir / c.file, Bytes(40, 'a'));
        else {
            Bytes rec = {0, 1, 0, 0};
            rec.resize(4 + 20 + 50, 7);
            writeFile(dirs.receiveDir / c.file, rec);
        }
        auto arrivals = receiver().scan();
        ASSERT_EQ(arrivals.size(), 1u);
        ASSERT_TRUE(arrivals[0].reason);
        EXPECT_EQ(reasonText(*arrivals[0].reason), c.reason);
        EXPECT_TRUE(platform::files::listDirectory(outside).empty());
        // Removes the link and not the folder it leads to; a real folder then takes its place for
        // the next row.
        fs::remove(folder);
        fs::create_directory(folder);
        // Clears what this round left beside the kept folder, so the next scan again has one
        // arrival.
        for (const auto& n : platform::files::listDirectory(dirs.receiveDir))
            if (n != "Kept") fs::remove_all(dirs.receiveDir / n);
    }
}

// An item is stored only when its bytes are a photo of its type.
TEST_F(Receiving, ContainersWhoseItemsAreNoPhotosOfTheirTypeAreRefused) {
    const Bytes jpg = photo(3), heic = photo(4, "heic");
    auto bomb = platform::files::readAll(fs::path(VD_FUZZ_CORPUS_DIR) / "decode" / "hostile-grid-16384-declared-8x16.heic");
    // Stops the test when the corpus file cannot be read, because the table below dereferences it.
    ASSERT_TRUE(bomb);
    // Builds a container around arbitrary item bytes. The optional sizes replace the true ones in
    // the header and the descriptors, so a file can state sizes that its items do not have; when
    // given, there must be one for each item.
    auto pack = [](const std::vector<std::pair<zltx::ZltxItemType, Bytes>>& items, std::vector<std::uint32_t> sizes = {}) {
        Bytes out;
        zltx::ZltxHeader h;
        h.versionMajor = 10;
        h.versionMinor = 31;
        h.setNumber = 5;
        h.itemCount = static_cast<std::uint8_t>(items.size());
        h.firstPhotoNumber = 1;
        if (sizes.empty())
            for (auto& i : items) sizes.push_back(static_cast<std::uint32_t>(i.second.size()));
        // The bytes laid out by their true sizes; the descriptors may say otherwise.
        Bytes body;
        for (auto& i : items) {
            body.insert(body.end(), i.second.begin(), i.second.end());
            body.insert(body.end(), i.second.size() % 4, 0);
        }
        std::uint64_t laid = 0;
        // The comma runs both sums for each size: the header's total counts the sizes without
        // padding, while laid counts them with it.
        for (auto s : sizes) h.totalLength += s, laid += zltx::paddedLength(s);
        // Grows the body with zeros when the stated sizes need more room than the true ones, so
        // that the container is not refused as too short and the check of the photos decides.
        if (body.size() < laid) body.resize(static_cast<std::size_t>(laid), 0);
        auto hb = zltx::encodeHeader(h);
        out.insert(out.end(), hb.begin(), hb.end());
        for (std::size_t k = 0; k < items.size(); ++k) {
            auto d = zltx::encodeDescriptor({items[k].first, sizes[k]});
            out.insert(out.end(), d.begin(), d.end());
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    using T = zltx::ZltxItemType;
    const auto J = static_cast<std::uint32_t>(jpg.size());
    // The reason names the item by its place, counted from 1. In typed.zltx and dng.zltx the first
    // item is a good photo, so it is the second that is reported.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;  // empty: received
    } cases[] = {
        {"photos.zltx", pack({{T::Jpg, jpg}, {T::Jpg, jpg}, {T::Heic, heic}}), ""},
        {"zero.zltx", pack({{T::Jpg, Bytes{}}, {T::Jpg, Bytes{}}, {T::Jpg, Bytes{}}}), "refused: item 1 is empty, not a JPEG photo"},
        // The sizes shifted by 4: the first item a truncated JPEG, the second begins inside the first.
        {"shifted.zltx", pack({{T::Jpg, jpg}, {T::Jpg, jpg}}, {J - 4, J + 4}), "refused: item 2 is not a readable JPEG photo"},
        {"typed.zltx", pack({{T::Jpg, jpg}, {T::Heic, jpg}}), "refused: item 2 is not a readable HEIC photo"},
        {"bomb.zltx", pack({{T::Heic, *bomb}, {T::Heic, *bomb}}), "refused: item 1 is not a readable HEIC photo"},
        {"dng.zltx", pack({{T::Jpg, jpg}, {T::Dng, Bytes(20, 'x')}}), "refused: item 2 is not a DNG photo"},
    };
    for (const auto& c : cases) writeFile(dirs.receiveDir / c.name, c.bytes);
    std::map<std::string, std::string> got;
    for (auto& a : receiver().scan()) got[a.name] = a.reason ? reasonText(*a.reason) : "";
    for (const auto& c : cases) EXPECT_EQ(got[c.name], c.reason) << c.name;
    // The set is that of photos.zltx. A missing arrival would also read as an empty reason above,
    // so this count is what proves that it was received. It also shows that one bad item keeps the
    // good ones beside it from being stored.
    EXPECT_EQ(sets().size(), 1u);
    // The hostile containers are kept whole, nothing of them stored.
    for (const auto& c : cases) {
        if (!c.reason.empty()) {
            EXPECT_EQ(readFile(dirs.keptDir() / c.name), c.bytes) << c.name;
        }
    }
}

TEST_F(Receiving, AKeptNameNeverExceedsTheLongestNameAFolderTakes) {
    const std::string stem(250, 'n');
    const std::string name = stem + ".zltx";  // 255 bytes
    // From the second round on the full name is taken in the kept folder, so another has to be
    // found that still fits into 255 bytes.
    for (int round = 0; round < 3; ++round) {
        writeFile(dirs.receiveDir / name, Bytes(40, 'a'));
        auto arrivals = receiver().scan();
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_FALSE(arrivals[0].keptAs.empty()) << round;
        EXPECT_LE(arrivals[0].keptAs.filename().string().size(), 255u);
        EXPECT_FALSE(fs::exists(dirs.receiveDir / name)) << round;
    }
    // Three files for three rounds: a later refusal does not replace an earlier one.
    EXPECT_EQ(platform::files::listDirectory(dirs.keptDir()).size(), 3u);
    // A name of multi-byte characters is cut between characters.
    const std::string wide = [] {
        std::string w;
        for (int i = 0; i < 83; ++i) w += "\xC3\xA9";  // 166 bytes
        return w + std::string(84, 'x') + ".zltx";     // 255 bytes
    }();
    // Occupies the name, so that keptNameFor has to make a different one from a name that is
    // already at the limit.
    writeFile(dirs.keptDir() / wide, {1});
    fs::path p = keptNameFor(dirs.keptDir(), wide);
    EXPECT_LE(p.filename().string().size(), 255u);
    EXPECT_EQ(p.extension(), ".zltx");
}

TEST(ShareReasons, NamesAreQuotedAndEscapedAndTheAlertStaysShort) {
    // Quotes and backslashes get a backslash, a line break becomes \n and other control bytes
    // become \x with two hex digits. Well-formed text such as an accented letter stays, a byte
    // that is not UTF-8 is escaped, and so is the control character C2 9B although its encoding is
    // valid.
    struct Case {
        std::string name, quoted;
    } cases[] = {
        {"a.zltx", "\"a.zltx\""},
        {"two\nlines.zltx", "\"two\\nlines.zltx\""},
        {"\x1b[31mred.zltx", "\"\\x1B[31mred.zltx\""},
        {"q\"uote\\.zltx", "\"q\\\"uote\\\\.zltx\""},
        {"caf\xC3\xA9.zltx", "\"caf\xC3\xA9.zltx\""},
        {"bad\xFF.zltx", "\"bad\\xFF.zltx\""},
        {"c1\xC2\x9B.zltx", "\"c1\\xC2\\x9B.zltx\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedName(c.name), c.quoted) << c.quoted;
    // The limit counts characters without the quotes: five letters, the ellipsis as one although
    // it takes three bytes, and the five of the extension make 11. The cut falls in the stem, so
    // the extension stays readable.
    EXPECT_EQ(shortQuotedName(std::string(60, 'a') + ".zltx", 11), "\"aaaaa\xE2\x80\xA6.zltx\"");
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 140; ++i) many.emplace_back("f" + std::to_string(i) + ".zltx", "not a zltx container");
    const std::string text = alertReasonList(many);
    // Five of the 140 reasons are shown, each followed by a line break, and the closing line tells
    // of the other 135 without one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kAlertReasonLines));
    EXPECT_TRUE(text.ends_with("and 135 more (see the log)")) << text;
}

namespace {
struct ShareDirs : ::testing::Test {
    vdtest::TempDir tmp;
    fs::path tmpDir = tmp.path() / "Tmp";
    fs::path setDir(int set) { return tmp.path() / "Vududadoro" / ("bl_" + std::to_string(set)); }
    // Photo numbers run from 1, so index 0 is photo 1. The contents are patterned bytes and no
    // photos: the sending side packs or lists the files without needing them to decode.
    std::vector<fs::path> makeSet(int set, int count, const std::string& prefix = "zlt", const std::string& ext = "jpg") {
        std::vector<fs::path> out;
        for (int k = 1; k <= count; ++k) {
            char name[64];
            // Captured sets are named zlt_%02d_%03d, received ones zltx_%03d_%03d.
            std::snprintf(name, sizeof name, prefix == "zlt" ? "%s_%02d_%03d.%s" : "%s_%03d_%03d.%s", prefix.c_str(),
                          set, k, ext.c_str());
            out.push_back(setDir(set) / name);
            writeFile(out.back(), pattern(50 + static_cast<std::size_t>(k), static_cast<std::uint8_t>(set + k)));
        }
        fs::create_directories(tmpDir);
        return out;
    }
};
}  // namespace

TEST_F(ShareDirs, ByDateWithContainersPacksEachSetAndSendsTheDaysAudio) {
    // Just the first photo of each set is handed over; airDropByDate finds the others in the
    // folder of that photo.
    std::vector<fs::path> firsts = {makeSet(11, 10)[0], makeSet(12, 12)[0], makeSet(13, 8)[0]};
    // A stray file in a set folder: left out when the set is packed, sent along when the files go
    // out as they are.
    writeFile(setDir(12) / "zz.txt", {1});
    std::vector<fs::path> audio = {tmp.path() / "Audio" / "240105143012345.zlta"};
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    auto r = airDropByDate(firsts, audio, true, tmpDir, kVersion,
                           [&](std::size_t i, std::size_t n) { progress.emplace_back(i, n); });
    ASSERT_TRUE(r.ok) << r.error;
    // Containers come in the order of the sets given, with the recordings after them.
    EXPECT_EQ(r.sendList, (std::vector<fs::path>{tmpDir / "zlt_11_001.zltx", tmpDir / "zlt_12_001.zltx",
                                                 tmpDir / "zlt_13_001.zltx", audio[0]}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
    // Index 4 of the header is the item count.
    EXPECT_EQ(readFile(tmpDir / "zlt_12_001.zltx")[4], 12);  // zz.txt is left out

    fs::remove_all(tmpDir);
    auto off = airDropByDate(firsts, audio, false, tmpDir, kVersion);
    // 10 + 12 + 8 photos and the stray text file make 31.
    ASSERT_EQ(off.sendList.size(), 31u);  // every file, no audio
    EXPECT_EQ(off.sendList[0], firsts[0]);
    EXPECT_EQ(off.sendList[10], firsts[1]);
}

TEST_F(ShareDirs, ByDateSplitsLongSetsAndNeverOverwritesAContainer) {
    // 91 photos split into 76 and 15, so the second container is named after photo 77.
    auto r = airDropByDate({makeSet(7, 91)[0]}, {}, true, tmpDir, kVersion);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sendList, (std::vector<fs::path>{tmpDir / "zlt_07_001.zltx", tmpDir / "zlt_07_077.zltx"}));

    fs::remove_all(tmpDir);
    // Two folders with the same file names, so both containers would be called zltx_005_001.zltx;
    // the second gets -1 instead of replacing the first.
    auto a = makeSet(5, 3, "zltx")[0];
    fs::path other = tmp.path() / "Vududadoro" / "bl_99";
    fs::create_directories(other);
    for (auto& f : fs::directory_iterator(setDir(5))) fs::copy_file(f.path(), other / f.path().filename());
    auto two = airDropByDate({a, other / a.filename()}, {}, true, tmpDir, kVersion);
    ASSERT_TRUE(two.ok) << two.error;
    EXPECT_EQ(two.sendList, (std::vector<fs::path>{tmpDir / "zltx_005_001.zltx", tmpDir / "zltx_005_001-1.zltx"}));
}

TEST_F(ShareDirs, HomeRowShareAsFilesOrOneContainer) {
    auto photos = makeSet(5, 12);
    auto files = prepareRowShare(photos, false, tmpDir, kVersion);
    ASSERT_TRUE(files.ok);
    // The same request answers by activity: AirDrop gets all twelve photos, while saving to files
    // gets just the first.
    EXPECT_EQ(itemsForActivity(files.request, platform::ui::kActivityAirDrop), photos);
    EXPECT_EQ(itemsForActivity(files.request, platform::ui::kActivitySaveToFiles), std::vector<fs::path>{photos[0]});

    // Indexes 6, 2 and 8 are photos 7, 3 and 9. The order given is kept and not sorted, so the
    // container is named after photo 7.
    auto packed = prepareRowShare({photos[6], photos[2], photos[8]}, true, tmpDir, kVersion);
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_EQ(packed.request.actualPhotosToSend, std::vector<fs::path>{tmpDir / "zlt_05_007.zltx"});
    EXPECT_EQ(packed.request.placeholder, packed.request.actualPhotosToSend);
    Bytes c = readFile(tmpDir / "zlt_05_007.zltx");
    ASSERT_GE(c.size(), 12u);
    // After a zero come the item count 3, the set number 5, and then 7 and 9, the numbers of the
    // first and the last photo handed over.
    EXPECT_EQ((Bytes{c[3], c[4], c[5], c[6], c[7]}), (Bytes{0, 3, 5, 7, 9}));
    // The container is the one entry in the folder, so packing leaves no working files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmpDir), fs::directory_iterator()), 1);

    fs::remove_all(tmpDir);
    // Photo 4 disappears between being chosen and being shared. The request must fail as a whole
    // instead of sending the other photo alone, in both modes.
    fs::remove(photos[3]);
    auto gone = prepareRowShare({photos[1], photos[3]}, true, tmpDir, kVersion);
    EXPECT_FALSE(gone.ok);
    // A failed pack leaves no half-written container. The folder was removed above and is_empty
    // throws for a missing path, so the call must also have made it again.
    EXPECT_TRUE(fs::is_empty(tmpDir));
    EXPECT_FALSE(prepareRowShare({photos[1], photos[3]}, false, tmpDir, kVersion).ok);
}

TEST(ShareRequestRules, ItemsAndRatingRequest) {
    ShareRequest none;
    none.setFiles({"/a/x.jpg", "/a/y.jpg"});
    // Files alone are not enough: without one of the mode flags a request yields no items.
    EXPECT_TRUE(itemsForActivity(none, platform::ui::kActivityAirDrop).empty());  // no mode flag

    // The first row is the one that is offered. The others change a single value of it: the us
    // flag, the accepted number, or the path of the first file, which is then no container.
    struct Case {
        const char* first;
        bool us;
        std::int32_t accepted;
        bool offered;
    } cases[] = {{"/t/zlt_05_007.zltx", true, 0, true}, {"/t/zlt_05_007.zltx", false, 0, false},
                 {"/t/zlt_05_007.zltx", true, 1, false}, {"/s/zlt_05_007.jpg", true, 0, false},
                 {"/s/DuVo_1.mp4", true, 0, false},      {"/s/zlt_05_007.dng", true, 0, false}};
    for (const auto& c : cases) {
        ShareRequest r;
        r.sharePhotosPlusVideoInZltxContainer = true;
        r.setFiles({c.first});
        EXPECT_EQ(offersRatingRequest(r, c.us, c.accepted), c.offered) << c.first;
    }
    // The count together with the first and the last entry pins the list, so adding, removing or
    // moving an entry at either end fails here.
    EXPECT_EQ(excludedActivityTypes().size(), 9u);
    EXPECT_EQ(excludedActivityTypes().front(), "Print");
    EXPECT_EQ(excludedActivityTypes().back(), "PostToTencentWeibo");
}

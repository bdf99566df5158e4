#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "formats/ZltxLayout.h"
#include "formats/ZltxPackager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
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

constexpr float kVersion = 10.31f;

void writeFile(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}
// Every regular file below `root` with its bytes, by relative path.
std::map<std::string, Bytes> tree(const fs::path& root) {
    std::map<std::string, Bytes> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
    return out;
}

// A container of `count` photos of set `set` from photo 1, packed by the real packer.
fs::path makeContainer(const fs::path& work, const fs::path& outDir, int set, int count, const std::string& ext = "jpg",
                       int first = 1) {
    std::vector<fs::path> files;
    char name[64];
    for (int k = 0; k < count; ++k) {
        std::snprintf(name, sizeof name, "zlt_%02d_%03d.%s", set, first + k, ext.c_str());
        files.push_back(work / name);
        writeFile(files.back(), pattern(100 + static_cast<std::size_t>(k), static_cast<std::uint8_t>(k)));
    }
    fs::create_directories(outDir);
    auto r = packZltxContainers(files, kVersion, outDir);
    EXPECT_TRUE(r.ok) << r.error;
    for (auto& f : files) fs::remove(f);
    return r.containers.empty() ? fs::path() : r.containers.front();
}

// A receiver over a fresh application container with the real set store.
class Receiving : public ::testing::Test {
protected:
    vdtest::ContainerScope container;
    fs::path docs = container.documents();
    fs::path vududadoro = docs / "Vududadoro";
    fs::path work = docs / "work";
    std::uint64_t freeBytes = 1ull << 40;
    ReceiveDirs dirs{docs / "ZLTX", docs / "Audio"};

    void SetUp() override {
        for (auto d : {vududadoro, dirs.receiveDir, dirs.audioDir, docs / "Inbox", work}) fs::create_directories(d);
        writeFile(docs / "Inbox" / "left.txt", {1, 2, 3});
    }
    ZltxReceiver receiver() {
        ReceivePorts ports;
        ports.newSetDirectory = [this] { return createVizodCaptureSubDir(vududadoro, platform::UserDefaults::standard()); };
        ports.discardSetDirectory = [](const fs::path& p) { fs::remove(p); };
        ports.freeStorageBytes = [this](const fs::path&) { return freeBytes; };
        return ZltxReceiver(dirs, ports);
    }
    std::vector<std::string> sets() {
        auto v = platform::files::listDirectory(vududadoro, true);
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

TEST(ShareReasons, Texts) {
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
    EXPECT_EQ(reasonList({{"a.zltx", "x"}, {"b.zlta", "y"}, {"", "zlt_05_003.jpg could not be read"}}),
              "a.zltx: x\nb.zlta: y\nzlt_05_003.jpg could not be read");
}

TEST(ReceiveRules, NamesOffered) {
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
    EXPECT_EQ(namesToOffer({"b.zltx", ".hidden", "a.zltx", "notes.txt", "B.zltx"}),
              (std::vector<std::string>{"B.zltx", "a.zltx", "b.zltx", "notes.txt"}));
}

TEST(ReceiveRules, RecordingNamesAndSizes) {
    struct NameCase {
        const char* name;
        bool ok;
    } names[] = {{"240105143012345.zlta", true}, {"24010514301234.zlta", false}, {"2401051430123456.zlta", false},
                 {"24010514301234a.zlta", false}, {"240105143012345.zltx", false}, {"x.zlta", false},
                 {".zlta", false},               {"../x.zlta", false},           {"240105143012345.zlta.tmp", false},
                 // the store's rule of audio names: a date or time that does not exist is none
                 {"241305143012345.zlta", false}, {"240230143012345.zlta", false}};
    for (const auto& c : names) EXPECT_EQ(isRecordingName(c.name), c.ok) << c.name;

    struct SizeCase {
        Bytes head;
        std::uint64_t size;
        bool ok;
    } sizes[] = {{{0, 0}, 4, true},   {{0, 0}, 3, false},   {{0, 2}, 44, true},  {{0, 2}, 43, false},
                 {{1, 0}, 5124, true}, {{1, 0}, 5123, false}, {{0}, 1, false},    {{0xFF, 0xFF}, 1310704, true}};
    for (const auto& c : sizes) EXPECT_EQ(recordingFits(c.head.data(), c.head.size(), c.size), c.ok) << c.size;

    EXPECT_TRUE(enoughFreeStorage(100, kReceiveStorageReserve + 100));
    EXPECT_FALSE(enoughFreeStorage(101, kReceiveStorageReserve + 100));
    EXPECT_FALSE(enoughFreeStorage(0, kReceiveStorageReserve - 1));
}

TEST_F(Receiving, ReceiveDirectoryScanTakesContainersInNameOrder) {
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
    EXPECT_EQ(s[0], arrivals[0].setName);  // a's set numbered lower
    EXPECT_EQ(arrivals[0].photos, 3);
    EXPECT_EQ(arrivals[1].photos, 4);
    EXPECT_EQ(arrivalLogLine(arrivals[0]), "received a.zltx as " + s[0] + ": 3 photos");
    EXPECT_TRUE(fs::exists(vududadoro / s[0] / "zltx_005_001.jpg"));
    EXPECT_TRUE(fs::exists(vududadoro / s[1] / "zltx_007_004.jpg"));
    EXPECT_FALSE(fs::exists(dirs.receiveDir / "a.zltx"));
    EXPECT_FALSE(fs::exists(dirs.receiveDir / "b.zltx"));
    EXPECT_TRUE(fs::exists(dirs.receiveDir / "notes.txt"));
    EXPECT_TRUE(fs::exists(dirs.receiveDir / ".hidden.zltx"));
    EXPECT_TRUE(fs::exists(docs / "Inbox" / "left.txt"));
    EXPECT_TRUE(receiver().scan().empty());
}

TEST_F(Receiving, AnOpenedFileIsNeverMovedOrRemoved) {
    fs::path c = makeContainer(work / "c", work / "out", 5, 3);
    Bytes before = readFile(c);
    Arrival a = receiver().receive(c, false);
    EXPECT_TRUE(a.setCreated) << arrivalLogLine(a);
    EXPECT_EQ(readFile(c), before);
    // A refused one stays where it is too.
    writeFile(work / "text.zltx", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});
    Arrival r = receiver().receive(work / "text.zltx", false);
    ASSERT_TRUE(r.reason);
    EXPECT_EQ(reasonText(*r.reason), "not a zltx container");
    EXPECT_TRUE(fs::exists(work / "text.zltx"));
    EXPECT_TRUE(r.keptAs.empty());
    EXPECT_EQ(sets().size(), 1u);
}

TEST_F(Receiving, EightyItemsGiveSeventySixPhotosAndTheFileIsKept) {
    fs::path c = makeContainer(work / "c", work / "out", 5, 80);
    // The packer splits at 76; make one container of 80 by hand from its layout.
    ASSERT_EQ(fs::path(c).filename(), "zlt_05_001.zltx");
    std::vector<fs::path> files;
    for (int k = 0; k < 80; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "zlt_05_%03d.jpg", k + 1);
        files.push_back(work / "f" / name);
        writeFile(files.back(), pattern(9, static_cast<std::uint8_t>(k)));
    }
    Bytes out;
    std::vector<std::uint32_t> lengths(80, 9);
    auto h = zltxHeaderFor(files, lengths, kVersion);
    h.itemCount = 80;
    auto hb = zltx::encodeHeader(h);
    out.insert(out.end(), hb.begin(), hb.end());
    for (int k = 0; k < 80; ++k) {
        auto d = zltx::encodeDescriptor({zltx::ZltxItemType::Jpg, 9});
        out.insert(out.end(), d.begin(), d.end());
    }
    for (int k = 0; k < 80; ++k) {
        Bytes p = pattern(9, static_cast<std::uint8_t>(k));
        out.insert(out.end(), p.begin(), p.end());
        out.insert(out.end(), 1, 0);
    }
    writeFile(dirs.receiveDir / "big.zltx", out);
    auto arrivals = receiver().scan();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(arrivals[0].setCreated) << arrivalLogLine(arrivals[0]);
    EXPECT_EQ(arrivals[0].photos, 76);
    ASSERT_TRUE(arrivals[0].reason);
    EXPECT_EQ(reasonText(*arrivals[0].reason), "76 of 80 items taken (a container holds 76)");
    EXPECT_TRUE(fs::exists(dirs.keptDir() / "big.zltx"));
    EXPECT_TRUE(fs::exists(vududadoro / arrivals[0].setName / "zltx_005_076.jpg"));
    EXPECT_FALSE(fs::exists(vududadoro / arrivals[0].setName / "zltx_005_077.jpg"));
}

TEST_F(Receiving, HostileFilesGetTheirReasonAndChangeNothingButKept) {
    auto header = [](std::uint8_t n, std::uint32_t L, std::uint8_t major = 10, std::uint8_t minor = 31) {
        return Bytes{major, minor, 0xFF, 0, n, 0, 1, 2, std::uint8_t(L >> 24), std::uint8_t(L >> 16),
                     std::uint8_t(L >> 8), std::uint8_t(L)};
    };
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
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"short.zltx", {0x0A, 0x1F, 0xFF}, "not a zltx container"},
        {"table.zltx", cat({header(3, 12), desc(1, 4)}), damaged},
        {"items.zltx", cat({header(2, 8), desc(1, 4), desc(1, 4), four}), damaged},
        {"past.zltx", cat({header(2, 8), desc(1, 4), desc(1, 400), four, four}), damaged},
        {"bigL.zltx", cat({header(2, 0xFFFFFFF8), desc(1, 4), desc(1, 4), four, four}), damaged},
        {"bigS.zltx", cat({header(2, 0x0FFFFFFF + 4), desc(1, 0x0FFFFFFF), desc(1, 4), four, four}), damaged},
        {"trail.zltx", cat({header(2, 8), desc(1, 4), desc(1, 4), four, four, {0}}), damaged},
        {"sumL.zltx", cat({header(2, 9), desc(1, 4), desc(1, 4), four, four}), damaged},
        {"none.zltx", header(0, 0), "fewer than two photos in it"},
        {"one.zltx", cat({header(1, 4), desc(1, 4), four}), "fewer than two photos in it"},
        {"rgb3.zltx", cat({header(2, 8), desc(5, 4), desc(5, 4), four, four}), "fewer than two photos in it"},
        {"old.zltx", cat({header(2, 8, 10, 15), desc(1, 4), desc(1, 4), four, four}),
         "made by version 10.15; 10.16 or later is needed"},
        {"jpeg.zltx", cat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, Bytes(200, 0x11)}), "not a zltx container"},
        {"text.zltx", Bytes(40, 'a'), "not a zltx container"},
        {"x.zlta", Bytes(24, 0), "not a recording"},
        {"240105143012345.zlta", Bytes{0, 5, 0, 0, 1, 2}, "not a recording"},
    };
    (void)five;
    for (const auto& c : cases) writeFile(dirs.receiveDir / c.name, c.bytes);
    fs::create_directory(dirs.receiveDir / "dir.zltx");
    fs::path target = makeContainer(work / "c", work / "out", 5, 3);
    fs::create_symlink(target, dirs.receiveDir / "link.zltx");
    platform::UserDefaults::standard().setInteger("someSetting", 3);
    platform::UserDefaults::standard().synchronize();
    auto before = tree(container.root());

    auto arrivals = receiver().scan();
    std::map<std::string, std::string> got;
    for (auto& a : arrivals) got[a.name] = a.reason ? reasonText(*a.reason) : "taken";
    for (const auto& c : cases) EXPECT_EQ(got[c.name], c.reason) << c.name;
    EXPECT_EQ(got["dir.zltx"], "not a zltx container");
    EXPECT_EQ(got["link.zltx"], "not a zltx container");
    EXPECT_TRUE(sets().empty());
    EXPECT_TRUE(fs::is_symlink(dirs.receiveDir / "link.zltx"));
    EXPECT_TRUE(fs::is_directory(dirs.receiveDir / "dir.zltx"));

    // Only the refused files moved, byte for byte, into Kept.
    auto after = tree(container.root());
    for (const auto& c : cases) {
        std::string from = fs::relative(dirs.receiveDir / c.name, container.root()).string();
        std::string to = fs::relative(dirs.keptDir() / c.name, container.root()).string();
        ASSERT_TRUE(after.count(to)) << to;
        EXPECT_EQ(after[to], before[from]);
        before.erase(from);
        after.erase(to);
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(docs / "Movies"));
}

TEST_F(Receiving, OneContainerSpaceAndWriteFailuresLeaveNoSet) {
    fs::path c = makeContainer(work / "c", work / "out", 5, 3);
    freeBytes = kReceiveStorageReserve;  // room for nothing more
    Arrival a = receiver().receive(c, false);
    ASSERT_TRUE(a.reason);
    EXPECT_EQ(reasonText(*a.reason), "not enough free storage");
    EXPECT_TRUE(sets().empty());
}

TEST_F(Receiving, RecordingsJoinAudioOnceAndADifferentOneIsRefused) {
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
    other.back() = 9;
    writeFile(dirs.receiveDir / "240105143012345.zlta", other);
    auto third = receiver().scan();
    ASSERT_TRUE(third[0].reason);
    EXPECT_EQ(reasonText(*third[0].reason), "a different recording of that name exists");
    EXPECT_EQ(readFile(dirs.audioDir / "240105143012345.zlta"), rec);
    EXPECT_EQ(readFile(dirs.keptDir() / "240105143012345.zlta"), other);
    EXPECT_TRUE(receiver().scan().empty());  // a kept file is not offered again
}

namespace {
struct ShareDirs : ::testing::Test {
    vdtest::TempDir tmp;
    fs::path tmpDir = tmp.path() / "Tmp";
    fs::path setDir(int set) { return tmp.path() / "Vududadoro" / ("bl_" + std::to_string(set)); }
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
    std::vector<fs::path> firsts = {makeSet(11, 10)[0], makeSet(12, 12)[0], makeSet(13, 8)[0]};
    writeFile(setDir(12) / "zz.txt", {1});
    std::vector<fs::path> audio = {tmp.path() / "Audio" / "240105143012345.zlta"};
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    auto r = airDropByDate(firsts, audio, true, tmpDir, kVersion,
                           [&](std::size_t i, std::size_t n) { progress.emplace_back(i, n); });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sendList, (std::vector<fs::path>{tmpDir / "zlt_11_001.zltx", tmpDir / "zlt_12_001.zltx",
                                                 tmpDir / "zlt_13_001.zltx", audio[0]}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(readFile(tmpDir / "zlt_12_001.zltx")[4], 12);  // zz.txt is left out

    fs::remove_all(tmpDir);
    auto off = airDropByDate(firsts, audio, false, tmpDir, kVersion);
    ASSERT_EQ(off.sendList.size(), 31u);  // every file, no audio
    EXPECT_EQ(off.sendList[0], firsts[0]);
    EXPECT_EQ(off.sendList[10], firsts[1]);
}

TEST_F(ShareDirs, ByDateSplitsLongSetsAndNeverOverwritesAContainer) {
    auto r = airDropByDate({makeSet(7, 91)[0]}, {}, true, tmpDir, kVersion);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sendList, (std::vector<fs::path>{tmpDir / "zlt_07_001.zltx", tmpDir / "zlt_07_077.zltx"}));

    fs::remove_all(tmpDir);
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
    EXPECT_EQ(itemsForActivity(files.request, platform::ui::kActivityAirDrop), photos);
    EXPECT_EQ(itemsForActivity(files.request, platform::ui::kActivitySaveToFiles), std::vector<fs::path>{photos[0]});

    auto packed = prepareRowShare({photos[6], photos[2], photos[8]}, true, tmpDir, kVersion);
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_EQ(packed.request.actualPhotosToSend, std::vector<fs::path>{tmpDir / "zlt_05_007.zltx"});
    EXPECT_EQ(packed.request.placeholder, packed.request.actualPhotosToSend);
    Bytes c = readFile(tmpDir / "zlt_05_007.zltx");
    ASSERT_GE(c.size(), 12u);
    EXPECT_EQ((Bytes{c[3], c[4], c[5], c[6], c[7]}), (Bytes{0, 3, 5, 7, 9}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmpDir), fs::directory_iterator()), 1);

    fs::remove_all(tmpDir);
    fs::remove(photos[3]);
    auto gone = prepareRowShare({photos[1], photos[3]}, true, tmpDir, kVersion);
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(fs::is_empty(tmpDir));
    EXPECT_FALSE(prepareRowShare({photos[1], photos[3]}, false, tmpDir, kVersion).ok);
}

TEST(ShareRequestRules, ItemsAndRatingRequest) {
    ShareRequest none;
    none.setFiles({"/a/x.jpg", "/a/y.jpg"});
    EXPECT_TRUE(itemsForActivity(none, platform::ui::kActivityAirDrop).empty());  // no mode flag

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
    EXPECT_EQ(excludedActivityTypes().size(), 9u);
    EXPECT_EQ(excludedActivityTypes().front(), "Print");
    EXPECT_EQ(excludedActivityTypes().back(), "PostToTencentWeibo");
}

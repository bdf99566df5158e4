/*
 * Checks the lossless photo formats from both ends: frames are encoded, stored and decoded again,
 * and damaged or foreign bytes must give no image or neutral values. The helpers build inputs in
 * memory, such as a compressed stream or a set header file around an archive, so that a test can
 * change a single byte of a valid input. Tests that need files work in a directory of their own,
 * which they empty first and remove at the end. The set header tests go from the note's text
 * through the header file to a decoded image that carries its orientation and tag.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "formats/RgbLossless.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"

namespace fs = std::filesystem;
using namespace vd::lossless;
using platform::Dict;
using platform::Value;

namespace {

// The process id and the test's name keep parallel runs and other tests out of the directory.
// Leftovers under the same name are removed first, since the tests below depend on exactly which
// files exist. The caller removes the directory.
fs::path freshDir() {
    const fs::path d = fs::temp_directory_path() /
                       ("vd-lossless-" + std::to_string(getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The single byte is no valid photo, so a test that uses these files can only pass on their names.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run.
// Such bytes hardly compress, which makes them the hard case for the encoder.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

// Gives the encoder room for the worst case, so that input which does not shrink still fits. The
// result is used as the whole content of an .rgb2 file.
Bytes stream(const Bytes& raw) {
    return platform::compression::encodeLz4Stream(raw.data(), raw.size(),
                                                  platform::compression::lz4StreamWorstCase(raw.size()));
}

// A set header file: 12 header bytes, a type-7 descriptor, the archive, trailing bytes.
Bytes setHeaderFile(const Value& exif, std::size_t trailing = 0) {
    const Bytes a = platform::archive::archivedData(exif);
    // The other header bytes stay zero, including the version and the item count, and the reader
    // is still expected to find the archive.
    Bytes f(16, 0);
    f[2] = 0xFF;
    // The type sits in the upper four bits. The lower four and byte 13 are the high part of the
    // length and stay zero.
    f[12] = 7 << 4;
    // Only the low 16 bits of the length are written, high byte first, so the archive must be
    // shorter than 65536 bytes. A length of 300 becomes 01 2C.
    f[14] = static_cast<std::uint8_t>(a.size() >> 8);
    f[15] = static_cast<std::uint8_t>(a.size());
    // The fill value is not zero, so trailing bytes read as part of the archive would not pass for
    // padding.
    f.resize(16 + a.size() + trailing, 0xAB);
    std::copy(a.begin(), a.end(), f.begin() + 16);
    return f;
}

Value exifWithNote(const std::string& note) { return Value(Dict{{"MakerNote", Value(note)}}); }

}  // namespace

// The set number is padded to two digits and never cut, so 100 keeps all three. The photo number
// has two digits in one kind of name and three in the other.
TEST(RgbLossless, FileNames) {
    EXPECT_EQ(rgb3xFileName(8, 1), "08_01.rgb3x");
    EXPECT_EQ(rgb3xFileName(100, 1), "100_01.rgb3x");
    EXPECT_EQ(uncompressedFileName(8, 1), "zlt_08_001.rgb");
}

TEST(RgbLossless, PayloadHeaderLayout) {
    // The header is 4 bytes, the archive, then as many zero bytes as the archive's length mod 4.
    // This is not alignment: 7 bytes give 4 + 7 + 3 = 14, not 12. The low half of byte 0 tells the
    // colour modes apart.
    struct Case { std::size_t archive; ColourMode mode; std::size_t header; std::uint8_t byte0; };
    for (const Case c : {Case{5, ColourMode::Srgb, 10, 0x10}, Case{8, ColourMode::Hlg, 12, 0x12},
                         Case{7, ColourMode::ALog, 14, 0x13}, Case{6, ColourMode::P3D65, 12, 0x11}}) {
        const Bytes archive(c.archive, 0x5A);
        const Bytes h = payloadHeader(c.mode, archive);
        ASSERT_EQ(h.size(), c.header) << c.archive;
        EXPECT_EQ(h[0], c.byte0);
        EXPECT_EQ(h[1], 0);
        EXPECT_EQ((h[2] << 8) | h[3], static_cast<int>(c.archive));
        for (std::size_t i = 4 + c.archive; i < h.size(); ++i) EXPECT_EQ(h[i], 0);
    }
    // The length field has 16 bits, so 65535 is the most it can state; one byte more gives an
    // empty result instead of a wrapped length.
    EXPECT_TRUE(payloadHeader(ColourMode::Srgb, Bytes(65536, 1)).empty());
}

// Every file decodes back to its frame and metadata, an incompressible one too.
TEST(RgbLossless, Rgb3xRoundTrip) {
    const Value meta(Dict{{"Orientation", Value(6)}, {"{Exif}", Value(Dict{{"ISO", Value(100)}})}});
    // 196625 bytes, so the length is no multiple of 65536 and the tail has to survive as well.
    Bytes pattern(3 * 65536 + 17);
    // Seven equal bytes in a row make this frame easy to compress, in contrast to the random one.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i / 7);
    // The empty frame counts as a valid photo: its file is not empty, and decoding must give a
    // result that holds an empty frame, not a missing result.
    for (const Bytes& frame : {Bytes{}, Bytes(1, 3), pattern, randomBytes(200'000, 1)}) {
        const Bytes file = encodeRgb3x(ColourMode::Hlg, meta, frame.data(), frame.size());
        ASSERT_FALSE(file.empty());
        const auto back = decodeRgb3x(file.data(), file.size());
        ASSERT_TRUE(back) << frame.size();
        EXPECT_EQ(back->mode, ColourMode::Hlg);
        EXPECT_EQ(back->metadata, meta);
        EXPECT_EQ(back->frame, frame);
    }
}

TEST(RgbLossless, OversizedArchiveStoresEmptyDictionary) {
    Dict big;
    // 70,000 bytes cannot be stated in the 16-bit archive length. The metadata is then given up
    // and reported through the flag, while the frame is kept.
    big["blob"] = Value(randomBytes(70'000, 2));
    bool tooLarge = false;
    const Bytes frame(1000, 9);
    const Bytes file = encodeRgb3x(ColourMode::Srgb, Value(big), frame.data(), frame.size(), &tooLarge);
    EXPECT_TRUE(tooLarge);
    const auto back = decodeRgb3x(file.data(), file.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->metadata, Value(Dict{}));
    EXPECT_EQ(back->frame, frame);
}

TEST(RgbLossless, Rgb3xRefusesDamage) {
    const Bytes frame(5000, 1);
    const Bytes good = encodeRgb3x(ColourMode::Srgb, Value(Dict{{"a", Value(1)}}), frame.data(), frame.size());
    // Each edit works on a fresh copy, so every refusal comes from that one change alone.
    auto damaged = [&](auto edit) { Bytes b = good; edit(b); return decodeRgb3x(b.data(), b.size()).has_value(); };
    EXPECT_FALSE(damaged([](Bytes& b) { b[0] = 0x20; }));
    EXPECT_FALSE(damaged([](Bytes& b) { b[1] = 1; }));
    EXPECT_FALSE(damaged([](Bytes& b) { b[2] = 0xFF; }));  // archive past the end
    EXPECT_FALSE(damaged([](Bytes& b) { b.resize(b.size() - 4); }));  // no end marker
    // Three bytes are less than the fixed part before the archive, so even the length cannot be
    // read.
    EXPECT_FALSE(damaged([](Bytes& b) { b.resize(3); }));
}

TEST(RgbLossless, SetNumberPassesOverTakenNumbers) {
    const fs::path d = freshDir();
    // The search starts at the counter plus one and moves up past taken numbers. A number is taken
    // by either kind of file: with 08 held by an .rgb3x and 09 by an .rgb, a counter of 7 gives
    // 10.
    struct Case { std::vector<std::string> files; int counter; int expected; };
    const std::vector<Case> cases = {
        {{}, 7, 8},
        {{"08_01.rgb3x"}, 7, 9},
        {{"08_01.rgb3x", "zlt_09_001.rgb"}, 7, 10},
        {{"008_01.txt", "zlt_08_001.rgb2", "108_01.rgb3x"}, 7, 8},  // other kinds and numbers
        {{"100_01.rgb3x"}, 99, 101},
    };
    for (const auto& c : cases) {
        // Files of the case before would otherwise still take their numbers.
        fs::remove_all(d);
        fs::create_directories(d);
        for (const auto& f : c.files) touch(d / f);
        EXPECT_EQ(freeRgb3xSetNumber(d, c.counter), c.expected) << c.files.size();
    }
    fs::remove_all(d);
}

TEST(RgbLossless, StoreRunPhotoNeverReplaces) {
    const fs::path d = freshDir();
    const Bytes frame = randomBytes(4096, 3);
    const RunPhoto photo{frame.data(), frame.size(), Value(Dict{{"n", Value(1)}})};
    // The last argument chooses the kind of file: true writes the encoded form, false the bare
    // frame bytes.
    const auto a = storeRunPhoto(d, 8, 1, photo, ColourMode::Srgb, true);
    ASSERT_EQ(a.path, d / "08_01.rgb3x") << a.error;
    // The same name again must fail with an empty path. The first file is decoded further down to
    // show that it is still intact.
    const auto again = storeRunPhoto(d, 8, 1, photo, ColourMode::Srgb, true);
    EXPECT_TRUE(again.path.empty());
    // The same set and photo number is no clash here, because the two kinds have different names.
    const auto raw = storeRunPhoto(d, 8, 1, photo, ColourMode::Srgb, false);
    ASSERT_EQ(raw.path, d / "zlt_08_001.rgb");
    EXPECT_EQ(*platform::files::readAll(raw.path), frame);
    const auto stored = platform::files::readAll(a.path);
    const auto back = decodeRgb3x(stored->data(), stored->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame, frame);
    EXPECT_EQ(platform::files::listDirectory(d).size(), 2u);  // no temporary left
    fs::remove_all(d);
}

TEST(RgbLossless, FrameSizeTable) {
    // The lengths are width * height * 3, for example 4032 * 3024 * 3 = 36,578,304. A length
    // outside the table gives no size.
    EXPECT_EQ(frameSizeOfDecodedLength(36'578'304), (FrameSize{4032, 3024}));
    EXPECT_EQ(frameSizeOfDecodedLength(24'883'200), (FrameSize{3840, 2160}));
    EXPECT_EQ(frameSizeOfDecodedLength(23'970'816), (FrameSize{3264, 2448}));
    EXPECT_FALSE(frameSizeOfDecodedLength(1000));
    EXPECT_FALSE(frameSizeOfDecodedLength(0));
}

TEST(RgbLossless, Rgb2DecodesToOrientedBgra) {
    Bytes rgb(24'883'200);
    // A row is 3840 * 3 = 11520 bytes. The channels lie 40 apart and the rows shift by 0 to 6, so
    // swapped channels or a wrong row would show up. Pixel 5000 lies in row 1 and holds 1, 41, 81,
    // which becomes 81, 41, 1, 255.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i % 3) * 40 + (i / 11520) % 7);
    const Bytes file = stream(rgb);
    std::optional<FrameSize> size;
    const auto img = decodeRgb2(file.data(), file.size(), SetHeaderInfo{1, 2}, &size);
    ASSERT_TRUE(img);
    EXPECT_EQ(size, (FrameSize{3840, 2160}));
    EXPECT_EQ(img->size, (FrameSize{3840, 2160}));
    EXPECT_EQ(img->orientation, Orientation::Up);
    EXPECT_EQ(img->hdrTag, 2);
    ASSERT_EQ(img->bgra.size(), 3840u * 2160 * 4);
    // The first and last pixels cover both ends of the conversion, and the four neighbours cover
    // every position within a group of four.
    for (std::size_t px : {std::size_t{0}, std::size_t{5000}, std::size_t{5001}, std::size_t{5002}, std::size_t{5003},
                           std::size_t{3840} * 2160 - 1}) {
        EXPECT_EQ(img->bgra[4 * px + 0], rgb[3 * px + 2]);
        EXPECT_EQ(img->bgra[4 * px + 1], rgb[3 * px + 1]);
        EXPECT_EQ(img->bgra[4 * px + 2], rgb[3 * px + 0]);
        EXPECT_EQ(img->bgra[4 * px + 3], 255);
    }
}

TEST(RgbLossless, Rgb2NoImage) {
    const Bytes small = stream(Bytes(1000, 7));
    // The size starts out filled, so the check after the call shows that a failed decode leaves it
    // empty.
    std::optional<FrameSize> size = FrameSize{1, 1};
    EXPECT_FALSE(decodeRgb2(small.data(), small.size(), {}, &size));
    EXPECT_FALSE(size);  // the frame size is not touched by a length not in the table
    const Bytes full = stream(Bytes(23'970'816, 1));
    EXPECT_FALSE(decodeRgb2(full.data(), full.size(), SetHeaderInfo{3, 0}));  // orientation code 3
    // The same stream with code 2 decodes, so the refusal above comes from the orientation code
    // alone.
    EXPECT_TRUE(decodeRgb2(full.data(), full.size(), SetHeaderInfo{2, 0}));
    Bytes cut = full;
    // Five bytes take away the stream's end marker and one byte before it.
    cut.resize(cut.size() - 5);
    EXPECT_FALSE(decodeRgb2(cut.data(), cut.size(), {}));
    // Starts like a block of the stream format, but the fourth character names no kind of block.
    const Bytes junk = {'b', 'v', '4', '2', 0, 0, 0, 0};
    EXPECT_FALSE(decodeRgb2(junk.data(), junk.size(), {}));
}

TEST(RgbLossless, MakerNoteFields) {
    EXPECT_EQ(makerNoteText(10.31f, 3840, 2160, Orientation::Up, false), "Vududadoro, 10.31, 3840, 2160, Up, 1, 0");
    // With the Uncompressed filter both numbers come from a note of exactly seven fields:
    // orientation sixth, tag seventh. Three or eight fields give 0 for both. With JpegHeic the tag
    // comes from a two-field note, and the seven-field one gives tag 0 while its orientation still
    // counts.
    struct Case { std::string note; PhotoFormatFilter filter; int orientation; int tag; };
    const std::vector<Case> cases = {
        {"Vududadoro, 10.31, 3840, 2160, Up, 1, 0", PhotoFormatFilter::Uncompressed, 1, 0},
        {"Vududadoro, 10.31, 3840, 2160, Down, 2, 1", PhotoFormatFilter::Uncompressed, 2, 1},
        {"Vududadoro, 10.31, 3840, 2160, Down, 2, 1", PhotoFormatFilter::JpegHeic, 2, 0},
        {"Vududadoro, 2", PhotoFormatFilter::JpegHeic, 0, 2},
        {"Vududadoro, 10.31, 3840", PhotoFormatFilter::Uncompressed, 0, 0},
        {"Vududadoro, 10.31, 3840, 2160, Right, 0, 1, extra", PhotoFormatFilter::Uncompressed, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orientationOfMakerNote(c.note), c.orientation) << c.note;
        EXPECT_EQ(hdrTagOfMakerNote(c.note, c.filter), c.tag) << c.note;
        // The same note must give the same two numbers when it is read out of a whole header file.
        const Bytes f = setHeaderFile(exifWithNote(c.note), 9);  // trailing bytes are not part of the archive
        const auto info = readSetHeader(f.data(), f.size(), c.filter);
        EXPECT_EQ(info.orientationCode, c.orientation) << c.note;
        EXPECT_EQ(info.hdrTag, c.tag) << c.note;
    }
}

TEST(RgbLossless, DamagedSetHeaderIsRightTagZero) {
    // The note says orientation 2 and tag 1, so a reader that used damaged data anyway would not
    // return the expected zeros.
    const Bytes good = setHeaderFile(exifWithNote("Vududadoro, 10.31, 3840, 2160, Down, 2, 1"));
    Bytes past = good;
    past[15] = static_cast<std::uint8_t>(past[15] + 1);  // archive one byte past the end
    Bytes notAnArchive = good;
    notAnArchive[16] = 'x';
    // The 15 bytes end inside the descriptor. The last input is a sound file whose dictionary
    // simply has no note.
    for (const Bytes& b : {Bytes(15, 0), past, notAnArchive, setHeaderFile(Value(Dict{}))}) {
        const auto info = readSetHeader(b.data(), b.size(), PhotoFormatFilter::Uncompressed);
        EXPECT_EQ(info.orientationCode, 0);
        EXPECT_EQ(info.hdrTag, 0);
    }
}

TEST(RgbLossless, SetHeaderMatchesWholeSetNumber) {
    // Set 1000 stands before set 100, so a search by prefix would return the wrong header for set
    // 100.
    const std::vector<std::string> headers = {"zlt_05_001.zltx", "zlt_1000_001.zltx", "zlt_100_001.zltx"};
    // The photo number plays no part: photo 004 finds the header named 001.
    EXPECT_EQ(setHeaderNameFor("zlt_100_004.rgb2", headers), "zlt_100_001.zltx");
    EXPECT_EQ(setHeaderNameFor("zlt_1000_002.rgb2", headers), "zlt_1000_001.zltx");
    EXPECT_EQ(setHeaderNameFor("zlt_05_001.rgb2", headers), "zlt_05_001.zltx");
    // Set numbers are compared as written, so 5 does not find 05.
    EXPECT_FALSE(setHeaderNameFor("zlt_5_001.rgb2", headers));
    EXPECT_FALSE(setHeaderNameFor("zlt_10_001.rgb2", headers));
    EXPECT_FALSE(setHeaderNameFor("zlt", headers));
}

TEST(RgbLossless, DecodeFileResetsTagOnFailure) {
    const fs::path d = freshDir();
    const Bytes header = setHeaderFile(exifWithNote("Vududadoro, 10.31, 3840, 2160, Down, 2, 1"));
    platform::files::writeAtomically(d / "zlt_100_001.zltx", header.data(), header.size());
    const Bytes good = stream(Bytes(24'883'200, 4));
    platform::files::writeAtomically(d / "zlt_100_001.rgb2", good.data(), good.size());
    // A sound stream whose length fits no frame size, stored under the same set as the good photo.
    const Bytes small = stream(Bytes(1000, 4));
    platform::files::writeAtomically(d / "zlt_100_002.rgb2", small.data(), small.size());
    const auto headers = listSetHeaders(d);
    ASSERT_EQ(headers, std::vector<std::string>{"zlt_100_001.zltx"});
    const auto ok = decodeRgb2File(d, "zlt_100_001.rgb2", headers, PhotoFormatFilter::Uncompressed);
    ASSERT_TRUE(ok.image);
    EXPECT_EQ(ok.image->orientation, Orientation::Down);
    EXPECT_EQ(ok.hdrTag, 1);
    const auto bad = decodeRgb2File(d, "zlt_100_002.rgb2", headers, PhotoFormatFilter::Uncompressed);
    EXPECT_FALSE(bad.image);
    // The set's header says tag 1, but without an image that value must not reach the caller.
    EXPECT_EQ(bad.hdrTag, 0);
    // A directory that does not exist gives an empty list and no exception.
    EXPECT_TRUE(listSetHeaders(d / "missing").empty());
    fs::remove_all(d);
}

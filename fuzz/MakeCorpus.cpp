// Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/:
// small valid files made by the application's own writers, and the inputs
// that once crashed or blew up a parser. Run it again after a format change:
//   build/release/tests/fuzz/fuzz_make_corpus fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/player/MatteWriter.h"
#include "formats/ZltxLayout.h"
#include "formats/RgbLossless.h"
#include "formats/ZltxPackager.h"
#include "multiview/Handshake.h"
#include "multiview/Messages.h"
#include "multiview/PreviewStream.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/net/peer/PeerFrames.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Plist.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Dng.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/ExifTiff.h"
#include "store/UserCommentRecord.h"

namespace fs = std::filesystem;
using platform::Data;
namespace io = platform::imageio;

namespace {

// Turns fixed values into seed files, in one folder per target under this root, which main sets
// from its argument before the first seed is written. The small functions build plist and HEIF
// bytes by hand, for malformed shapes that need exact control of the fields; most other seeds come
// from the application's encoders. main works block by block, and later blocks reuse earlier
// results: the comment record goes into the EXIF data and the archive, and the small JPEGs and the
// HEIC serve several targets. Where an encoder's result is tested and empty, the seeds that depend
// on it are left out and the rest go on.
fs::path root;

// The other two overloads end here. A failed write is printed and the run continues, so one bad
// file does not cost the remaining seeds.
void seed(const char* target, const std::string& name, const void* bytes, size_t size) {
    const fs::path dir = root / target;
    fs::create_directories(dir);
    if (!platform::files::writeAtomically(dir / name, bytes, size)) std::fprintf(stderr, "cannot write %s\n", name.c_str());
}
void seed(const char* target, const std::string& name, const Data& d) {
    seed(target, name, d.data(), d.size());
}
void seed(const char* target, const std::string& name, const std::string& s) {
    seed(target, name, s.data(), s.size());
}

// Appends the low n bytes of v, highest first: be(b, 0x0102, 4) adds 00 00 01 02. With n = 0 it
// adds nothing, which iloc relies on for fields of size zero. n must not exceed 8, the width of v.
void be(Data& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A binary plist of the given objects (object 0 the top), one-byte offsets and references.
Data bplist(const std::vector<Data>& objects) {
    Data b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    Data offsets;
    for (const auto& o : objects) {
        // One byte per offset means that every object must start below 256. Objects of 3, 5 and 1
        // bytes start at 8, 11 and 16, after the eight-byte magic, and the table follows at 17.
        offsets.push_back(static_cast<std::uint8_t>(b.size()));
        b.insert(b.end(), o.begin(), o.end());
    }
    const size_t table = b.size();
    b.insert(b.end(), offsets.begin(), offsets.end());
    // The 32-byte trailer: six zero bytes, the offset size and reference size of one byte each,
    // then the object count, the index of the top object and the table's position as eight-byte
    // numbers.
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 1, 1});
    be(b, objects.size(), 8);
    be(b, 0, 8);
    be(b, table, 8);
    return b;
}

Data box(const char* type, const Data& payload) {
    Data b;
    // The size field counts its own eight-byte header, so a payload of 6 bytes gives 14. type must
    // have four characters; its terminator is not copied.
    be(b, payload.size() + 8, 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A meta box with pitm and the given iloc payload, then a small mdat.
Data heifWithIloc(const Data& iloc) {
    // A meta box starts with four bytes of version and flags before its children. The pitm payload
    // names item 1, the first number that iloc gives out.
    Data meta = {0, 0, 0, 0};
    for (const Data& c : {box("pitm", {0, 0, 0, 0, 0, 1}), box("iloc", iloc)}) meta.insert(meta.end(), c.begin(), c.end());
    Data f = box("meta", meta);
    const Data mdat = box("mdat", Data(64, 0xab));
    f.insert(f.end(), mdat.begin(), mdat.end());
    return f;
}

// Builds a version 0 iloc payload. The two field sizes share a byte, so each must fit in four
// bits: 4 and 4 give 0x44. The zero after it is the base offset size, which is why no base offset
// is written per item. items and extents are stored in two bytes each and cannot pass 65,535.
Data iloc(int offsetSize, int lengthSize, int items, int extents, std::uint64_t length) {
    Data p = {0, 0, 0, 0, static_cast<std::uint8_t>(offsetSize << 4 | lengthSize), 0};
    be(p, static_cast<std::uint64_t>(items), 2);
    for (int i = 1; i <= items; ++i) {
        be(p, static_cast<std::uint64_t>(i), 2);
        be(p, 0, 2);
        be(p, static_cast<std::uint64_t>(extents), 2);
        // With both sizes 0 this loop adds no bytes at all, so an item can declare many extents
        // and still take up six bytes.
        for (int e = 0; e < extents; ++e) {
            be(p, 0, offsetSize);
            be(p, length, lengthSize);
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    root = argv[1];

    // ---- plist: the settings store's and the device profiles' own forms.
    const platform::Value settings(platform::Dict{
        {"flagEn", true}, {"n", std::int64_t(-3)}, {"f", 10.31}, {"name", std::string("caf\xc3\xa9")},
        {"when", platform::Date{1.7e9}}, {"bytes", Data{1, 2, 3}}, {"list", platform::Array{1, std::string("two")}}});
    const platform::Value profile(platform::Dict{{"platform", std::string("iPhone16,1")},
                                                 {"screenWidth", 393}, {"screenScale", 3.0},
                                                 {"idiom", std::string("phone")}});
    // The same value goes out in both plist forms, so the fuzzer starts with a valid input for the
    // XML and the binary reader alike.
    seed("plist", "settings.xml", platform::plist::toXml(settings));
    seed("plist", "settings.bplist", platform::plist::toBinary(settings));
    seed("plist", "profile.xml", platform::plist::toXml(profile));
    seed("plist", "profile.bplist", platform::plist::toBinary(profile));
    seed("plist", "far-dates.bplist",
         platform::plist::toBinary(platform::Value(platform::Array{platform::Date{-2208988800.0}, platform::Date{4102444800.0}})));
    // Once aborted the start in the plist library: UTF-16 key and string holding U+0000.
    seed("plist", "crash-utf16-key-nul.bplist", bplist({{0xD1, 1, 2}, {0x62, 0, 'a', 0, 0}, {0x09}}));
    // 0xD1 is a dictionary of one pair, with its key in object 1 and its value in object 2. 0x51
    // is a one-character ASCII string, and 0x62 a UTF-16 string of two units, here U+0000 and then
    // 'a'.
    seed("plist", "crash-utf16-string-nul.bplist", bplist({{0xD1, 1, 2}, {0x51, 'k'}, {0x62, 0, 0, 0, 'a'}}));

    // ---- user_comment
    vd::UserCommentCaptureFields f;
    f.startButtonCntr = 3;
    f.captureCntr = 7;
    f.vizodCameraPhotoCaptureRate = 30;
    f.presentationTime = 75.000123456;
    const std::string rec = vd::makeUserCommentRecord(f);
    seed("user_comment", "record14", rec);
    // If the time cannot be appended, the plain record is written under this name, so the seed
    // exists either way.
    seed("user_comment", "record15", vd::appendPostProcessTime(rec, 41.27f).value_or(rec));
    // Written out as a literal, so it stays the same when the record writer above changes.
    seed("user_comment", "marked",
         std::string("Vududadoro, 10.31, 3, 8-bit P3 D65, pMIP, sMIP, 33.36, 1, 4, 0, 30, 0, 75, 000123456, 41.27"));

    // ---- exif_tiff and jpeg_segments: an EXIF block and the small photos carrying it.
    io::EncodeOptions o;
    // These options are used again for the JPEG, the HEIC and the staged HEIC below. plainJpeg is
    // encoded with default options, to have a photo without this EXIF data.
    o.orientation = 6;
    o.exif["UserComment"] = rec;
    o.exif["DateTimeOriginal"] = std::string("2026:12:19 07:12:03");
    if (auto exif = io::detail::buildExifBlock(o.exif, {}, 6)) seed("exif_tiff", "exif-ifd", *exif);
    {
        // A RAW DNG: a TIFF whose image directory points at the capture's EXIF directory.
        io::DngRaw raw;
        raw.width = 8;
        raw.height = 4;
        raw.blackLevel = 512;
        raw.whiteLevel = 16383;
        // One sample per pixel, so the count must equal width * height. 4096 lies between the
        // black level of 512 and the white level of 16383.
        raw.cfa.assign(8 * 4, 4096);
        raw.make = "Vududadoro Simulated Camera";
        raw.model = "iPhone16,1";
        raw.exposureTime = 1.0 / 60;
        raw.isoSpeed = 100;
        raw.dateTimeOriginal = "2026:12:19 07:12:03";
        if (auto dng = io::encodeDng(raw)) seed("exif_tiff", "raw.dng", dng->data(), dng->size());
    }
    std::vector<std::uint8_t> px(16 * 8 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13);
    const io::ImageView view{px.data(), 16, 8, 0, io::PixelLayout::RGB};
    auto jpeg = io::encodeJpeg(view, o);
    auto heic = io::encodeHeic(view, o);
    auto plainJpeg = io::encodeJpeg(view, {});
    if (jpeg) {
        seed("jpeg_segments", "exif.jpg", *jpeg);
        seed("decode", "exif-orientation6.jpg", *jpeg);
    }
    if (plainJpeg) seed("decode", "plain.jpg", *plainJpeg);
    // The matte variant needs the HEIC, the plain JPEG as its matte picture, and an attachment
    // that succeeds. If one of these is absent, that file alone is left out.
    if (heic) {
        seed("decode", "orientation6.heic", *heic);
        seed("heif_boxes", "photo.heic", *heic);
        if (plainJpeg)
            if (auto withMatte = playertest::attachJpegMatte(*heic, *plainJpeg, 16, 8))
                seed("heif_boxes", "portrait-matte.heic", *withMatte);
    }

    // ---- auxiliary_images: a portrait photo with its matte and disparity, and one with the matte only.
    {
        std::vector<std::uint8_t> photo(64 * 64 * 3, 120);
        io::MatteImage matte{64, 64, std::vector<std::uint8_t>(64 * 64)};
        // The grey follows the column, from 0 to 63 * 4 = 252, so it does not wrap.
        for (size_t i = 0; i < matte.grey.size(); ++i) matte.grey[i] = static_cast<std::uint8_t>((i % 64) * 4);
        io::DisparityImage disparity{64, 64, std::vector<std::uint16_t>(64 * 64)};
        // The values are half-precision bit patterns that rise by 8 per row. Row 63 holds 0x39F8,
        // about 0.746, so the whole picture stays below 1.0.
        for (size_t i = 0; i < disparity.half.size(); ++i)
            disparity.half[i] = static_cast<std::uint16_t>(0x3800 + (i / 64) * 8);  // 0.5 upwards
        // The photo is encoded again in each pass because the auxiliary images are added to the
        // staged file itself. A failed encoding skips that variant and not the other.
        for (bool withDisparity : {true, false}) {
            auto st = io::StagedHeic::encodePixels(io::ImageView{photo.data(), 64, 64, 0, io::PixelLayout::RGB}, o);
            if (!st) continue;
            st->addAuxiliaryImages(&matte, withDisparity ? &disparity : nullptr);
            if (auto file = st->finish(o.exif, {}, 6))
                seed("auxiliary_images", withDisparity ? "portrait-matte-disparity.heic" : "portrait-matte.heic",
                     *file);
        }
        // The contrasting case: a HEIC to which no matte or disparity was added.
        if (heic) seed("auxiliary_images", "photo.heic", *heic);
    }

    // ---- keyed_archive: a photo's metadata dictionary.
    seed("keyed_archive", "metadata", platform::archive::archivedData(platform::Value(platform::Dict{
        {"{Exif}", platform::Dict{{"UserComment", rec}, {"ColorSpace", 1}}},
        {"Orientation", 6}, {"when", platform::Date{1.7e9}}, {"list", platform::Array{1.5, true, Data{1, 2}}}})));

    // ---- lz4_stream: a compressible block, a stored one, the end marker.
    {
        Data raw(3000);
        // The first 2,000 bytes are runs of 40 equal values, 0 to 49; after that the value changes
        // at every byte.
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i < 2000 ? i / 40 : i * 131 + 7);
        seed("lz4_stream", "mixed", platform::compression::encodeLz4Stream(raw.data(), raw.size(), 8192));
    }

    // ---- zltx_layout: a container of two small photos.
    if (plainJpeg && jpeg) {
        namespace z = vd::zltx;
        const std::vector<Data> items = {*plainJpeg, *jpeg};
        std::vector<std::uint32_t> lengths;
        // The true lengths, without padding. They go into the header and the descriptors, and must
        // stay in the order of the names and items.
        for (const auto& it : items) lengths.push_back(static_cast<std::uint32_t>(it.size()));
        const auto header = vd::zltxHeaderFor({"zlt_01_101.jpg", "zlt_01_102.jpg"}, lengths, 10.31f);
        Data c;
        for (auto b : z::encodeHeader(header)) c.push_back(b);
        // All descriptors come before the first item, so a reader knows every length before it
        // reaches the data.
        for (auto len : lengths)
            for (auto b : z::encodeDescriptor({z::ZltxItemType::Jpg, len})) c.push_back(b);
        for (const auto& it : items) {
            c.insert(c.end(), it.begin(), it.end());
            // Zero bytes fill each item up to its padded length. The descriptor still gives the
            // true length, so a reader has to work out the padding itself.
            c.insert(c.end(), static_cast<size_t>(z::paddedLength(static_cast<std::uint32_t>(it.size())) - it.size()), 0);
        }
        // Checks the hand-assembled container with the application's own layout check. A mismatch,
        // for instance after a format change, prints a warning and the seed is still written.
        const auto layout = z::checkLayout(c.data(), c.size(), c.size());
        if (layout.status != z::LayoutStatus::Valid) std::fprintf(stderr, "zltx seed is not valid\n");
        seed("zltx_layout", "two-photos.zltx", c);
    }
    // ---- zltx_layout: hostile layouts (the receiver's table): short tables and items, sums
    // near 2^32, items near 2^28, trailing bytes, a wrong L, no items, a renamed JPEG.
    {
        // Builds the 12 header bytes directly, because these seeds need counts and sums that
        // contradict the data. n is the fifth byte and L fills the last four, highest byte first.
        auto header = [](std::uint8_t n, std::uint32_t L) {
            return Data{10, 31, 0xFF, 0, n, 0, 1, 2, std::uint8_t(L >> 24), std::uint8_t(L >> 16),
                        std::uint8_t(L >> 8), std::uint8_t(L)};
        };
        // The type takes the top four bits and the length the other 28: desc(1, 400) gives 10 00
        // 01 90. A length of 2^28 or more would spill into the type.
        auto desc = [](std::uint8_t type, std::uint32_t len) {
            std::uint32_t v = (std::uint32_t(type) << 28) | len;
            return Data{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        };
        auto cat = [](std::initializer_list<Data> parts) {
            Data d;
            for (const auto& p : parts) d.insert(d.end(), p.begin(), p.end());
            return d;
        };
        const Data four(4, 0xAB);
        // The header promises three items, yet one descriptor follows and then the data ends.
        seed("zltx_layout", "hostile-table-short", cat({header(3, 12), desc(1, 4)}));
        // The second item claims 400 bytes where four are present.
        seed("zltx_layout", "hostile-item-past-end", cat({header(2, 8), desc(1, 4), desc(1, 400), four, four}));
        // L is 2^32 - 8, so adding 8 to it in 32 bits wraps round to 0.
        seed("zltx_layout", "hostile-sum-near-2-32", cat({header(2, 0xFFFFFFF8), desc(1, 4), desc(1, 4), four, four}));
        // Here L does equal the sum of the two lengths, 0x10000003. Comparing sums therefore finds
        // nothing wrong, and the lengths have to be held against the size of the data.
        seed("zltx_layout", "hostile-item-near-2-28",
             cat({header(2, 0x0FFFFFFF + 4), desc(1, 0x0FFFFFFF), desc(1, 4), four, four}));
        seed("zltx_layout", "hostile-trailing-byte", cat({header(2, 8), desc(1, 4), desc(1, 4), four, four, {0}}));
        // The items add up to 8 while L says 9.
        seed("zltx_layout", "hostile-wrong-sum", cat({header(2, 9), desc(1, 4), desc(1, 4), four, four}));
        seed("zltx_layout", "hostile-no-items", header(0, 0));
        // Counts and lengths agree here; what sets it apart is type 5 on both items.
        seed("zltx_layout", "hostile-only-rgb3", cat({header(2, 8), desc(5, 4), desc(5, 4), four, four}));
        seed("zltx_layout", "hostile-renamed-jpeg", cat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, Data(64, 0x11)}));
    }

    // ---- rgb_lossless: a set header file, an RGB3x photo, RGB2 photos (one of
    // the smallest frame size, one of a length not in the size table).
    {
        namespace z = vd::zltx;
        namespace ll = vd::lossless;
        const Data exif = platform::archive::archivedData(platform::Value(platform::Dict{
            {"MakerNote", ll::makerNoteText(10.31f, 3264, 2448, ll::Orientation::Down, true)}}));
        z::ZltxHeader h;
        const auto version = z::versionBytes(10.31f);
        h.versionMajor = version[0];
        h.versionMinor = version[1];
        h.setNumber = 5;
        h.itemCount = 1;
        h.firstPhotoNumber = h.lastPhotoNumber = 1;
        // L counts the item's bytes and leaves out the header and descriptor, as in the two-item
        // layouts above, where two items of four bytes give 8.
        h.totalLength = static_cast<std::uint32_t>(exif.size());
        Data header;
        for (auto b : z::encodeHeader(h)) header.push_back(b);
        for (auto b : z::encodeDescriptor({z::ZltxItemType::ExifArchive, static_cast<std::uint32_t>(exif.size())}))
            header.push_back(b);
        header.insert(header.end(), exif.begin(), exif.end());
        seed("rgb_lossless", "zlt_05_001.zltx", header);

        Data frame(4000);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i / 16);
        seed("rgb_lossless", "08_01.rgb3x",
             ll::encodeRgb3x(ll::ColourMode::Hlg, platform::Value(platform::Dict{{"Orientation", 6}}), frame.data(),
                             frame.size()));
        // The limit passed to the encoder is computed from the input, as the two photos below
        // differ widely: 23,970,816 bytes and 1,000.
        const auto rgb2 = [](const Data& raw) {
            return platform::compression::encodeLz4Stream(raw.data(), raw.size(),
                                                          platform::compression::lz4StreamWorstCase(raw.size()));
        };
        // A single repeated value lets a full frame of almost 24 MB shrink to a small seed.
        seed("rgb_lossless", "zlt_05_002.rgb2", rgb2(Data(3264 * 2448 * 3, 0x40)));
        // 1,000 bytes is not even a whole number of three-byte pixels.
        seed("rgb_lossless", "zlt_05_003.rgb2", rgb2(Data(1000, 0x40)));
    }

    // ---- thumbnail_map: a record of a Display P3 photo, one of an older version, a set of 91 landscape photos.
    seed("thumbnail_map", "record-p3",
         std::string("Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 2, 0, 30, 0, 345600, 033333333, 41.27"));
    seed("thumbnail_map", "record-old", std::string("Vududadoro, 9.52, 3, 8-bit sRGB, x, x, 33.3, 1, 2, 0, 30, 0, 7, 0"));
    {
        Data grid(12);
        const std::int32_t v[3] = {91, 4032, 3024};
        // Copies the three numbers in the machine's own byte order: on a little-endian machine 91
        // becomes 5B 00 00 00.
        std::memcpy(grid.data(), v, sizeof v);
        seed("thumbnail_map", "grid-91-landscape", grid);
    }

    // ---- heif_boxes: the inputs that once cost gigabytes.
    seed("heif_boxes", "crash-iloc-zero-field-sizes", heifWithIloc(iloc(0, 0, 4, 65535, 0)));
    // One item with 300 extents, each an offset of 0 and a length of 0 in four-byte fields, 2,400
    // bytes in all.
    seed("heif_boxes", "crash-iloc-extents-to-end", heifWithIloc(iloc(4, 4, 1, 300, 0)));
    // The size can be taken from a version with length 0, because the field is four bytes wide
    // whatever it holds. It comes to 2,520 bytes, so the 300 extents in the next seed add up to
    // 756,000 bytes out of one small file.
    const size_t fileSize = heifWithIloc(iloc(4, 4, 1, 300, 0)).size();
    seed("heif_boxes", "crash-iloc-whole-file-extents", heifWithIloc(iloc(4, 4, 1, 300, fileSize)));
    // ---- mvc_stream: a cut byte, then what a slave or a master sends.
    {
        namespace m = vd::mvc;
        Data rgb(24 * 16 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i / 30);
        const auto payload = m::compressPreview(rgb);
        m::MvcPreviewHeader h;
        h.width = 24;
        h.height = 16;
        h.captureWidth = 1920;
        h.captureHeight = 1440;
        // Must be set before encode(), since it tells a reader where this frame's payload ends and
        // the next header begins.
        h.payloadLength = static_cast<std::uint32_t>(payload.size());
        Data frames = {7};
        for (int n = 0; n < 2; ++n) {
            // The counter differs between the two frames, so the header is encoded again while the
            // payload is reused.
            h.counter = static_cast<std::uint16_t>(n + 1);
            for (auto b : h.encode()) frames.push_back(b);
            frames.insert(frames.end(), payload.begin(), payload.end());
        }
        for (auto b : m::cancelCode()) frames.push_back(b);
        seed("mvc_stream", "two-frames-and-cancel", frames);
        const auto code = m::MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
        Data hello = {20};
        // Kept in a variable because the master further down is fed these same bytes, without the
        // leading cut byte.
        const auto hb = m::SlaveHandshake(*code, 0, m::Nonce{}).hello();
        hello.insert(hello.end(), hb.begin(), hb.end());
        seed("mvc_stream", "hello", hello);
        // A master's reply to that hello, then the first command after the proof.
        m::MasterHandshake mh(*code, 0, m::Nonce{});
        Data reply = {52};
        // The master answers a hello made with the same pairing code, so the seed holds a real
        // reply and gets past the first checks of a reader.
        const auto rb = mh.feed(hb, 0);
        reply.insert(reply.end(), rb.begin(), rb.end());
        for (auto b : m::startRunCommand(*code).encode()) reply.push_back(b);
        seed("mvc_stream", "master-reply", reply);
        Data commands = {3};
        for (int n = 0; n < 3; ++n)
            for (auto b : m::startRunCommand(*code).encode()) commands.push_back(b);
        seed("mvc_stream", "commands", commands);
    }
    // ---- the desktop-viewer link: a cut byte, then what a peer sends.
    {
        namespace pn = platform::net::peer;
        namespace v = vd::mvc::viewer;
        Data frames = {9};
        auto add = [&](pn::FrameType t, std::uint16_t id, Data body) {
            const auto f = pn::encodeFrame({t, id, std::move(body)});
            frames.insert(frames.end(), f->begin(), f->end());
        };
        // Follows the order of a session: invitation, acceptance, a message, then stream 1 opened,
        // filled and closed. Frames that belong to no stream carry id 0.
        add(pn::FrameType::Invite, 0, {'1', '0', '.', '2', '7'});
        add(pn::FrameType::Accept, 0, {});
        add(pn::FrameType::Data, 0, {'P', 'l', 'a', 'y', ' ', 'S', 'e', 't', 's', ' ', 'o', 'n', ' ', 'M', 'a', 'c'});
        add(pn::FrameType::StreamOpen, 1, {'J', 'P', 'E', 'G'});
        add(pn::FrameType::StreamData, 1, Data(300, 0xD8));
        add(pn::FrameType::StreamClose, 1, {});
        seed("peer_frames", "session", frames);

        Data packets = {17};
        v::PacketWriter w;
        auto sink = [&](std::span<const std::uint8_t> b) {
            packets.insert(packets.end(), b.begin(), b.end());
            return b.size();
        };
        // Announces two photos first and then sends photos 1 and 2. Each load is pumped out before
        // the next one is made.
        w.loadHeaderOnly(2);
        w.pump(sink);
        // Just the JPEG start and end markers, the shortest body with both; the second photo is
        // 9,000 bytes of filler.
        w.load(1, Data{0xFF, 0xD8, 0xFF, 0xD9});
        w.pump(sink);
        w.load(2, Data(9000, 0x42));
        w.pump(sink);
        seed("viewer_packets", "run-of-two", packets);
        const std::string t = "Trigger...StartButtonAction:";
        Data text = {63};
        text.insert(text.end(), t.begin(), t.end());
        seed("viewer_packets", "text", text);
        seed("viewer_packets", "txt", v::encodeTxt(v::discoveryEntries({"10.27", 1, 5, true})));

        Data acks = {2};
        // Five bare headers back to back, with ids from both ends of a range and no photo data
        // between them.
        for (int id : {1, 2, 3, 62, 63}) {
            const auto h = v::embedPktHdr(id, 0);
            acks.insert(acks.end(), h.begin(), h.end());
        }
        seed("viewer_acks", "five", acks);

        // What an instance sends the viewer: its stream, a preview, a run of
        // two, an early exit.
        Data stream = {23};
        auto frame = [&](pn::FrameType t, std::uint16_t id, const Data& body) {
            const auto f = pn::encodeFrame({t, id, body});
            stream.insert(stream.end(), f->begin(), f->end());
        };
        const std::string name = "Vududadoro MVC : LIVE PREVIEW";
        frame(pn::FrameType::StreamOpen, 1, Data(name.begin(), name.end()));
        // Skips the first byte of packets, which is that seed's cut byte and not part of the
        // stream; this seed has its own at the front.
        frame(pn::FrameType::StreamData, 1, Data(packets.begin() + 1, packets.end()));
        const std::string early = "VududadoroTvCapture...ExitingEarly";
        frame(pn::FrameType::Data, 0, Data(early.begin(), early.end()));
        seed("viewer_stream", "run-of-two", stream);

        // A 5 x 3 RGB888 photo into a 2 x 2 box, and a 4 x 2 BGRA one whole.
        Data rgb = {4, 2, 0, 1};
        for (int i = 0; i < 5 * 3 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 5));
        seed("viewer_raw_photo", "rgb-5x3", rgb);
        Data bgra = {3, 1, 1, 7};
        for (int i = 0; i < 4 * 2 * 4; ++i) bgra.push_back(static_cast<std::uint8_t>(200 - i));
        seed("viewer_raw_photo", "bgra-4x2", bgra);
    }

    // ---- zlta_audio: a run's audio file of three chunks (one short), its name, an EXIF time.
    {
        // The file is a four-byte head, three records of 20 bytes and then the sound of all
        // chunks: 4 + 60 + 5,976 = 6,040 bytes.
        Data z = {0, 3, 0, 0};
        const int samples[3] = {1024, 940, 1024};
        for (int i = 0; i < 3; ++i) {
            Data r(20, 0);
            r[1] = static_cast<std::uint8_t>(i);
            // The chunk's size in bytes, twice its sample count, with the high byte first; the
            // count itself follows at 10 and 11. For 940 samples that is 07 58 and 03 AC.
            r[6] = static_cast<std::uint8_t>((2 * samples[i]) >> 8), r[7] = static_cast<std::uint8_t>(2 * samples[i]);
            r[10] = static_cast<std::uint8_t>(samples[i] >> 8), r[11] = static_cast<std::uint8_t>(samples[i]);
            r[15] = 100;                                       // 100 s
            // The start times step evenly, 0, 21,333,333 and 42,666,666 ns, although the middle
            // chunk is shorter than the others.
            const std::uint32_t ns = static_cast<std::uint32_t>(i) * 21333333u;
            for (int k = 0; k < 4; ++k) r[16 + k] = static_cast<std::uint8_t>(ns >> (24 - 8 * k));
            z.insert(z.end(), r.begin(), r.end());
        }
        // Must run over the same total as the records, 2,988 samples of two bytes, or the last
        // chunk would not match its stated size.
        for (int i = 0; i < 1024 + 940 + 1024; ++i) {
            z.push_back(static_cast<std::uint8_t>(i * 37));
            z.push_back(static_cast<std::uint8_t>(i >> 3));
        }
        seed("zlta_audio", "three-chunks.zlta", z);
        seed("zlta_audio", "name", std::string("240105120030512.zlta"));
        seed("zlta_audio", "exif-time", std::string("2024:01:05 12:00:30"));
    }
    return 0;
}

/*
 * Feeds one arbitrary byte buffer to the program's parsers, decoders, stream readers and small
 * planning helpers, one function for each area. Results are mostly dropped, because reaching the
 * end without a crash is already the test. Where the output must obey a rule, such as a size, a
 * bound or a count, the function checks it and calls __builtin_trap, so a broken rule stops the
 * process just as a crash would. Stream functions spend the first byte on choosing a delivery size
 * and keep their readers alive across the pieces, which exercises messages split at arbitrary
 * points. Functions build their readers afresh on each call; only the scratch directory's path in
 * viewerStream outlives one.
 */
#include "Targets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/PresentationTime.h"
#include "formats/RgbLossless.h"
#include "formats/ZltxLayout.h"
#include "multiview/Handshake.h"
#include "multiview/viewer/RunReceiver.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/net/peer/PeerFrames.h"
#include "multiview/Messages.h"
#include "multiview/PreviewStream.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/JpegSegments.h"
#include "player/HeifBoxes.h"
#include "store/UserCommentRecord.h"
#include "video/CapturedAudio.h"
#include "video/StoryRules.h"
#include "video/ThumbnailMap.h"

namespace vdfuzz {

void plist(const std::uint8_t* data, std::size_t size) {
    auto v = platform::plist::parse(data, size);
    if (!v) return;
    // What the settings store and the device profiles do with a parsed file.
    (void)platform::deviceProfileFromValue(*v);
    // What was read is written back and read again, as a synchronise and the next start do.
    const platform::Data bin = platform::plist::toBinary(*v);
    // Asks only that the binary form can be parsed again, not that it equals the first value.
    if (!platform::plist::parse(bin.data(), bin.size())) __builtin_trap();
    (void)platform::plist::toXml(*v);
}

void userComment(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using R = vd::UserCommentRecord;
    // Each mode parses on its own, so a rejection by one moves on to the next instead of ending
    // the function.
    for (auto check : {R::Check::Full, R::Check::HeaderOnly}) {
        auto r = R::parse(text, check);
        if (!r) continue;
        (void)r->text();
        (void)r->markKind();
        (void)r->frameRate();
        (void)r->withMarks("1", "2");
    }
    (void)vd::appendPostProcessTime(text, 12.5f);
    // The developer probe's presentation-time difference of two such records.
    vd::diag::PresentationTimeDelta d;
    // The same fields go twice into one object, so the second call runs on whatever state the
    // first one left.
    const auto fields = platform::str::components(std::string(text), ",");
    (void)d.calcDeltaPresTime(fields);
    (void)d.calcDeltaPresTime(fields);
}

void exifTiff(const std::uint8_t* data, std::size_t size) {
    namespace d = platform::imageio::detail;
    // The loop adds valueOffset to data without a check of its own, so it depends on parseTiff
    // returning only entries whose value lies inside the buffer. The calls after it hand the whole
    // input to the same readers, which reaches them even when no directory parses.
    if (auto dir = d::parseTiff(data, size)) {
        for (const auto* ifd : {&dir->ifd0, &dir->exif})
            for (const auto& e : *ifd)
                if (e.tag == d::kTagUserComment)
                    (void)d::decodeUserComment(data + e.valueOffset, e.valueSize, dir->littleEndian);
    }
    (void)d::readExifFields(data, size);
    (void)d::decodeUserComment(data, size, true);
    (void)d::decodeUserComment(data, size, false);
}

void jpegSegments(const std::uint8_t* data, std::size_t size) {
    namespace io = platform::imageio;
    (void)io::walkJpegSegments(data, size);
    (void)io::countSingleChunkIccSegments(data, size);
    // The inserted profile is a fixed filler, so only the JPEG around it varies between inputs.
    const platform::Data profile(200, 0x42);
    (void)io::insertIccProfile(data, size, profile);
    // A minimal little-endian TIFF of 14 bytes: an 8-byte header pointing at offset 8, then a
    // directory with zero entries and no successor.
    const platform::Data tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)io::replaceExifSegment(data, size, tiff);
}

void heifBoxes(const std::uint8_t* data, std::size_t size) {
    namespace heif = vd::player::heif;
    auto meta = heif::parseMeta(data, size);
    if (!meta) return;
    for (const auto& p : meta->properties) (void)heif::auxType(data, p);
    for (const auto& loc : meta->locations) {
        // Looked up by id, so two locations sharing an id fetch the same item twice. An item that
        // can't be produced is accepted.
        auto item = heif::itemData(data, size, *meta, loc.id);
        if (item && item->size() > size) __builtin_trap();  // an item is never larger than its file
    }
}

void auxiliaryImages(const std::uint8_t* data, std::size_t size) {
    namespace io = platform::imageio;
    io::AuxiliaryReadOptions o;
    o.maxPixels = 1024 * 1024;
    // An empty grey plane is allowed; otherwise it holds one byte per pixel, so 640 by 480 needs
    // 307,200. The cast makes the product a size_t rather than an int.
    for (const auto& a : io::readAuxiliaryImages(data, size, o))
        if (!a.grey.empty() && a.grey.size() != static_cast<std::size_t>(a.width) * a.height)
            __builtin_trap();
    (void)io::parseDisparityXmp(data, size);
    // The pass over whatever boxes the input has: what comes out is never
    // shorter than what went in.
    const platform::Data in(data, data + size);
    // Returning nothing is an accepted outcome for input that can't take the items; only a result
    // that exists is measured.
    if (auto out = io::attachAuxiliaryItems(in, {{2, io::kDisparityUrn}, {3, io::kPortraitEffectsMatteUrn}}))
        if (out->size() < in.size()) __builtin_trap();
}

void decode(const std::uint8_t* data, std::size_t size) {
    platform::imageio::DecodeOptions o;
    o.maxPixels = 4096 * 4096;
    (void)platform::imageio::decodeImage(data, size, o);
    // The same options object is reused, so the pixel limit of 16,777,216 still applies to the
    // second decode and only layout and orientation differ.
    o.layout = platform::imageio::PixelLayout::RGB;
    o.applyOrientation = false;
    (void)platform::imageio::decodeImage(data, size, o);
}

void keyedArchive(const std::uint8_t* data, std::size_t size) {
    auto v = platform::archive::unarchive(data, size);
    if (!v) return;
    (void)platform::archive::archivedData(*v);
}

void lz4Stream(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kCapacity = 1u << 20;
    auto out = platform::compression::decodeLz4Stream(data, size, kCapacity);
    // Output of exactly 1,048,576 bytes is within the limit; one byte more traps.
    if (out && out->size() > kCapacity) __builtin_trap();
}

void zltxLayout(const std::uint8_t* data, std::size_t size) {
    namespace z = vd::zltx;
    // The check sees only the leading bytes but is told the full file size, so it can judge item
    // positions without having the items themselves.
    const auto layout = z::checkLayout(data, std::min(size, z::prefixNeeded()), size);
    // Offsets are used only after this return. The bounds test compares the offset with size
    // first, so the subtraction can't wrap: with size 100 and offset 90, a length of 10 passes and
    // 11 traps.
    if (layout.status != z::LayoutStatus::Valid) return;
    // A valid layout puts every item inside the file.
    for (std::size_t i = 0; i < layout.items.size() && i < layout.offsets.size(); ++i)
        if (layout.offsets[i] > size || layout.items[i].length > size - layout.offsets[i]) __builtin_trap();
    // The receiver's check of each photo item: its header read within the
    // decoder's bounds, nothing decoded.
    for (std::size_t i = 0; i < layout.items.size() && i < z::kMaxItemsTaken; ++i) {
        const auto t = layout.items[i].type;
        if (t != z::ZltxItemType::Jpg && t != z::ZltxItemType::Heic) continue;
        (void)platform::imageio::isReadablePhoto(data + layout.offsets[i], layout.items[i].length, 100'000'000);
    }
}

void mvcStream(const std::uint8_t* data, std::size_t size) {
    namespace m = vd::mvc;
    // The first byte picks how the rest is cut into deliveries.
    const std::size_t cut = size ? 1 + data[0] % 64 : 1;
    const std::span<const std::uint8_t> rest(data + (size ? 1 : 0), size ? size - 1 : 0);
    auto code = m::MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    m::FrameReader frames;
    m::CommandReader commands;
    // These two get the raw input and must never reach Proved, while the pair below completes a
    // real exchange first.
    m::MasterHandshake master(*code, 0);
    m::SlaveHandshake slave(*code, 0);
    // A proved pair whose channel reads the same bytes as records.
    m::SlaveHandshake ps(*code, 0);
    m::MasterHandshake pm(*code, 0);
    (void)ps.feed(pm.feed(ps.feed(pm.feed(ps.hello(), 0), 0), 0), 0);
    // The nested call above runs from the inside out: the slave's hello, then three replies passed
    // back and forth. Both sides must end Proved, or the later check that pm opens nothing would
    // not be testing an established channel.
    if (ps.state() != m::HandshakeState::Proved || pm.state() != m::HandshakeState::Proved) __builtin_trap();
    double t = 0;
    for (std::size_t at = 0; at < rest.size(); at += cut) {
        const auto piece = rest.subspan(at, std::min(cut, rest.size() - at));
        // Simulated time moves 10 ms per piece, so results depend on the input and not on the real
        // clock.
        t += 0.01;
        for (const auto& e : frames.feed(piece, t)) {
            // A frame event carries three bytes per pixel, so a 4 by 2 frame must have exactly 24.
            if (e.kind == m::FrameReader::Event::Kind::Frame &&
                e.rgb.size() != std::size_t{e.header.width} * e.header.height * 3)
                __builtin_trap();
        }
        for (const auto& c : commands.feed(piece)) (void)m::commandStartsRun(c, *code, true);
        // A whole command must be handed out as soon as it is complete, so what stays buffered is
        // always shorter than one message.
        if (commands.pending() >= m::kCommandMessageSize) __builtin_trap();
        (void)master.feed(piece, t);
        (void)slave.feed(piece, t);
        // Forged records never open: the fuzzer holds no channel key.
        if (!pm.open(piece).empty()) __builtin_trap();
        // A forged handshake never proves without the code's tags.
        if (master.state() == m::HandshakeState::Proved || slave.state() == m::HandshakeState::Proved)
            __builtin_trap();
    }
}

void rgbLossless(const std::uint8_t* data, std::size_t size) {
    namespace ll = vd::lossless;
    for (auto filter : {ll::PhotoFormatFilter::JpegHeic, ll::PhotoFormatFilter::Uncompressed})
        (void)ll::readSetHeader(data, size, filter);
    // The header goes on to decodeRgb2 whatever the parse made of it, so that function must cope
    // with one read from malformed input.
    const auto header = ll::readSetHeader(data, size, ll::PhotoFormatFilter::Uncompressed);
    // Filled through the pointer argument. When an image comes back this must be set and equal to
    // the image's own size.
    std::optional<ll::FrameSize> frameSize;
    if (auto img = ll::decodeRgb2(data, size, header, &frameSize)) {
        // An image is only ever one of the table's sizes, every pixel of it filled.
        if (!frameSize || !(img->size == *frameSize) ||
            img->bgra.size() != std::size_t(img->size.width) * std::size_t(img->size.height) * 4)
            __builtin_trap();
    }
    if (auto content = ll::decodeRgb3x(data, size, 1u << 20)) {
        if (content->frame.size() > (1u << 20)) __builtin_trap();
    }
}

void zltaAudio(const std::uint8_t* data, std::size_t size) {
    const auto chunks = vd::readZltaChunks(data, size);
    unsigned sum = 0;
    for (const auto& c : chunks) {
        // Samples take two bytes, so 480 samples must have a length of 960, and the whole chunk
        // must end within the input.
        if (c.pcmOffset + c.length > size || c.length != 2 * c.samples) __builtin_trap();
        // Touches every byte the chunk claims, so a memory checker would notice a range outside
        // the buffer. The sum exists only to give the reads a use.
        for (std::size_t i = 0; i < c.length; ++i) sum += data[c.pcmOffset + i];
    }
    // front() needs at least one chunk.
    if (!chunks.empty()) {
        // The scene's photos taken with the first chunk and 0.3 s later, as the job lists and places them.
        const auto offsets = vd::listSceneChunkOffsets(chunks, chunks.front().time, chunks.front().time + 0.3);
        const auto plan = vd::planSceneAudio(chunks, offsets, {120000, 60000}, platform::av::MediaTime{150000, 60000});
        // Silent blocks are exempt from the index rule. For others the negative test comes before
        // the cast and the range test before the lookup, so chunks is indexed only with a valid
        // number.
        for (const auto& b : plan.blocks)
            if (!b.silence && (b.chunk < 0 || static_cast<std::size_t>(b.chunk) >= chunks.size() ||
                               b.samples > chunks[static_cast<std::size_t>(b.chunk)].samples))
                __builtin_trap();
    }
    // The same bytes as a name and as an EXIF time.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    // The name is at most 64 bytes of the input, and the photo's time is its first 19 characters,
    // the length of an EXIF date and time.
    const std::vector<std::string> names = {std::string(text)};
    (void)vd::matchSceneAudio({{true, std::string(text.substr(0, std::min<std::size_t>(text.size(), 19)))}}, names);
    (void)vd::zltaNameTime(text);
    (void)vd::exifDateTime(text);
    (void)sum;
}

void storyNames(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    namespace st = vd::story;
    if (auto d = st::parseExifDate(text)) (void)st::dateLabel(*d);
    // The first line as a photo's date, the others as audio file names.
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Added even when empty, so lines has at least one element and the front() and erase() below
    // are valid. Empty input gives one empty line; "a\nb" gives "a" and "b".
    lines.push_back(cur);
    const auto day = st::parseExifDate(lines.front());
    lines.erase(lines.begin());
    for (const auto& l : lines) (void)vd::isAudioFileName(l);
    // The same date is passed twice on purpose of covering duplicates, two photos taken on one
    // day.
    if (day) (void)st::audioListsByDate({*day, *day}, lines, "/a");
    for (bool share : {false, true}) {
        (void)st::pickerNameLabel(text, share);
        (void)st::pickerPathForEntry(text, share, false);
        (void)st::sequenceShortName(text, share, false, text);
    }
}

namespace {
// The first byte picks how the rest is cut into deliveries.
template <typename F>
void inPieces(const std::uint8_t* data, std::size_t size, F&& f) {
    // Cuts are 1 to 64 bytes long: a first byte of 9 with 25 bytes after it delivers 10, 10 and 5.
    // The first byte itself is not delivered, and input of zero or one byte never calls f.
    const std::size_t cut = size ? 1 + data[0] % 64 : 1;
    const std::span<const std::uint8_t> rest(data + (size ? 1 : 0), size ? size - 1 : 0);
    for (std::size_t at = 0; at < rest.size(); at += cut) f(rest.subspan(at, std::min(cut, rest.size() - at)));
}
}  // namespace

void peerFrames(const std::uint8_t* data, std::size_t size) {
    namespace pn = platform::net::peer;
    // Lives outside the callback so that a frame split between two pieces can be joined.
    pn::FrameReader r;
    inPieces(data, size, [&](std::span<const std::uint8_t> piece) {
        for (const auto& f : r.feed(piece)) {
            if (f.body.size() > pn::kMaxFrameBody) __builtin_trap();
            // Every frame read back encodes to a frame of its own layout.
            if (!pn::encodeFrame(f)) __builtin_trap();
        }
    });
}

void viewerPackets(const std::uint8_t* data, std::size_t size) {
    namespace v = vd::mvc::viewer;
    v::PacketReader r(1u << 20);
    std::size_t held = 0;
    inPieces(data, size, [&](std::span<const std::uint8_t> piece) {
        // Counted before feeding, so a payload is compared with all bytes delivered so far. A
        // reader that trusted a length field before its bytes arrived would trap.
        held += piece.size();
        for (const auto& p : r.feed(piece)) {
            if (p.payload.size() > held || p.payload.size() > (1u << 20)) __builtin_trap();
            if (p.id == v::kHeaderOnlyId && !p.payload.empty()) __builtin_trap();
        }
        (void)v::parseTextCommand(piece);
    });
    (void)v::decodeTxt({data, size});
}

void viewerAcks(const std::uint8_t* data, std::size_t size) {
    namespace v = vd::mvc::viewer;
    v::AckGatherer g;
    v::AckState s;
    std::size_t total = 0, acks = 0;
    inPieces(data, size, [&](std::span<const std::uint8_t> piece) {
        total += piece.size();
        for (int id : g.feed(piece)) {
            // Ids may arrive in any order within 0 to 63, yet applying one must not move ackPid
            // backwards.
            const int before = s.ackPid;
            s.apply(id);
            if (s.ackPid < before || id < 0 || id > 63) __builtin_trap();
            ++acks;
        }
    });
    // Four bytes make one ack wherever the cuts fall: 10 bytes give 2 acks and a partial one, 8
    // bytes give 2 and none.
    if (acks != total / 4 || g.partial() != (total % 4 != 0)) __builtin_trap();
}

void viewerStream(const std::uint8_t* data, std::size_t size) {
    namespace v = vd::mvc::viewer;
    namespace pn = platform::net::peer;
    namespace fs = std::filesystem;
    // Chosen once per process with a random suffix, so fuzzers running side by side are unlikely
    // to share a directory.
    static const fs::path dir = [] {
        std::random_device rd;
        return fs::temp_directory_path() / ("vd_fuzz_viewer_" + std::to_string(rd()));
    }();
    std::error_code ec;
    // Files left by an earlier input would upset the count at the end.
    fs::remove_all(dir, ec);
    pn::FrameReader frames;
    v::PacketReader packets(1u << 20);
    v::RunReceiver runs(dir, "instance");
    // Zero means no stream is open yet. The first StreamOpen with a non-zero id wins, and stream
    // data is ignored until then or when it carries another id.
    std::uint16_t stream = 0;
    std::size_t saved = 0;
    std::uintmax_t savedBytes = 0, expected = 0;
    // Tallies what the receiver reports as saved, by count and by size on disk, for comparison
    // with the payloads sent in.
    runs.saved = [&](const v::RunReceiver::Run&, const fs::path& photo) {
        ++saved;
        savedBytes += fs::file_size(photo, ec);
        if (ec) __builtin_trap();
    };
    inPieces(data, size, [&](std::span<const std::uint8_t> piece) {
        for (auto& f : frames.feed(piece)) {
            if (f.type == pn::FrameType::StreamOpen && !stream) stream = f.streamId;
            if (f.type == pn::FrameType::Data && v::parseTextCommand(f.body) == v::TextCommand::ExitingEarly)
                runs.exitingEarly();
            if (f.type != pn::FrameType::StreamData || f.streamId != stream || !stream) continue;
            for (auto& p : packets.feed(f.body)) {
                const int id = p.id;
                // Id, run state and payload size are read before take(), which is given the packet
                // by move and may change the run.
                const bool photo = runs.inRun() && id != v::kHeaderOnlyId;
                const std::size_t n = p.payload.size();
                const auto ack = runs.take(std::move(p));
                // Only payloads whose run has not failed are expected on disk.
                if (photo && !runs.runs().back().failed) expected += n;
                // Every whole payload is acknowledged with its id, a header-only packet never.
                if (ack.has_value() != (id != v::kHeaderOnlyId) || (ack && v::pktId(*ack) != id)) __builtin_trap();
            }
        }
    });
    // Only whole photos have final names, each exactly its payload.
    std::size_t files = 0;
    // A regular file that was never reported as saved, such as a partial one, makes the counts
    // differ. If the directory doesn't exist, ec ends the loop at once and zero files matches zero
    // saves.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) ++files;
    if (files != saved || savedBytes != expected) __builtin_trap();
    fs::remove_all(dir, ec);
}

void viewerRawPhoto(const std::uint8_t* data, std::size_t size) {
    namespace v = vd::mvc::viewer;
    if (size < 4) return;
    // Four control bytes choose the frame and box: sides of 1 to 64, a third value of 3 or 4, and
    // a box of 1 to 32. Small frames let short inputs reach the exact length.
    const v::RawFrame f{(data[0] & 63) + 1, (data[1] & 63) + 1, (data[2] & 1) ? 4 : 3};
    const int box = (data[3] & 31) + 1;
    const std::span<const std::uint8_t> px(data + 4, size - 4);
    const auto img = v::rawPhotoImage(px, f, box, box);
    // An image must come back exactly when the pixel data has the frame's length, neither shorter
    // nor longer.
    if (img.has_value() != (px.size() == f.bytes())) __builtin_trap();
    if (img) {
        // Shrinking must not round a side down to zero: a 64 by 1 frame in a box of 8 still needs
        // one row.
        if (img->width < 1 || img->height < 1 || img->width > box || img->height > box) __builtin_trap();
        if (img->pixels.size() != std::size_t(img->width) * std::size_t(img->height) * 4) __builtin_trap();
        // Starts at index 3 and steps by 4 to visit each pixel's alpha byte, which must be fully
        // opaque.
        for (std::size_t i = 3; i < img->pixels.size(); i += 4)
            if (img->pixels[i] != 255) __builtin_trap();
    }
    // The length rule: a full-size frame is known by exactly its own length.
    if (auto g = v::rawFrameOfLength(px.size()); g && g->bytes() != px.size()) __builtin_trap();
    if (v::rawPhotoImage(px, box, box).has_value() != v::rawFrameOfLength(px.size()).has_value()) __builtin_trap();
    // The whole input is used here, control bytes included, and even unrecognisable bytes must map
    // to one of the four extensions.
    const std::string ext = v::photoExtension(std::vector<std::uint8_t>(data, data + size));
    if (ext != ".jpg" && ext != ".heic" && ext != ".rgb" && ext != ".bgra") __builtin_trap();
}

void thumbnailMap(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vd::PresTimeTracker pres;
    if (auto r = vd::readMapRecord(text)) {
        // next() comes first because deltaMs is read from the tracker straight afterwards.
        pres.next(r->presTime);
        (void)vd::thumbnailMapIntervalText(r->intervalMs, pres.deltaMs);
    }
    (void)vd::thumbnailMapPhotoNumber(text);
    // A grid of any count and first size stays on the canvas.
    if (size >= 12) {
        std::int32_t v[3];
        // Copying avoids reading 32-bit values through a pointer that may not be aligned for them.
        std::memcpy(v, data, sizeof v);
        // The unsigned cast keeps the count within 0 to 99,999; -1 becomes 4,294,967,295 and gives
        // 67,295, where a signed remainder would be negative.
        const int n = static_cast<int>(static_cast<std::uint32_t>(v[0]) % 100000);
        const vd::MapGrid g = vd::thumbnailMapGrid(n, v[1] & 0xFFFF, v[2] & 0xFFFF);
        if (g.columns < 1 || g.rows < 1) __builtin_trap();
        // The grid must have a row and a column for any count, zero included, but the canvas bound
        // is checked only for 1 to 91, on the last tile, whose index is n - 1. Touching the right
        // or bottom edge is allowed.
        if (n >= 1 && n <= 91) {
            const vd::MapTile t = vd::thumbnailMapTile(g, n - 1);
            if (t.x < 0 || t.y < 0 || t.x + t.width > vd::kMapWidth || t.y + t.height > vd::kMapHeight) __builtin_trap();
        }
    }
}

}  // namespace vdfuzz

/*
 * Converts between the viewer link's values and their bytes: 4-byte packet headers, whole-message
 * text commands and discovery TXT records. Sending goes through PacketWriter, which is loaded with
 * one packet and pumped until the sink has taken it all. Receiving goes through PacketReader,
 * while AckGatherer collects acknowledgements. These three keep their position between calls, so
 * the bytes may be split anywhere. AckState folds ids into a running highest value, and the rest
 * are free functions without state.
 */
#include "multiview/viewer/ViewerPackets.h"

#include <algorithm>

namespace vd::mvc::viewer {

// Id 5 with length 70000 (0x011170) gives the bytes 20, 1, 17, 112. Higher bits are dropped
// silently, so callers check the range first where it matters, as PacketWriter::load does.
PktHdr embedPktHdr(int id, std::uint32_t length) {
    const auto u = static_cast<std::uint32_t>(id) & 0x3f;
    return {static_cast<std::uint8_t>((u << 2) | ((length >> 24) & 3)), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}
int pktId(const PktHdr& h) { return h[0] >> 2; }
std::uint32_t pktLength(const PktHdr& h) {
    return (std::uint32_t{h[0] & 3u} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
}

std::optional<RawFrame> rawFrameOfLength(std::size_t length) {
    for (const auto& [w, h] : kFullSizeFrames)
        for (int bpp : {3, 4})
            if (RawFrame f{w, h, bpp}; f.bytes() == length) return f;
    return std::nullopt;
}

// Six bytes fed at once yield one id and leave two bytes held; the next two complete the second
// id.
std::vector<int> AckGatherer::feed(std::span<const std::uint8_t> bytes) {
    std::vector<int> ids;
    for (std::uint8_t b : bytes) {
        buf_[held_++] = b;
        if (held_ == buf_.size()) {
            ids.push_back(pktId(buf_));
            held_ = 0;
        }
    }
    return ids;
}

// Ids 3, 2, 5 in turn leave ackPid at 3, 3, 5: ackPid1 takes the value from before the call, and
// the maximum keeps a late lower id from lowering it.
void AckState::apply(int id) {
    if (ackPid >= 1) ackPid1 = ackPid;
    ackPid = std::max(ackPid1, id);
}

namespace {
// Indexed by TextCommand's value, so the order must match the enum; a new command also needs the
// loop bound in parseTextCommand raised.
constexpr std::string_view kTexts[] = {"Trigger...StartButtonAction:", "MultiViewCapture...ReadyForCapture",
                                       "MultiViewCapture...NotReadyForCapture", "Play Sets on Mac",
                                       "VududadoroTvCapture...ExitingEarly"};
}

std::string_view textOf(TextCommand c) { return kTexts[static_cast<int>(c)]; }

bool validUtf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) n = 1, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) n = 2, cp = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) n = 3, cp = c & 0x07;
        else return false;
        // i is below the size here, so the subtraction cannot wrap; a sequence cut off by the end
        // is invalid.
        if (s.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // The smallest code point for each count of continuation bytes. It rejects overlong forms:
        // C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10ffff fail too.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += n + 1;
    }
    return true;
}

std::optional<TextCommand> parseTextCommand(std::span<const std::uint8_t> m) {
    if (!validUtf8(m)) return std::nullopt;
    const std::string_view s(reinterpret_cast<const char*>(m.data()), m.size());
    for (int i = 0; i < 5; ++i)
        if (s == kTexts[i]) return static_cast<TextCommand>(i);
    return std::nullopt;
}

std::string streamNameForMode(int mode, const std::string& previous) {
    switch (mode) {
    case 1: return "Vududadoro MVC : JPEG";
    case 2: return "Vududadoro MVC : HEIC";
    case 3: return "Vududadoro MVC : RGB2";
    case 4: return "Vududadoro MVC : RGB3";
    case 5: return "Vududadoro MVC : LIVE PREVIEW";
    default: return previous;
    }
}

std::map<std::string, std::string> discoveryEntries(const DiscoveryInfo& i) {
    return {{"version", i.version},
            {"mvcSetting", std::to_string(i.mvcSetting)},
            {"btvSetting", std::to_string(i.btvSetting)},
            {"autoPlaybackEn", i.autoPlaybackEn ? "1" : "0"}};
}

std::vector<std::uint8_t> encodeTxt(const std::map<std::string, std::string>& entries) {
    std::vector<std::uint8_t> out;
    for (const auto& [k, v] : entries) {
        const std::string s = k + "=" + v;
        // One length byte precedes each string, so an entry over 255 bytes, key and '=' included,
        // is left out whole.
        if (s.size() > 255) continue;
        out.push_back(static_cast<std::uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::optional<std::map<std::string, std::string>> decodeTxt(std::span<const std::uint8_t> txt) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < txt.size()) {
        const std::size_t n = txt[i++];
        // Compared with what remains after the length byte, so a string running past the end
        // rejects the whole record.
        if (n > txt.size() - i) return std::nullopt;
        const std::string s(reinterpret_cast<const char*>(txt.data() + i), n);
        i += n;
        const auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // Splits at the first '=', so a value may itself contain '='. emplace keeps the first of
        // duplicate keys.
        out.emplace(s.substr(0, eq), s.substr(eq + 1));
    }
    return out;
}

// A refused load leaves the current packet as it was; an accepted one replaces it, even if part
// written, and starts again at the header.
bool PacketWriter::load(int id, std::vector<std::uint8_t> payload) {
    if (id < 1 || id > kMaxPhotoId || payload.size() > kMaxPacketLength) return false;
    hdr_ = embedPktHdr(id, static_cast<std::uint32_t>(payload.size()));
    payload_ = std::move(payload);
    offset_ = 0;
    loaded_ = true;
    id_ = id;
    return true;
}

void PacketWriter::loadHeaderOnly(std::uint32_t count) {
    hdr_ = embedPktHdr(kHeaderOnlyId, count);
    // With no payload, pump finishes right after the four header bytes.
    payload_.clear();
    offset_ = 0;
    loaded_ = true;
    id_ = kHeaderOnlyId;
}

// Header and payload go to the sink separately: a 10000-byte payload is offered as 4, 8192 and
// 1808 bytes if the sink takes everything. With nothing loaded it returns true without calling the
// sink.
bool PacketWriter::pump(const Sink& sink) {
    while (loaded_) {
        std::span<const std::uint8_t> part;
        if (offset_ < hdr_.size())
            part = std::span<const std::uint8_t>(hdr_).subspan(offset_);
        else
            part = std::span<const std::uint8_t>(payload_).subspan(offset_ - hdr_.size());
        part = part.first(std::min(part.size(), kChunkSize));
        // Empty only once offset_ has passed the header and the whole payload, which also ends a
        // packet with no payload.
        if (part.empty()) {
            loaded_ = false;
            payload_.clear();
            return true;
        }
        const std::size_t took = std::min(sink(part), part.size());
        if (took == 0) return false;  // no room now; the next has-space event resumes here
        offset_ += took;
    }
    return true;
}

std::vector<PacketReader::Packet> PacketReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Packet> out;
    while (!failed_ && !bytes.empty()) {
        if (!inPayload_) {
            hdr_[held_++] = bytes.front();
            bytes = bytes.subspan(1);
            if (held_ < hdr_.size()) continue;
            held_ = 0;
            cur_ = Packet{};
            cur_.id = pktId(hdr_);
            const std::uint32_t len = pktLength(hdr_);
            // Checked before the length limit, because here the field is a count and max_ does not
            // apply to it.
            if (cur_.id == kHeaderOnlyId) {
                cur_.count = len;
                out.push_back(std::move(cur_));
                continue;
            }
            if (cur_.id == 0 || len > max_) {
                // Failure is permanent: without a believable length the next header cannot be
                // found. Packets completed earlier in this call are still returned.
                failed_ = true;
                break;
            }
            need_ = len;
            inPayload_ = true;
            // Delivered at once; otherwise an empty packet would wait for the next packet's first
            // byte, as the loop stops when the input runs out.
            if (need_ == 0) {
                inPayload_ = false;
                out.push_back(std::move(cur_));
            }
            continue;
        }
        // The payload grows with what arrives, never by what the header promises.
        const std::size_t n = std::min<std::size_t>(need_ - cur_.payload.size(), bytes.size());
        cur_.payload.insert(cur_.payload.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (cur_.payload.size() == need_) {
            inPayload_ = false;
            out.push_back(std::move(cur_));
        }
    }
    return out;
}

}  // namespace vd::mvc::viewer

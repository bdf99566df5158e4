// The viewer stream's packets, acknowledgements, text commands and discovery
// info.
//
// A packet is its 4-byte header and exactly `length` payload bytes:
//   byte 0: id (6 bits) << 2 | length bits 25..24;  bytes 1..3: length bits 23..0
// Id 1 is a live-preview JPEG, 1 to 62 a photo of a run, 63 a header-only
// packet whose length field is a count (no payload follows). An
// acknowledgement has the header's layout; only its id is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::mvc::viewer {

inline constexpr int kLivePreviewId = 1;
inline constexpr int kMaxPhotoId = 62;
inline constexpr int kHeaderOnlyId = 63;
inline constexpr std::uint32_t kMaxPacketLength = (1u << 26) - 1;
inline constexpr std::size_t kChunkSize = 8192;

using PktHdr = std::array<std::uint8_t, 4>;

// Keeps the low 6 bits of the id and the low 26 of the length.
PktHdr embedPktHdr(int id, std::uint32_t length);
int pktId(const PktHdr& h);
std::uint32_t pktLength(const PktHdr& h);

// The uncompressed photo payloads: a capture slot's packed RGB888 pixels (3
// bytes a pixel) or their 32-bit BGRA rendering (4), of one of the full-size
// capture frames. A packet carries no size: the frame is known by the
// payload's length, and no two of these lengths are alike (the largest,
// 4032 x 3024 x 4, is well within the header's 26 bits).
struct RawFrame {
    int width = 0, height = 0, bytesPerPixel = 0;
    std::size_t bytes() const { return std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel); }
    bool operator==(const RawFrame&) const = default;
};
inline constexpr std::array<std::array<int, 2>, 5> kFullSizeFrames{
    {{4032, 3024}, {3840, 2160}, {3264, 2448}, {3088, 2320}, {3088, 2316}}};
// The full-size frame of an uncompressed payload of `length` bytes, or nothing.
std::optional<RawFrame> rawFrameOfLength(std::size_t length);

// Gathers acknowledgement bytes until there are four.
class AckGatherer {
  public:
    // The ids of the acknowledgements completed by `bytes`.
    std::vector<int> feed(std::span<const std::uint8_t> bytes);
    // True while some bytes of an acknowledgement wait for the rest.
    bool partial() const { return held_ != 0; }

  private:
    PktHdr buf_{};
    std::size_t held_ = 0;
};

// The highest acknowledged id of a run, which never falls within the run.
struct AckState {
    int ackPid = 0, ackPid1 = 0;
    void apply(int id);
    void reset() { ackPid = ackPid1 = 0; }
};

enum class TextCommand {
    Trigger,           // "Trigger...StartButtonAction:"
    ReadyForCapture,   // "MultiViewCapture...ReadyForCapture"
    NotReady,          // "MultiViewCapture...NotReadyForCapture"
    PlaySets,          // "Play Sets on Mac"
    ExitingEarly,      // "VududadoroTvCapture...ExitingEarly"
};
std::string_view textOf(TextCommand c);
// A message taken whole; nothing for another text or bytes that are not UTF-8.
std::optional<TextCommand> parseTextCommand(std::span<const std::uint8_t> message);
bool validUtf8(std::span<const std::uint8_t> bytes);

// The output stream's name for a mode 1..5; `previous` for any other.
std::string streamNameForMode(int mode, const std::string& previous);

// The discovery info: "version", "mvcSetting", "btvSetting", "autoPlaybackEn"
// (the session code is proved, never published). TXT record strings "key=value".
struct DiscoveryInfo {
    std::string version;      // "%0.2f"
    int mvcSetting = 0;
    int btvSetting = 5;
    bool autoPlaybackEn = true;
};
std::map<std::string, std::string> discoveryEntries(const DiscoveryInfo& info);
std::vector<std::uint8_t> encodeTxt(const std::map<std::string, std::string>& entries);
// Nothing for a damaged record; entries without '=' or with an empty key are skipped.
std::optional<std::map<std::string, std::string>> decodeTxt(std::span<const std::uint8_t> txt);

// The device's side of one packet: its header, then its payload, written
// resumably in chunks of at most kChunkSize into a sink that takes what it can.
class PacketWriter {
  public:
    using Sink = std::function<std::size_t(std::span<const std::uint8_t>)>;
    // A photo or preview packet; false when id or length is out of range.
    bool load(int id, std::vector<std::uint8_t> payload);
    // A header-only packet carrying `count`.
    void loadHeaderOnly(std::uint32_t count);
    // Writes as much as the sink takes; true once the packet is all written.
    bool pump(const Sink& sink);
    bool idle() const { return !loaded_; }
    int id() const { return id_; }

  private:
    PktHdr hdr_{};
    std::vector<std::uint8_t> payload_;
    std::size_t offset_ = 0;  // header bytes first, then payload
    bool loaded_ = false;
    int id_ = 0;
};

// The viewer's side of the stream: header, then exactly length bytes.
class PacketReader {
  public:
    struct Packet {
        int id = 0;
        std::uint32_t count = 0;           // header-only packets
        std::vector<std::uint8_t> payload;
    };
    // `maxLength` bounds a payload (a header promising more fails).
    explicit PacketReader(std::uint32_t maxLength = kMaxPacketLength) : max_(maxLength) {}
    std::vector<Packet> feed(std::span<const std::uint8_t> bytes);
    bool failed() const { return failed_; }
    // True while a packet has started and not ended (a close now loses it).
    bool partial() const { return held_ != 0 || inPayload_; }

  private:
    std::uint32_t max_;
    PktHdr hdr_{};
    std::size_t held_ = 0;
    bool inPayload_ = false;
    std::uint32_t need_ = 0;
    Packet cur_;
    bool failed_ = false;
};

}  // namespace vd::mvc::viewer

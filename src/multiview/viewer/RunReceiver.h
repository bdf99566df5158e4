// The desktop viewer's reading of the viewer stream: live previews, and runs
// whose photos are saved byte for byte as they arrive.
//
// A header-only packet with a count N of 2 or more opens a run; the next N
// payloads are its photos, saved as <dir>/<instance>/run_NNN/NN.<ext> (runs
// numbered on after those already in the folder) through
// a temporary name, so that only a whole photo ever has its final name. The
// extension comes from the bytes: .jpg (JPEG SOI), .heic (an "ftyp" box),
// .rgb or .bgra for the length of a full-size frame at 3 or 4 bytes a pixel;
// any other length is .bgra when it is a multiple of 4 and .rgb otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "multiview/viewer/ViewerPackets.h"
#include "platform/imageio/Image.h"

namespace vd::mvc::viewer {

// A directory name from an advertised instance name: no separators, no
// leading dots, no control bytes.
std::string safeInstanceDirName(const std::string& instance);
std::string photoExtension(const std::vector<std::uint8_t>& bytes);

// An uncompressed photo (`frame`'s size, RGB888 or BGRA) as a BGRA image no
// larger than maxWidth x maxHeight (every k-th pixel of every k-th row);
// nothing when the bytes are not exactly the frame.
std::optional<platform::imageio::Image> rawPhotoImage(std::span<const std::uint8_t> bytes, const RawFrame& frame,
                                                      int maxWidth, int maxHeight);
// The same for a payload known by its length (rawFrameOfLength).
std::optional<platform::imageio::Image> rawPhotoImage(std::span<const std::uint8_t> bytes, int maxWidth,
                                                      int maxHeight);

class RunReceiver {
  public:
    struct Run {
        int number = 0, expected = 0, received = 0;
        bool stoppedEarly = false, failed = false;
        std::filesystem::path dir;
        std::string status() const;  // "Run %d: %d of %d"
    };
    RunReceiver(std::filesystem::path outputDir, const std::string& instance);

    // One packet; the acknowledgement to send back, if any.
    std::optional<PktHdr> take(PacketReader::Packet packet);
    // "VududadoroTvCapture...ExitingEarly": the open run ends where it is.
    void exitingEarly();

    std::function<void(const std::vector<std::uint8_t>& jpeg)> preview;
    std::function<void(const Run&, const std::filesystem::path& photo)> saved;

    const std::vector<Run>& runs() const { return runs_; }
    bool inRun() const { return open_; }

  private:
    std::filesystem::path base_;
    std::vector<Run> runs_;
    bool open_ = false;
    int lastRun_ = 0;
};

}  // namespace vd::mvc::viewer

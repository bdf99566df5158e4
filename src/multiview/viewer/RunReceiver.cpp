/*
 * Turns the packets of a viewer connection into photo files, one folder per run, and scales
 * uncompressed photos down to BGRA images. take() carries the flow: a header-only packet opens a
 * run, the payloads after it are numbered and written until the expected count is reached, and
 * live previews between runs go to the preview callback. While open_ is true, runs_.back() is the
 * run being filled, so the two must change together.
 */
#include "multiview/viewer/RunReceiver.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace vd::mvc::viewer {

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. "../x:1" first becomes ".._x_1"
// and then, with its leading dots stripped, "_x_1".
std::string safeInstanceDirName(const std::string& instance) {
    std::string out;
    for (unsigned char c : instance) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') out += '_';
        else out += static_cast<char>(c);
    }
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    if (out.size() > 64) out.resize(64);
    // A name of dots and spaces only ends up empty; without the fallback the runs would land
    // directly in the output folder.
    return out.empty() ? "instance" : out;
}

std::string photoExtension(const std::vector<std::uint8_t>& b) {
    // Signatures are tested before lengths, so a JPEG that happens to be as long as a raw frame is
    // still .jpg.
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return ".jpg";
    if (b.size() >= 8 && b[4] == 'f' && b[5] == 't' && b[6] == 'y' && b[7] == 'p') return ".heic";
    if (auto f = rawFrameOfLength(b.size())) return f->bytesPerPixel == 3 ? ".rgb" : ".bgra";
    return b.size() % 4 == 0 ? ".bgra" : ".rgb";
}

std::optional<platform::imageio::Image> rawPhotoImage(std::span<const std::uint8_t> bytes, const RawFrame& f,
                                                      int maxWidth, int maxHeight) {
    // The exact size match is what keeps the reads below inside the buffer: no sampled row or
    // column reaches f.height or f.width.
    if (f.width < 1 || f.height < 1 || (f.bytesPerPixel != 3 && f.bytesPerPixel != 4) || maxWidth < 1 ||
        maxHeight < 1 || bytes.size() != f.bytes())
        return std::nullopt;
    // The smallest whole step that fits the frame into the box.
    const int k = std::max({1, (f.width + maxWidth - 1) / maxWidth, (f.height + maxHeight - 1) / maxHeight});
    platform::imageio::Image img;
    // A 4000x3000 frame in an 800x800 box gives k = max(1, 5, 4) = 5 and an 800x600 image. The
    // floor of 1 matters for very thin frames, where the division gives 0.
    img.width = std::max(1, f.width / k);
    img.height = std::max(1, f.height / k);
    img.layout = platform::imageio::PixelLayout::BGRA;
    img.pixels.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
    const std::size_t bpp = std::size_t(f.bytesPerPixel), row = std::size_t(f.width) * bpp;
    std::uint8_t* o = img.pixels.data();
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* r = bytes.data() + std::size_t(y) * std::size_t(k) * row;
        for (int x = 0; x < img.width; ++x, o += 4) {
            const std::uint8_t* p = r + std::size_t(x) * std::size_t(k) * bpp;
            if (bpp == 3) {
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
            } else {
                o[0] = p[0], o[1] = p[1], o[2] = p[2];
            }
            // Alpha is forced to opaque, whatever the fourth source byte held.
            o[3] = 255;
        }
    }
    return img;
}

std::optional<platform::imageio::Image> rawPhotoImage(std::span<const std::uint8_t> bytes, int maxWidth,
                                                      int maxHeight) {
    const auto f = rawFrameOfLength(bytes.size());
    if (!f) return std::nullopt;
    return rawPhotoImage(bytes, *f, maxWidth, maxHeight);
}

std::string RunReceiver::Run::status() const {
    char s[64];
    std::snprintf(s, sizeof s, "Run %d: %d of %d", number, received, expected);
    return s;
}

RunReceiver::RunReceiver(std::filesystem::path outputDir, const std::string& instance)
    : base_(std::move(outputDir) / safeInstanceDirName(instance)) {
    // Runs saved earlier keep their names: numbering goes on after the highest.
    std::error_code ec;
    // A missing folder sets ec, the loop is skipped and numbering starts at 1.
    for (std::filesystem::directory_iterator it(base_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Lets through "run_" plus one to six characters, too few digits to overflow v.
        if (n.size() < 5 || n.compare(0, 4, "run_") != 0 || n.size() > 10) continue;
        int v = 0;
        bool digits = true;
        for (std::size_t i = 4; i < n.size(); ++i) {
            if (n[i] < '0' || n[i] > '9') digits = false;
            else v = v * 10 + (n[i] - '0');
        }
        if (digits) lastRun_ = std::max(lastRun_, v);
    }
}

void RunReceiver::exitingEarly() {
    if (!open_) return;
    runs_.back().stoppedEarly = true;
    open_ = false;
}

std::optional<PktHdr> RunReceiver::take(PacketReader::Packet p) {
    if (p.id == kHeaderOnlyId) {
        // Any other count is ignored and leaves an open run as it is.
        if (p.count >= 2 && p.count <= static_cast<std::uint32_t>(kMaxPhotoId)) {
            // A new run before the last one was whole: that one stopped early.
            if (open_) runs_.back().stoppedEarly = true;
            Run r;
            r.number = ++lastRun_;
            r.expected = static_cast<int>(p.count);
            char name[16];
            std::snprintf(name, sizeof name, "run_%03d", r.number);
            r.dir = base_ / name;
            std::error_code ec;
            std::filesystem::create_directories(r.dir, ec);
            // A run without a folder still opens, so its payloads are counted and acknowledged,
            // just not written.
            r.failed = static_cast<bool>(ec);
            runs_.push_back(r);
            open_ = true;
        }
        return std::nullopt;  // header-only packets are not acknowledged
    }
    const PktHdr ack = embedPktHdr(p.id, 0);
    if (!open_) {
        if (p.id == kLivePreviewId && preview) preview(p.payload);
        return ack;
    }
    Run& r = runs_.back();
    // Files are numbered by arrival, not by packet id.
    ++r.received;
    char name[16];
    std::snprintf(name, sizeof name, "%02d", r.received);
    const auto path = r.dir / (std::string(name) + photoExtension(p.payload));
    // After one failed write the rest of the run is not written either, and saved is no longer
    // called for it.
    if (r.failed || !platform::files::writeAtomically(path, p.payload.data(), p.payload.size())) {
        r.failed = true;
        VD_LOG(platform::log::kLogApp, Warning, "photo %d of run %d could not be saved", r.received, r.number);
    } else if (saved) {
        saved(r, path);
    }
    if (r.received >= r.expected) open_ = false;
    return ack;
}

}  // namespace vd::mvc::viewer

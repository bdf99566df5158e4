/*
 * Builds photo slots for the post-capture tests and reads tags from image files through the
 * external exiftool program. Each slot combines pixels, a metadata dictionary and a record text,
 * all derived from the photo number so that slots can be told apart. Reading tags needs exiftool
 * on the shell's PATH, which a separate probe reports.
 */
#include "PostFixtures.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Strings.h"
#include "store/UserCommentRecord.h"

namespace posttest {

// The max(1, ...) divisors avoid a division by zero for images one pixel wide or high. Blue is n *
// 40 cut to a byte, so photo 7 gets 280 - 256 = 24.
vd::SlotData rgbSlot(int w, int h, int n) {
    auto b = vd::ByteBuffer::allocate(static_cast<std::size_t>(w) * h * 3);
    std::uint8_t* p = b->mutableData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = static_cast<std::uint8_t>(n * 40);
        }
    return b;
}

std::string record(int n) {
    vd::UserCommentCaptureFields f;
    f.startButtonCntr = 3;
    f.captureCntr = n;
    f.cycleTimeMs = 33.3f;
    f.vizodCameraPhotoCaptureRate = 30;
    // Photos lie 1/30 s apart: photo 15 gets 12.5 + 0.5 = 13.0.
    f.presentationTime = 12.5 + n / 30.0;
    return vd::makeUserCommentRecord(f);
}

platform::Dict frameMeta(int subsec) {
    platform::Dict exif;
    exif["ISOSpeedRatings"] = platform::Array{platform::Value(100)};
    exif["ExposureTime"] = platform::Value(0.01);
    exif["SubsecTimeOriginal"] = platform::Value(platform::str::format("%03d", subsec));
    platform::Dict meta;
    meta["{Exif}"] = platform::Value(std::move(exif));
    return meta;
}

void fillSlots(vd::RunPhotos& state, int count, int w, int h) {
    std::lock_guard lock(state.slotsMutex);
    for (int n = 1; n <= count; ++n) {
        state.slots[n].rgbImageData = rgbSlot(w, h, n);
        // Slot 3 gets the sub-second text "030".
        state.slots[n].metaDict = frameMeta(n * 10);
        state.slots[n].exifUserComment = record(n);
    }
}

bool haveExiftool() {
    return std::system("command -v exiftool >/dev/null 2>&1") == 0;
}

// The result is empty both when the command cannot be started and when it prints nothing.
std::string exiftool(const std::filesystem::path& p, const char* tag) {
    const std::string cmd = std::string("exiftool -s3 -n -") + tag + " '" + p.string() + "' 2>/dev/null";
    std::string out;
    if (std::FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace posttest

/*
 * Builds the photo sets that the store's tests work on. makeSet asks photo for an encoded image
 * per record and writes it under the store's own file name, so the tests meet real JPEG or HEIC
 * files; slurp reads the bytes back for comparison before and after an operation.
 */
#include "Fixtures.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "store/PhotoNames.h"

namespace storetest {
namespace fs = std::filesystem;
namespace io = platform::imageio;

// f4 and f5 follow their commas directly, so they must bring their own leading space, as in "
// pMIP".
std::string record(int n, const char* f4, const char* f5, int rate) {
    return platform::str::format(
        "Vududadoro, 10.31, 3, 8-bit P3 D65,%s,%s, 33.36, 1, %d, 0, %d, 0, 75, 000123456, 41.27", f4, f5, n,
        rate);
}

platform::Data photo(bool heic, const std::optional<std::string>& userComment) {
    // Built once and reused, so photos differ only in format and record.
    static std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(64 * 48 * 3);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7);
        return p;
    }();
    io::EncodeOptions o;
    if (userComment) o.exif["UserComment"] = *userComment;
    o.exif["DateTimeOriginal"] = "2026:12:19 10:00:00";
    o.orientation = 6;
    io::ImageView v{pixels.data(), 64, 48, 0, io::PixelLayout::RGB};
    return (heic ? io::encodeHeic(v, o) : io::encodeJpeg(v, o)).value_or(platform::Data{});
}

std::vector<fs::path> makeSet(const fs::path& dir, int setNumber,
                              const std::vector<std::optional<std::string>>& records, bool heic) {
    fs::create_directories(dir);
    std::vector<fs::path> out;
    for (size_t i = 0; i < records.size(); ++i) {
        // Photo numbers start at 1: records[0] becomes photo 1.
        fs::path p = dir / vd::photoFileName(setNumber, vd::PhotoKind::Burst, static_cast<int>(i + 1), heic);
        platform::Data d = photo(heic, records[i]);
        platform::files::writeAtomically(p, d.data(), d.size());
        out.push_back(p);
    }
    return out;
}

// A file that cannot be read gives empty data, not an error.
platform::Data slurp(const fs::path& p) {
    return platform::files::readAll(p).value_or(platform::Data{});
}

}  // namespace storetest

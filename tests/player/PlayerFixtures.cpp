/*
 * Builds the photo sets the player tests read from disk. makeSet names each photo, gets its
 * encoded bytes from photo with a record as UserComment, and writes it out. The same arguments
 * give the same pixels and records on every run.
 */
#include "PlayerFixtures.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"

namespace playertest {
namespace fs = std::filesystem;
namespace io = platform::imageio;

// The marks follow their commas directly, so f4 and f5 must bring their own leading space. They
// are fields 4 and 5 counted from 0, and n is field 8.
std::string record(int n, const char* f4, const char* f5) {
    return platform::str::format(
        "Vududadoro, 10.31, 3, 8-bit P3 D65,%s,%s, 33.36, 1, %d, 0, 30, 0, 75, 000123456, 41.27", f4, f5, n);
}

platform::Data photo(bool heic, int n, const std::optional<std::string>& userComment) {
    std::vector<std::uint8_t> p(64 * 48 * 3);
    // Values wrap at 256. Neighbouring photos differ by 31 in each byte, so their pixels can be
    // told apart.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + n * 31);
    io::EncodeOptions o;
    if (userComment) o.exif["UserComment"] = *userComment;
    io::ImageView v{p.data(), 64, 48, 0, io::PixelLayout::RGB};
    // A failed encode gives empty data, and makeSet would then write an empty file.
    return (heic ? io::encodeHeic(v, o) : io::encodeJpeg(v, o)).value_or(platform::Data{});
}

std::vector<fs::path> makeSet(const fs::path& dir, int setNumber, int count, bool heic,
                              const std::string& prefix) {
    fs::create_directories(dir);
    std::vector<fs::path> out;
    for (int i = 1; i <= count; ++i) {
        // Set 1, photo 3 becomes zlt_01_003.jpg, or zltx_001_003.jpg with the prefix "zltx_". A
        // different prefix also gives zlt_ names. Zero padding makes name order equal photo order.
        std::string name =
            prefix == "zltx_"
                ? platform::str::format("zltx_%03d_%03d.%s", setNumber, i, heic ? "heic" : "jpg")
                : platform::str::format("zlt_%02d_0%02d.%s", setNumber, i, heic ? "heic" : "jpg");
        fs::path p = dir / name;
        platform::Data d = photo(heic, i, record(i));
        platform::files::writeAtomically(p, d.data(), d.size());
        out.push_back(p);
    }
    return out;
}

}  // namespace playertest

/*
 * Builds the inputs and the screen that the home tests run on. Metadata records and small gradient
 * JPEGs are made in memory, and makeSet writes such JPEGs into numbered set directories below a
 * Documents path. orderSetsByNumber then fixes the age of those directories, so it has to run
 * after the files in them are written. The device profiles are plain values, and HomeRig joins one
 * of them with a Documents path, a recording host and a home screen that is already built.
 */
#include "HomeFixtures.h"

#include <chrono>

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "store/PhotoNames.h"

namespace hometest {
namespace fs = std::filesystem;
namespace io = platform::imageio;

// No space stands before %s: the caller's text brings its own, so " 8-bit P3 D65" gives "3, 8-bit
// P3 D65, xxxx".
std::string record(const char* colour) {
    return platform::str::format(
        "Vududadoro, 10.31, 3,%s, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456, 41.27", colour);
}

platform::Data jpeg(int w, int h, int orientation, const std::optional<std::string>& userComment) {
    // Widening w first keeps the product out of int arithmetic.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // Stays within a byte: at w = 48 the last column gives 40 + 176 = 216.
            p[0] = static_cast<std::uint8_t>(40 + 180 * x / w);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / h);
            p[2] = 150;
        }
    io::EncodeOptions o;
    o.quality = 0.5;
    o.orientation = orientation;
    if (userComment) o.exif["UserComment"] = *userComment;
    io::ImageView v{px.data(), w, h, 0, io::PixelLayout::RGB};
    return io::encodeJpeg(v, o).value_or(platform::Data{});
}

fs::path makeSet(const fs::path& documents, int setNumber, int photos, const PhotoSpec& first) {
    const fs::path dir = documents / "Vududadoro" / platform::str::format("bl_%03d", setNumber);
    fs::create_directories(dir);
    // Encoded once, before the loop, since all photos of the set share these bytes.
    platform::Data bytes = jpeg(first.width, first.height, first.orientation, first.userComment);
    for (int n = 1; n <= photos; ++n) {
        const fs::path p = dir / vd::photoFileName(setNumber, vd::PhotoKind::Burst, n, false);
        platform::files::writeAtomically(p, bytes.data(), bytes.size());
    }
    return dir;
}

void orderSetsByNumber(const fs::path& documents) {
    const fs::path sets = documents / "Vududadoro";
    // One second per set number, starting 1000 hours ago, keeps the order clear even for sets made
    // within the same clock tick.
    auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
    std::error_code ec;
    for (auto& e : fs::directory_iterator(sets, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("bl_", 0) != 0) continue;
        // "bl_012" gives 12.
        const int n = platform::str::intValue(name.substr(3));
        fs::last_write_time(e.path(), base + std::chrono::seconds(n), ec);
    }
}

vd::HomeDeviceClass proPhone() {
    vd::HomeDeviceClass d;
    d.iPhone6P = true;
    d.iPhoneX = true;
    d.screenScale = 3.0;
    d.screenMaxLength = 852;
    return d;
}

vd::HomeDeviceClass phone667() {
    vd::HomeDeviceClass d;
    d.iPhone6 = true;
    d.screenScale = 2.0;
    d.screenMaxLength = 667;
    return d;
}

vd::HomeDeviceClass phone896() {
    vd::HomeDeviceClass d;
    d.iPhone6P = true;
    d.iPhoneX = true;
    d.screenScale = 2.0;
    d.screenMaxLength = 896;
    return d;
}

vd::HomeDeviceClass pad() {
    vd::HomeDeviceClass d;
    d.iPad = true;
    d.iPhoneX = true;
    d.screenScale = 2.0;
    d.screenMaxLength = 1366;
    return d;
}

vd::HomeDeviceClass macPad() {
    vd::HomeDeviceClass d = pad();
    d.appleSiMacEn = true;
    return d;
}

vd::HomeDeviceClass smallPhone() {
    vd::HomeDeviceClass d;
    d.screenScale = 2.0;
    d.screenMaxLength = 812;
    d.iPhoneX = true;
    return d;
}

// home takes references into host and store, so both are declared before it in the struct.
HomeRig::HomeRig(const fs::path& documents, vd::HomeDeviceClass d, platform::ui::Size screen,
                 std::int64_t orientation)
    : host(documents, d, screen, orientation), home(host, vd::Settings(store)) {
    host.setHomeScreen(&home);
    host.updateUI(vd::UpdateUIMode::rebuild);
    // The picture is decoded off the main thread; a rig starts with it shown.
    home.finishPictureDecodes();
}

// Hidden or empty rows leave no gap, so an index in the result is not a row number.
std::vector<std::string> HomeRig::rowNames() const {
    std::vector<std::string> out;
    for (int n = 1; n <= 4; ++n) {
        auto& f = home.views.blbTextField[n];
        if (f && onScreen(f) && !f->text().empty()) out.push_back(f->text());
    }
    return out;
}

// Tests membership in the host's view tree only; a null view gives false.
bool HomeRig::onScreen(const platform::ui::ViewPtr& v) const {
    return v && v->isDescendantOf(host.rootView().get());
}

}  // namespace hometest

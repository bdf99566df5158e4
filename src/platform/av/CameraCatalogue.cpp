/*
 * Turns the plist description of a simulated device's cameras into checked in-memory structures
 * and back. loadCameraCatalogue reads a file and passes its root value to
 * cameraCatalogueFromValue, which builds each device through deviceFromValue and each format
 * through formatFromValue. Parsing is all or nothing: a malformed device or format entry makes its
 * reader return nullopt, and that result travels up until the whole catalogue is refused. The
 * small read helpers treat an absent key as "keep the default" and a key of the wrong kind as
 * failure. The one piece of shared mutable state is the override catalogue, which takes precedence
 * over the device profile's.
 */
#include "platform/av/CameraCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace platform::av {
namespace {

// Upper bounds on what a catalogue may hold; input beyond one of them is refused, not cut short.
// The byte limit is 4 * 2^20 = 4194304 bytes and is handed to the plist reader, while the counts
// are checked before the matching array is walked.
constexpr size_t kMaxCatalogueBytes = 4u << 20;
constexpr size_t kMaxDevices = 64;
constexpr size_t kMaxFormatsPerDevice = 512;
constexpr size_t kMaxListEntries = 64;

struct NamedType {
    DeviceType type;
    const char* name;
};
// One table serves both directions of the name mapping, so a type added to the enum needs a row
// here: without one, deviceTypeName falls back to "wideAngle" and deviceTypeFromName cannot find
// it.
constexpr NamedType kDeviceTypes[] = {
    {DeviceType::WideAngle, "wideAngle"}, {DeviceType::Telephoto, "telephoto"},
    {DeviceType::UltraWide, "ultraWide"}, {DeviceType::Dual, "dual"},
    {DeviceType::DualWide, "dualWide"},   {DeviceType::Triple, "triple"},
    {DeviceType::TrueDepth, "trueDepth"}, {DeviceType::LiDARDepth, "lidarDepth"},
};

// The position of a name in these three tables is the numeric value of its enumerator. Parsing
// casts the index to the enum and writing indexes the table with the enum, so reordering either
// side alone would silently change meanings.
constexpr const char* kFocusModeNames[] = {"locked", "autoFocus", "continuousAutoFocus"};
constexpr const char* kExposureModeNames[] = {"locked", "autoExpose", "continuousAutoExposure", "custom"};
constexpr const char* kAutoFocusSystemNames[] = {"none", "contrastDetection", "phaseDetection"};

// Returns the position of an exact, case-sensitive match. For example "phaseDetection" in
// kAutoFocusSystemNames gives 2, which is AutoFocusSystem::PhaseDetection.
template <size_t N>
std::optional<int> indexOfName(const char* const (&names)[N], std::string_view s) {
    for (size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<int>(i);
    return std::nullopt;
}

// Reading helpers: each returns false when the key is present with the wrong kind,
// and leaves `out` unchanged when the key is absent.
const Value* lookup(const Dict& primary, const Dict* fallback, const char* key) {
    // The primary dictionary wins as soon as it has the key, whatever the kind of its value. A
    // format entry with a badly typed key therefore fails instead of falling back to the defaults,
    // and a list in the entry replaces the default list as a whole; the two are not merged.
    auto it = primary.find(key);
    if (it != primary.end()) return &it->second;
    if (fallback) {
        auto f = fallback->find(key);
        if (f != fallback->end()) return &f->second;
    }
    return nullptr;
}

// Accepts integers and reals alike and refuses infinities and NaN, so the range checks further on
// can compare plainly. `out` is written on success only.
bool finiteNumber(const Value& v, double& out) {
    if (!v.isInteger() && !v.isReal()) return false;
    double d = v.toReal();
    if (!std::isfinite(d)) return false;
    out = d;
    return true;
}

template <typename T>
bool readNumber(const Dict& d, const Dict* fb, const char* key, T& out) {
    const Value* v = lookup(d, fb, key);
    if (!v) return true;
    double x = 0;
    if (!finiteNumber(*v, x)) return false;
    if constexpr (std::is_integral_v<T>) {
        // An integral target takes whole numbers within the 32-bit signed range only: 2 and 2.0
        // pass, 2.5 fails. The check has to precede the cast, because converting an out-of-range
        // double to an integer is undefined.
        if (x < -2147483648.0 || x > 2147483647.0 || x != std::floor(x)) return false;
    }
    out = static_cast<T>(x);
    return true;
}

bool readBool(const Dict& d, const Dict* fb, const char* key, bool& out) {
    const Value* v = lookup(d, fb, key);
    if (!v) return true;
    if (!v->isBool() && !v->isInteger()) return false;
    out = v->toBool();
    return true;
}

bool readString(const Dict& d, const Dict* fb, const char* key, std::string& out) {
    const Value* v = lookup(d, fb, key);
    if (!v) return true;
    if (!v->isString()) return false;
    out = v->toString();
    return true;
}

// A list of numbers; `pairs` reads a list of two-number lists instead.
bool readNumbers(const Value& v, std::vector<double>& out) {
    const Array* a = v.array();
    if (!a || a->size() > kMaxListEntries) return false;
    // Clearing here means a present list replaces the default content. When a later element fails,
    // `out` is left partly filled, so callers must drop the result on false, as the ones here do.
    out.clear();
    for (const Value& e : *a) {
        double x = 0;
        if (!finiteNumber(e, x)) return false;
        out.push_back(x);
    }
    return true;
}

bool readPairs(const Value& v, std::vector<std::pair<double, double>>& out) {
    const Array* a = v.array();
    if (!a || a->size() > kMaxListEntries) return false;
    out.clear();
    for (const Value& e : *a) {
        std::vector<double> two;
        // Each element goes through readNumbers as a list of its own, so [1, 30] is accepted while
        // [30] and [1, 30, 60] make the whole list fail.
        if (!readNumbers(e, two) || two.size() != 2) return false;
        out.emplace_back(two[0], two[1]);
    }
    return true;
}

bool validDimension(double x) {
    // Keeps a dimension a positive whole number that fits std::int32_t, so the casts by the
    // callers lose nothing: 1920 passes, 0 and 1920.5 do not.
    return x >= 1 && x <= 65536 && x == std::floor(x);
}

// Builds one format, taking each key from the entry first and from `defaults` second; `defaults`
// may be null. Width and height are required from one of the two, and other absent keys keep the
// initial values of CameraFormat. Any bad value discards the partly filled format.
std::optional<CameraFormat> formatFromValue(const Value& v, const Dict* defaults) {
    const Dict* d = v.dict();
    if (!d) return std::nullopt;
    CameraFormat f;
    const Value* w = lookup(*d, defaults, "width");
    const Value* h = lookup(*d, defaults, "height");
    double wd = 0, hd = 0;
    if (!w || !h || !finiteNumber(*w, wd) || !finiteNumber(*h, hd) || !validDimension(wd) ||
        !validDimension(hd))
        return std::nullopt;
    f.dimensions = {static_cast<std::int32_t>(wd), static_cast<std::int32_t>(hd)};

    if (const Value* pf = lookup(*d, defaults, "pixelFormat")) {
        if (!pf->isString()) return std::nullopt;
        auto code = fourCCFromString(pf->toString());
        if (!code) return std::nullopt;
        f.mediaSubtype = *code;
    }
    if (const Value* r = lookup(*d, defaults, "frameRateRanges")) {
        std::vector<std::pair<double, double>> pairs;
        if (!readPairs(*r, pairs)) return std::nullopt;
        for (auto [lo, hi] : pairs) {
            // Rates must be positive because frame durations are their reciprocals. [1, 60] is
            // kept, whereas [0, 30], [60, 30] and [1, 2000] each refuse the format.
            if (lo <= 0 || hi < lo || hi > 1000) return std::nullopt;
            f.videoSupportedFrameRateRanges.push_back({lo, hi});
        }
    }
    if (const Value* c = lookup(*d, defaults, "colorSpaces")) {
        std::vector<double> codes;
        if (!readNumbers(*c, codes)) return std::nullopt;
        // Removes the initial sRGB entry so that the listed codes stand alone; an empty list
        // therefore yields a format with no colour space at all, unlike an absent key, which
        // leaves sRGB.
        f.supportedColorSpaces.clear();
        for (double x : codes) {
            // The comparison is made on the double before the cast, so a fraction such as 1.5 is
            // refused instead of being truncated to a valid code.
            if (x != 0 && x != 1 && x != 2 && x != 3) return std::nullopt;
            f.supportedColorSpaces.push_back(static_cast<ColorSpace>(static_cast<int>(x)));
        }
    }
    if (const Value* m = lookup(*d, defaults, "stabilizationModes")) {
        std::vector<double> codes;
        if (!readNumbers(*m, codes)) return std::nullopt;
        // As with colour spaces, a present list replaces the full initial set, and an empty one
        // means no mode is supported.
        f.supportedVideoStabilizationModes.clear();
        for (double x : codes) {
            if (x != -1 && x != 0 && x != 1 && x != 2 && x != 3) return std::nullopt;
            f.supportedVideoStabilizationModes.push_back(static_cast<int>(x));
        }
    }
    if (const Value* z = lookup(*d, defaults, "secondaryNativeZoomFactors")) {
        if (!readNumbers(*z, f.secondaryNativeResolutionZoomFactors)) return std::nullopt;
    }
    if (const Value* p = lookup(*d, defaults, "photoDimensions")) {
        std::vector<std::pair<double, double>> pairs;
        if (!readPairs(*p, pairs)) return std::nullopt;
        for (auto [pw, ph] : pairs) {
            if (!validDimension(pw) || !validDimension(ph)) return std::nullopt;
            f.supportedMaxPhotoDimensions.push_back(
                {static_cast<std::int32_t>(pw), static_cast<std::int32_t>(ph)});
        }
    }
    if (const Value* a = lookup(*d, defaults, "autoFocusSystem")) {
        // A value that is not a string takes the same nullopt path as an unknown name, so both
        // refuse the format.
        auto i = a->isString() ? indexOfName(kAutoFocusSystemNames, a->toString()) : std::nullopt;
        if (!i) return std::nullopt;
        f.autoFocusSystem = static_cast<AutoFocusSystem>(*i);
    }
    // The chain stops at the first key of the wrong kind. Every field already holds its default,
    // so an absent key counts as success and changes nothing.
    bool ok = readNumber(*d, defaults, "minZoomFactor", f.videoMinZoomFactor) &&
              readNumber(*d, defaults, "maxZoomFactor", f.videoMaxZoomFactor) &&
              readNumber(*d, defaults, "minISO", f.minISO) && readNumber(*d, defaults, "maxISO", f.maxISO) &&
              readNumber(*d, defaults, "minExposureDuration", f.minExposureDuration) &&
              readNumber(*d, defaults, "maxExposureDuration", f.maxExposureDuration) &&
              readBool(*d, defaults, "videoHDR", f.videoHDRSupported) &&
              readNumber(*d, defaults, "fieldOfView", f.videoFieldOfView) &&
              readBool(*d, defaults, "binned", f.videoBinned) &&
              readBool(*d, defaults, "depth", f.depthDataSupported) &&
              readBool(*d, defaults, "portraitMatte", f.portraitEffectsMatteSupported) &&
              readBool(*d, defaults, "proRes", f.appleProRes422Supported);
    if (!ok) return std::nullopt;
    // These checks run on the merged result, defaults included. An entry that gives
    // "minZoomFactor" 2 with no maximum anywhere keeps the initial maximum of 1, and since 1 < 2
    // it is refused. The ISO and exposure limits work likewise, with an initial maximum of 0.
    if (f.videoMinZoomFactor < 1 || f.videoMaxZoomFactor < f.videoMinZoomFactor) return std::nullopt;
    if (f.minISO < 0 || f.maxISO < f.minISO) return std::nullopt;
    if (f.minExposureDuration < 0 || f.maxExposureDuration < f.minExposureDuration) return std::nullopt;
    return f;
}

// Maps a list of mode names to enum values, keeping file order and duplicates. It appends without
// clearing, so `out` must start empty, as it does in a fresh CameraDevice. The order matters to
// CaptureDevice, which falls back to the first mode listed.
template <typename Mode, size_t N>
bool readModes(const Dict& d, const char* key, const char* const (&names)[N], std::vector<Mode>& out) {
    auto it = d.find(key);
    if (it == d.end()) return true;
    const Array* a = it->second.array();
    if (!a || a->size() > kMaxListEntries) return false;
    for (const Value& e : *a) {
        auto i = e.isString() ? indexOfName(names, e.toString()) : std::nullopt;
        if (!i) return false;
        out.push_back(static_cast<Mode>(*i));
    }
    return true;
}

// Builds one device. `ordinal` is the number of devices already read from the catalogue and is
// used only to make up an identifier when the entry has none.
std::optional<CameraDevice> deviceFromValue(const Value& v, size_t ordinal) {
    const Dict* d = v.dict();
    if (!d) return std::nullopt;
    CameraDevice dev;
    std::string typeName, posName;
    // Although readString accepts an absent key, the text then stays empty and matches no known
    // name, so "deviceType" and "position" are both required in effect.
    if (!readString(*d, nullptr, "deviceType", typeName) || !readString(*d, nullptr, "position", posName))
        return std::nullopt;
    auto type = deviceTypeFromName(typeName);
    auto pos = positionFromName(posName);
    if (!type || !pos) return std::nullopt;
    dev.deviceType = *type;
    dev.position = *pos;

    // Stays null when the device has no "formatDefaults", which lookup takes to mean there is no
    // fallback. It points into the parsed value, so it is usable only while `v` lives.
    const Dict* defaults = nullptr;
    if (auto it = d->find("formatDefaults"); it != d->end()) {
        defaults = it->second.dict();
        if (!defaults) return std::nullopt;
    }
    if (auto it = d->find("formats"); it != d->end()) {
        const Array* a = it->second.array();
        if (!a || a->size() > kMaxFormatsPerDevice) return std::nullopt;
        for (const Value& fv : *a) {
            auto f = formatFromValue(fv, defaults);
            if (!f) return std::nullopt;
            dev.formats.push_back(std::move(*f));
        }
    }
    // Must be set after the formats are read and before the chain below, where "activeFormat" may
    // overwrite it. Three formats give 2, the last index, and none give -1.
    dev.defaultActiveFormatIndex = static_cast<int>(dev.formats.size()) - 1;
    bool ok = readString(*d, nullptr, "uniqueID", dev.uniqueID) &&
              readString(*d, nullptr, "name", dev.localizedName) &&
              readNumber(*d, nullptr, "activeFormat", dev.defaultActiveFormatIndex) &&
              readBool(*d, nullptr, "hasTorch", dev.hasTorch) &&
              readNumber(*d, nullptr, "maxTorchLevel", dev.maxAvailableTorchLevel) &&
              readBool(*d, nullptr, "hasFlash", dev.hasFlash) &&
              readModes(*d, "focusModes", kFocusModeNames, dev.focusModes) &&
              readModes(*d, "exposureModes", kExposureModeNames, dev.exposureModes) &&
              readBool(*d, nullptr, "focusPointOfInterest", dev.focusPointOfInterestSupported) &&
              readBool(*d, nullptr, "exposurePointOfInterest", dev.exposurePointOfInterestSupported) &&
              readBool(*d, nullptr, "customLensPosition", dev.lockingFocusWithCustomLensPositionSupported) &&
              readNumber(*d, nullptr, "maxWhiteBalanceGain", dev.maxWhiteBalanceGain) &&
              readNumber(*d, nullptr, "lensAperture", dev.lensAperture) &&
              readBool(*d, nullptr, "raw", dev.rawPhotoSupported);
    if (!ok) return std::nullopt;
    // Without formats the only valid index is -1, which is also what cameraCatalogueToValue writes
    // for such a device. Otherwise the index must point at an existing entry, because
    // CaptureDevice uses it to select the starting format.
    if (dev.formats.empty() ? dev.defaultActiveFormatIndex != -1
                            : (dev.defaultActiveFormatIndex < 0 ||
                               dev.defaultActiveFormatIndex >= static_cast<int>(dev.formats.size())))
        return std::nullopt;
    // Testing for "not within range" rather than "outside range" makes a NaN fail as well, since
    // every ordered comparison with NaN is false.
    if (!(dev.maxAvailableTorchLevel >= 0 && dev.maxAvailableTorchLevel <= 1)) return std::nullopt;
    if (!(dev.maxWhiteBalanceGain >= 1)) return std::nullopt;
    if (auto it = d->find("constituents"); it != d->end()) {
        const Array* a = it->second.array();
        if (!a || a->size() > kMaxListEntries) return std::nullopt;
        for (const Value& e : *a) {
            auto t = e.isString() ? deviceTypeFromName(e.toString()) : std::nullopt;
            if (!t) return std::nullopt;
            dev.constituentDeviceTypes.push_back(*t);
        }
    }
    // An absent and an explicitly empty identifier are treated alike. A front wide-angle camera
    // that is third in the catalogue has ordinal 2 and becomes "front-wideAngle-2"; the ordinal
    // tells apart devices of the same type and position.
    if (dev.uniqueID.empty())
        dev.uniqueID =
            str::format("%s-%s-%zu", positionName(dev.position), deviceTypeName(dev.deviceType), ordinal);
    return dev;
}

Array numbersToArray(const std::vector<double>& xs) {
    Array a;
    for (double x : xs) a.emplace_back(x);
    return a;
}

Array pairToArray(double a, double b) {
    return Array{Value(a), Value(b)};
}

// Guards catalogueOverride; hold it for every read or write of that variable.
std::mutex overrideMu;
std::optional<CameraCatalogue> catalogueOverride;

}  // namespace

std::optional<FourCC> fourCCFromString(std::string_view s) {
    if (s.size() != 4) return std::nullopt;
    FourCC c = 0;
    // Each step moves the earlier characters up one byte, so "420f" (0x34, 0x32, 0x30, 0x66)
    // becomes 0x34323066. Going through unsigned char keeps a byte of 0x80 or more from being
    // sign-extended over the characters already placed.
    for (char ch : s) c = (c << 8) | static_cast<unsigned char>(ch);
    return c;
}

std::string fourCCString(FourCC code) {
    std::string s(4, ' ');
    // The shift runs 24, 16, 8, 0, so the highest byte comes out first and fourCCFromString gives
    // the same code back. Bytes that are not printable are copied as they are.
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return s;
}

bool CameraFormat::supportsColorSpace(ColorSpace c) const {
    return std::find(supportedColorSpaces.begin(), supportedColorSpaces.end(), c) !=
           supportedColorSpaces.end();
}

bool CameraFormat::supportsVideoStabilizationMode(int mode) const {
    return std::find(supportedVideoStabilizationModes.begin(), supportedVideoStabilizationModes.end(),
                     mode) != supportedVideoStabilizationModes.end();
}

bool CameraDevice::isFocusModeSupported(FocusMode m) const {
    return std::find(focusModes.begin(), focusModes.end(), m) != focusModes.end();
}

bool CameraDevice::isExposureModeSupported(ExposureMode m) const {
    return std::find(exposureModes.begin(), exposureModes.end(), m) != exposureModes.end();
}

// The pointers refer to elements of this catalogue's own `devices` vector. They dangle once the
// catalogue is destroyed or the vector reallocates, so a caller must keep the catalogue alive
// while using them.
std::vector<const CameraDevice*> CameraCatalogue::devicesOfType(DeviceType type, Position position) const {
    std::vector<const CameraDevice*> out;
    for (const CameraDevice& d : devices)
        if (d.deviceType == type && d.position == position) out.push_back(&d);
    return out;
}

// Returns the first match in catalogue order, or null when there is none; the pointer has the same
// lifetime as those from devicesOfType.
const CameraDevice* CameraCatalogue::deviceWithUniqueID(const std::string& uniqueID) const {
    for (const CameraDevice& d : devices)
        if (d.uniqueID == uniqueID) return &d;
    return nullptr;
}

const char* deviceTypeName(DeviceType t) {
    for (const auto& n : kDeviceTypes)
        if (n.type == t) return n.name;
    return "wideAngle";
}

std::optional<DeviceType> deviceTypeFromName(std::string_view s) {
    for (const auto& n : kDeviceTypes)
        if (s == n.name) return n.type;
    return std::nullopt;
}

const char* positionName(Position p) {
    switch (p) {
        // The switch has no default label, and Unspecified leaves it to reach the shared return,
        // which also serves a value outside the enum.
        case Position::Back:
            return "back";
        case Position::Front:
            return "front";
        case Position::Unspecified:
            break;
    }
    return "unspecified";
}

std::optional<Position> positionFromName(std::string_view s) {
    if (s == "back") return Position::Back;
    if (s == "front") return Position::Front;
    if (s == "unspecified") return Position::Unspecified;
    return std::nullopt;
}

std::optional<CameraCatalogue> cameraCatalogueFromValue(const Value& v) {
    const Dict* root = v.dict();
    if (!root) return std::nullopt;
    const Value* devs = v.find("devices");
    if (!devs || !devs->array() || devs->array()->size() > kMaxDevices) return std::nullopt;
    CameraCatalogue c;
    // The name is optional and purely informative here: a value that is not a string is ignored,
    // whereas a bad device refuses the catalogue.
    if (const Value* n = v.find("name"); n && n->isString()) c.name = n->toString();
    for (const Value& dv : *devs->array()) {
        // Passing the current size makes the ordinal equal to the zero-based position in the file,
        // because a device that fails ends the loop.
        auto d = deviceFromValue(dv, c.devices.size());
        if (!d) return std::nullopt;
        c.devices.push_back(std::move(*d));
    }
    return c;
}

// Writes each format in full, so shared defaults that were merged in while reading come out
// repeated per format and no "formatDefaults" is produced. Empty lists are written too, because
// leaving out "colorSpaces" or "stabilizationModes" would bring back their non-empty initial
// values on reading. Only empty names are omitted.
Value cameraCatalogueToValue(const CameraCatalogue& c) {
    Array devs;
    for (const CameraDevice& d : c.devices) {
        Dict dd;
        dd["uniqueID"] = d.uniqueID;
        if (!d.localizedName.empty()) dd["name"] = d.localizedName;
        dd["deviceType"] = deviceTypeName(d.deviceType);
        dd["position"] = positionName(d.position);
        dd["activeFormat"] = d.defaultActiveFormatIndex;
        dd["hasTorch"] = d.hasTorch;
        dd["maxTorchLevel"] = d.maxAvailableTorchLevel;
        dd["hasFlash"] = d.hasFlash;
        Array fm, em, cons;
        // The enum value is used directly as a table index with no bounds check, so a catalogue
        // made in code must hold only declared enumerators.
        for (FocusMode m : d.focusModes) fm.emplace_back(kFocusModeNames[static_cast<int>(m)]);
        for (ExposureMode m : d.exposureModes) em.emplace_back(kExposureModeNames[static_cast<int>(m)]);
        for (DeviceType t : d.constituentDeviceTypes) cons.emplace_back(deviceTypeName(t));
        dd["focusModes"] = std::move(fm);
        dd["exposureModes"] = std::move(em);
        dd["constituents"] = std::move(cons);
        dd["focusPointOfInterest"] = d.focusPointOfInterestSupported;
        dd["exposurePointOfInterest"] = d.exposurePointOfInterestSupported;
        dd["customLensPosition"] = d.lockingFocusWithCustomLensPositionSupported;
        dd["maxWhiteBalanceGain"] = d.maxWhiteBalanceGain;
        dd["lensAperture"] = d.lensAperture;
        dd["raw"] = d.rawPhotoSupported;
        Array formats;
        for (const CameraFormat& f : d.formats) {
            Dict fd;
            fd["width"] = f.dimensions.width;
            fd["height"] = f.dimensions.height;
            fd["pixelFormat"] = fourCCString(f.mediaSubtype);
            Array ranges, spaces, photos;
            for (const auto& r : f.videoSupportedFrameRateRanges)
                ranges.emplace_back(pairToArray(r.minFrameRate, r.maxFrameRate));
            for (ColorSpace s : f.supportedColorSpaces) spaces.emplace_back(static_cast<int>(s));
            for (const auto& p : f.supportedMaxPhotoDimensions) photos.emplace_back(Array{p.width, p.height});
            fd["frameRateRanges"] = std::move(ranges);
            fd["colorSpaces"] = std::move(spaces);
            fd["photoDimensions"] = std::move(photos);
            fd["secondaryNativeZoomFactors"] = numbersToArray(f.secondaryNativeResolutionZoomFactors);
            {
                Array modes;
                for (int m : f.supportedVideoStabilizationModes) modes.emplace_back(m);
                fd["stabilizationModes"] = std::move(modes);
            }
            fd["minZoomFactor"] = f.videoMinZoomFactor;
            fd["maxZoomFactor"] = f.videoMaxZoomFactor;
            fd["minISO"] = f.minISO;
            fd["maxISO"] = f.maxISO;
            fd["minExposureDuration"] = f.minExposureDuration;
            fd["maxExposureDuration"] = f.maxExposureDuration;
            fd["videoHDR"] = f.videoHDRSupported;
            fd["autoFocusSystem"] = kAutoFocusSystemNames[static_cast<int>(f.autoFocusSystem)];
            fd["fieldOfView"] = f.videoFieldOfView;
            fd["binned"] = f.videoBinned;
            fd["depth"] = f.depthDataSupported;
            fd["portraitMatte"] = f.portraitEffectsMatteSupported;
            fd["proRes"] = f.appleProRes422Supported;
            formats.emplace_back(std::move(fd));
        }
        dd["formats"] = std::move(formats);
        devs.emplace_back(std::move(dd));
    }
    Dict root;
    if (!c.name.empty()) root["name"] = c.name;
    root["devices"] = std::move(devs);
    return root;
}

CameraCatalogue loadCameraCatalogue(const std::string& name) {
    // Catalogue names are plain resource names: nothing that could leave resources/cameras/.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    auto path = sandbox::resourceDirectory() / "cameras" / (name + ".plist");
    // With an error_code, the file check reports trouble by returning false instead of throwing,
    // so an inaccessible path is handled like a missing file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        VD_LOG(platform::log::kLogCamera, Error, "camera catalogue \"%s\" not found", name.c_str());
        return {};
    }
    auto v = plist::readFile(path, kMaxCatalogueBytes);
    // A file that cannot be read and one with invalid content both end as nullopt, and so share
    // one message and one result.
    auto c = v ? cameraCatalogueFromValue(*v) : std::nullopt;
    if (!c) {
        VD_LOG(platform::log::kLogCamera, Error, "camera catalogue \"%s\" is malformed; no cameras",
               name.c_str());
        return {};
    }
    // The resource name replaces whatever "name" the file itself carries.
    c->name = name;
    // The explicit move is needed because `*c` is not a local variable, so a plain return would
    // copy the whole device list.
    return std::move(*c);
}

// The lock covers only the override check and the copy it returns; loading from disk happens after
// it is released. An override holding an empty catalogue still counts as installed and yields no
// cameras. Nothing is cached here, so without an override each call loads the named file again.
CameraCatalogue cameraCatalogueForCurrentDevice() {
    {
        std::lock_guard lock(overrideMu);
        if (catalogueOverride) return *catalogueOverride;
    }
    std::string name = Device::current().cameraCatalogue;
    if (name.empty()) return {};
    return loadCameraCatalogue(name);
}

void setCameraCatalogueOverride(std::optional<CameraCatalogue> c) {
    std::lock_guard lock(overrideMu);
    catalogueOverride = std::move(c);
}

}  // namespace platform::av

/*
 * Reads and writes the TIFF-structured block that carries a photo's EXIF data. Reading is done by
 * hand: parseTiff() collects the entries of IFD0 and of the EXIF directory after checking that
 * each value lies inside the buffer, and readExifFields() relies on those checks when it picks out
 * single fields. Writing goes through Exiv2: buildExifBlock() feeds both dictionaries to put(),
 * which converts each value to the tag's type and skips what does not fit, then serialises the
 * result in little-endian order. The user comment has a decoder and an encoder of its own.
 */
#include "platform/imageio/ExifTiff.h"

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>

#include "platform/foundation/Strings.h"

namespace platform::imageio::detail {
namespace {

// Bounds the work a damaged entry count can cause; a directory claiming more is rejected whole.
constexpr std::size_t kMaxEntriesPerIfd = 1024;

// Bytes per element of a TIFF field type, for example 2 for SHORT (3) and 8 for RATIONAL (5). 0
// marks an unknown type, whose entries readIfd() skips.
std::size_t typeSize(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}

// Reads integers in the byte order of the file. u16() and u32() check nothing themselves, so the
// caller must first know, through has() or an equivalent test, that the bytes exist.
struct Reader {
    const std::uint8_t* p;
    std::size_t size;
    bool le;

    // Compares with what remains instead of adding off + n, which could wrap for large values
    // taken from the file.
    bool has(std::size_t off, std::size_t n) const { return off <= size && n <= size - off; }
    std::uint16_t u16(std::size_t off) const {
        return le ? static_cast<std::uint16_t>(p[off] | (p[off + 1] << 8))
                  : static_cast<std::uint16_t>((p[off] << 8) | p[off + 1]);
    }
    std::uint32_t u32(std::size_t off) const {
        std::uint32_t b0 = p[off], b1 = p[off + 1], b2 = p[off + 2], b3 = p[off + 3];
        return le ? (b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)) : ((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
    }
};

// Appends the usable entries of the directory at `off`. False means that the table itself does not
// fit, and then nothing was appended; a single bad entry is only skipped. The link to a following
// directory is not read.
bool readIfd(const Reader& r, std::size_t off, std::vector<TiffEntry>& out) {
    if (!r.has(off, 2)) return false;
    std::size_t n = r.u16(off);
    if (n > kMaxEntriesPerIfd || !r.has(off + 2, n * 12)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // An entry has 12 bytes: tag (2), type (2), count (4), then the value or its offset (4).
        std::size_t e = off + 2 + i * 12;
        TiffEntry t;
        t.tag = r.u16(e);
        t.type = r.u16(e + 2);
        t.count = r.u32(e + 4);
        std::size_t ts = typeSize(t.type);
        // Dividing the file size avoids an overflow in the multiplication below and drops counts
        // that could not fit in the file.
        if (ts == 0 || t.count > r.size / ts) continue;
        t.valueSize = ts * t.count;
        // Values of up to 4 bytes sit in the entry itself: one SHORT is read at e + 8, while a
        // RATIONAL of 8 bytes is found through the offset stored there.
        t.valueOffset = t.valueSize <= 4 ? e + 8 : r.u32(e + 8);
        if (!r.has(t.valueOffset, t.valueSize)) continue;
        out.push_back(t);
    }
    return true;
}

// The first element of an integer entry. Signed types come back as their unsigned bit pattern; an
// empty entry or another type gives 0.
std::uint32_t intOf(const Reader& r, const TiffEntry& e) {
    if (e.count < 1) return 0;
    if (e.type == 3 || e.type == 8) return r.u16(e.valueOffset);
    if (e.type == 4 || e.type == 9) return r.u32(e.valueOffset);
    if (e.type == 1 || e.type == 7) return r.p[e.valueOffset];
    return 0;
}

// Cuts at the first NUL, since the stored count normally includes the terminator and may include
// padding.
std::string asciiOf(const Reader& r, const TiffEntry& e) {
    std::string s(reinterpret_cast<const char*>(r.p + e.valueOffset), e.valueSize);
    auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

// Splits the code point into groups of 6 bits behind a lead byte: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::vector<std::uint16_t> utf16Of(const std::string& s) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp =
                ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        // An unrecognised lead byte, or one too close to the end, advances by 1, so decoding
        // resumes at the next byte.
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose
            // lower ten bits give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

}  // namespace

// The first match wins when a tag is repeated. The pointer refers into `ifd` and is valid only as
// long as that vector is unchanged.
const TiffEntry* TiffDirectory::find(const std::vector<TiffEntry>& ifd, std::uint16_t tag) const {
    for (const auto& e : ifd)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::optional<TiffDirectory> parseTiff(const std::uint8_t* tiff, std::size_t size) {
    // The header takes 8 bytes: byte-order mark, the number 42 and the offset of IFD0. This test
    // also covers the u32(4) reads below.
    if (!tiff || size < 8) return std::nullopt;
    TiffDirectory d;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) {
        d.littleEndian = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42) {
        d.littleEndian = false;
    } else {
        return std::nullopt;
    }
    Reader r{tiff, size, d.littleEndian};
    if (!readIfd(r, r.u32(4), d.ifd0)) return std::nullopt;
    if (const TiffEntry* e = d.find(d.ifd0, kTagExifIfd); e && (e->type == 4 || e->type == 13)) {
        std::size_t off = r.u32(e->valueOffset);
        // An EXIF pointer that leads back to IFD0 would list its entries twice. A directory that
        // cannot be read leaves `exif` empty without failing the parse.
        if (off != r.u32(4)) readIfd(r, off, d.exif);
    }
    return d;
}

// `v` starts with an 8-byte character code; `le` is the byte order of the surrounding TIFF block
// and matters for UNICODE text only. nullopt when the code itself is cut short.
std::optional<std::string> decodeUserComment(const std::uint8_t* v, std::size_t size, bool le) {
    if (size < 8) return std::nullopt;
    std::string code(reinterpret_cast<const char*>(v), 8);
    const std::uint8_t* t = v + 8;
    std::size_t n = size - 8;
    std::string out;
    // The explicit length keeps the NUL at the end of the code in the comparison.
    if (code == std::string("UNICODE\0", 8)) {
        // The block's byte order is the starting assumption; a byte-order mark at the head of the
        // text overrides it and is not part of the result.
        bool bigEndian = !le;
        if (n >= 2 && t[0] == 0xFE && t[1] == 0xFF)
            bigEndian = true, t += 2, n -= 2;
        else if (n >= 2 && t[0] == 0xFF && t[1] == 0xFE)
            bigEndian = false, t += 2, n -= 2;
        // Stops before an odd last byte, which cannot form a code unit.
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            std::uint32_t u = bigEndian ? (t[i] << 8) | t[i + 1] : t[i] | (t[i + 1] << 8);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
                std::uint32_t u2 = bigEndian ? (t[i + 2] << 8) | t[i + 3] : t[i + 2] | (t[i + 3] << 8);
                if (u2 >= 0xDC00 && u2 < 0xE000) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The extra step of 2 then passes over the second unit.
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            appendUtf8(out, u);
        }
    } else {
        // "ASCII\0\0\0", the undefined code (eight NULs) and anything else: the bytes as they are.
        out.assign(reinterpret_cast<const char*>(t), n);
    }
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// Plain ASCII takes one byte a character; a single other character switches the whole text to
// UTF-16. No byte-order mark is written, so `le` must match the block the comment goes into: "é"
// in little-endian order is the 8-byte code, then E9 00.
std::vector<std::uint8_t> encodeUserComment(const std::string& text, bool le) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) ascii = false;
    std::vector<std::uint8_t> out;
    out.reserve(8 + text.size() * 2);
    if (ascii) {
        static const char code[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
        out.assign(code, code + 8);
        for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
        return out;
    }
    static const char code[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    out.assign(code, code + 8);
    for (std::uint16_t u : utf16Of(text)) {
        std::uint8_t lo = static_cast<std::uint8_t>(u & 0xFF), hi = static_cast<std::uint8_t>(u >> 8);
        if (le)
            out.push_back(lo), out.push_back(hi);
        else
            out.push_back(hi), out.push_back(lo);
    }
    return out;
}

ExifFields readExifFields(const std::uint8_t* tiff, std::size_t size) {
    ExifFields f;
    auto d = parseTiff(tiff, size);
    // A block that does not parse yields the default fields, not an error.
    if (!d) return f;
    Reader r{tiff, size, d->littleEndian};
    if (const auto* e = d->find(d->ifd0, kTagOrientation)) {
        std::uint32_t o = intOf(r, *e);
        // Values outside 1 .. 8 are ignored and the field keeps its default.
        if (o >= 1 && o <= 8) f.orientation = static_cast<int>(o);
    }
    if (const auto* e = d->find(d->exif, kTagUserComment))
        f.userComment = decodeUserComment(tiff + e->valueOffset, e->valueSize, d->littleEndian);
    if (const auto* e = d->find(d->exif, kTagDateTimeOriginal); e && e->type == 2)
        f.dateTimeOriginal = asciiOf(r, *e);
    if (const auto* e = d->find(d->exif, kTagSubsecTimeOriginal); e && e->type == 2)
        f.subsecTimeOriginal = asciiOf(r, *e);
    if (const auto* e = d->find(d->exif, kTagColorSpace)) f.colorSpace = static_cast<int>(intOf(r, *e));
    if (const auto* e = d->find(d->exif, kTagMakerNote))
        f.makerNote = Data(tiff + e->valueOffset, tiff + e->valueOffset + e->valueSize);
    // Accepts unsigned rationals only and refuses a zero denominator: 72/1 gives 72.0, 72/0 gives
    // nothing.
    auto rational = [&](const TiffEntry* e) -> std::optional<double> {
        if (!e || e->type != 5 || e->valueSize < 8) return std::nullopt;
        const std::uint32_t den = r.u32(e->valueOffset + 4);
        if (den == 0) return std::nullopt;
        return static_cast<double>(r.u32(e->valueOffset)) / den;
    };
    f.xResolution = rational(d->find(d->ifd0, kTagXResolution));
    f.yResolution = rational(d->find(d->ifd0, kTagYResolution));
    return f;
}

void initMetadataLibrary() {
    static std::once_flag once;
    // Exiv2's XMP start-up is not thread-safe, so it runs once, before buildExifBlock() first uses
    // the library. The log level is global and silences Exiv2 in the whole process.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

namespace {

// EXIF dictionary names whose tag the metadata library spells differently.
std::string libraryName(const std::string& name) {
    if (name == "SubsecTime") return "SubSecTime";
    if (name == "SubsecTimeOriginal") return "SubSecTimeOriginal";
    if (name == "SubsecTimeDigitized") return "SubSecTimeDigitized";
    if (name == "FocalLenIn35mmFilm") return "FocalLengthIn35mmFilm";
    return name;
}

// The text form Exiv2 parses: array elements are separated by spaces, and %.17g keeps a double
// exact. Other kinds of value give an empty string, which put() tells apart from a real empty
// string.
std::string textOf(const Value& v) {
    if (v.isString()) return *v.string();
    if (v.isBool()) return v.toBool() ? "1" : "0";
    if (v.isInteger()) return str::format("%lld", static_cast<long long>(v.toInteger()));
    if (v.isReal()) return str::format("%.17g", v.toReal());
    if (const Array* a = v.array()) {
        std::string out;
        for (const auto& e : *a) {
            if (!out.empty()) out += ' ';
            out += textOf(e);
        }
        return out;
    }
    return {};
}

std::string rationalText(double d, bool isSigned) {
    // An unsigned rational cannot hold a negative number, so -0.5 is stored as 0.
    if (!isSigned && d < 0) d = 0;
    Exiv2::Rational r = Exiv2::floatToRationalCast(static_cast<float>(d));
    return str::format("%d/%d", r.first, r.second);
}

// Adds one entry, with the type Exiv2 declares for the tag deciding the conversion. Failures stay
// local: one unusable entry does not cost the photo its remaining metadata.
void put(Exiv2::ExifData& ed, const std::string& group, const std::string& name, const Value& v) {
    try {
        Exiv2::ExifKey key(group + libraryName(name));
        Exiv2::TypeId t = key.defaultTypeId();
        Exiv2::Value::AutoPtr val;
        if (key.tag() == kTagUserComment && group == "Exif.Photo.") {
            if (!v.isString()) return;
            bool ascii = true;
            for (unsigned char c : *v.string())
                if (c >= 0x80) ascii = false;
            val = Exiv2::Value::create(Exiv2::comment);
            // The charset prefix is how Exiv2's comment type learns which character code to store
            // before the text.
            val->read(std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + *v.string());
        } else if (const Data* d = v.data()) {
            // Raw bytes are kept as bytes whatever the tag's declared type; they become BYTE or
            // UNDEFINED.
            val = Exiv2::Value::create(t == Exiv2::unsignedByte ? Exiv2::unsignedByte : Exiv2::undefined);
            val->read(d->data(), static_cast<long>(d->size()), Exiv2::littleEndian);
        } else if ((t == Exiv2::unsignedRational || t == Exiv2::signedRational) && v.isNumber()) {
            val = Exiv2::Value::create(t);
            val->read(rationalText(v.toReal(), t == Exiv2::signedRational));
        } else if ((t == Exiv2::unsignedRational || t == Exiv2::signedRational) && v.isArray()) {
            val = Exiv2::Value::create(t);
            std::string text;
            for (const auto& e : *v.array()) {
                if (!text.empty()) text += ' ';
                text += e.isNumber() ? rationalText(e.toReal(), t == Exiv2::signedRational) : textOf(e);
            }
            val->read(text);
        } else {
            std::string text = textOf(v);
            // Skips values that have no text form but still writes a string that is empty on
            // purpose.
            if (text.empty() && !v.isString()) return;
            if ((t == Exiv2::unsignedShort || t == Exiv2::unsignedLong || t == Exiv2::signedShort ||
                 t == Exiv2::signedLong) &&
                v.isReal())
                text = str::format("%lld", static_cast<long long>(v.toReal()));
            val = Exiv2::Value::create(t);
            if (val->read(text) != 0) return;
        }
        ed.add(key, val.get());
    } catch (...) {
        // An unknown name or a value the library refuses: skipped.
    }
}

}  // namespace

std::optional<Data> buildExifBlock(const Dict& exif, const Dict& tiff, int orientation) {
    initMetadataLibrary();
    try {
        Exiv2::ExifData ed;
        // The `orientation` argument alone decides this tag, so an entry in the dictionary is
        // passed over. Values outside 1 .. 8 become 1, and the 16-bit type makes Exiv2 store a
        // SHORT.
        for (const auto& [k, v] : tiff)
            if (k != "Orientation") put(ed, "Exif.Image.", k, v);
        for (const auto& [k, v] : exif) put(ed, "Exif.Photo.", k, v);
        ed["Exif.Image.Orientation"] =
            static_cast<std::uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, ed);
        if (blob.empty()) return std::nullopt;
        return Data(blob.begin(), blob.end());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::imageio::detail

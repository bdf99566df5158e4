/*
 * Adds auxiliary images such as disparity maps to a HEIF file and reads them back. For writing,
 * half-float disparity is scaled to 8-bit grey, and the range that was lost travels as XMP text.
 * Once the coded images are items of the file, attachAuxiliaryItems rebuilds its meta box: it
 * reads the layout, hides the items, adds their type properties and their links to the primary
 * image, and last moves the file offsets by the growth of the box. A step that meets a structure
 * it does not handle gives up, and the input bytes stay untouched. Reading goes through libheif
 * under pixel and count limits.
 */
#include "platform/imageio/AuxiliaryImages.h"

#include <libheif/heif.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/imageio/HeifBudget.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {

// Both sides must be even and within 64 to 16384, so 64 x 64 passes while 65 x 64 and 64 x 48 do
// not.
bool embeddableAuxiliarySize(int width, int height) {
    return width >= 64 && height >= 64 && width <= 16384 && height <= 16384 && width % 2 == 0 &&
           height % 2 == 0;
}

// Widens an IEEE 754 half to a float by moving its fields: the sign goes from bit 15 to bit 31,
// the mantissa up by 13 bits, and the exponent bias changes from 15 to 127. For example 0x3c00 has
// exponent 15, which becomes 127, and the result is 1.0. Finite values convert exactly.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1f;
    const std::uint32_t man = h & 0x3ffu;
    std::uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // A subnormal half is man * 2^-24, which a float can hold as a normal number. The
            // mantissa is shifted until its leading one reaches bit 10, which then becomes
            // implicit. For man = 1 that takes ten shifts, e ends at 9, and the exponent field is
            // 127 - 15 - 9 = 103, that is 2^-24.
            int e = -1;
            std::uint32_t m = man;
            do {
                ++e;
                m <<= 1;
            } while ((m & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((m & 0x3ffu) << 13);
        }
    } else if (exp == 31) {
        // A zero mantissa stays infinity; a non-zero one stays NaN, because the shift loses none
        // of its bits.
        bits = sign | 0x7f800000u | (man << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (man << 13);
    }
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Stretches the finite values linearly over 0 to 255 and reports the range needed to undo it. With
// a minimum of 1.0 and a maximum of 3.0 the scale is 127.5, so 2.0 becomes 128 after rounding.
// Pixels that are infinite or NaN neither affect the range nor get a level; they stay 0.
ScaledDisparity scaleDisparity(const DisparityImage& map) {
    ScaledDisparity out;
    // Negative sides count as zero, and the product is formed in size_t so that it does not
    // overflow int.
    const std::size_t n =
        static_cast<std::size_t>(std::max(0, map.width)) * static_cast<std::size_t>(std::max(0, map.height));
    out.grey.assign(n, 0);
    // With fewer samples than pixels the result is an all-zero image and the default range, and
    // nothing is read past the end.
    if (map.half.size() < n) return out;
    // One table for the 65536 half values, then a look-up per pixel.
    std::vector<float> value(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) value[i] = halfToFloat(static_cast<std::uint16_t>(i));
    bool any = false;
    float lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = value[map.half[i]];
        if (!std::isfinite(v)) continue;
        // The first finite value seeds both ends. Starting from the initial zeros instead would
        // turn a map of 2 to 5 into a range of 0 to 5.
        if (!any) lo = hi = v, any = true;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    out.minimum = lo;
    out.maximum = hi;
    // A flat map, or one with no finite value, would divide by zero below. It keeps its zero
    // pixels, with minimum and maximum equal.
    if (!any || !(hi > lo)) return out;
    const double scale = 255.0 / (static_cast<double>(hi) - lo);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = value[map.half[i]];
        if (!std::isfinite(v)) continue;
        out.grey[i] = static_cast<std::uint8_t>(std::clamp(std::lround((v - lo) * scale), 0L, 255L));
    }
    return out;
}

namespace {

// The keys include the opening quote, so the number starts right after a match. The writer and the
// parser share them and must keep doing so.
constexpr std::string_view kXmpMinimum = "vdaux:DisparityMinimum=\"";
constexpr std::string_view kXmpMaximum = "vdaux:DisparityMaximum=\"";

// Without a format argument, to_chars writes the shortest text that reads back as the same float,
// independent of the locale. It adds no terminating zero, hence the explicit end pointer.
std::string floatText(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads the number after the first occurrence of the key. It has to fill the whole space up to the
// closing quote and be finite, so "1.5" is accepted while "1.5x", "inf" and an empty value are
// not.
std::optional<float> xmpValue(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const char* p = text.data() + at + key.size();
    const char* end = text.data() + text.size();
    const char* close = std::find(p, end, '"');
    if (close == end) return std::nullopt;
    float v = 0;
    auto r = std::from_chars(p, close, v);
    if (r.ec != std::errc() || r.ptr != close || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string disparityXmp(float minimum, float maximum) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:vdaux=\"http://ns.vududadoro.app/auxiliary/1.0/\" " +
           std::string(kXmpMinimum) + floatText(minimum) + "\" " + std::string(kXmpMaximum) +
           floatText(maximum) + "\"/></rdf:RDF></x:xmpmeta>";
}

// Searches for the two attributes as plain text rather than parsing XML, so a packet that uses
// another prefix or single quotes yields nothing even if it means the same. Both values are
// required. The text needs no terminating zero, since the size bounds the search.
std::optional<std::pair<float, float>> parseDisparityXmp(const std::uint8_t* text,
                                                         std::size_t size) noexcept {
    if (!text) return std::nullopt;
    const std::string_view s(reinterpret_cast<const char*>(text), size);
    auto lo = xmpValue(s, kXmpMinimum);
    auto hi = xmpValue(s, kXmpMaximum);
    if (!lo || !hi) return std::nullopt;
    return std::make_pair(*lo, *hi);
}

// ---------------------------------------------------------------------------
// The meta-box pass

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads n bytes, at most 8, as a big-endian number: 01 02 gives 258. The caller must already have
// checked that the bytes exist.
std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
// Fills the field from its last byte backwards. Bits that do not fit in n bytes are dropped
// silently, so a range check has to come before the call.
void putBe(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
void append(Bytes& b, std::uint64_t v, int n) {
    b.resize(b.size() + static_cast<std::size_t>(n));
    putBe(b.data() + b.size() - n, v, n);
}

// Positions are absolute in the buffer that was scanned, not relative to a parent box. The payload
// begins after the size and type, so for a box with version and flags those four bytes are its
// first payload bytes.
struct Box {
    char type[5] = {};
    std::size_t start = 0, payload = 0, end = 0;
    bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes of [begin, end): 32-bit sizes (and, at the top level, a 64-bit
// or to-the-end size for the media data). False when one does not fit.
bool boxes(const Bytes& d, std::size_t begin, std::size_t end, std::vector<Box>& out, bool topLevel) {
    std::size_t pos = begin;
    while (pos < end) {
        // Comparing against the remaining length, instead of adding to pos, cannot overflow.
        if (end - pos < 8) return false;
        Box b;
        std::memcpy(b.type, d.data() + pos + 4, 4);
        std::uint64_t size = be(d.data() + pos, 4);
        std::size_t header = 8;
        if (size == 1 && topLevel) {
            if (end - pos < 16) return false;
            size = be(d.data() + pos + 8, 8);
            header = 16;
        } else if (size == 0 && topLevel) {
            size = end - pos;
        }
        // A size below the header length would stall the loop or step backwards. Nested boxes with
        // the special sizes 0 and 1 also end here, as both are below 8. The upper bound keeps the
        // box inside its parent and makes the cast to size_t lossless.
        if (size < header || size > end - pos) return false;
        b.start = pos;
        b.payload = pos + header;
        b.end = pos + static_cast<std::size_t>(size);
        out.push_back(b);
        pos = b.end;
    }
    return true;
}

// Writes a box with the 8-byte header: a 4-byte payload gives a size field of 12. Larger boxes
// with a 64-bit size are not produced.
Bytes boxBytes(const char* type, const Bytes& payload) {
    Bytes b;
    append(b, payload.size() + 8, 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// "iloc": where each extent's offset (or the item's base offset) lies in the
// box, for the items stored in the file itself.
struct OffsetField {
    std::size_t at = 0;  // inside the box
    int size = 0;
    std::uint64_t absolute = 0;  // the file offset it stands for (first extent for a base offset)
    // The number stored in the field, which is what gets rewritten. With a base of 1000 and a
    // first extent at 24, value is 1000 and absolute is 1024: absolute tells whether the data
    // moves, value what to add the shift to.
    std::uint64_t value = 0;
};

// Walks the item entries of iloc versions 0 to 2 and collects the fields that hold file positions,
// without changing anything. Field widths vary by version and by the sizes declared at the start,
// so each entry has to be stepped through even when nothing is collected from it.
bool ilocOffsets(const Bytes& d, const Box& b, std::vector<OffsetField>& out) {
    const std::uint8_t* p = d.data();
    std::size_t pos = b.payload;
    // pos stays at or below b.end throughout, because it advances only over bytes already checked;
    // otherwise this subtraction would wrap.
    auto need = [&](std::size_t n) { return b.end - pos >= n; };
    if (!need(6)) return false;
    const int version = p[pos];
    if (version > 2) return false;
    pos += 4;
    // Two widths share a byte: 0x44 means 4-byte offsets and 4-byte lengths. The low half of the
    // next byte is an index width only from version 1 on.
    const int offsetSize = p[pos] >> 4, lengthSize = p[pos] & 15;
    const int baseSize = p[pos + 1] >> 4, indexSize = version >= 1 ? (p[pos + 1] & 15) : 0;
    pos += 2;
    auto validSize = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (!validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
        return false;
    const int idSize = version == 2 ? 4 : 2;
    if (!need(static_cast<std::size_t>(idSize))) return false;
    const std::uint64_t count = be(p + pos, idSize);
    pos += static_cast<std::size_t>(idSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Covers the fixed part of an entry in one check: ID, construction method, data reference,
        // base offset and extent count.
        if (!need(static_cast<std::size_t>(idSize) + (version >= 1 ? 2 : 0) + 2 +
                  static_cast<std::size_t>(baseSize) + 2))
            return false;
        pos += static_cast<std::size_t>(idSize);
        int method = 0;
        if (version >= 1) {
            // Method 0 means offsets into the file. The other methods count from the idat box or
            // from another item, so they do not change when the meta box grows.
            method = static_cast<int>(be(p + pos, 2) & 15);
            pos += 2;
        }
        const std::uint64_t dataRef = be(p + pos, 2);
        pos += 2;
        const std::size_t baseAt = pos;
        const std::uint64_t base = baseSize ? be(p + pos, baseSize) : 0;
        pos += static_cast<std::size_t>(baseSize);
        const std::uint64_t extents = be(p + pos, 2);
        pos += 2;
        const std::size_t per = static_cast<std::size_t>(indexSize + offsetSize + lengthSize);
        // Dividing the space left avoids an overflowing product, and the one check covers the
        // reads of the whole extent loop below.
        if (per && extents > (b.end - pos) / per) return false;
        if (!per && extents) return false;
        const bool inFile = method == 0 && dataRef == 0;
        if (method == 0 && dataRef != 0) return false;  // another file: not ours
        // With a base offset, only the base is recorded. The extents are relative to it, so
        // shifting them as well would move the data twice.
        if (inFile && baseSize) out.push_back({baseAt - b.start, baseSize, base, base});
        for (std::uint64_t e = 0; e < extents; ++e) {
            pos += static_cast<std::size_t>(indexSize);
            const std::uint64_t off = offsetSize ? be(p + pos, offsetSize) : 0;
            if (inFile && !baseSize) {
                if (!offsetSize) return false;  // nowhere to put the shift
                out.push_back({pos - b.start, offsetSize, off, off});
            } else if (inFile && baseSize && e == 0) {
                // The base alone may say little about where the data lies: a base of 0 with a
                // first extent at 5000 points to 5000. Replacing absolute lets the shift test see
                // the real position.
                out.back().absolute = base + off;
            }
            pos += static_cast<std::size_t>(offsetSize + lengthSize);
        }
    }
    return true;
}

struct Association {
    std::uint32_t item = 0;
    // The index counts the children of ipco from 1.
    std::vector<std::pair<bool, std::uint32_t>> props;  // essential, index
};

// Decodes the property associations in file order. The version comes back to the caller because it
// fixes the item ID width when the box is written again.
bool parseIpma(const Bytes& d, const Box& b, int& version, std::vector<Association>& out) {
    const std::uint8_t* p = d.data();
    std::size_t pos = b.payload;
    if (b.end - pos < 8) return false;
    version = p[pos];
    // The lowest flag bit selects 2-byte associations with a 15-bit index over 1-byte ones with a
    // 7-bit index.
    const bool wide = (p[pos + 3] & 1) != 0;
    pos += 4;
    const std::uint64_t count = be(p + pos, 4);
    pos += 4;
    const std::size_t idSize = version >= 1 ? 4 : 2;
    // An entry takes at least its ID and a count byte, so an impossible count is refused before
    // the loop.
    if (count > (b.end - pos) / (idSize + 1)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (b.end - pos < idSize + 1) return false;
        Association a;
        a.item = static_cast<std::uint32_t>(be(p + pos, static_cast<int>(idSize)));
        pos += idSize;
        const int n = p[pos++];
        const std::size_t each = wide ? 2 : 1;
        if (static_cast<std::size_t>(n) * each > b.end - pos) return false;
        for (int k = 0; k < n; ++k) {
            const std::uint32_t v = static_cast<std::uint32_t>(be(p + pos, static_cast<int>(each)));
            pos += each;
            // The top bit marks the property as essential, the rest is the index: a narrow 0x83 is
            // essential property 3.
            a.props.push_back(wide ? std::make_pair((v & 0x8000u) != 0, v & 0x7fffu)
                                   : std::make_pair((v & 0x80u) != 0, v & 0x7fu));
        }
        out.push_back(std::move(a));
    }
    return true;
}

// Writes the associations back, choosing one width for the whole box from the largest index.
// Adding property 130 therefore widens the existing entries too, and as an essential one it is
// stored as 0x8082. The fields are not checked here: at most 255 properties an item and indexes up
// to 0x7fff are expected.
Bytes ipmaBytes(int version, const std::vector<Association>& all) {
    bool wide = false;
    for (const auto& a : all)
        for (const auto& pr : a.props) wide = wide || pr.second > 127;
    Bytes p;
    append(p, static_cast<std::uint64_t>(version), 1);
    append(p, wide ? 1 : 0, 3);
    append(p, all.size(), 4);
    for (const auto& a : all) {
        append(p, a.item, version >= 1 ? 4 : 2);
        append(p, a.props.size(), 1);
        for (const auto& [essential, index] : a.props) {
            if (wide)
                append(p, (essential ? 0x8000u : 0u) | index, 2);
            else
                append(p, (essential ? 0x80u : 0u) | index, 1);
        }
    }
    return boxBytes("ipma", p);
}

// The meta box of a file and the children the pass reads or rewrites, each
// there once (iref at most once); the pointers point into `top` and
// `children`, so a layout is filled in place and never copied.
struct MetaLayout {
    std::vector<Box> top, children;
    const Box* meta = nullptr;
    const Box *pitm = nullptr, *iinf = nullptr, *iloc = nullptr, *iref = nullptr, *iprp = nullptr;
    std::uint32_t primary = 0;  // the primary item, from pitm
    MetaLayout() = default;
    MetaLayout(const MetaLayout&) = delete;
    MetaLayout& operator=(const MetaLayout&) = delete;
};

// False when the file has no single meta box with these children.
bool readMetaLayout(const Bytes& in, MetaLayout& m) {
    if (!boxes(in, 0, in.size(), m.top, true)) return false;
    for (const auto& b : m.top)
        if (b.is("meta")) {
            if (m.meta) return false;
            m.meta = &b;
        }
    // The meta box starts with four bytes of version and flags; its children follow them.
    if (!m.meta || m.meta->end - m.meta->payload < 4) return false;
    if (!boxes(in, m.meta->payload + 4, m.meta->end, m.children, false)) return false;
    for (const auto& c : m.children) {
        const Box** slot = c.is("pitm")   ? &m.pitm
                           : c.is("iinf") ? &m.iinf
                           : c.is("iloc") ? &m.iloc
                           : c.is("iref") ? &m.iref
                           : c.is("iprp") ? &m.iprp
                                          : nullptr;
        // Children of other types need no slot; rebuiltMeta copies them as they are.
        if (!slot) continue;
        // A repeated child is refused, since the pass would rewrite one and leave the other with
        // stale contents.
        if (*slot) return false;
        *slot = &c;
    }
    if (!m.pitm || !m.iinf || !m.iloc || !m.iprp || m.pitm->end - m.pitm->payload < 6) return false;
    const int pitmVersion = in[m.pitm->payload];
    // Version 0 stores the primary's ID in 16 bits, the others in 32.
    if (pitmVersion != 0 && m.pitm->end - m.pitm->payload < 8) return false;
    m.primary = static_cast<std::uint32_t>(be(in.data() + m.pitm->payload + 4, pitmVersion == 0 ? 2 : 4));
    return true;
}

// iinf: the items' entries, so that the new ones can be hidden. Where the
// flags' last byte of each item's "infe" lies inside iinf; nullopt when an
// item is the primary, has no type or is not an "hvc1" item of the file.
std::optional<std::vector<std::size_t>> hiddenFlagOffsets(const Bytes& in, const Box& iinf, std::uint32_t primary,
                                                          const std::vector<AuxiliaryItem>& items) {
    if (iinf.end - iinf.payload < 6) return std::nullopt;
    // The entry count is skipped, not read: its width depends on the version, and the entries run
    // to the end of the box.
    const std::size_t countSize = in[iinf.payload] == 0 ? 2 : 4;
    if (iinf.end - iinf.payload < 4 + countSize) return std::nullopt;
    std::vector<Box> entries;
    if (!boxes(in, iinf.payload + 4 + countSize, iinf.end, entries, false)) return std::nullopt;
    std::vector<std::size_t> hideAt;
    for (const auto& item : items) {
        if (item.item == 0 || item.item == primary || item.type.empty()) return std::nullopt;
        bool found = false;
        for (const auto& e : entries) {
            if (!e.is("infe") || e.end - e.payload < 8) continue;
            const int v = in[e.payload];
            // Entries before version 2 carry no four-character item type to check.
            if (v < 2) continue;
            const std::uint32_t id =
                static_cast<std::uint32_t>(be(in.data() + e.payload + 4, v == 2 ? 2 : 4));
            if (id != item.item) continue;
            // Before the type come version and flags (4 bytes), the item ID (2 or 4) and the
            // protection index (2).
            const std::size_t typeAt = e.payload + 4 + (v == 2 ? 2 : 4) + 2;
            if (typeAt + 4 > e.end || std::memcmp(in.data() + typeAt, "hvc1", 4) != 0) return std::nullopt;
            // The hidden flag is bit 0 of the flags, whose last byte is the fourth of the payload.
            // Storing it relative to the start of iinf makes it usable in the copied box as well.
            hideAt.push_back(e.payload + 3 - iinf.start);
            found = true;
        }
        if (!found) return std::nullopt;
    }
    return hideAt;
}

// One "auxC" property a type, appended to `newProps` after the
// `propertyCount` properties of ipco, and each item's essential association
// with its type's property. False when an index or an item's associations
// no longer fit ipma.
bool addAuxiliaryTypes(const std::vector<AuxiliaryItem>& items, std::size_t propertyCount,
                       std::vector<Association>& associations, Bytes& newProps) {
    // Distinct types in order of first appearance. The position here matches the order of the auxC
    // boxes in newProps, so items of the same type share one property.
    std::vector<std::string> urns;
    for (const auto& item : items) {
        auto at = std::find(urns.begin(), urns.end(), item.type);
        std::size_t k = static_cast<std::size_t>(at - urns.begin());
        if (at == urns.end()) {
            urns.push_back(item.type);
            // Four zero bytes of version and flags, then the type as zero-terminated text.
            Bytes aux(4, 0);
            aux.insert(aux.end(), item.type.begin(), item.type.end());
            aux.push_back(0);
            Bytes b = boxBytes("auxC", aux);
            newProps.insert(newProps.end(), b.begin(), b.end());
        }
        // Property indexes start at 1: after 5 existing properties the first new type gets 6 and
        // the second 7.
        const std::uint32_t index = static_cast<std::uint32_t>(propertyCount + k + 1);
        if (index > 0x7fff) return false;
        auto a = std::find_if(associations.begin(), associations.end(),
                              [&](const Association& x) { return x.item == item.item; });
        if (a == associations.end()) {
            associations.push_back({item.item, {}});
            // push_back may reallocate, which would leave the old iterator dangling.
            a = associations.end() - 1;
        }
        // The number of associations of an item is stored in one byte.
        if (a->props.size() >= 255) return false;
        a->props.emplace_back(true, index);
    }
    return true;
}

// iprp: ipco gains the auxC properties, ipma their essential associations;
// the other children are kept as they are.
std::optional<Bytes> iprpWithAuxiliaryTypes(const Bytes& in, const Box& iprp,
                                            const std::vector<AuxiliaryItem>& items) {
    std::vector<Box> props;
    if (!boxes(in, iprp.payload, iprp.end, props, false)) return std::nullopt;
    const Box *ipco = nullptr, *ipma = nullptr;
    for (const auto& c : props) {
        if (c.is("ipco")) {
            if (ipco) return std::nullopt;
            ipco = &c;
        } else if (c.is("ipma")) {
            if (ipma) return std::nullopt;
            ipma = &c;
        }
    }
    if (!ipco || !ipma) return std::nullopt;
    std::vector<Box> properties;
    if (!boxes(in, ipco->payload, ipco->end, properties, false)) return std::nullopt;
    int ipmaVersion = 0;
    std::vector<Association> associations;
    if (!parseIpma(in, *ipma, ipmaVersion, associations)) return std::nullopt;
    Bytes newProps;
    if (!addAuxiliaryTypes(items, properties.size(), associations, newProps)) return std::nullopt;
    // Version 0 of ipma has 16-bit item IDs, and a larger one would be cut off when written.
    for (const auto& a : associations)
        if (ipmaVersion == 0 && a.item > 0xffff) return std::nullopt;
    // New properties go after the existing ones. Inserting them earlier would renumber properties
    // that other items refer to by index.
    Bytes newIpco(in.begin() + static_cast<std::ptrdiff_t>(ipco->payload),
                  in.begin() + static_cast<std::ptrdiff_t>(ipco->end));
    newIpco.insert(newIpco.end(), newProps.begin(), newProps.end());
    Bytes iprpPayload;
    for (const auto& c : props) {
        Bytes b;
        // Comparing addresses identifies the child, which works because props is not modified once
        // the pointers are taken.
        if (&c == ipco)
            b = boxBytes("ipco", newIpco);
        else if (&c == ipma)
            b = ipmaBytes(ipmaVersion, associations);
        else
            b.assign(in.begin() + static_cast<std::ptrdiff_t>(c.start),
                     in.begin() + static_cast<std::ptrdiff_t>(c.end));
        iprpPayload.insert(iprpPayload.end(), b.begin(), b.end());
    }
    return boxBytes("iprp", iprpPayload);
}

// iref: an auxl reference from each item to the primary, added to the
// file's iref or to a new one.
std::optional<Bytes> irefWithAuxiliaryLinks(const Bytes& in, const Box* iref, std::uint32_t primary,
                                            const std::vector<AuxiliaryItem>& items) {
    if (iref && iref->end - iref->payload < 4) return std::nullopt;
    // An existing iref keeps its version, because its entries already use that ID width. A new one
    // takes 32-bit IDs only if the primary needs them.
    const int irefVersion = iref ? in[iref->payload] : (primary > 0xffff ? 1 : 0);
    if (irefVersion > 1) return std::nullopt;
    const int idBytes = irefVersion == 0 ? 2 : 4;
    Bytes irefPayload;
    if (iref)
        irefPayload.assign(in.begin() + static_cast<std::ptrdiff_t>(iref->payload),
                           in.begin() + static_cast<std::ptrdiff_t>(iref->end));
    else
        irefPayload = Bytes{static_cast<std::uint8_t>(irefVersion), 0, 0, 0};
    for (const auto& item : items) {
        if (idBytes == 2 && item.item > 0xffff) return std::nullopt;
        Bytes r;
        // The reference reads: from this item, one target, the primary. An auxl link runs from the
        // auxiliary image to its master, not the other way round.
        append(r, item.item, idBytes);
        append(r, 1, 2);
        append(r, primary, idBytes);
        Bytes b = boxBytes("auxl", r);
        irefPayload.insert(irefPayload.end(), b.begin(), b.end());
    }
    return boxBytes("iref", irefPayload);
}

// The new meta box: the children in their order, the items hidden in iinf,
// the new iprp and iref, iref after iinf when it is new. `ilocAt` receives
// where iloc lies in the new box's payload.
std::optional<Bytes> rebuiltMeta(const Bytes& in, const MetaLayout& m, const std::vector<std::size_t>& hideAt,
                                 const Bytes& newIprp, const Bytes& newIref, std::size_t& ilocAt) {
    Bytes payload(in.begin() + static_cast<std::ptrdiff_t>(m.meta->payload),
                  in.begin() + static_cast<std::ptrdiff_t>(m.meta->payload + 4));
    for (const auto& c : m.children) {
        if (&c == m.iprp) {
            payload.insert(payload.end(), newIprp.begin(), newIprp.end());
            continue;
        }
        if (&c == m.iref) {
            payload.insert(payload.end(), newIref.begin(), newIref.end());
            continue;
        }
        const std::size_t at = payload.size();
        payload.insert(payload.end(), in.begin() + static_cast<std::ptrdiff_t>(c.start),
                       in.begin() + static_cast<std::ptrdiff_t>(c.end));
        // iloc is copied unchanged here; its offsets can be corrected only when the final size of
        // the box is known.
        if (&c == m.iloc) ilocAt = at;
        if (&c == m.iinf) {
            for (std::size_t h : hideAt) payload[at + h] |= 1;
            if (!m.iref) payload.insert(payload.end(), newIref.begin(), newIref.end());
        }
    }
    const std::size_t metaHeader = m.meta->payload - m.meta->start;
    // The result gets an 8-byte header and a 32-bit size, so a meta box with the long header, or
    // one that grows past 4 GiB, is refused.
    if (metaHeader != 8 || payload.size() + 8 > 0xffffffffu) return std::nullopt;
    return boxBytes("meta", payload);
}

// iloc in the new meta box: the extents in the file after the meta box move
// by its growth. False when an extent lies inside the meta box or its moved
// offset no longer fits its field.
bool shiftIlocOffsets(const Bytes& in, const MetaLayout& m, std::size_t ilocAt, Bytes& newMeta) {
    // If the box grows from 400 to 520 bytes, growth is 120 and data at 1000 moves to 1120. It can
    // be negative when ipma is rewritten more compactly.
    const std::int64_t growth =
        static_cast<std::int64_t>(newMeta.size()) - static_cast<std::int64_t>(m.meta->end - m.meta->start);
    std::vector<OffsetField> offsets;
    if (!ilocOffsets(in, *m.iloc, offsets)) return false;
    // ilocAt counts from the payload of the new box, so its 8-byte header is added.
    const std::size_t ilocInMeta = 8 + ilocAt;
    for (const auto& f : offsets) {
        // Data in front of the meta box stays where it is.
        if (f.absolute < m.meta->start) continue;
        if (f.absolute < m.meta->end) return false;  // inside the meta box
        // Unsigned addition wraps modulo 2^64, so a negative growth still subtracts correctly.
        const std::uint64_t moved = f.value + static_cast<std::uint64_t>(growth);
        if (f.size == 4 && moved > 0xffffffffu) return false;
        putBe(newMeta.data() + ilocInMeta + f.at, moved, f.size);
    }
    return true;
}

}  // namespace

// The items must already be in the file as coded hvc1 items; no image data is added here, only the
// description that makes them auxiliary images of the primary. The replacement boxes are built
// first, as their sizes decide the growth, and the offsets are shifted last. No items gives back
// an unchanged copy, a failed step gives nullopt.
std::optional<Data> attachAuxiliaryItems(const Data& in, const std::vector<AuxiliaryItem>& items) {
    if (items.empty()) return in;
    MetaLayout m;
    if (!readMetaLayout(in, m)) return std::nullopt;
    const auto hideAt = hiddenFlagOffsets(in, *m.iinf, m.primary, items);
    if (!hideAt) return std::nullopt;
    const auto newIprp = iprpWithAuxiliaryTypes(in, *m.iprp, items);
    if (!newIprp) return std::nullopt;
    const auto newIref = irefWithAuxiliaryLinks(in, m.iref, m.primary, items);
    if (!newIref) return std::nullopt;
    std::size_t ilocAt = 0;
    auto newMeta = rebuiltMeta(in, m, *hideAt, *newIprp, *newIref, ilocAt);
    if (!newMeta || !shiftIlocOffsets(in, m, ilocAt, *newMeta)) return std::nullopt;

    Data out;
    out.reserve(in.size() + newMeta->size() - (m.meta->end - m.meta->start));
    // Everything outside the meta box is copied byte for byte, which is why one shift for the data
    // behind it is enough.
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(m.meta->start));
    out.insert(out.end(), newMeta->begin(), newMeta->end());
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(m.meta->end), in.end());
    return out;
}

// ---------------------------------------------------------------------------
// The reader

namespace {

// Owns a libheif handle, so the early returns, the continues and an exception in the reader all
// release it. Ctx and Img do the same for a context and a decoded image.
struct Handle {
    heif_image_handle* h = nullptr;
    ~Handle() {
        if (h) heif_image_handle_release(h);
    }
};
struct Ctx {
    heif_context* c = heif_context_alloc();
    ~Ctx() {
        if (c) heif_context_free(c);
    }
};
struct Img {
    heif_image* i = nullptr;
    ~Img() {
        if (i) heif_image_release(i);
    }
};

constexpr int kMaxAuxiliaryImages = 16;
constexpr std::size_t kMaxXmpBytes = 64u << 10;

// Looks at up to four "mime" metadata blocks of the image and returns the first range that parses.
// A block of another content type, of unsuitable size or unreadable is skipped rather than ending
// the search.
std::optional<std::pair<float, float>> disparityRange(heif_image_handle* aux) {
    heif_item_id ids[4];
    const int n = heif_image_handle_get_list_of_metadata_block_IDs(aux, "mime", ids, 4);
    for (int i = 0; i < std::min(n, 4); ++i) {
        const char* ct = heif_image_handle_get_metadata_content_type(aux, ids[i]);
        if (!ct || std::strcmp(ct, "application/rdf+xml") != 0) continue;
        const std::size_t size = heif_image_handle_get_metadata_size(aux, ids[i]);
        // The size comes from the file, so it is limited before memory is allocated for it.
        if (size == 0 || size > kMaxXmpBytes) continue;
        std::vector<std::uint8_t> text(size);
        if (heif_image_handle_get_metadata(aux, ids[i], text.data()).code != heif_error_Ok) continue;
        if (auto r = parseDisparityXmp(text.data(), text.size())) return r;
    }
    return std::nullopt;
}

}  // namespace

// Lists the primary image's auxiliary images, with pixels if the options ask for them. A problem
// with the file as a whole gives an empty list; a problem with one image leaves out just that
// image.
std::vector<AuxiliaryImage> readAuxiliaryImages(const std::uint8_t* bytes, std::size_t size,
                                                const AuxiliaryReadOptions& options) noexcept {
    std::vector<AuxiliaryImage> out;
    if (!bytes || size < 16) return out;
    try {
        detail::initHeif();
        Ctx ctx;
        if (!ctx.c) return out;
        // The decode budget is checked before libheif parses the file; a listing without pixels
        // skips this check.
        if (options.decodePixels && !detail::heifDecodeBudget(bytes, size, options.maxPixels).ok) return out;
        detail::limitHeifContext(ctx.c);
        // Declared after ctx, so it is released before the context is freed. The input is not
        // copied either, and must stay in place until then.
        Handle primary;
        if (heif_context_read_from_memory_without_copy(ctx.c, bytes, size, nullptr).code != heif_error_Ok ||
            heif_context_get_primary_image_handle(ctx.c, &primary.h).code != heif_error_Ok)
            return out;
        // Filter 0 leaves nothing out, so alpha and depth images are listed too.
        const int n = heif_image_handle_get_number_of_auxiliary_images(primary.h, 0);
        if (n <= 0) return out;
        std::vector<heif_item_id> ids(static_cast<std::size_t>(std::min(n, kMaxAuxiliaryImages)));
        const int got = heif_image_handle_get_list_of_auxiliary_image_IDs(primary.h, 0, ids.data(),
                                                                          static_cast<int>(ids.size()));
        // Keeps just the IDs that were actually filled in.
        ids.resize(static_cast<std::size_t>(std::clamp(got, 0, static_cast<int>(ids.size()))));
        for (heif_item_id id : ids) {
            Handle aux;
            if (heif_image_handle_get_auxiliary_image_handle(primary.h, id, &aux.h).code != heif_error_Ok)
                continue;
            AuxiliaryImage a;
            const char* type = nullptr;
            if (heif_image_handle_get_auxiliary_type(aux.h, &type).code != heif_error_Ok || !type) continue;
            a.type = type;
            // a.type holds its own copy by now, so the library's string can be freed.
            heif_image_handle_free_auxiliary_types(aux.h, &type);
            a.width = heif_image_handle_get_width(aux.h);
            a.height = heif_image_handle_get_height(aux.h);
            // The product is formed in 64 bits: 50000 x 50000 is 2.5 billion, too much for a
            // 32-bit int.
            if (a.width <= 0 || a.height <= 0 ||
                static_cast<std::int64_t>(a.width) * a.height > options.maxPixels)
                continue;
            if (a.type == kDisparityUrn)
                if (auto r = disparityRange(aux.h))
                    a.disparityMinimum = r->first, a.disparityMaximum = r->second;
            // An empty decodeType decodes each listed image. Otherwise images of other types still
            // appear in the list, with grey left empty.
            if (options.decodePixels && (options.decodeType.empty() || options.decodeType == a.type)) {
                Img img;
                if (heif_decode_image(aux.h, &img.i, heif_colorspace_monochrome, heif_chroma_monochrome,
                                      nullptr)
                            .code != heif_error_Ok ||
                    !img.i)
                    continue;
                int stride = 0;
                const std::uint8_t* plane = heif_image_get_plane_readonly(img.i, heif_channel_Y, &stride);
                const int w = heif_image_get_width(img.i, heif_channel_Y);
                const int h = heif_image_get_height(img.i, heif_channel_Y);
                // The copy below relies on the announced size and on one byte a pixel, so a
                // decoded plane that differs drops the image.
                if (!plane || w != a.width || h != a.height || stride < w ||
                    heif_image_get_bits_per_pixel_range(img.i, heif_channel_Y) != 8)
                    continue;
                a.grey.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                // Rows may be padded in the decoded plane, so they are copied singly into a
                // tightly packed buffer.
                for (int y = 0; y < h; ++y)
                    std::memcpy(a.grey.data() + static_cast<std::size_t>(y) * w,
                                plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                                static_cast<std::size_t>(w));
            }
            out.push_back(std::move(a));
        }
    } catch (...) {
        // An exception, for example from a failed allocation, also discards the images collected
        // so far, so no partial list is returned.
        out.clear();
    }
    return out;
}

// Returns the first image of the type that has pixels. Other types are listed but not decoded, so
// they cost little.
std::optional<AuxiliaryImage> readAuxiliaryImage(const std::uint8_t* bytes, std::size_t size,
                                                 const std::string& type, std::int64_t maxPixels) noexcept {
    // Copying the type string can throw, and an exception leaving a noexcept function would end
    // the program.
    try {
        AuxiliaryReadOptions o;
        o.maxPixels = maxPixels;
        o.decodeType = type;
        for (auto& a : readAuxiliaryImages(bytes, size, o))
            if (a.type == type && !a.grey.empty()) return std::move(a);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace platform::imageio

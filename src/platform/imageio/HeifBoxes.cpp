/*
 * Turns the bytes of a HEIF file into lists of boxes, then into tables of its items, where their
 * bytes lie and which properties they carry. parseMeta finds the "meta" box and reads its children
 * into a Meta; itemExtents and itemData later look items up in it. Boxes hold positions counted
 * from the start of the file, even when nested, so the same bytes must be passed to the later
 * calls. Fields are read through a Reader that keeps its first failure, which lets a run of reads
 * be checked once.
 */
#include "platform/imageio/HeifBoxes.h"

#include <algorithm>
#include <limits>
#include <new>

namespace platform::imageio::heif {

namespace {

bool parseBoxesOrThrow(const std::uint8_t* d, std::size_t begin, std::size_t end, std::vector<Box>& out);

// A big-endian cursor that keeps pos <= end, so end - pos cannot wrap. Once ok is false it stays
// false: reads give 0 or an empty string and pos stands still.
struct Reader {
    const std::uint8_t* d;
    std::size_t pos, end;
    bool ok = true;
    bool need(std::size_t n) {
        // Comparing n with the bytes left avoids pos + n, which could overflow.
        if (!ok || n > end - pos) ok = false;
        return ok;
    }
    std::uint64_t be(std::size_t n) {
        if (n == 0) return 0;
        if (!need(n)) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | d[pos + i];
        pos += n;
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(be(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(be(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(be(4)); }
    std::string fourcc() {
        if (!need(4)) return {};
        std::string s(reinterpret_cast<const char*>(d + pos), 4);
        pos += 4;
        return s;
    }
    void skip(std::size_t n) {
        if (need(n)) pos += n;
    }
};

Reader payloadReader(const std::uint8_t* d, const Box& b) {
    return Reader{d, b.payload, b.end};
}

// False for versions below 2 and for cut-off entries; the caller then leaves out that entry and
// keeps the rest.
bool parseInfe(const std::uint8_t* d, const Box& b, Meta::Item& item) {
    Reader r = payloadReader(d, b);
    const std::uint8_t version = r.u8();
    r.skip(3);
    if (version < 2) return false;
    item.id = version == 2 ? r.u16() : r.u32();
    r.u16();  // protection index
    item.type = r.fourcc();
    return r.ok;
}

// Appends one IlocItem per entry, its extents turned into file positions for methods 0 and 1. idat
// has to be known beforehand, because method 1 counts from its payload. On false, out may already
// hold some items, so the caller drops the whole Meta.
bool parseIloc(const std::uint8_t* d, const Box& b, const std::optional<Box>& idat,
               std::vector<IlocItem>& out) {
    Reader r = payloadReader(d, b);
    const std::uint8_t version = r.u8();
    r.skip(3);
    const std::uint8_t s1 = r.u8(), s2 = r.u8();
    const std::size_t offsetSize = s1 >> 4, lengthSize = s1 & 15, baseSize = s2 >> 4;
    const std::size_t indexSize = (version == 1 || version == 2) ? (s2 & 15) : 0;
    auto validSize = [](std::size_t n) { return n == 0 || n == 4 || n == 8; };
    if (!validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
        return false;
    const std::uint32_t count = version < 2 ? r.u16() : r.u32();
    // Every item takes at least its id, data reference and extent count; every
    // extent its index, offset and length. A count that the box cannot hold is
    // refused before anything is made for it.
    const std::size_t itemBytes = (version < 2 ? 2 : 4) + ((version == 1 || version == 2) ? 2 : 0) + 2 + baseSize + 2;
    const std::size_t extentBytes = indexSize + offsetSize + lengthSize;
    // Version 1 without a base offset needs 2 + 2 + 2 + 0 + 2 = 8 bytes an item, so 100 bytes left
    // allow a count of at most 12.
    if (!r.ok || count > (r.end - r.pos) / itemBytes) return false;
    out.reserve(out.size() + count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        IlocItem it;
        it.id = version < 2 ? r.u16() : r.u32();
        if (version == 1 || version == 2) it.constructionMethod = r.u16() & 15;
        r.u16();  // data reference index
        const std::uint64_t base = r.be(baseSize);
        const std::uint16_t extents = r.u16();
        if (!r.ok) return false;
        // Extents of no bytes at all (every field size 0) describe one extent
        // at most: anything more would cost nothing to declare and much to use.
        if (extentBytes == 0 ? extents > 1 : extents > (r.end - r.pos) / extentBytes) return false;
        it.extents.reserve(extents);
        for (std::uint16_t e = 0; e < extents && r.ok; ++e) {
            r.be(indexSize);
            IlocItem::Extent x;
            const std::uint64_t off = r.be(offsetSize);
            x.length = r.be(lengthSize);
            // Tested before the addition, since a wrapped sum would be a small offset that
            // itemExtents could accept.
            if (off > std::numeric_limits<std::uint64_t>::max() - base) return false;
            x.offset = base + off;
            if (it.constructionMethod == 1) {
                // Base 16, offset 4 and an idat payload at 1000 give 1020; without an idat the
                // whole box is refused.
                if (!idat || x.offset > std::numeric_limits<std::uint64_t>::max() - idat->payload) return false;
                x.offset += idat->payload;
            }
            it.extents.push_back(x);
        }
        out.push_back(std::move(it));
    }
    return r.ok;
}

}  // namespace

// Adds to out without clearing it, and on false the boxes before the bad one remain there. An
// empty range gives true.
bool parseBoxes(const std::uint8_t* d, std::size_t begin, std::size_t end, std::vector<Box>& out) noexcept {
    try {
        return parseBoxesOrThrow(d, begin, end, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

bool parseBoxesOrThrow(const std::uint8_t* d, std::size_t begin, std::size_t end, std::vector<Box>& out) {
    std::size_t pos = begin;
    while (pos < end) {
        Reader r{d, pos, end};
        std::uint64_t size = r.u32();
        Box b;
        b.type = r.fourcc();
        // A size of 1 means that a 64-bit size follows the type, which makes the header 16 bytes
        // instead of 8.
        if (size == 1) size = r.be(8);
        if (!r.ok) return false;
        if (size == 0) size = end - pos;
        b.start = pos;
        b.payload = r.pos;
        // The size includes the header. A smaller one would put end before payload, break later
        // end - payload subtractions and could keep this loop from advancing.
        if (size < b.payload - pos || size > end - pos) return false;
        b.end = pos + static_cast<std::size_t>(size);
        out.push_back(b);
        pos = b.end;
    }
    return true;
}

std::optional<Meta> parseMetaOrThrow(const std::uint8_t* d, std::size_t size, Box* metaBox) {
    std::vector<Box> top;
    if (!parseBoxes(d, 0, size, top)) return std::nullopt;
    const Box* meta = nullptr;
    for (const Box& b : top)
        if (b.type == "meta") meta = &b;
    if (!meta || meta->end - meta->payload < 4) return std::nullopt;
    if (metaBox) *metaBox = *meta;
    Meta m;
    if (!parseBoxes(d, meta->payload + 4, meta->end, m.children)) return std::nullopt;
    // A pass of its own, because "idat" may come after "iloc" and parseIloc needs its position.
    for (const Box& c : m.children)
        if (c.type == "idat") m.idat = c;
    for (const Box& c : m.children) {
        Reader r = payloadReader(d, c);
        if (c.type == "pitm") {
            const std::uint8_t version = r.u8();
            r.skip(3);
            m.primary = version == 0 ? r.u16() : r.u32();
        } else if (c.type == "iinf") {
            const std::uint8_t version = r.u8();
            r.skip(3);
            r.skip(version == 0 ? 2 : 4);
            std::vector<Box> entries;
            if (!r.ok || !parseBoxes(d, r.pos, c.end, entries)) return std::nullopt;
            for (const Box& e : entries) {
                Meta::Item item;
                if (e.type == "infe" && parseInfe(d, e, item)) m.items.push_back(item);
            }
        } else if (c.type == "iloc") {
            if (!parseIloc(d, c, m.idat, m.locations)) return std::nullopt;
        } else if (c.type == "iref") {
            const std::uint8_t version = r.u8();
            r.skip(3);
            std::vector<Box> refs;
            if (!r.ok || !parseBoxes(d, r.pos, c.end, refs)) return std::nullopt;
            for (const Box& ref : refs) {
                Reader rr = payloadReader(d, ref);
                Meta::Reference x;
                x.type = ref.type;
                x.from = version == 0 ? rr.u16() : rr.u32();
                const std::uint16_t n = rr.u16();
                for (std::uint16_t i = 0; i < n && rr.ok; ++i)
                    x.to.push_back(version == 0 ? rr.u16() : rr.u32());
                if (rr.ok) m.references.push_back(std::move(x));
            }
        } else if (c.type == "iprp") {
            std::vector<Box> parts;
            if (!parseBoxes(d, c.payload, c.end, parts)) return std::nullopt;
            for (const Box& p : parts) {
                if (p.type == "ipco") {
                    if (!parseBoxes(d, p.payload, p.end, m.properties)) return std::nullopt;
                } else if (p.type == "ipma") {
                    Reader pr = payloadReader(d, p);
                    const std::uint8_t version = pr.u8();
                    const std::uint32_t flags = static_cast<std::uint32_t>(pr.be(3));
                    const std::uint32_t n = pr.u32();
                    for (std::uint32_t i = 0; i < n && pr.ok; ++i) {
                        Meta::Association a;
                        a.item = version < 1 ? pr.u16() : pr.u32();
                        const std::uint8_t k = pr.u8();
                        // Bit 0 of flags selects 16-bit entries. The top bit is masked off, as it
                        // is a mark and no part of the index: 0x8003 and 0x83 both give 3.
                        for (std::uint8_t j = 0; j < k && pr.ok; ++j)
                            a.propertyIndexes.push_back((flags & 1) ? (pr.u16() & 0x7fff) : (pr.u8() & 0x7f));
                        if (pr.ok) m.associations.push_back(std::move(a));
                    }
                }
            }
        }
        // r covers only the fields read straight from this child. A cut-off reference or
        // association fails its own reader, is left out and does not reject the file.
        if (!r.ok) return std::nullopt;
    }
    return m;
}

}  // namespace

std::optional<Meta> parseMeta(const std::uint8_t* d, std::size_t size, Box* metaBox) noexcept {
    if (!d) return std::nullopt;
    try {
        return parseMetaOrThrow(d, size, metaBox);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The first location with this id decides. An item with no extents gives an empty list, which
// differs from nullopt for an unknown id.
std::optional<std::vector<IlocItem::Extent>> itemExtents(const Meta& meta, std::uint32_t item,
                                                         std::uint64_t size) noexcept {
    for (const IlocItem& loc : meta.locations) {
        if (loc.id != item) continue;
        if (loc.constructionMethod > 1) return std::nullopt;
        std::uint64_t lo = 0, hi = size;  // where the item's bytes may lie
        if (loc.constructionMethod == 1) {
            if (!meta.idat) return std::nullopt;
            lo = meta.idat->payload;
            hi = std::min<std::uint64_t>(meta.idat->end, size);
        }
        // A length of 0 means "to the end" and only stands for an item of one
        // extent; all of an item together is never more than the file holds.
        if (loc.extents.size() > 1)
            for (const auto& e : loc.extents)
                if (e.length == 0) return std::nullopt;
        try {
            std::vector<IlocItem::Extent> out;
            out.reserve(loc.extents.size());
            std::uint64_t total = 0;
            for (const IlocItem::Extent& e : loc.extents) {
                // e.offset > hi is ruled out before hi - e.offset is taken, which would wrap
                // otherwise. With hi 1000, an extent at 900 may have length 100 but not 101;
                // length 0 becomes 100.
                if (e.offset < lo || e.offset > hi || e.length > hi - e.offset) return std::nullopt;
                const std::uint64_t len = e.length == 0 ? hi - e.offset : e.length;
                // Extents may overlap, so each can fit while the sum does not: with size 1000, a
                // second extent of 600 fails because only 400 are left. total stays within size,
                // so the subtraction cannot wrap.
                if (len > size - total) return std::nullopt;
                total += len;
                out.push_back({e.offset, len});
            }
            return out;
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Joins the extents in their listed order into one buffer. meta must come from these same bytes,
// as its offsets are applied to d directly.
std::optional<std::vector<std::uint8_t>> itemData(const std::uint8_t* d, std::size_t size, const Meta& meta,
                                                  std::uint32_t item) noexcept {
    auto extents = itemExtents(meta, item, size);
    if (!extents) return std::nullopt;
    try {
        std::size_t total = 0;
        for (const auto& e : *extents) total += static_cast<std::size_t>(e.length);
        std::vector<std::uint8_t> out;
        out.reserve(total);
        for (const auto& e : *extents) out.insert(out.end(), d + e.offset, d + e.offset + e.length);
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Expects four bytes of version and flags and then a zero-terminated string, hence at least 5
// bytes. An empty result also covers a missing terminator and a failed allocation.
std::string auxType(const std::uint8_t* d, const Box& p) noexcept {
    if (p.type != "auxC" || p.end - p.payload < 5) return {};
    const std::size_t from = p.payload + 4;
    std::size_t i = from;
    while (i < p.end && d[i] != 0) ++i;
    if (i >= p.end) return {};
    try {
        return std::string(reinterpret_cast<const char*>(d + from), i - from);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace platform::imageio::heif

/*
 * Decides from headers alone, before any pixel is decoded, whether a HEIF file stays within the
 * size limits. heifDecodeBudget walks the items of the parsed Meta and grows one Size for each
 * image from its "ispe" boxes, then from its HEVC parameter sets (hevcSizes) or its canvas
 * (derivedSize). That combined size is held against the side and area limits and added to the
 * total, which is checked after the last item. The first broken rule ends the run with a reason,
 * and ok turns true only at the very end.
 */
#include "platform/imageio/HeifBudget.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "platform/imageio/HeifBoxes.h"

namespace platform::imageio::detail {

namespace {

// Reads bits from the top of each byte down. Running out clears ok, which is not set again, so
// hevcSpsSize can read on and test it once at the end.
struct Bits {
    std::vector<std::uint8_t> rbsp;
    std::size_t bit = 0;
    bool ok = true;
    std::uint32_t u(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= rbsp.size() * 8) {
                ok = false;
                return 0;
            }
            v = (v << 1) | ((rbsp[bit / 8] >> (7 - bit % 8)) & 1u);
            ++bit;
        }
        return v;
    }
    // An Exp-Golomb number: n zeros, a one, then n more bits. 00101 has two zeros and the tail 01,
    // giving 4 - 1 + 1 = 4. More than 31 zeros is refused, so the result fits 32 bits.
    std::uint32_t ue() {
        int zeros = 0;
        while (ok && u(1) == 0)
            if (++zeros > 31) ok = false;
        if (!ok) return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + u(zeros));
    }
};

std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Items of other types, such as "Exif", are neither measured nor counted.
bool isImageItem(const std::string& t) {
    return t == "hvc1" || t == "grid" || t == "iovl" || t == "iden" || t == "av01" || t == "jpeg" ||
           t == "avc1" || t == "unci" || t == "mski" || t == "vvc1";
}

struct Size {
    std::uint64_t w = 0, h = 0;
    bool declared = false;  // an "ispe" gave w and h
    std::uint64_t area() const { return w * h; }
};

// Takes each side's maximum on its own, so 4000 x 3000 and 3000 x 4000 make 4000 x 4000: an upper
// bound for both.
void grow(Size& s, std::uint64_t w, std::uint64_t h) {
    s.w = std::max(s.w, w);
    s.h = std::max(s.h, h);
}

// Every SPS of an "hvcC" box and of the item's own length-prefixed NAL units.
bool hevcSizes(const std::uint8_t* d, std::size_t size, const heif::Meta& meta, const heif::Box* hvcC,
               std::uint32_t item, Size& s) {
    // Used when the item has no "hvcC"; otherwise the low two bits give 1 to 4 bytes.
    int lengthSize = 4;
    if (hvcC) {
        const std::size_t p0 = hvcC->payload, end = hvcC->end;
        if (end - p0 < 23) return false;
        lengthSize = (d[p0 + 21] & 3) + 1;
        std::size_t p = p0 + 23;
        for (int a = 0, arrays = d[p0 + 22]; a < arrays; ++a) {
            if (end - p < 3) return false;
            const int type = d[p] & 0x3f;
            const std::size_t n = static_cast<std::size_t>(be(d + p + 1, 2));
            p += 3;
            for (std::size_t k = 0; k < n; ++k) {
                if (end - p < 2) return false;
                const std::size_t len = static_cast<std::size_t>(be(d + p, 2));
                p += 2;
                if (end - p < len) return false;
                std::uint32_t w = 0, h = 0;
                if (type == 33) {
                    // An unreadable parameter set fails the whole item, since its size would stay
                    // unknown.
                    if (!hevcSpsSize(d + p, len, w, h)) return false;
                    grow(s, w, h);
                }
                p += len;
            }
        }
    }
    auto extents = heif::itemExtents(meta, item, size);
    if (!extents) return false;
    for (const auto& e : *extents) {
        std::uint64_t p = e.offset;
        const std::uint64_t end = e.offset + e.length;
        while (p < end) {
            if (end - p < static_cast<std::uint64_t>(lengthSize)) break;
            const std::uint64_t len = be(d + p, lengthSize);
            p += static_cast<std::uint64_t>(lengthSize);
            if (len > end - p) break;
            // The type sits in bits 1 to 6 of the first header byte: 0x42 shifted right by one is
            // 33.
            if (len >= 2 && ((d[p] >> 1) & 0x3f) == 33) {
                std::uint32_t w = 0, h = 0;
                if (!hevcSpsSize(d + p, static_cast<std::size_t>(len), w, h)) return false;
                grow(s, w, h);
            }
            p += len;
        }
    }
    return true;
}

// The output size of a grid ("ImageGrid") or the canvas of an overlay.
bool derivedSize(const std::vector<std::uint8_t>& data, bool overlay, std::size_t references, Size& s) {
    if (data.size() < 2) return false;
    const bool wide = (data[1] & 1) != 0;
    const std::size_t field = wide ? 4 : 2;
    std::size_t at = 2;
    if (!overlay) at += 2;        // rows_minus_one, columns_minus_one
    else at += 4 * 2;             // canvas fill value, four 16-bit channels
    // A grid with 16-bit fields needs 4 + 4 = 8 bytes, an overlay with 32-bit fields 10 + 8 = 18.
    if (data.size() < at + 2 * field) return false;
    grow(s, be(data.data() + at, static_cast<int>(field)), be(data.data() + at + field, static_cast<int>(field)));
    if (!overlay) {
        // Stored values are one less than the counts: 5 and 7 mean 6 x 8 = 48 tiles, which must
        // equal the item's "dimg" references.
        const std::size_t tiles = static_cast<std::size_t>(data[2] + 1) * static_cast<std::size_t>(data[3] + 1);
        if (tiles != references) return false;
    }
    return true;
}

}  // namespace

// Fields have varying widths, so everything in front of the size is read in order. The size is the
// coded one, before any cropping. On false, width and height may already have been overwritten.
bool hevcSpsSize(const std::uint8_t* nal, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (!nal || size < 3 || ((nal[0] >> 1) & 0x3f) != 33) return false;
    Bits b;
    try {
        b.rbsp.reserve(size);
        int zeros = 0;
        for (std::size_t i = 2; i < size; ++i) {
            // A 3 after two zero bytes was inserted by the encoder and is dropped: 00 00 03 01
            // becomes 00 00 01. Left in, it would shift every later field.
            if (zeros >= 2 && nal[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = nal[i] == 0 ? zeros + 1 : 0;
            b.rbsp.push_back(nal[i]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.u(4);
    const std::uint32_t subLayers = b.u(3);
    b.u(1);
    // These five reads pass over 96 bits of general profile and level data in pieces, as u returns
    // 32 bits at most.
    b.u(8);
    b.u(32);
    b.u(32);
    b.u(16);  // the 48 constraint and reserved bits
    b.u(8);
    std::vector<bool> profile(subLayers), level(subLayers);
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        profile[i] = b.u(1) != 0;
        level[i] = b.u(1) != 0;
    }
    if (subLayers > 0)
        for (std::uint32_t i = subLayers; i < 8; ++i) b.u(2);
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if (profile[i]) {
            b.u(32);
            b.u(32);
            b.u(24);
        }
        if (level[i]) b.u(8);
    }
    b.ue();
    // Chroma format 3 brings one extra bit; leaving it unread would spoil the width.
    if (b.ue() == 3) b.u(1);
    width = b.ue();
    height = b.ue();
    return b.ok && width > 0 && height > 0;
}

HeifBudget heifDecodeBudget(const std::uint8_t* d, std::size_t size, std::int64_t maxPixels) {
    HeifBudget out;
    auto fail = [&](const char* why) {
        out.ok = false;
        out.why = why;
        return out;
    };
    auto meta = heif::parseMeta(d, size);
    if (!meta) return fail("its boxes cannot be read");
    try {
        std::map<std::uint32_t, std::size_t> references;  // dimg references of each derived item
        for (const auto& r : meta->references)
            if (r.type == "dimg") {
                references[r.from] += r.to.size();
                out.tileReferences += static_cast<std::int32_t>(std::min<std::size_t>(r.to.size(), 1u << 20));
            }
        if (out.tileReferences > kMaxHeifTileReferences) return fail("its grids reference too many tiles");
        const std::int64_t side = kMaxHeifDecodeSide;
        const std::int64_t perItem = std::min<std::int64_t>(maxPixels, kMaxHeifDecodePixels);
        for (const auto& item : meta->items) {
            if (!isImageItem(item.type)) continue;
            ++out.imageItems;
            Size s;
            const heif::Box* hvcC = nullptr;
            for (const auto& a : meta->associations) {
                if (a.item != item.id) continue;
                for (std::uint16_t idx : a.propertyIndexes) {
                    if (idx == 0 || idx > meta->properties.size()) continue;
                    const heif::Box& p = meta->properties[idx - 1];
                    if (p.type == "ispe" && p.end - p.payload >= 12) {
                        grow(s, be(d + p.payload + 4, 4), be(d + p.payload + 8, 4));
                        s.declared = true;
                    }
                    else if (p.type == "hvcC")
                        hvcC = &p;
                }
            }
            // Copied before s grows, so that the checks below compare against the "ispe" size
            // alone.
            const Size declared = s;
            if (item.type == "hvc1") {
                Size coded;
                if (!hevcSizes(d, size, *meta, hvcC, item.id, coded))
                    return fail("its coded image cannot be measured");
                // Called for both orientations below, and either will do. A declared height of
                // 3024 admits a coded height up to 3088.
                auto fits = [&](std::uint64_t w, std::uint64_t h) {
                    return coded.w <= w + kHevcPadding && coded.h <= h + kHevcPadding;
                };
                if (declared.declared && !fits(declared.w, declared.h) && !fits(declared.h, declared.w))
                    return fail("a coded image is larger than it declares");
                grow(s, coded.w, coded.h);
            }
            if (item.type == "grid" || item.type == "iovl") {
                auto data = heif::itemData(d, size, *meta, item.id);
                Size canvas;
                // An item without "dimg" references counts as 0 here, which no grid can match.
                if (!data || !derivedSize(*data, item.type == "iovl", references[item.id], canvas))
                    return fail("its derived image cannot be measured");
                // libheif writes the "ispe" of a turned photo's grid turned too.
                if (declared.declared && !((canvas.w <= declared.w && canvas.h <= declared.h) ||
                                           (canvas.w <= declared.h && canvas.h <= declared.w)))
                    return fail("a derived image is larger than it declares");
                grow(s, canvas.w, canvas.h);
            }
            if (s.w == 0 || s.h == 0) return fail("an image declares no size");
            // The sides are tested first, so the area is at most 8192 x 8192 when it is cast to a
            // signed number.
            if (s.w > static_cast<std::uint64_t>(side) || s.h > static_cast<std::uint64_t>(side) ||
                static_cast<std::int64_t>(s.area()) > perItem)
                return fail("an image is larger than a photo");
            out.largestPixels = std::max<std::int64_t>(out.largestPixels, static_cast<std::int64_t>(s.area()));
            out.totalPixels += static_cast<std::int64_t>(s.area());
        }
        if (out.imageItems == 0) return fail("it holds no image");
        // With maxPixels at 12,000,000 the total may reach 48,000,000.
        if (out.totalPixels > kHeifTotalPixelsFactor * perItem) return fail("its images together are too large");
    } catch (const std::bad_alloc&) {
        return fail("its boxes cannot be read");
    }
    out.ok = true;
    return out;
}

}  // namespace platform::imageio::detail

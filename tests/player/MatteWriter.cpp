/*
 * Adds one auxiliary JPEG item to a HEIF file by rewriting its meta box. The byte helpers append
 * big-endian numbers and wrap payloads in boxes. attachJpegMatte parses the old meta, builds a new
 * one with an extra item, reference, location and properties, and puts it where the old one stood.
 * The JPEG follows in an mdat box at the very end, so the old media data moves only by the change
 * in the meta's size.
 */
#include "MatteWriter.h"

#include <cstring>
#include <string>
#include <vector>

#include "player/HeifBoxes.h"
#include "player/PortraitMatte.h"

namespace playertest {
namespace heif = vd::player::heif;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends the low n bytes of v, most significant first, and drops higher bits. For example, put(b,
// 0x0102, 4) appends 00 00 01 02.
void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put4cc(Bytes& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}
// The size field counts its own eight header bytes, so a 10-byte payload is written with size 18.
// It is 32 bits wide, which bounds the payload.
Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    put(b, payload.size() + 8, 4);
    put4cc(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// One version byte and 24 bits of flags, which open the payload of every full box.
Bytes fullHeader(int version, std::uint32_t flags) {
    Bytes b;
    put(b, static_cast<std::uint64_t>(version), 1);
    put(b, flags, 3);
    return b;
}
// Copies the box with its header, from start to end, so the bytes can go into the new meta
// unchanged.
Bytes raw(const platform::Data& d, const heif::Box& b) {
    return Bytes(d.begin() + b.start, d.begin() + b.end);
}

}  // namespace

// Returns nullopt when no meta can be parsed or it names no primary item. Item ids and most counts
// are written in 16 bits, so the input's ids must leave room for one more.
std::optional<platform::Data> attachJpegMatte(const platform::Data& in, const platform::Data& jpeg, int width,
                                              int height) {
    heif::Box metaBox;
    auto meta = heif::parseMeta(in.data(), in.size(), &metaBox);
    if (!meta || meta->primary == 0) return std::nullopt;
    // One above the largest id in use cannot clash with an existing item.
    std::uint32_t newId = 0;
    for (const auto& it : meta->items) newId = std::max(newId, it.id);
    ++newId;

    // The new meta is built twice: once to learn its size, then with the
    // item offsets that size shifts.
    auto buildMeta = [&](std::int64_t delta, std::uint64_t matteOffset) {
        Bytes payload = fullHeader(0, 0);
        for (const heif::Box& c : meta->children) {
            if (c.type == "iinf") {
                Bytes p = fullHeader(0, 0);
                put(p, meta->items.size() + 1, 2);
                std::vector<heif::Box> entries;
                // Version 0 of iinf stores its entry count in 2 bytes, later versions in 4. The
                // entries start after that count and the 4 bytes of version and flags.
                const std::size_t countSize = in[c.payload] == 0 ? 2 : 4;
                heif::parseBoxes(in.data(), c.payload + 4 + countSize, c.end, entries);
                for (const auto& e : entries) {
                    Bytes r = raw(in, e);
                    p.insert(p.end(), r.begin(), r.end());
                }
                // A version 2 entry: item id, protection index 0, item type, then an empty item
                // name as a single zero byte.
                Bytes infe = fullHeader(2, 0);
                put(infe, newId, 2);
                put(infe, 0, 2);
                put4cc(infe, "jpeg");
                infe.push_back(0);
                Bytes b = box("infe", infe);
                p.insert(p.end(), b.begin(), b.end());
                Bytes all = box("iinf", p);
                payload.insert(payload.end(), all.begin(), all.end());
            } else if (c.type == "iloc") {
                // Version 1 is needed because it carries the construction method, which version 0
                // lacks.
                Bytes p = fullHeader(1, 0);
                p.push_back(0x88);  // offset and length: 8 bytes
                p.push_back(0x00);  // no base offset, no index
                put(p, meta->locations.size() + 1, 2);
                for (const auto& loc : meta->locations) {
                    put(p, loc.id, 2);
                    put(p, loc.constructionMethod, 2);
                    put(p, 0, 2);
                    put(p, loc.extents.size(), 2);
                    for (const auto& e : loc.extents) {
                        // The parsed offset counts from the start of the file. Method 1 items are
                        // stored relative to the idat payload, so they don't change when the meta
                        // moves. Other data behind the old meta shifts by delta: with delta 200,
                        // offset 5000 becomes 5200. Data in front of it stays put.
                        std::uint64_t off = e.offset;
                        if (loc.constructionMethod == 1)
                            off -= meta->idat->payload;
                        else if (off >= metaBox.end)
                            off = static_cast<std::uint64_t>(static_cast<std::int64_t>(off) + delta);
                        put(p, off, 8);
                        put(p, e.length, 8);
                    }
                }
                // The matte uses construction method 0 (a file offset), data reference 0 (this
                // file) and one extent covering the whole JPEG.
                put(p, newId, 2);
                put(p, 0, 2);
                put(p, 0, 2);
                put(p, 1, 2);
                put(p, matteOffset, 8);
                put(p, jpeg.size(), 8);
                Bytes all = box("iloc", p);
                payload.insert(payload.end(), all.begin(), all.end());
            } else if (c.type == "iref" || c.type == "iprp") {
                continue;  // written below
            } else {
                Bytes r = raw(in, c);
                payload.insert(payload.end(), r.begin(), r.end());
            }
        }
        // iref: the existing references and "auxl" from the matte to the primary.
        {
            // Built after the loop, so a file without an iref box gains one. Version 0 means
            // 16-bit item ids.
            Bytes p = fullHeader(0, 0);
            for (const auto& ref : meta->references) {
                Bytes r;
                put(r, ref.from, 2);
                put(r, ref.to.size(), 2);
                for (auto t : ref.to) put(r, t, 2);
                Bytes b = box(ref.type.c_str(), r);
                p.insert(p.end(), b.begin(), b.end());
            }
            Bytes r;
            put(r, newId, 2);
            put(r, 1, 2);
            put(r, meta->primary, 2);
            Bytes b = box("auxl", r);
            p.insert(p.end(), b.begin(), b.end());
            Bytes all = box("iref", p);
            payload.insert(payload.end(), all.begin(), all.end());
        }
        // iprp: the properties plus the matte's auxC and ispe.
        {
            Bytes ipco;
            // Existing properties keep their order, since the associations refer to them by
            // position.
            for (const auto& prop : meta->properties) {
                Bytes r = raw(in, prop);
                ipco.insert(ipco.end(), r.begin(), r.end());
            }
            Bytes aux = fullHeader(0, 0);
            const char* urn = vd::player::kPortraitEffectsMatteUrn;
            // The type string is stored with its terminating zero, hence the + 1.
            aux.insert(aux.end(), urn, urn + std::strlen(urn) + 1);
            Bytes auxBox = box("auxC", aux);
            ipco.insert(ipco.end(), auxBox.begin(), auxBox.end());
            Bytes ispe = fullHeader(0, 0);
            put(ispe, static_cast<std::uint64_t>(width), 4);
            put(ispe, static_cast<std::uint64_t>(height), 4);
            Bytes ispeBox = box("ispe", ispe);
            ipco.insert(ipco.end(), ispeBox.begin(), ispeBox.end());
            // Property indexes count from 1. With 5 existing properties, auxC becomes 6 and ispe
            // 7.
            const std::uint16_t auxIndex = static_cast<std::uint16_t>(meta->properties.size() + 1);

            Bytes ipma = fullHeader(0, 1);  // 16-bit property indexes
            put(ipma, meta->associations.size() + 1, 4);
            for (const auto& a : meta->associations) {
                put(ipma, a.item, 2);
                put(ipma, a.propertyIndexes.size(), 1);
                for (auto i : a.propertyIndexes) put(ipma, i, 2);
            }
            // The new id is the largest, so appending it last leaves ascending item ids ascending.
            put(ipma, newId, 2);
            put(ipma, 2, 1);
            // The top bit marks a property as essential. Index 6 is written as 0x8006, while ispe
            // goes in without the bit.
            put(ipma, 0x8000u | auxIndex, 2);
            put(ipma, auxIndex + 1u, 2);
            Bytes p = box("ipco", ipco);
            Bytes m = box("ipma", ipma);
            p.insert(p.end(), m.begin(), m.end());
            Bytes all = box("iprp", p);
            payload.insert(payload.end(), all.begin(), all.end());
        }
        return box("meta", payload);
    };

    const std::size_t oldMetaSize = metaBox.end - metaBox.start;
    // The offsets are always 8 bytes wide, so the zeros passed here give the same size as the
    // final values.
    const std::size_t newMetaSize = buildMeta(0, 0).size();
    const std::int64_t delta =
        static_cast<std::int64_t>(newMetaSize) - static_cast<std::int64_t>(oldMetaSize);
    // The new file without the matte is in.size() + delta long, and the mdat header takes 8 more
    // bytes. For a 1000-byte input whose meta grows by 200, the JPEG starts at 1208.
    const std::uint64_t matteOffset =
        in.size() + static_cast<std::uint64_t>(delta) + 8;  // inside a trailing mdat
    Bytes newMeta = buildMeta(delta, matteOffset);

    // The order must match the offsets computed above: the bytes before meta, the new meta, the
    // old remainder, then the mdat.
    platform::Data out(in.begin(), in.begin() + metaBox.start);
    out.insert(out.end(), newMeta.begin(), newMeta.end());
    out.insert(out.end(), in.begin() + metaBox.end, in.end());
    Bytes mdat = box("mdat", Bytes(jpeg.begin(), jpeg.end()));
    out.insert(out.end(), mdat.begin(), mdat.end());
    return out;
}

}  // namespace playertest

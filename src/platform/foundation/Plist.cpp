/*
 * Converts property lists between bytes and Value trees. parse chooses by the first eight bytes:
 * bplist00 data goes to BinaryReader, anything else is checked for NULs and handed to libplist,
 * whose node tree fromNode then copies into Values. toBinary and toXml go the other way through
 * BinaryWriter and xmlInto, without the library. Both read paths limit the nesting to kMaxDepth
 * and give nullopt for the whole input when one element is malformed. A UID is read as a
 * dictionary with the single key CF$UID and written back as an ordinary dictionary.
 */
#include "platform/foundation/Plist.h"

#include <plist/plist.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"

namespace platform::plist {
namespace {

constexpr double kAppleEpochOffset = 978307200.0;  // 2001-01-01 in Unix seconds
// The root has depth 0, so an element at depth 64 is still read and one at 65 is refused. This
// bounds the recursion of both readers, also for a binary file whose container refers to itself.
constexpr int kMaxDepth = 64;

// ---------------------------------------------------------------- binary form, read
//
// The binary form is read here rather than by the library: the library
// asserts on some inputs (a UTF-16 string holding U+0000), and a settings file
// must never be able to stop the start. Every offset, count and reference is
// checked against the input's own size before it is used.

class BinaryReader {
  public:
    // An input of 100 bytes gets 100 * 64 + 65536 = 71936 units, from which spend then takes.
    BinaryReader(const std::uint8_t* d, size_t n) : d_(d), n_(n) {
        // Objects may be shared (one key string for many dictionaries), so the
        // values made are budgeted by the input's size: a small file can never
        // expand into a large tree.
        budget_ = n * 64 + 65536;
    }

    // The trailer is the last 32 bytes: six bytes that are skipped, the offset size, the reference
    // size, then the object count, the root's number and the table's position, each in eight
    // big-endian bytes. All of them are checked before the members are used, and the helpers below
    // rely on that when they index the input.
    std::optional<Value> read() {
        // Header and trailer take 8 + 32 = 40 bytes, so in any input that passes, the trailer does
        // not overlap the header.
        if (n_ < 8 + 32 || std::memcmp(d_, "bplist00", 8) != 0) return std::nullopt;
        const std::uint8_t* t = d_ + n_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        const std::uint64_t numObjects = be(t + 8, 8);
        const std::uint64_t top = be(t + 16, 8);
        const std::uint64_t tableOffset = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        const size_t tableEnd = n_ - 32;
        if (tableOffset < 8 || tableOffset > tableEnd) return std::nullopt;
        // Every object takes at least one byte before the table.
        if (numObjects == 0 || numObjects > tableOffset - 8) return std::nullopt;
        // Dividing the room avoids the overflow that numObjects * offsetSize_ could have. A table
        // area of 10 bytes with 2-byte offsets holds at most 5 objects.
        if (numObjects > (tableEnd - tableOffset) / offsetSize_) return std::nullopt;
        if (top >= numObjects) return std::nullopt;
        numObjects_ = numObjects;
        tableOffset_ = static_cast<size_t>(tableOffset);
        // Objects end where the table starts; an object that would run into the table is refused.
        objectsEnd_ = tableOffset_;
        return object(top, 0);
    }

  private:
    // Reads n big-endian bytes: 01 02 gives 0x0102 = 258. Above eight bytes the highest ones would
    // be shifted out, so callers with longer fields pass only the last eight.
    static std::uint64_t be(const std::uint8_t* p, size_t n) {
        std::uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    // Charges n units, or refuses and leaves the budget as it was. An object that many references
    // share is decoded anew for each of them, and this is what limits the sum of that work.
    bool spend(size_t n) {
        if (n > budget_) return false;
        budget_ -= n;
        return true;
    }

    // The start of object `ref`, or nullopt.
    std::optional<size_t> offsetOf(std::uint64_t ref) const {
        if (ref >= numObjects_) return std::nullopt;
        const std::uint64_t off = be(d_ + tableOffset_ + ref * offsetSize_, offsetSize_);
        // The first 8 bytes are the header. An offset below objectsEnd_ also means that the marker
        // byte can be read without another check.
        if (off < 8 || off >= objectsEnd_) return std::nullopt;
        return static_cast<size_t>(off);
    }

    // The count of a variable-length object whose marker is at `pos`; `pos` is
    // moved past the marker and the count.
    std::optional<std::uint64_t> count(size_t& pos) const {
        // A low nibble of 0 to 14 is the count itself; 15 means that an integer follows, whose
        // marker 0x10 to 0x13 announces 1, 2, 4 or 8 bytes. The bytes 5F 10 14 thus start a string
        // of 20 characters.
        const std::uint8_t low = d_[pos] & 0x0f;
        ++pos;
        if (low != 0x0f) return low;
        if (pos >= objectsEnd_) return std::nullopt;
        const std::uint8_t m = d_[pos];
        if ((m & 0xf0) != 0x10 || (m & 0x0f) > 3) return std::nullopt;
        const size_t len = size_t(1) << (m & 0x0f);
        if (len > objectsEnd_ - pos - 1) return std::nullopt;
        const std::uint64_t c = be(d_ + pos + 1, len);
        pos += 1 + len;
        return c;
    }

    // Whether count items of unit bytes lie between pos and the end of the objects. The division
    // keeps a huge count from overflowing, and a pos right at the end still fits a count of zero.
    // The unit must not be zero, which the check of refSize_ in read ensures for references.
    bool fits(size_t pos, std::uint64_t count, size_t unit) const {
        if (pos > objectsEnd_) return false;
        return count <= (objectsEnd_ - pos) / unit;
    }

    // Callers pass neither surrogates nor anything above U+10FFFF. U+20AC takes the three-byte
    // branch and gives E2 82 AC.
    static void appendUtf8(std::string& s, std::uint32_t c) {
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            s.push_back(static_cast<char>(0xc0 | (c >> 6)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            s.push_back(static_cast<char>(0xe0 | (c >> 12)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            s.push_back(static_cast<char>(0xf0 | (c >> 18)));
            s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }

    // ASCII (0x5n) or UTF-16 (0x6n) text. U+0000, bytes beyond ASCII in an
    // ASCII string and unpaired surrogates make the file malformed.
    std::optional<std::string> text(size_t pos) {
        // The kind must be taken before count moves pos past the marker.
        const std::uint8_t kind = d_[pos] >> 4;
        auto c = count(pos);
        if (!c) return std::nullopt;
        std::string s;
        if (kind == 0x5) {
            if (!fits(pos, *c, 1) || !spend(*c)) return std::nullopt;
            for (size_t i = 0; i < *c; ++i) {
                const std::uint8_t b = d_[pos + i];
                if (b == 0 || b > 0x7f) return std::nullopt;
            }
            s.assign(reinterpret_cast<const char*>(d_ + pos), static_cast<size_t>(*c));
            return s;
        }
        // A UTF-16 unit becomes at most three UTF-8 bytes, and a pair of units four, so *c * 3
        // covers the result. fits has bounded *c by then, so the product cannot overflow.
        if (kind != 0x6 || !fits(pos, *c, 2) || !spend(*c * 3)) return std::nullopt;
        s.reserve(static_cast<size_t>(*c));
        for (size_t i = 0; i < *c; ++i) {
            std::uint32_t u = static_cast<std::uint32_t>(be(d_ + pos + 2 * i, 2));
            if (u == 0) return std::nullopt;
            if (u >= 0xd800 && u <= 0xdbff) {
                if (i + 1 >= *c) return std::nullopt;
                const std::uint32_t lo = static_cast<std::uint32_t>(be(d_ + pos + 2 * (i + 1), 2));
                if (lo < 0xdc00 || lo > 0xdfff) return std::nullopt;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of i
                // skips the low half, which would otherwise be refused as unpaired.
                u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
                ++i;
            } else if (u >= 0xdc00 && u <= 0xdfff) {
                return std::nullopt;
            }
            appendUtf8(s, u);
        }
        return s;
    }

    // Gives the number of an object, not its position; offsetOf still has to check it. The caller
    // must first make sure with fits that item i lies within the objects. A value is always
    // present, so callers dereference it at once.
    std::optional<std::uint64_t> refAt(size_t pos, std::uint64_t i) const {
        return be(d_ + pos + i * refSize_, refSize_);
    }

    // Decodes the object numbered ref and everything it refers to. Each visit costs 16 units on
    // top of the contents, so a reference cycle ends at the depth limit or when the budget is
    // spent, whichever comes first.
    std::optional<Value> object(std::uint64_t ref, int depth) {
        if (depth > kMaxDepth || !spend(16)) return std::nullopt;
        auto start = offsetOf(ref);
        if (!start) return std::nullopt;
        size_t pos = *start;
        const std::uint8_t marker = d_[pos];
        const std::uint8_t low = marker & 0x0f;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return Value(false);
                if (marker == 0x09) return Value(true);
                return std::nullopt;
            case 0x1: {
                // A low nibble of 0 to 4 stands for 1, 2, 4, 8 or 16 bytes.
                if (low > 4) return std::nullopt;
                const size_t len = size_t(1) << low;
                if (!fits(pos + 1, len, 1)) return std::nullopt;
                // 16-byte integers carry values above INT64_MAX: the low eight
                // bytes, as the writer of such a file meant them.
                const std::uint64_t u = be(d_ + pos + 1 + (len > 8 ? len - 8 : 0), len > 8 ? 8 : len);
                // The cast keeps the bits, so eight bytes of FF become -1.
                return Value(static_cast<std::int64_t>(u));
            }
            case 0x2: {
                if (low == 2 && fits(pos + 1, 4, 1)) {
                    std::uint32_t bits = static_cast<std::uint32_t>(be(d_ + pos + 1, 4));
                    float f;
                    // memcpy takes over the bit pattern without breaking the aliasing rules: 3F C0
                    // 00 00 gives 1.5.
                    std::memcpy(&f, &bits, 4);
                    return Value(static_cast<double>(f));
                }
                if (low == 3 && fits(pos + 1, 8, 1)) {
                    std::uint64_t bits = be(d_ + pos + 1, 8);
                    double v;
                    std::memcpy(&v, &bits, 8);
                    return Value(v);
                }
                return std::nullopt;
            }
            case 0x3: {
                if (marker != 0x33 || !fits(pos + 1, 8, 1)) return std::nullopt;
                std::uint64_t bits = be(d_ + pos + 1, 8);
                double v;
                std::memcpy(&v, &bits, 8);
                // The file counts seconds from 2001 and Date counts from 1970: a stored 86400
                // becomes 978393600.
                return Value(Date{kAppleEpochOffset + v});
            }
            case 0x4: {
                auto c = count(pos);
                if (!c || !fits(pos, *c, 1) || !spend(*c)) return std::nullopt;
                return Value(Data(d_ + pos, d_ + pos + *c));
            }
            case 0x5:
            case 0x6: {
                auto s = text(pos);
                if (!s) return std::nullopt;
                return Value(std::move(*s));
            }
            case 0x8: {
                // A UID's low nibble is its byte count less one, so 80 05 is UID 5 in one byte. Of
                // more than eight bytes the last eight are kept.
                const size_t len = size_t(low) + 1;
                if (!fits(pos + 1, len, 1)) return std::nullopt;
                const std::uint64_t u = be(d_ + pos + 1 + (len > 8 ? len - 8 : 0), len > 8 ? 8 : len);
                return Value(Dict{{"CF$UID", Value(static_cast<std::int64_t>(u))}});
            }
            case 0xA: {
                auto c = count(pos);
                // The whole array is charged before reserve asks for memory, so a large count
                // fails here and not in the allocator.
                if (!c || !fits(pos, *c, refSize_) || !spend(*c * sizeof(Value))) return std::nullopt;
                Array a;
                a.reserve(static_cast<size_t>(*c));
                for (size_t i = 0; i < *c; ++i) {
                    auto v = object(*refAt(pos, i), depth + 1);
                    if (!v) return std::nullopt;
                    a.push_back(std::move(*v));
                }
                return Value(std::move(a));
            }
            case 0xD: {
                auto c = count(pos);
                // The limit on *c keeps *c * 2 from wrapping round to a small number before fits
                // sees it.
                if (!c || *c > std::numeric_limits<std::uint64_t>::max() / 2 || !fits(pos, *c * 2, refSize_))
                    return std::nullopt;
                Dict d;
                for (size_t i = 0; i < *c; ++i) {
                    auto keyPos = offsetOf(*refAt(pos, i));
                    if (!keyPos) return std::nullopt;
                    const std::uint8_t k = d_[*keyPos] >> 4;
                    // Keys are decoded by text directly, not through object, so the marker must be
                    // checked here; a key of another type makes the file malformed.
                    if (k != 0x5 && k != 0x6) return std::nullopt;
                    auto key = text(*keyPos);
                    if (!key) return std::nullopt;
                    // All key references come first, then all value references: with three
                    // entries, entry 0 has its key at index 0 and its value at index 3.
                    auto v = object(*refAt(pos, *c + i), depth + 1);
                    if (!v) return std::nullopt;
                    // A repeated key keeps the last of its values.
                    d[std::move(*key)] = std::move(*v);
                }
                return Value(std::move(d));
            }
            default:
                return std::nullopt;
        }
    }

    // Borrowed, not copied: the input must stay alive while the reader is in use.
    const std::uint8_t* d_;
    size_t n_;
    size_t budget_ = 0;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t numObjects_ = 0;
    size_t tableOffset_ = 0, objectsEnd_ = 0;
};

// ---------------------------------------------------------------- binary form, write

class BinaryWriter {
  public:
    // Every value is one object (every key one more); offsets and references
    // take as few bytes as the file needs, as other writers do.
    Data write(const Value& root) {
        // Containers need the reference size as they are written, so the objects are counted
        // beforehand. With 257 objects the highest number is 256, which takes two bytes.
        refSize_ = bytesFor(countObjects(root) - 1);
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        // add puts children before their container, so the root gets the last number and the
        // trailer has to name it.
        const std::uint64_t top = add(root);
        const std::uint64_t tableOffset = out_.size();
        // Every object starts before the table, so a size that holds tableOffset holds each offset
        // as well.
        const size_t offsetSize = bytesFor(tableOffset);
        for (std::uint64_t off : offsets_) put(off, offsetSize);
        // Six zero bytes bring the trailer to 6 + 2 + 3 * 8 = 32 bytes, the length the reader
        // steps back from the end.
        for (int i = 0; i < 6; ++i) out_.push_back(0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        put(offsets_.size(), 8);
        put(top, 8);
        put(tableOffset, 8);
        return std::move(out_);
    }

  private:
    static size_t bytesFor(std::uint64_t v) {
        return v <= 0xff ? 1 : v <= 0xffff ? 2 : v <= 0xffffffffu ? 4 : 8;
    }
    // Must agree with add on what becomes an object: one for each value and one for each key, with
    // equal strings not shared. If add made more than were counted, a reference might no longer
    // fit into refSize_ bytes.
    static std::uint64_t countObjects(const Value& v) {
        std::uint64_t n = 1;
        if (const Array* a = v.array())
            for (const auto& e : *a) n += countObjects(e);
        if (const Dict* d = v.dict())
            for (const auto& [k, e] : *d) n += 1 + countObjects(e);
        return n;
    }
    void put(std::uint64_t v, size_t n) {
        // Highest byte first, the reverse of the reader's be: put(258, 2) writes 01 02.
        for (size_t i = n; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A count up to 14 goes into the marker; a larger one follows as an eight-byte integer. A
    // string of 20 characters starts with 5F 13 and then eight bytes holding 20.
    void marker(std::uint8_t kind, std::uint64_t count) {
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>((kind << 4) | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>((kind << 4) | 0x0f));
        out_.push_back(0x13);
        put(count, 8);
    }
    // Registers the coming object at the present end of out_ and returns its number. Its bytes
    // must follow before the next begin, or the two objects would run into each other.
    std::uint32_t begin() {
        offsets_.push_back(out_.size());
        return static_cast<std::uint32_t>(offsets_.size() - 1);
    }
    // ASCII text without NULs takes one byte a character. Any other text is written as UTF-16,
    // because the reader refuses a NUL or a byte above 7F in the short form.
    std::uint32_t addString(const std::string& s) {
        const std::uint32_t ref = begin();
        bool ascii = true;
        for (unsigned char c : s) ascii = ascii && c != 0 && c < 0x80;
        if (ascii) {
            marker(0x5, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return ref;
        }
        std::vector<std::uint16_t> units;
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // A stray or cut-off byte keeps these defaults: it becomes one U+FFFD, and decoding
            // goes on at the next byte.
            std::uint32_t cp = 0xfffd;
            size_t len = 1;
            if (c >= 0xf0 && i + 3 < s.size()) {
                len = 4;
                // F0 9F 98 80 gives 0x1F << 12 plus 0x18 << 6, which is U+1F600.
                cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3fu) << 12 | (s[i + 2] & 0x3fu) << 6 | (s[i + 3] & 0x3fu);
            } else if (c >= 0xe0 && i + 2 < s.size()) {
                len = 3;
                cp = (c & 0x0fu) << 12 | (s[i + 1] & 0x3fu) << 6 | (s[i + 2] & 0x3fu);
            } else if (c >= 0xc0 && i + 1 < s.size()) {
                len = 2;
                cp = (c & 0x1fu) << 6 | (s[i + 1] & 0x3fu);
            } else if (c < 0x80) {
                cp = c;
            }
            // The reader refuses U+0000 and unpaired surrogates, and a value above U+10FFFF does
            // not fit a surrogate pair, so all of these are replaced.
            if (cp == 0 || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) cp = 0xfffd;
            i += len;
            if (cp >= 0x10000) {
                // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D and the lower ten
                // DE00.
                units.push_back(static_cast<std::uint16_t>(0xd800 + ((cp - 0x10000) >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
            } else {
                units.push_back(static_cast<std::uint16_t>(cp));
            }
        }
        // The count is in 16-bit units, not characters, so a surrogate pair counts as two.
        marker(0x6, units.size());
        for (auto u : units) put(u, 2);
        return ref;
    }
    std::uint32_t add(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Null:
                // BinaryReader accepts no null object, so a null is stored as an empty string and
                // comes back as one; xmlInto does the same.
                return addString("");
            case Value::Kind::Bool: {
                const std::uint32_t ref = begin();
                out_.push_back(v.toBool() ? 0x09 : 0x08);
                return ref;
            }
            case Value::Kind::Integer: {
                const std::uint32_t ref = begin();
                out_.push_back(0x13);
                put(static_cast<std::uint64_t>(v.toInteger()), 8);
                return ref;
            }
            case Value::Kind::Real:
            case Value::Kind::Date: {
                const std::uint32_t ref = begin();
                // Dates go back to seconds since 2001, undoing the sum made in the reader.
                const double d = v.isDate() ? v.date()->secondsSince1970 - kAppleEpochOffset : v.toReal();
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                out_.push_back(v.isDate() ? 0x33 : 0x23);
                put(bits, 8);
                return ref;
            }
            case Value::Kind::String:
                return addString(*v.string());
            case Value::Kind::Data: {
                const std::uint32_t ref = begin();
                marker(0x4, v.data()->size());
                out_.insert(out_.end(), v.data()->begin(), v.data()->end());
                return ref;
            }
            case Value::Kind::Array: {
                std::vector<std::uint32_t> refs;
                // The children are written out completely before the array calls begin: their
                // numbers must be known for its list, and their bytes must not land in the middle
                // of it.
                for (const auto& e : *v.array()) refs.push_back(add(e));
                const std::uint32_t ref = begin();
                marker(0xA, refs.size());
                for (auto r : refs) put(r, refSize_);
                return ref;
            }
            case Value::Kind::Dict: {
                std::vector<std::uint32_t> keys, values;
                for (const auto& [k, e] : *v.dict()) {
                    keys.push_back(addString(k));
                    values.push_back(add(e));
                }
                const std::uint32_t ref = begin();
                marker(0xD, keys.size());
                // All keys and then all values, the layout the reader expects.
                for (auto r : keys) put(r, refSize_);
                for (auto r : values) put(r, refSize_);
                return ref;
            }
        }
        // Reached only when no case matches. Even then one object is added, so the returned
        // reference is valid and the count made beforehand still holds.
        return addString("");
    }

    Data out_;
    std::vector<std::uint64_t> offsets_;
    size_t refSize_ = 4;
};

// ---------------------------------------------------------------- XML form, read (by the library)

std::optional<Value> fromNode(plist_t n, int depth);

// A date node through the binary form: the library hands dates out as 32-bit
// seconds, which do not hold dates outside 1933 .. 2069; its binary form
// keeps the full value.
std::optional<Value> dateFromNode(plist_t n) {
    char* bin = nullptr;
    uint32_t len = 0;
    plist_t copy = plist_new_array();
    // The array takes ownership of what is appended, while n still belongs to the caller's tree,
    // so a copy goes in and is freed with the array.
    plist_array_append_item(copy, plist_copy(n));
    plist_to_bin(copy, &bin, &len);
    plist_free(copy);
    std::optional<Value> v;
    // When the conversion gives no bytes, v stays empty and the check below returns nullopt. The
    // value holds its own data, so bin can be freed right after.
    if (bin) v = BinaryReader(reinterpret_cast<const std::uint8_t*>(bin), len).read();
    plist_to_bin_free(bin);
    if (!v || !v->array() || v->array()->size() != 1 || !(*v->array())[0].isDate()) return std::nullopt;
    return (*v->array())[0];
}

// An array node of `depth`; nothing when any element is not a value.
std::optional<Value> arrayFromNode(plist_t n, int depth) {
    Array a;
    uint32_t count = plist_array_get_size(n);
    a.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The item is only lent by the array and must not be freed here.
        auto v = fromNode(plist_array_get_item(n, i), depth + 1);
        if (!v) return std::nullopt;
        a.push_back(std::move(*v));
    }
    return Value(std::move(a));
}

// A dict node of `depth`, its entries in the library's order (a later key
// replaces an earlier one); nothing when any entry is not a value.
std::optional<Value> dictFromNode(plist_t n, int depth) {
    Dict d;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(n, &it);
    while (it) {
        char* key = nullptr;
        plist_t val = nullptr;
        // The key is a copy that has to be freed on every way out, and so does the iterator; the
        // value stays the dictionary's own. A null value marks the end of the entries.
        plist_dict_next_item(n, it, &key, &val);
        if (!val) {
            std::free(key);
            break;
        }
        auto v = fromNode(val, depth + 1);
        if (!v) {
            std::free(key);
            std::free(it);
            return std::nullopt;
        }
        d[key ? key : ""] = std::move(*v);
        std::free(key);
    }
    std::free(it);
    return std::optional<Value>(std::in_place, std::move(d));
}

// Copies one library node and, through arrayFromNode and dictFromNode, all below it. It frees
// nothing of the tree: parse releases the root once the copy is done.
std::optional<Value> fromNode(plist_t n, int depth) {
    if (!n || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(n)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(n, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(n, &u);
            // The bits are kept, so 2^64 - 1 becomes -1, the same result as for an eight-byte
            // integer in the binary form.
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(n, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(n, &s);
            // The library returns a malloc'ed copy of the text, which is freed once the Value has
            // taken its own.
            Value v(std::string(s ? s : ""));
            std::free(s);
            return v;
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(n, &len);
            // The pointer leads into the node itself, so the bytes must be copied before the tree
            // is freed.
            Data d(p, p + len);
            return Value(std::move(d));
        }
        case PLIST_DATE: return dateFromNode(n);
        case PLIST_ARRAY: return arrayFromNode(n, depth);
        case PLIST_DICT: return dictFromNode(n, depth);
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(n, &u);
            return Value(Dict{{"CF$UID", Value(static_cast<std::int64_t>(u))}});
        }
        default:
            return std::nullopt;
    }
}

// The library asserts on text holding U+0000 in the XML form too: such input
// (a NUL byte, or a character reference to 0) is malformed before it gets there.
bool xmlHoldsNul(const char* p, size_t n) {
    if (std::memchr(p, 0, n)) return true;
    for (size_t i = 0; i + 2 < n; ++i) {
        if (p[i] != '&' || p[i + 1] != '#') continue;
        size_t j = i + 2;
        // An x after the number sign switches to hexadecimal digits, so both &#0; and &#x0; are
        // found.
        const bool hex = j < n && (p[j] == 'x' || p[j] == 'X');
        if (hex) ++j;
        bool digits = false, nonZero = false;
        for (; j < n && (std::isdigit(static_cast<unsigned char>(p[j])) ||
                         (hex && std::isxdigit(static_cast<unsigned char>(p[j]))));
             ++j) {
            digits = true;
            nonZero = nonZero || p[j] != '0';
        }
        // Any run made up of zeros alone counts, such as &#000;, whether or not a semicolon
        // follows. &#10; has a digit other than 0 and passes, and a reference without digits is
        // left to the library.
        if (digits && !nonZero) return true;
    }
    return false;
}

// ---------------------------------------------------------------- XML form, write

void escapeInto(std::string& out, const std::string& s) {
    // Quotation marks need no escape, because the text goes between tags and not into an
    // attribute.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\0': break;  // XML cannot carry it
            default: out.push_back(c);
        }
    }
}

void base64Into(std::string& out, const Data& d) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Three bytes make 24 bits and thus four characters. Missing bytes at the end count as zero
    // and show as "=": the single byte 4D gives TQ==, and 4D 61 gives TWE=.
    for (size_t i = 0; i < d.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(d[i]) << 16) | (i + 1 < d.size() ? std::uint32_t(d[i + 1]) << 8 : 0) |
                                (i + 2 < d.size() ? d[i + 2] : 0);
        out.push_back(k[(n >> 18) & 63]);
        out.push_back(k[(n >> 12) & 63]);
        out.push_back(i + 1 < d.size() ? k[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < d.size() ? k[n & 63] : '=');
    }
}

// Appends v and everything below it, one element a line with depth tabs in front. In a dictionary
// the key and its value both stand one level deeper than the dictionary itself.
void xmlInto(std::string& out, const Value& v, int depth) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    out += indent;
    switch (v.kind()) {
        case Value::Kind::Null:
            out += "<string></string>\n";
            return;
        case Value::Kind::Bool:
            out += v.toBool() ? "<true/>\n" : "<false/>\n";
            return;
        case Value::Kind::Integer:
            out += "<integer>" + std::to_string(v.toInteger()) + "</integer>\n";
            return;
        case Value::Kind::Real: {
            const double d = v.toReal();
            out += "<real>";
            if (std::isnan(d)) {
                out += "nan";
            } else if (std::isinf(d)) {
                out += d > 0 ? "+infinity" : "-infinity";
            } else {
                char buf[64];
                // to_chars writes the shortest text that reads back as the same double, and does
                // so with a point in every locale: 0.75 stays 0.75.
                auto r = std::to_chars(buf, buf + sizeof buf, d);
                out.append(buf, r.ptr);
            }
            out += "</real>\n";
            return;
        }
        case Value::Kind::String:
            out += "<string>";
            escapeInto(out, *v.string());
            out += "</string>\n";
            return;
        case Value::Kind::Data:
            out += "<data>";
            base64Into(out, *v.data());
            out += "</data>\n";
            return;
        case Value::Kind::Date: {
            // Whole seconds, in UTC, whatever the year (64-bit time).
            const double s = std::floor(v.date()->secondsSince1970);
            std::tm tm{};
            // NaN, the infinities and huge values have no time_t to be cast to. Beyond 3e14
            // seconds, about 9.5 million years either way, the date is written as the start of
            // 1970.
            const bool inRange = std::isfinite(s) && std::fabs(s) < 3e14;
            const std::time_t t = inRange ? static_cast<std::time_t>(s) : 0;
            char buf[64] = "1970-01-01T00:00:00Z";
            if (inRange && gmtime_r(&t, &tm))
                std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900LL,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            out += "<date>";
            out += buf;
            out += "</date>\n";
            return;
        }
        case Value::Kind::Array:
            if (v.array()->empty()) {
                out += "<array/>\n";
                return;
            }
            out += "<array>\n";
            for (const auto& e : *v.array()) xmlInto(out, e, depth + 1);
            out += indent + "</array>\n";
            return;
        case Value::Kind::Dict:
            if (v.dict()->empty()) {
                out += "<dict/>\n";
                return;
            }
            out += "<dict>\n";
            for (const auto& [k, e] : *v.dict()) {
                out += indent + "\t<key>";
                escapeInto(out, k);
                out += "</key>\n";
                xmlInto(out, e, depth + 1);
            }
            out += indent + "</dict>\n";
            return;
    }
}

}  // namespace

std::optional<Value> parse(const void* bytes, size_t length) noexcept {
    // Fewer than 8 bytes cannot hold the binary header compared below, and the library takes its
    // length as 32 bits, so a longer input would be cut by the cast.
    if (!bytes || length < 8 || length > UINT32_MAX) return std::nullopt;
    const char* p = static_cast<const char*>(bytes);
    try {
        if (std::memcmp(p, "bplist00", 8) == 0)
            return BinaryReader(reinterpret_cast<const std::uint8_t*>(p), length).read();
        // Only the XML form is searched for NULs; zero bytes are normal in the binary form, which
        // has returned by now.
        if (xmlHoldsNul(p, length)) return std::nullopt;
        plist_t root = nullptr;
        {
            // The XML reader converts <real> texts with the C library, which
            // follows the thread's locale: "0.75" must not read as 0 under a
            // decimal-comma locale.
            str::CLocaleScope cLocale;
            plist_from_xml(p, static_cast<uint32_t>(length), &root);
        }
        if (!root) return std::nullopt;
        std::optional<Value> v;
        // The inner try lets root be freed when memory runs out during the copy; v is then still
        // empty and is returned as the failure.
        try {
            v = fromNode(root, 0);
        } catch (const std::bad_alloc&) {
        }
        plist_free(root);
        return v;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A file that readAll does not deliver and contents that parse refuses both give nullopt, so the
// caller cannot tell the two apart.
std::optional<Value> readFile(const std::filesystem::path& path, size_t maxBytes) noexcept {
    try {
        auto bytes = files::readAll(path, maxBytes);
        if (!bytes) return std::nullopt;
        return parse(bytes->data(), bytes->size());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::string toXml(const Value& v) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    xmlInto(out, v, 0);
    out += "</plist>\n";
    return out;
}

Data toBinary(const Value& v) {
    // Each call needs a fresh writer: write moves the buffer out but leaves the offsets of its
    // objects behind.
    return BinaryWriter().write(v);
}

bool writeXmlAtomically(const std::filesystem::path& path, const Value& v, unsigned mode) {
    // The whole text is built in memory before writeAtomically is called with it.
    std::string xml = toXml(v);
    if (xml.empty()) return false;
    return files::writeAtomically(path, xml.data(), xml.size(), mode);
}

}  // namespace platform::plist

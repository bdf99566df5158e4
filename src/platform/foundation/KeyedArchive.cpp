/*
 * Converts a Value tree to and from a keyed archive: a binary property list whose objects refer to
 * one another by UID, an index into one $objects array. For writing, Archiver walks the tree and
 * adds nodes to BWriter's flat list, which finish() turns into bytes, offset table and trailer.
 * For reading, the trailer is checked first, plist::parse builds a Value, the top-level keys are
 * checked, and Unarchiver follows UIDs from the root. Writing uses two kinds of index, node
 * positions in BWriter and UIDs in $objects; confusing them yields a readable file with wrong
 * references.
 */
#include "platform/foundation/KeyedArchive.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "platform/foundation/Plist.h"

namespace platform::archive {

namespace {

// Archived dates count from 2001 while Date counts from 1970, so encoding subtracts this and
// decoding adds it: 978307260 is stored as 60.
constexpr double kAppleEpochOffset = 978307200.0;  // 2001-01-01 in Unix time

// ---- A small binary property-list writer with UIDs -------------------------

struct BNode {
    // The kind decides which field is read: `b` for Bool, `i` for Int and Uid, `r` for Real and
    // Date, `s` for Data and Str, `refs` for Arr and Dict.
    enum class T { Bool, Int, Real, Date, Data, Str, Uid, Arr, Dict } t;
    explicit BNode(T type) : t(type) {}
    bool b = false;
    std::int64_t i = 0;
    double r = 0;
    std::string s;  // also data bytes
    // These are node indexes in BWriter, not UIDs. In a dictionary of n pairs, the key at position
    // k has its value at n + k.
    std::vector<std::size_t> refs;  // array items; dict keys then values
};

// Collects nodes in a flat list and serialises them at the end. Nodes are named by index because
// add() may move the list: an index stays valid, while a reference from at() must not be kept
// across an add().
class BWriter {
public:
    std::size_t add(BNode n) {
        nodes_.push_back(std::move(n));
        return nodes_.size() - 1;
    }
    BNode& at(std::size_t i) { return nodes_[i]; }
    Data finish(std::size_t top) {
        Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        const std::size_t n = nodes_.size();
        // The highest index is n - 1, so the width that holds n holds every reference; 300 nodes
        // take two bytes each.
        const int refSize = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : 4;
        std::vector<std::uint64_t> offsets;
        for (const auto& node : nodes_) {
            // Node k's offset lands at position k of the table, which is how a reader turns a
            // reference into a place in the file.
            offsets.push_back(out.size());
            write(out, node, refSize);
        }
        const std::uint64_t tableAt = out.size();
        // Every object starts before the table, so a width that holds the table's own position
        // holds all offsets; a table at 70000 takes four bytes.
        const int offSize = tableAt <= 0xFF ? 1 : tableAt <= 0xFFFF ? 2 : tableAt <= 0xFFFFFFFFu ? 4 : 8;
        for (auto o : offsets) putBE(out, o, offSize);
        // The trailer is 32 bytes long and found from the end of the file: six zero bytes, the two
        // widths, then node count, top index and table position. trailerIsSmall reads the same
        // layout.
        for (int k = 0; k < 6; ++k) out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(offSize));
        out.push_back(static_cast<std::uint8_t>(refSize));
        putBE(out, n, 8);
        putBE(out, top, 8);
        putBE(out, tableAt, 8);
        return out;
    }

private:
    // Writes the highest byte first: 0x1234 in two bytes gives 12 34. Bits above `size` bytes are
    // dropped, so the caller must pick a sufficient width.
    static void putBE(Data& out, std::uint64_t v, int size) {
        for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    // A count below 15 fits the low half of the marker byte. Otherwise that half is 15 and an
    // integer object with the count follows: a 20-character ASCII string starts 5F 10 14.
    static void marker(Data& out, std::uint8_t high, std::size_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>(high << 4 | count));
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | 0xF));
            intObject(out, static_cast<std::int64_t>(count));
        }
    }
    static void intObject(Data& out, std::int64_t v) {
        if (v >= 0 && v <= 0xFF) {
            out.push_back(0x10);
            putBE(out, static_cast<std::uint64_t>(v), 1);
        } else if (v >= 0 && v <= 0xFFFF) {
            out.push_back(0x11);
            putBE(out, static_cast<std::uint64_t>(v), 2);
        } else if (v >= 0 && v <= 0xFFFFFFFFll) {
            out.push_back(0x12);
            putBE(out, static_cast<std::uint64_t>(v), 4);
        } else {
            // Negative numbers need the eight-byte form, because the format reads the shorter ones
            // as unsigned; -1 becomes 13 and eight FF bytes.
            out.push_back(0x13);
            putBE(out, static_cast<std::uint64_t>(v), 8);
        }
    }
    static void realBytes(Data& out, std::uint8_t head, double d) {
        out.push_back(head);
        std::uint64_t bits;
        // Copies the bit pattern, so that putBE can write the double in big-endian order on any
        // host.
        std::memcpy(&bits, &d, 8);
        putBE(out, bits, 8);
    }
    static void write(Data& out, const BNode& n, int refSize) {
        switch (n.t) {
            case BNode::T::Bool: out.push_back(n.b ? 0x09 : 0x08); break;
            case BNode::T::Int: intObject(out, n.i); break;
            case BNode::T::Real: realBytes(out, 0x23, n.r); break;
            case BNode::T::Date: realBytes(out, 0x33, n.r); break;
            case BNode::T::Data:
                marker(out, 0x4, n.s.size());
                out.insert(out.end(), n.s.begin(), n.s.end());
                break;
            case BNode::T::Str: {
                bool ascii = true;
                for (unsigned char c : n.s) ascii = ascii && c < 0x80;
                if (ascii) {
                    marker(out, 0x5, n.s.size());
                    out.insert(out.end(), n.s.begin(), n.s.end());
                } else {
                    std::u16string u = toUtf16(n.s);
                    // The count is in UTF-16 units, not bytes or characters: a two-byte UTF-8
                    // letter counts one, a surrogate pair two.
                    marker(out, 0x6, u.size());
                    for (char16_t c : u) putBE(out, c, 2);
                }
                break;
            }
            case BNode::T::Uid: {
                const std::uint64_t u = static_cast<std::uint64_t>(n.i);
                const int size = u <= 0xFF ? 1 : u <= 0xFFFF ? 2 : 4;
                // The low half of the marker is the width less one, so UID 300 is written 81 01
                // 2C.
                out.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
                putBE(out, u, size);
                break;
            }
            case BNode::T::Arr:
                marker(out, 0xA, n.refs.size());
                for (auto r : n.refs) putBE(out, r, refSize);
                break;
            case BNode::T::Dict:
                // The marker counts pairs, so the references are halved; they already stand keys
                // first, as the format wants them.
                marker(out, 0xD, n.refs.size() / 2);
                for (auto r : n.refs) putBE(out, r, refSize);
                break;
        }
    }
    // The high bits of the first byte give the sequence length, and each further byte adds six
    // bits. Code points from 0x10000 up are split in two: 0x1F600 less 0x10000 is 0xF600, whose
    // upper bits give D83D and lower ten bits DE00.
    static std::u16string toUtf16(const std::string& s) {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            std::uint32_t cp;
            int len;
            if (c < 0x80) { cp = c; len = 1; }
            else if ((c >> 5) == 0x6) { cp = c & 0x1F; len = 2; }
            else if ((c >> 4) == 0xE) { cp = c & 0x0F; len = 3; }
            else { cp = c & 0x07; len = 4; }
            // The size test keeps a sequence cut short at the end of the string from reading past
            // it.
            for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
                cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
            i += static_cast<std::size_t>(len);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        }
        return out;
    }
    std::vector<BNode> nodes_;
};

// ---- Archiving ---------------------------------------------------------------

class Archiver {
public:
    // Builds the whole archive from `root`. The node list and class table stay in the members, so
    // an Archiver serves one run; archivedData makes a new one for each call.
    Data run(const Value& root) {
        objects_ = w_.add(BNode(BNode::T::Arr));
        std::size_t nullString = w_.add(str("$null"));
        // "$null" must be the first entry of $objects: encode returns UID 0 for a null, and decode
        // reads 0 as one.
        w_.at(objects_).refs.push_back(nullString);
        std::optional<std::size_t> rootUid = encode(root, 0);
        // Empty data is the sign of failure, such as a tree nested too deeply.
        if (!rootUid) return {};
        // The archive's top dictionary.
        std::size_t top = w_.add(BNode(BNode::T::Dict));
        std::size_t kArchiver = w_.add(str("$archiver")), vArchiver = w_.add(str("NSKeyedArchiver"));
        std::size_t kObjects = w_.add(str("$objects"));
        std::size_t kTop = w_.add(str("$top")), topDict = w_.add(BNode(BNode::T::Dict));
        // The root is named by a UID node that holds its place in $objects; a plain node index
        // here would embed the object instead.
        std::size_t kRoot = w_.add(str("root")), vRoot = uidNode(*rootUid);
        w_.at(topDict).refs = {kRoot, vRoot};
        std::size_t kVersion = w_.add(str("$version")), vVersion = w_.add(intNode(100000));
        // Four keys, then their four values in the same order, as finish() expects of every
        // dictionary.
        w_.at(top).refs = {kArchiver, kObjects, kTop, kVersion, vArchiver, objects_, topDict, vVersion};
        return w_.finish(top);
    }

private:
    static BNode str(const std::string& s) {
        BNode n{BNode::T::Str};
        n.s = s;
        return n;
    }
    static BNode intNode(std::int64_t v) {
        BNode n{BNode::T::Int};
        n.i = v;
        return n;
    }
    std::size_t uidNode(std::size_t uid) {
        BNode n{BNode::T::Uid};
        n.i = static_cast<std::int64_t>(uid);
        return w_.add(n);
    }
    // Appends a node to $objects; its UID is its index there.
    std::size_t object(std::size_t node) {
        w_.at(objects_).refs.push_back(node);
        // "$null" already holds place 0, so the first object added gets UID 1.
        return w_.at(objects_).refs.size() - 1;
    }
    // Gives the UID of a class description, made on first use and then shared by all instances of
    // that class. `chain` lists the class and its ancestors, and is used only on that first call.
    std::size_t classUid(const std::string& name, const std::vector<std::string>& chain) {
        auto it = classes_.find(name);
        if (it != classes_.end()) return it->second;
        std::size_t d = w_.add(BNode(BNode::T::Dict));
        std::size_t kName = w_.add(str("$classname")), vName = w_.add(str(name));
        std::size_t kClasses = w_.add(str("$classes")), vClasses = w_.add(BNode(BNode::T::Arr));
        for (const auto& c : chain) {
            std::size_t cn = w_.add(str(c));
            w_.at(vClasses).refs.push_back(cn);
        }
        w_.at(d).refs = {kClasses, kName, vClasses, vName};
        return classes_[name] = object(d);
    }
    // Adds `v` and everything below it, and returns its UID in $objects. A nullopt at any depth is
    // passed up and abandons the archive.
    std::optional<std::size_t> encode(const Value& v, int depth) {
        // Limits the recursion. The root is at depth 0 and each level of nesting adds one; decode
        // counts the same way, so nesting accepted here is accepted there.
        if (depth > kMaxArchiveDepth) return std::nullopt;
        switch (v.kind()) {
            case Value::Kind::Null: return 0;  // "$null"
            case Value::Kind::Bool: {
                BNode n{BNode::T::Bool};
                n.b = v.toBool();
                return object(w_.add(n));
            }
            case Value::Kind::Integer: return object(w_.add(intNode(v.toInteger())));
            case Value::Kind::Real: {
                BNode n{BNode::T::Real};
                n.r = v.toReal();
                return object(w_.add(n));
            }
            case Value::Kind::String: return object(w_.add(str(*v.string())));
            case Value::Kind::Data: {
                BNode n{BNode::T::Data};
                n.s.assign(v.data()->begin(), v.data()->end());
                return object(w_.add(n));
            }
            case Value::Kind::Date: {
                std::size_t d = w_.add(BNode(BNode::T::Dict));
                // The UID is taken while the dictionary is still empty; its references are filled
                // in once the nodes they name exist.
                std::size_t uid = object(d);
                BNode t{BNode::T::Real};
                t.r = v.date()->secondsSince1970 - kAppleEpochOffset;
                std::size_t kTime = w_.add(str("NS.time")), vTime = w_.add(t);
                std::size_t kClass = w_.add(str("$class")), vClass = uidNode(classUid("NSDate", {"NSDate", "NSObject"}));
                w_.at(d).refs = {kTime, kClass, vTime, vClass};
                return uid;
            }
            case Value::Kind::Array: {
                std::size_t d = w_.add(BNode(BNode::T::Dict));
                // The container takes its UID before its elements are encoded: a root array is UID
                // 1 and its first element UID 2.
                std::size_t uid = object(d);
                std::size_t items = w_.add(BNode(BNode::T::Arr));
                for (const auto& e : *v.array()) {
                    auto u = encode(e, depth + 1);
                    if (!u) return std::nullopt;
                    // The UID node is added before at() is called, since add() could leave an
                    // earlier reference dangling.
                    std::size_t un = uidNode(*u);
                    w_.at(items).refs.push_back(un);
                }
                std::size_t kObjects = w_.add(str("NS.objects"));
                std::size_t kClass = w_.add(str("$class")), vClass = uidNode(classUid("NSArray", {"NSArray", "NSObject"}));
                w_.at(d).refs = {kObjects, kClass, items, vClass};
                return uid;
            }
            case Value::Kind::Dict: {
                std::size_t d = w_.add(BNode(BNode::T::Dict));
                std::size_t uid = object(d);
                std::size_t keys = w_.add(BNode(BNode::T::Arr)), vals = w_.add(BNode(BNode::T::Arr));
                for (const auto& [k, e] : *v.dict()) {
                    // Each key becomes an object of its own, even when the same string occurs
                    // elsewhere. Keys and values are appended in step, so equal positions in the
                    // two arrays form a pair.
                    std::size_t ku = uidNode(object(w_.add(str(k))));
                    w_.at(keys).refs.push_back(ku);
                    auto u = encode(e, depth + 1);
                    if (!u) return std::nullopt;
                    std::size_t vu = uidNode(*u);
                    w_.at(vals).refs.push_back(vu);
                }
                std::size_t kKeys = w_.add(str("NS.keys")), kObjects = w_.add(str("NS.objects"));
                std::size_t kClass = w_.add(str("$class")),
                            vClass = uidNode(classUid("NSDictionary", {"NSDictionary", "NSObject"}));
                w_.at(d).refs = {kKeys, kObjects, kClass, keys, vals, vClass};
                return uid;
            }
        }
        return std::nullopt;
    }

    BWriter w_;
    std::size_t objects_ = 0;
    std::map<std::string, std::size_t> classes_;
};

// ---- Unarchiving -------------------------------------------------------------

std::optional<std::uint64_t> uidOf(const Value& v) {
    const Dict* d = v.dict();
    // A UID appears in the parsed tree as a dictionary with the single key CF$UID. Requiring
    // exactly one key keeps larger dictionaries from being taken for one, and a negative number is
    // refused because the cast would make it huge.
    if (!d || d->size() != 1) return std::nullopt;
    auto it = d->find("CF$UID");
    if (it == d->end() || !it->second.isInteger() || it->second.toInteger() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(it->second.toInteger());
}

// The trailer of a binary plist: 32-bit counts and offsets only.
bool trailerIsSmall(const std::uint8_t* b, std::size_t n) {
    // Header and trailer need 40 bytes together; below that, the trailer pointer would overlap the
    // header or fall before the buffer.
    if (n < 8 + 32 || std::memcmp(b, "bplist00", 8) != 0) return false;
    const std::uint8_t* t = b + n - 32;
    auto be64 = [](const std::uint8_t* p) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
        return v;
    };
    const int offsetSize = t[6], refSize = t[7];
    if (offsetSize < 1 || offsetSize > 4 || refSize < 1 || refSize > 4) return false;
    const std::uint64_t count = be64(t + 8), top = be64(t + 16), table = be64(t + 24);
    // The count covers every node in the file, with keys, UIDs and class names, so it may exceed
    // kMaxArchiveObjects, which limits $objects alone. `top < count` also refuses a count of zero.
    return count <= kMaxArchiveObjects * 8 && top < count && table < n && count <= 0xFFFFFFFFu;
}

class Unarchiver {
public:
    // Keeps a reference only, so the array must outlive this object; in unarchive it belongs to
    // the parsed archive.
    explicit Unarchiver(const Array& objects) : objects_(objects) {}

    std::optional<Value> decode(std::uint64_t uid, int depth) {
        if (depth > kMaxArchiveDepth || uid >= objects_.size()) return std::nullopt;
        if (uid == 0) return Value();  // "$null"
        // onPath_ holds the objects being decoded between the root and this one, so meeting a UID
        // again means that the object contains itself.
        if (!onPath_.insert(uid).second) return std::nullopt;  // a cycle
        auto out = decodeObject(objects_[uid], depth);
        // Removing the UID lets one object be used in several places: an array that lists UID 5
        // twice decodes, while one that lists itself does not.
        onPath_.erase(uid);
        return out;
    }

private:
    std::optional<std::string> className(const Dict& d) {
        auto c = d.find("$class");
        if (c == d.end()) return std::nullopt;
        auto uid = uidOf(c->second);
        // The UID comes from the data and indexes the array directly here, without passing through
        // decode's range check.
        if (!uid || *uid >= objects_.size()) return std::nullopt;
        const Dict* cls = objects_[*uid].dict();
        if (!cls) return std::nullopt;
        const Value* name = cls->count("$classname") ? &cls->at("$classname") : nullptr;
        if (!name || !name->isString()) return std::nullopt;
        return *name->string();
    }

    // Reads an array of UIDs as a whole: one element that is not a UID fails the list, so
    // positions in keys and values cannot shift.
    std::optional<std::vector<std::uint64_t>> uids(const Dict& d, const char* key) {
        auto it = d.find(key);
        if (it == d.end() || !it->second.isArray()) return std::nullopt;
        std::vector<std::uint64_t> out;
        for (const auto& e : *it->second.array()) {
            auto u = uidOf(e);
            if (!u) return std::nullopt;
            out.push_back(*u);
        }
        return out;
    }

    std::optional<Value> decodeObject(const Value& v, int depth) {
        switch (v.kind()) {
            case Value::Kind::Bool:
            case Value::Kind::Integer:
            case Value::Kind::Real:
            case Value::Kind::Data:
                return v;
            case Value::Kind::String:
                return v;
            case Value::Kind::Dict: break;
            // Arrays and dates are accepted only inside a class dictionary, the form in which
            // encode writes them, so a bare one fails.
            default: return std::nullopt;
        }
        const Dict& d = *v.dict();
        auto cls = className(d);
        if (!cls) return std::nullopt;
        if (*cls == "NSDictionary" || *cls == "NSMutableDictionary") {
            auto keys = uids(d, "NS.keys"), vals = uids(d, "NS.objects");
            // The loop reads both lists with one index, so their lengths must agree.
            if (!keys || !vals || keys->size() != vals->size()) return std::nullopt;
            Dict out;
            for (std::size_t i = 0; i < keys->size(); ++i) {
                auto k = decode((*keys)[i], depth + 1);
                if (!k || !k->isString()) return std::nullopt;
                auto e = decode((*vals)[i], depth + 1);
                if (!e) return std::nullopt;
                // When a key occurs twice, the later value replaces the earlier one.
                out[*k->string()] = std::move(*e);
            }
            return Value(std::move(out));
        }
        if (*cls == "NSArray" || *cls == "NSMutableArray") {
            auto items = uids(d, "NS.objects");
            if (!items) return std::nullopt;
            Array out;
            for (auto u : *items) {
                auto e = decode(u, depth + 1);
                if (!e) return std::nullopt;
                out.push_back(std::move(*e));
            }
            return Value(std::move(out));
        }
        if (*cls == "NSDate") {
            auto t = d.find("NS.time");
            // An infinite or not-a-number time is refused, so a decoded date starts from a finite
            // number of seconds.
            if (t == d.end() || !t->second.isNumber() || !std::isfinite(t->second.toReal())) return std::nullopt;
            return Value(Date{t->second.toReal() + kAppleEpochOffset});
        }
        // encode writes strings and data as plain objects; this wrapped form, and the one for data
        // below, is accepted on reading only.
        if (*cls == "NSString" || *cls == "NSMutableString") {
            auto s = d.find("NS.string");
            if (s == d.end() || !s->second.isString()) return std::nullopt;
            return s->second;
        }
        if (*cls == "NSData" || *cls == "NSMutableData") {
            auto b = d.find("NS.data");
            if (b == d.end() || !b->second.isData()) return std::nullopt;
            return b->second;
        }
        return std::nullopt;  // any other class
    }

    const Array& objects_;
    std::set<std::uint64_t> onPath_;
};

}  // namespace

Data archivedData(const Value& root) {
    return Archiver().run(root);
}

// Anything thrown on the way, running out of memory included, becomes nullopt, as an exception
// leaving a noexcept function would end the process.
std::optional<Value> unarchive(const std::uint8_t* bytes, std::size_t length) noexcept {
    try {
        // The trailer check comes before parsing, so an input with too large a node count, or
        // without the binary header, is refused before a tree is built.
        if (!bytes || !trailerIsSmall(bytes, length)) return std::nullopt;
        auto top = plist::parse(bytes, length);
        if (!top || !top->isDict()) return std::nullopt;
        const Value* archiver = top->find("$archiver");
        const Value* version = top->find("$version");
        const Value* objects = top->find("$objects");
        const Value* topDict = top->find("$top");
        if (!archiver || !archiver->string() || *archiver->string() != "NSKeyedArchiver") return std::nullopt;
        if (!version || !version->isInteger() || version->toInteger() != 100000) return std::nullopt;
        if (!objects || !objects->array() || objects->array()->size() > kMaxArchiveObjects) return std::nullopt;
        // The emptiness test must come first, as the next ones read element 0. That element has to
        // be "$null" because decode takes UID 0 for null without looking at it.
        if (objects->array()->empty() || !(*objects->array())[0].string() ||
            *(*objects->array())[0].string() != "$null")
            return std::nullopt;
        const Value* root = topDict ? topDict->find("root") : nullptr;
        auto rootUid = root ? uidOf(*root) : std::nullopt;
        if (!rootUid) return std::nullopt;
        return Unarchiver(*objects->array()).decode(*rootUid, 0);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::archive

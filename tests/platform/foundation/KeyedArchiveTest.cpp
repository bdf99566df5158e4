/*
 * Values are archived and read back, and hand-built archives that break the restricted form must
 * be refused. An archive is a binary property list in which $top gives the index of the root in
 * $objects, and containers refer to their items and class by index too. The helpers build this
 * tree openly, so a test can spoil a single entry before binaryOf writes it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Plist.h"

using namespace platform;

namespace {

Value nested(int depth) {
    Value v = Value("leaf");
    // Each round wraps the value in one more array, so nested(2) is [["leaf"]].
    for (int i = 0; i < depth; ++i) v = Value(Array{v});
    return v;
}

// An archive given as a property-list tree ("CF$UID" dictionaries are UIDs),
// written in the binary form.
Data binaryOf(const Value& v) { return plist::toBinary(v); }

Value uid(int n) { return Value(Dict{{"CF$UID", Value(n)}}); }

// The root defaults to 1 because entry 0 holds "$null".
Value archiveOf(Array objects, int root = 1, const char* archiver = "NSKeyedArchiver") {
    return Value(Dict{{"$archiver", Value(archiver)},
                      {"$version", Value(100000)},
                      {"$top", Value(Dict{{"root", uid(root)}})},
                      {"$objects", Value(std::move(objects))}});
}

Value dictClass() {
    return Value(Dict{{"$classname", Value("NSDictionary")}, {"$classes", Value(Array{Value("NSDictionary"), Value("NSObject")})}});
}

}  // namespace

TEST(KeyedArchive, RoundTripsEveryKindNested) {
    Value photo(Dict{
        {"UserComment", Value("Vududadoro, 10.31, 3")},
        {"DateTimeOriginal", Value("2026:12:19 07:00:00")},
        {"Orientation", Value(6)},
        {"ExposureTime", Value(0.0166)},
        {"Flash", Value(false)},
        {"Blob", Value(Data{0, 1, 2, 255})},
        {"When", Value(Date{1766127600.25})},
        {"Name", Value(std::string("Ünïcödé ✓"))},
        {"{Exif}", Value(Dict{{"ISO", Value(Array{Value(100), Value(200)})}, {"Empty", Value(Dict{})}})},
    });
    Data a = archive::archivedData(photo);
    ASSERT_GT(a.size(), 40u);
    EXPECT_EQ(0, std::memcmp(a.data(), "bplist00", 8));
    auto back = archive::unarchive(a);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == photo);

    // Another reader sees the archive's form.
    auto tree = plist::parse(a.data(), a.size());
    ASSERT_TRUE(tree && tree->isDict());
    EXPECT_EQ(tree->find("$archiver")->toString(), "NSKeyedArchiver");
    EXPECT_EQ(tree->find("$version")->toInteger(), 100000);

    EXPECT_TRUE(archive::unarchive(archive::archivedData(nested(32))));
    // 32 levels are the most that can be written; one more gives empty data, not a cut-off
    // archive.
    EXPECT_TRUE(archive::archivedData(nested(33)).empty());
}

TEST(KeyedArchive, RefusesWhatIsNotARestrictedArchive) {
    // Entry 0 is "$null", 1 the dictionary, 2 its key, 3 its value and 4 its class, which is what
    // uid(2), uid(3) and uid(4) point to.
    const Array good = {Value("$null"),
                        Value(Dict{{"NS.keys", Value(Array{uid(2)})}, {"NS.objects", Value(Array{uid(3)})}, {"$class", uid(4)}}),
                        Value("key"), Value("value"), dictClass()};
    // The unspoiled archive must open first, or the refusals below would prove nothing.
    ASSERT_TRUE(archive::unarchive(binaryOf(archiveOf(good))));

    auto withObject = [&](std::size_t i, Value v) {
        Array a = good;
        a[i] = std::move(v);
        return binaryOf(archiveOf(a));
    };
    // The good archive has entries 0 to 4, so root 9 and uid 77 point past the end. In the cycle,
    // entry 1 names itself as its own value.
    struct Case {
        const char* what;
        Data bytes;
    } cases[] = {
        {"xml form", [&] { std::string x = plist::toXml(archiveOf(good)); return Data(x.begin(), x.end()); }()},
        {"another archiver", binaryOf(archiveOf(good, 1, "NSArchiver"))},
        {"root out of range", binaryOf(archiveOf(good, 9))},
        {"uid out of range", withObject(1, Value(Dict{{"NS.keys", Value(Array{uid(2)})}, {"NS.objects", Value(Array{uid(77)})}, {"$class", uid(4)}}))},
        {"a cycle", withObject(1, Value(Dict{{"NS.keys", Value(Array{uid(2)})}, {"NS.objects", Value(Array{uid(1)})}, {"$class", uid(4)}}))},
        {"unknown class", withObject(4, Value(Dict{{"$classname", Value("NSURL")}, {"$classes", Value(Array{Value("NSURL")})}}))},
        {"depth 33", archive::archivedData(nested(32)).empty() ? Data{} : [] {
             // 33 nested arrays, built as an archive tree by hand.
             Array objs = {Value("$null")};
             // Entry i + 1 becomes an array whose one item is entry i + 2. The chain fills entries
             // 1 to 34 and ends at the leaf in entry 35.
             for (int i = 0; i < 34; ++i)
                 objs.push_back(Value(Dict{{"NS.objects", Value(Array{uid(i + 2)})}, {"$class", uid(40)}}));
             objs.push_back(Value("leaf"));
             while (objs.size() < 40) objs.push_back(Value("pad"));
             // The padding fills entries 36 to 39, so the class lands at 40, the index each array
             // already names.
             objs.push_back(Value(Dict{{"$classname", Value("NSArray")}, {"$classes", Value(Array{Value("NSArray")})}}));
             return plist::toBinary(archiveOf(objs));
         }()},
        {"truncated", [&] { Data d = binaryOf(archiveOf(good)); d.resize(d.size() / 2); return d; }()},
    };
    for (auto& c : cases) EXPECT_FALSE(archive::unarchive(c.bytes)) << c.what;

    // 64-bit offsets in the trailer.
    Data wide = binaryOf(archiveOf(good));
    // The trailer is the last 32 bytes, and its byte 6 gives the width of an offset.
    wide[wide.size() - 32 + 6] = 8;
    EXPECT_FALSE(archive::unarchive(wide));
    Data huge = binaryOf(archiveOf(good));
    // Byte 8 is the highest byte of the big-endian 64-bit object count, so a 1 there adds 2^56.
    huge[huge.size() - 32 + 8] = 1;  // object count beyond 2^32
    EXPECT_FALSE(archive::unarchive(huge));
}

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/foundation/Plist.h"

using namespace platform;

namespace {

// A binary plist of the given objects (object 0 is the top), one-byte offsets
// and references.
Data bplist(const std::vector<Data>& objects) {
    Data b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<std::uint8_t>(b.size()));
        b.insert(b.end(), o.begin(), o.end());
    }
    const std::size_t table = b.size();
    b.insert(b.end(), offsets.begin(), offsets.end());
    for (int i = 0; i < 6; ++i) b.push_back(0);
    b.push_back(1);
    b.push_back(1);
    for (std::uint64_t v : {std::uint64_t(objects.size()), std::uint64_t(0), std::uint64_t(table)})
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

std::optional<Value> parse(const Data& d) {
    return plist::parse(d.data(), d.size());
}

Value everyKind() {
    return Value(Dict{{"flag", true},
                      {"off", false},
                      {"n", std::int64_t(-3)},
                      {"big", std::int64_t(1) << 40},
                      {"x", 10.31},
                      {"name", std::string("Vududadoro")},
                      {"accents", std::string("caf\xc3\xa9 \xf0\x9f\x93\xb7")},
                      {"escape", std::string("a<b&c>d")},
                      {"bytes", Data{0, 1, 2, 250, 255}},
                      {"when", Date{1.7e9}},
                      {"list", Array{1, std::string("two"), Array{}, Dict{}}}});
}

}  // namespace

TEST(Plist, EveryKindRoundTripsThroughBothForms) {
    const Value v = everyKind();
    auto fromXml = plist::parse(plist::toXml(v).data(), plist::toXml(v).size());
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(*fromXml, v);
    auto fromBinary = parse(plist::toBinary(v));
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(*fromBinary, v);
}

// Dates outside the 32-bit seconds around 2001 (1933 .. 2069) keep their value.
TEST(Plist, DatesFarFromTwoThousandOneKeepTheirValue) {
    for (double t : {-2208988800.0 /* 1900 */, -1262304000.0 /* 1930 */, 4102444800.0 /* 2100 */,
                     253402300799.0 /* 9999 */}) {
        SCOPED_TRACE(t);
        const Value v(Dict{{"t", Date{t}}});
        auto b = parse(plist::toBinary(v));
        ASSERT_TRUE(b);
        EXPECT_EQ(*b, v);
        const std::string xml = plist::toXml(v);
        auto x = plist::parse(xml.data(), xml.size());
        ASSERT_TRUE(x) << xml;
        ASSERT_TRUE(x->find("t") && x->find("t")->date());
        EXPECT_DOUBLE_EQ(x->find("t")->date()->secondsSince1970, t) << xml;
    }
}

// A UTF-16 string or key holding U+0000 made the plist library abort; such
// text (and unpaired surrogates, non-ASCII bytes in ASCII strings) makes the
// file malformed instead.
TEST(Plist, MalformedTextInBinaryIsRefusedWithoutAborting) {
    const Data trueObj = {0x09};
    const Data keyA = {0x51, 'k'};
    struct Case {
        const char* name;
        std::vector<Data> objects;
    } cases[] = {
        {"key with U+0000", {{0xD1, 1, 2}, {0x62, 0, 'a', 0, 0}, trueObj}},
        {"string with U+0000", {{0xD1, 1, 2}, keyA, {0x62, 0, 0, 0, 'a'}}},
        {"lone high surrogate", {{0xD1, 1, 2}, keyA, {0x61, 0xd8, 0x00}}},
        {"lone low surrogate", {{0xD1, 1, 2}, keyA, {0x61, 0xdc, 0x00}}},
        {"ASCII with NUL", {{0xD1, 1, 2}, {0x52, 'a', 0}, trueObj}},
        {"ASCII with high byte", {{0xD1, 1, 2}, keyA, {0x51, 0xe9}}},
        {"number as key", {{0xD1, 1, 2}, {0x10, 1}, trueObj}},
        {"reference past the objects", {{0xD1, 1, 9}, keyA, trueObj}},
        {"array holding itself", {{0xA1, 0}}},
        {"count past the end", {{0xAF, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse(bplist(c.objects))) << c.name;
    // The XML form: the library asserts on a NUL byte inside a string or key.
    for (std::string xml : {"<plist version=\"1.0\"><dict><key>k</key><string>a#b</string></dict></plist>",
                            "<plist version=\"1.0\"><dict><key>a#b</key><true/></dict></plist>"}) {
        xml[xml.find('#')] = '\0';
        EXPECT_FALSE(plist::parse(xml.data(), xml.size())) << xml;
    }

    // The same files with good text are read.
    auto ok = parse(bplist({{0xD1, 1, 2}, {0x62, 0, 'a', 0, 'b'}, {0x62, 0xd8, 0x3d, 0xdc, 0xf7}}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->find("ab")->toString(), "\xf0\x9f\x93\xb7");
}

// Shared objects cannot expand a small file into a huge tree, and no
// truncation or damaged byte of a valid file goes outside it (the sanitizer
// builds check the bounds).
TEST(Plist, DamagedBinaryStaysInsideItsBytes) {
    // Thirty levels of arrays, each holding the next one twice: 2^30 leaves.
    std::vector<Data> objects;
    for (std::uint8_t i = 0; i < 30; ++i) objects.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
    objects.push_back({0x09});
    EXPECT_FALSE(parse(bplist(objects)));

    const Data good = plist::toBinary(everyKind());
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(plist::parse(good.data(), cut)) << cut;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (std::uint8_t x : {0x01, 0x80, 0xff}) {
            Data bad = good;
            bad[i] ^= x;
            (void)parse(bad);
        }
    }
}

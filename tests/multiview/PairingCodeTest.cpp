/*
 * Checks the pairing code and the short messages built on it. Six stored integers become a code or
 * nothing; that code then decides the device's role and is compared with the digits in each
 * received command. Commands are parsed from exactly 8 bytes, and the reader cuts a byte stream
 * into such pieces before they are judged. The 16-byte cancel code is checked last.
 */
#include <gtest/gtest.h>

#include "multiview/Messages.h"
#include "multiview/PairingCode.h"

using namespace vd::mvc;

namespace {
// Dereferences the result unchecked, so the fields must form a valid code: digits 0 to 9, not all
// zero.
MvcPairingCode code(std::array<int, 6> f) { return *MvcPairingCode::fromStored(f); }
}  // namespace

TEST(MvcPairingCode, OnlySixDigitsNotAllZeroMakeACode) {
    struct Case { std::array<int, 6> fields; bool valid; };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, true}, {{0, 0, 0, 0, 0, 1}, true}, {{9, 9, 9, 9, 9, 9}, true},
        {{0, 0, 0, 0, 0, 0}, false}, {{1, 2, 3, 4, 5, 10}, false}, {{300, 2, 3, 4, 5, 6}, false},
        {{1, -1, 3, 4, 5, 6}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(MvcPairingCode::fromStored(c.fields).has_value(), c.valid) << c.fields[0];
}

TEST(MvcPairingCode, RoleNeedsCodeAndSwitchAndMasterWins) {
    // Kept as an optional, since activeRole also has to accept a missing code.
    const auto c = MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(activeRole(true, false, true, c), MvcRole::Master);
    EXPECT_EQ(activeRole(false, true, true, c), MvcRole::Slave);
    EXPECT_EQ(activeRole(true, true, true, c), MvcRole::Master);
    EXPECT_EQ(activeRole(false, true, false, c), MvcRole::None);
    EXPECT_EQ(activeRole(false, true, true, std::nullopt), MvcRole::None);
    EXPECT_EQ(activeRole(false, false, true, c), MvcRole::None);
}

TEST(MvcCommandMessage, StartsARunOnlyWithTheCodeAStartAndSingleTap) {
    const auto c = code({1, 2, 3, 4, 5, 6});
    struct Case { std::array<std::uint8_t, 8> bytes; bool singleTap; bool starts; };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 1, 0}, true, true},
        {{1, 2, 3, 4, 5, 6, 1, 7}, true, true},   // status is kept, not acted on
        {{1, 2, 3, 4, 5, 6, 2, 0}, true, false},  // not a start
        {{1, 2, 3, 4, 5, 7, 1, 0}, true, false},  // wrong digit
        {{0, 2, 3, 4, 5, 6, 1, 0}, true, false},
        {{1, 2, 3, 4, 5, 6, 1, 0}, false, false},  // single tap off
    };
    for (const auto& t : cases) {
        auto m = MvcCommandMessage::parse(t.bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(commandStartsRun(*m, c, t.singleTap), t.starts) << int(t.bytes[5]) << int(t.bytes[6]);
    }
    const auto enc = startRunCommand(c).encode();
    EXPECT_EQ(enc, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 1, 0}));
}

TEST(MvcCommandMessage, ParseTakesExactlyEightBytes) {
    const std::uint8_t b[16] = {1, 2, 3, 4, 5, 6, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0};
    EXPECT_FALSE(MvcCommandMessage::parse({b, 7}));
    // Two whole messages are refused as well: cutting a stream into messages is CommandReader's
    // work.
    EXPECT_FALSE(MvcCommandMessage::parse({b, 16}));
    EXPECT_TRUE(MvcCommandMessage::parse({b, 8}));
}

TEST(CommandReader, SplitsBackToBackAndCutMessages) {
    const auto c = code({1, 2, 3, 4, 5, 6});
    const std::uint8_t b[20] = {1, 2, 3, 4, 5, 6, 1, 0, 1, 2, 3, 4, 5, 6, 2, 0, 9, 9, 9, 9};
    CommandReader r;
    auto a = r.feed({b, 3});
    EXPECT_TRUE(a.empty());
    // With the 3 bytes already held this makes 20: two messages of 8 come out and the four 9s stay
    // pending.
    auto more = r.feed({b + 3, 17});
    ASSERT_EQ(more.size(), 2u);
    EXPECT_TRUE(commandStartsRun(more[0], c, true));
    EXPECT_FALSE(commandStartsRun(more[1], c, true));
    EXPECT_EQ(r.pending(), 4u);  // never more than one partial message is held
}

TEST(MvcCancelCode, IsElevenAndFifteenZeros) {
    const auto cc = cancelCode();
    EXPECT_EQ(cc[0], 0x11);
    EXPECT_TRUE(isCancelCode(cc));
    auto bad = cc;
    bad[15] = 1;
    EXPECT_FALSE(isCancelCode(bad));
    // The right bytes at the wrong length, 15, are no cancel code.
    EXPECT_FALSE(isCancelCode(std::span<const std::uint8_t>(cc).first(15)));
}

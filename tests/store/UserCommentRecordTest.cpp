/*
 * Checks the comma-separated text record: how it is built from capture fields, extended by a
 * processing time, parsed back and given new marks. The expected strings are spelled out in full,
 * because the exact text, spaces included, is what must stay stable.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "store/UserCommentRecord.h"

using vd::UserCommentRecord;

namespace {

vd::UserCommentCaptureFields captureFields(bool wide) {
    vd::UserCommentCaptureFields f;
    f.appVerFloat = 10.31f;
    f.startButtonCntr = 12;
    f.wideColorEn = wide;
    f.cycleTimeMs = 33.36f;
    f.singleTapShutterEn = true;
    f.captureCntr = 7;
    f.longPressCaptureCntr = 0;
    f.vizodCameraPhotoCaptureRate = 30;
    f.userEnablesVideoHDR = false;
    // The time is split into two fields, whole seconds and nanoseconds padded to nine digits: 75
    // and 000123456.
    f.presentationTime = 75.000123456;
    return f;
}

// Fourteen fields. The two xxxx fields are the places for marks, and the colour field is what
// differs from kSrgb.
const char* kWide = "Vududadoro, 10.31, 12, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 7, 0, 30, 0, 75, 000123456";
const char* kSrgb = "Vududadoro, 10.31, 12, 8-bit sRGB, xxxx, xxxx, 33.36, 1, 7, 0, 30, 0, 75, 000123456";

}  // namespace

TEST(UserCommentRecord, CaptureFormsAndFifteenthField) {
    EXPECT_EQ(vd::makeUserCommentRecord(captureFields(true)), kWide);
    EXPECT_EQ(vd::makeUserCommentRecord(captureFields(false)), kSrgb);

    auto photoOutput = captureFields(true);
    photoOutput.presentationTime.reset();
    std::string po = vd::makeUserCommentRecord(photoOutput);
    // Without a presentation time both time fields are still written as zeros, which keeps the
    // count at fourteen. This ending is exactly 14 characters long.
    EXPECT_EQ(po.substr(po.size() - 14), ", 0, 000000000");

    auto appended = vd::appendPostProcessTime(kWide, 7.5f);
    ASSERT_TRUE(appended);
    EXPECT_EQ(*appended, std::string(kWide) + ", 7.50");
    EXPECT_FALSE(vd::appendPostProcessTime(*appended, 3.0f));  // never a sixteenth field

    auto r = UserCommentRecord::parse(*appended);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fieldCount(), 15u);
    // Indexes start at 0 and the text is cut at the commas only, so a field keeps its leading
    // space.
    EXPECT_EQ(r->field(3), " 8-bit P3 D65");
    EXPECT_EQ(r->field(13), " 000123456");
    EXPECT_EQ(r->frameRate(), 30);
    EXPECT_EQ(r->markKind(), 0);
    EXPECT_EQ(r->text(), *appended);
    auto marked = r->withMarks(vd::kMarkPrimary, vd::kMarkNone);
    ASSERT_TRUE(marked);
    std::string want = kWide;
    // Replaces the first of the two xxxx fields, six characters with the comma. The second mark is
    // none and stays xxxx, and the appended fifteenth field survives.
    want.replace(want.find(", xxxx"), 6, ", pMIP");
    EXPECT_EQ(*marked, want + ", 7.50");
}

TEST(UserCommentRecord, SameTextUnderADecimalCommaLocale) {
    std::string before = vd::makeUserCommentRecord(captureFields(true));
    // Copied into a string because a later setlocale call may overwrite the returned buffer.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::string under = vd::makeUserCommentRecord(captureFields(true));
    auto appended = vd::appendPostProcessTime(under, 41.27f);
    auto parsed = UserCommentRecord::parse(before + ", 41.27");
    // The locale applies to the whole process, so it is restored before the checks; a failing
    // ASSERT returns at once and would otherwise leave it changed for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(under, before);
    ASSERT_TRUE(appended);
    EXPECT_EQ(*appended, before + ", 41.27");
    EXPECT_TRUE(parsed);
}

TEST(UserCommentRecord, InvalidRecordsAreNoRecord) {
    std::string valid = kWide;
    // Offset 12 is where the version starts, after the ten-letter name, the comma and the space.
    // 9.53 is accepted and 9.52 is not.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {valid, true},
        {std::string(valid).replace(12, 5, "9.53"), true},
        {std::string(valid).replace(12, 5, "9.52"), false},
        {"vududadoro" + valid.substr(10), false},
        {"VUDUDADORO" + valid.substr(10), false},
        {" " + valid, false},
        {valid.substr(0, valid.rfind(',')), false},  // 13 fields
        {"Vududadoro", false},
        {"", false},
        {valid + std::string(1100, 'x'), false},
        {"Vududadoro, 1e999999, 1,1,1,1,1,1,1,1,1,1,1,99999999999999999999", true},  // no overflow, no throw
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserCommentRecord::parse(c.text).has_value(), c.ok) << c.text.substr(0, 80);
    }
    // The same thirteen fields fail the full check above but pass when only the header is looked
    // at.
    auto headerOnly =
        UserCommentRecord::parse(valid.substr(0, valid.rfind(',')), UserCommentRecord::Check::HeaderOnly);
    EXPECT_TRUE(headerOnly);
    EXPECT_FALSE(headerOnly->withMarks(vd::kMarkPrimary, vd::kMarkNone));  // 13 fields are never rewritten
    // Two more fields make sixteen, which is also refused for marking.
    EXPECT_FALSE(UserCommentRecord::parse(valid + ", 1.00, 2")->withMarks(vd::kMarkPrimary, vd::kMarkNone));
}

/*
 * Builds the comma-separated record at capture, parses it back and produces changed copies of its
 * text. Parsing splits at the bare comma and keeps the space that follows it inside the field, so
 * joining the fields again restores the text exactly. Changes return new text and leave the parsed
 * record as it was.
 */
#include "store/UserCommentRecord.h"

#include <cmath>

#include "platform/foundation/Strings.h"

namespace vd {
namespace str = platform::str;

PresentationTimeFields presentationTimeFields(std::optional<double> seconds) {
    // A missing, infinite or NaN time prints as "0.0", giving zero for both fields; 12.5 prints as
    // "12.500000000" and gives 12 and 500000000.
    std::string printed = seconds && std::isfinite(*seconds) ? str::format("%0.9f", *seconds) : "0.0";
    auto halves = str::components(printed, ".");
    PresentationTimeFields f;
    f.seconds = str::intValue(halves[0]);
    if (halves.size() > 1) f.nanoseconds = str::intValue(halves[1]);
    return f;
}

std::string makeUserCommentRecord(const UserCommentCaptureFields& f) {
    PresentationTimeFields t = presentationTimeFields(f.presentationTime);
    // Both formats must yield 14 fields and differ only in field 3. The nanoseconds are padded to
    // nine digits, so 5000000 is written as 005000000.
    const char* fmt = f.wideColorEn
                          ? "Vududadoro, %0.2f, %0d, 8-bit P3 D65, xxxx, xxxx, %0.2f, %0d, %0d, %0d, %0d, "
                            "%0d, %0d, %09d"
                          : "Vududadoro, %0.2f, %0d, 8-bit sRGB, xxxx, xxxx, %0.2f, %0d, %0d, %0d, %0d, "
                            "%0d, %0d, %09d";
    return str::format(fmt, static_cast<double>(f.appVerFloat), f.startButtonCntr,
                       static_cast<double>(f.cycleTimeMs), f.singleTapShutterEn ? 1 : 0, f.captureCntr,
                       f.longPressCaptureCntr, f.vizodCameraPhotoCaptureRate, f.userEnablesVideoHDR ? 1 : 0,
                       t.seconds, t.nanoseconds);
}

std::optional<UserCommentRecord> UserCommentRecord::parse(std::string_view text, Check check) {
    if (text.empty() || text.size() > kUserCommentMaxLength) return std::nullopt;
    UserCommentRecord r;
    r.fields_ = str::components(text, ",");
    // HeaderOnly skips this count, so such a record may have as few as two fields.
    if (check == Check::Full && r.fields_.size() < kUserCommentFieldCount) return std::nullopt;
    if (r.fields_[0] != kUserCommentProductWord) return std::nullopt;
    // The negated comparison also rejects a version that reads as NaN.
    if (r.fields_.size() < 2 || !(str::floatValue(r.fields_[1]) >= kUserCommentMinVersion))
        return std::nullopt;
    return r;
}

const std::string& UserCommentRecord::field(std::size_t i) const {
    // Static, so the reference returned for a missing field stays valid after the call.
    static const std::string empty;
    return i < fields_.size() ? fields_[i] : empty;
}

std::string UserCommentRecord::text() const {
    return str::join(fields_, ",");
}

std::int32_t UserCommentRecord::markKind() const {
    // The primary mark wins when both fields carry one.
    if (isPrimaryMark()) return 1;
    if (isSecondaryMark()) return 2;
    return 0;
}

std::int32_t UserCommentRecord::frameRate() const {
    return str::intValue(field(10));
}

std::optional<std::string> UserCommentRecord::withMarks(std::string_view field4,
                                                        std::string_view field5) const {
    // Also guards the two indexed writes below, since a HeaderOnly record can be shorter than six
    // fields.
    if (fields_.size() != 14 && fields_.size() != 15) return std::nullopt;
    std::vector<std::string> f = fields_;
    f[4] = std::string(field4);
    f[5] = std::string(field5);
    return str::join(f, ",");
}

std::optional<std::string> appendPostProcessTime(std::string_view record, float milliseconds) {
    auto r = UserCommentRecord::parse(record);
    // The appended time makes a fifteenth field, so passing the result in again gives nullopt; 3.5
    // ms appends ", 3.50".
    if (!r || r->fieldCount() != kUserCommentFieldCount) return std::nullopt;
    return r->text() + str::format(", %0.2f", static_cast<double>(milliseconds));
}

}  // namespace vd

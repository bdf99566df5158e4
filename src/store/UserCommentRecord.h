// The UserCommentRecord: the comma-separated capture facts every photo
// carries in its EXIF "UserComment", built at capture, extended by the
// post-processing time at encoding, and read back by every feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr std::string_view kUserCommentProductWord = "Vududadoro";
// Records of older formats (a lower version in field 1) are ignored.
inline constexpr float kUserCommentMinVersion = 9.53f;
inline constexpr std::size_t kUserCommentFieldCount = 14;
// A record read from a photo is outside input: longer texts are no record.
inline constexpr std::size_t kUserCommentMaxLength = 1024;

inline constexpr std::string_view kMarkNone = " xxxx";
inline constexpr std::string_view kMarkPrimary = " pMIP";
inline constexpr std::string_view kMarkSecondary = " sMIP";

// What the frame handler (or the photo-output path) knows when it stores a frame.
struct UserCommentCaptureFields {
    float appVerFloat = 10.31f;                    // field 1
    std::int32_t startButtonCntr = 0;              // field 2: run number
    bool wideColorEn = false;                      // field 3: " 8-bit P3 D65" or " 8-bit sRGB"
    float cycleTimeMs = 0;                         // field 6: ms since the previous video frame
    bool singleTapShutterEn = false;               // field 7
    std::int32_t captureCntr = 0;                  // field 8: photo number in the run
    std::int32_t longPressCaptureCntr = 0;         // field 9
    std::int32_t vizodCameraPhotoCaptureRate = 0;  // field 10: frames per second
    bool userEnablesVideoHDR = false;              // field 11
    // Presentation time of the frame in seconds; none for a photo-output frame.
    std::optional<double> presentationTime;
};

// The 14-field text written at capture.
std::string makeUserCommentRecord(const UserCommentCaptureFields& f);

// Fields 12 and 13: whole seconds and the nine-digit nanosecond fraction of
// the time printed with "%0.9f" ("0.0" when there is no time).
struct PresentationTimeFields {
    std::int32_t seconds = 0;
    std::int32_t nanoseconds = 0;
};
PresentationTimeFields presentationTimeFields(std::optional<double> seconds);

// The record with ", %0.2f" of the post-processing time appended, only for a
// valid record of exactly 14 fields; nullopt otherwise (a 15-field record is
// never extended again).
std::optional<std::string> appendPostProcessTime(std::string_view record, float milliseconds);

// A record that passed the validity test: at most kUserCommentMaxLength
// characters, at least 14 fields, field 0 the product word, field 1 at least 9.53.
class UserCommentRecord {
  public:
    enum class Check {
        Full,        // every reader of a stored photo
        HeaderOnly,  // the set player's loading: product word and version only
    };
    static std::optional<UserCommentRecord> parse(std::string_view text, Check check = Check::Full);

    const std::vector<std::string>& fields() const { return fields_; }
    std::size_t fieldCount() const { return fields_.size(); }
    // "" for a field the record does not have.
    const std::string& field(std::size_t i) const;
    std::string text() const;

    bool isPrimaryMark() const { return field(4) == kMarkPrimary; }
    bool isSecondaryMark() const { return field(5) == kMarkSecondary; }
    // 1 primary, 2 secondary, 0 unmarked.
    std::int32_t markKind() const;
    std::int32_t frameRate() const;  // field 10

    // The text with fields 4 and 5 replaced, every other field as it was;
    // nullopt unless the record has 14 or 15 fields.
    std::optional<std::string> withMarks(std::string_view field4, std::string_view field5) const;

  private:
    std::vector<std::string> fields_;
};

}  // namespace vd

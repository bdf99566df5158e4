/*
 * Turns the outcome of a receive into the text of the alert and the log. A reader status first
 * becomes a Reason, reasonText() words it, and pairs of file name and wording are then joined one
 * per line. File names go through one escaping step that yields a list of displayed characters,
 * and both the full and the shortened quoting build on that list. No state is kept between calls.
 */
#include "share/ShareReasons.h"

namespace vd::share {

std::string reasonText(const Reason& r) {
    switch (r.kind) {
        case ReceiveReason::NotAContainer: return "not a zltx container";
        case ReceiveReason::TooOld: return "made by version " + r.detail + "; 10.16 or later is needed";
        case ReceiveReason::Damaged: return "damaged: its contents do not fit the file";
        case ReceiveReason::TooFewPhotos: return "fewer than two photos in it";
        case ReceiveReason::NoFreeStorage: return "not enough free storage";
        case ReceiveReason::WriteFailed: return "could not be written (" + r.detail + ")";
        case ReceiveReason::NotARecording: return "not a recording";
        case ReceiveReason::DifferentRecording: return "a different recording of that name exists";
        case ReceiveReason::ItemsLeftOut:
            // With taken 76 and total 80 this reads "76 of 80 items taken (a container holds 76)";
            // the last number is fixed text.
            return std::to_string(r.taken) + " of " + std::to_string(r.total) +
                   " items taken (a container holds 76)";
        case ReceiveReason::NotAPhoto: return "refused: " + r.detail;
        case ReceiveReason::NotAFile: return "not a file but " + r.detail;
        case ReceiveReason::Missing: return "no longer there";
        case ReceiveReason::UnsafeFolder: return "not stored: " + r.detail + " is not a real folder of the application";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "not a zltx container";
}

Reason reasonOfReadStatus(ZltxReadStatus s, const std::string& versionText, const std::string& writeError) {
    switch (s) {
        case ZltxReadStatus::TooOld: return {ReceiveReason::TooOld, versionText};
        case ZltxReadStatus::Damaged: return {ReceiveReason::Damaged, {}};
        case ZltxReadStatus::Empty: return {ReceiveReason::TooFewPhotos, {}};
        case ZltxReadStatus::WriteFailed: return {ReceiveReason::WriteFailed, writeError};
        // Unpacked is success and has no reason of its own, so callers test for it before asking.
        case ZltxReadStatus::NotAContainer:
        case ZltxReadStatus::Unpacked: break;
    }
    return {ReceiveReason::NotAContainer, {}};
}

std::string reasonList(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string out;
    for (const auto& [file, why] : lines) {
        if (!out.empty()) out += "\n";
        out += file.empty() ? why : file + ": " + why;
    }
    return out;
}

namespace {

// The length of the UTF-8 sequence at s[i], 0 when it is not a valid one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Continuation bytes and the overlong leads C0 and C1 give 0. Bytes F5 to FF come out as 3
    // here and are refused by the c > 0xF4 test below.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c < 0x80) return 1;
    if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// The name's characters, each escaped as quotedName() shows it.
std::vector<std::string> escapedCharacters(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::vector<std::string> out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        std::size_t n = utf8Length(name, i);
        // C1 controls (U+0080..U+009F) are shown byte by byte, as bytes that are not UTF-8.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) n = 0;
        if (c == '\n') out.emplace_back("\\n");
        else if (c == '\t') out.emplace_back("\\t");
        else if (c == '"' || c == '\\') out.push_back(std::string("\\") + static_cast<char>(c));
        else if (n == 0 || c < 0x20 || c == 0x7F) out.push_back(std::string("\\x") + hex[c >> 4] + hex[c & 15]);
        else out.emplace_back(name.substr(i, n));
        // A byte that was refused advances by one, so the next is judged alone: C2 85 becomes \xC2
        // and then \x85.
        i += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace

std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (const auto& c : escapedCharacters(name)) out += c;
    return out + "\"";
}

// Cuts between list elements, so an escape such as \x07 counts as one character and is not split.
// The enclosing quotes are not counted.
std::string shortQuotedName(std::string_view name, std::size_t characters) {
    auto chars = escapedCharacters(name);
    if (chars.size() <= characters || characters < 3) return quotedName(name);
    // One place goes to the ellipsis: 40 characters give a head of 19 and a tail of 20.
    const std::size_t head = (characters - 1) / 2, tail = characters - 1 - head;
    std::string out = "\"";
    for (std::size_t i = 0; i < head; ++i) out += chars[i];
    out += "\u2026";
    for (std::size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
    return out + "\"";
}

std::string alertReasonList(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::vector<std::pair<std::string, std::string>> shown;
    // An empty name stays empty, because quoted it would be two quote marks and reasonList() would
    // no longer give the reason alone.
    for (std::size_t i = 0; i < lines.size() && i < kAlertReasonLines; ++i)
        shown.emplace_back(lines[i].first.empty() ? std::string() : shortQuotedName(lines[i].first),
                           lines[i].second);
    std::string out = reasonList(shown);
    // Seven lines show five and then "and 2 more (see the log)".
    if (lines.size() > kAlertReasonLines)
        out += "\nand " + std::to_string(lines.size() - kAlertReasonLines) + " more (see the log)";
    return out;
}

}  // namespace vd::share

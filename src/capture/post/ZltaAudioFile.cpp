/*
 * Builds a run's audio file in memory, names it and writes it to disk. writeZltaAudioFile drives
 * the work: zltaAudioFileContent checks the records against the PCM bytes and lays out the file,
 * then zltaAudioFileName gives the name. The sub-second value and photo date are passed in as
 * arguments; the two slot 1 readers can supply them from the run's state, under its slots mutex.
 */
#include "capture/post/ZltaAudioFile.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "capture/post/PhotoMetadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "store/AudioNames.h"

namespace vd {
namespace str = platform::str;

std::string zltaAudioFileName(double t, std::int32_t subsec, const std::string& firstPhotoDateTimeOriginal) {
    // Without a time the clock fields fall back to second 0 of 1970, shown in local time.
    const std::time_t secs = static_cast<std::time_t>(std::floor(hasTime(t) ? t : 0.0));
    std::tm tm{};
    localtime_r(&secs, &tm);
    WallClockFields f{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    // A photo date that parses replaces all six fields, not just the missing ones; subsec is used
    // either way.
    if (const auto photo = exifDateTime(firstPhotoDateTimeOriginal)) f = photo->inAudioNameCentury();
    return zltaName(f, subsec);
}

namespace {
// The value of `key` in a metadata dictionary's EXIF dictionary, or null.
const platform::Value* exifValueOf(const platform::Dict& meta, const char* key) {
    auto it = meta.find(kMetaExifKey);
    return it == meta.end() ? nullptr : it->second.find(key);
}
}  // namespace

std::int32_t subsecTimeOriginalOf(const platform::Dict& meta) {
    const platform::Value* v = exifValueOf(meta, "SubsecTimeOriginal");
    if (!v) return 0;
    // The value may be stored as text or as a number; other types count as 0, like a missing key.
    if (v->isString()) return str::intValue(*v->string());
    return v->isNumber() ? static_cast<std::int32_t>(v->toInteger()) : 0;
}

std::int32_t subsecTimeOriginalOfSlot1(RunPhotos& state) {
    std::lock_guard lock(state.slotsMutex);
    return subsecTimeOriginalOf(state.slots[1].metaDict);
}

std::string dateTimeOriginalOfSlot1(RunPhotos& state) {
    std::lock_guard lock(state.slotsMutex);
    const platform::Value* v = exifValueOf(state.slots[1].metaDict, "DateTimeOriginal");
    // v points into the slot's dictionary, so the string is copied while the lock is still held.
    return v && v->isString() ? *v->string() : std::string();
}

std::optional<platform::Data> zltaAudioFileContent(const RunAudio& a, std::int32_t intShift,
                                                   std::int32_t extShift) {
    if (a.audioHdr.empty() || a.audioHdr.size() % kAudioChunkRecordBytes != 0) return std::nullopt;
    const std::size_t n = a.records();
    // The prefix stores the count in two bytes, so 65535 is the most it can express.
    if (n > 65535) return std::nullopt;
    std::size_t pcm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = a.audioHdr.data() + i * kAudioChunkRecordBytes;
        // Bytes 6 and 7 of a record hold its PCM byte count, high byte first: 0x04, 0x00 is 1024.
        pcm += (static_cast<std::size_t>(r[6]) << 8) | r[7];
    }
    if (pcm != a.audioData.size()) return std::nullopt;
    platform::Data out;
    out.reserve(kZltaPrefixBytes + a.audioHdr.size() + a.audioData.size());
    // 300 records are written as 0x01, 0x2C.
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    // Only the low byte of each shift is kept, so 258 is stored as 2.
    out.push_back(static_cast<std::uint8_t>(intShift & 0xFF));
    out.push_back(static_cast<std::uint8_t>(extShift & 0xFF));
    out.insert(out.end(), a.audioHdr.begin(), a.audioHdr.end());
    out.insert(out.end(), a.audioData.begin(), a.audioData.end());
    return out;
}

std::optional<std::filesystem::path> writeZltaAudioFile(const std::filesystem::path& dir, const RunAudio& a,
                                                        std::int32_t intShift, std::int32_t extShift,
                                                        std::int32_t subsec,
                                                        const std::string& firstPhotoDateTimeOriginal) {
    // A run without audio is a normal case and ends quietly; the failures below are logged.
    if (a.audioHdr.empty()) return std::nullopt;
    auto content = zltaAudioFileContent(a, intShift, extShift);
    if (!content) {
        VD_LOG(platform::log::kLogCapture, Error,
               "the run's audio records are inconsistent; no audio file written");
        return std::nullopt;
    }
    // Nothing is written through a folder that is a symbolic link to elsewhere.
    if (!platform::files::isRealDirectory(dir)) {
        VD_LOG(platform::log::kLogCapture, Error, "the audio folder is not a real directory; no audio file written");
        return std::nullopt;
    }
    const auto path = dir / zltaAudioFileName(a.firstAudioSampleTimestamp, subsec, firstPhotoDateTimeOriginal);
    // The content is complete and checked by now, so inconsistent records never create a file.
    if (!platform::files::writeAtomically(path, content->data(), content->size())) {
        VD_LOG(platform::log::kLogCapture, Error, "the run's audio file could not be written");
        return std::nullopt;
    }
    return path;
}

}  // namespace vd

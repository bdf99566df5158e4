// The audio companion file of a run (".zlta" in Documents/"Audio"): a 4-byte
// prefix (record count big-endian, the run's slide count, a reserved byte),
// the run's 20-byte AudioChunkRecords and its PCM bytes, named by the date
// and time of the run's first audio buffer and the first photo's sub-second
// time. The records themselves are made by audio capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/CaptureState.h"
#include "capture/RunJob.h"
#include "platform/foundation/Value.h"

namespace vd {

inline constexpr std::size_t kAudioChunkRecordBytes = 20;
inline constexpr std::size_t kZltaPrefixBytes = 4;

// What audio capture hands to the worker after a run.
struct RunAudio {
    platform::Data audioHdr;                     // the AudioChunkRecords, back to back
    platform::Data audioData;                    // the PCM bytes, back to back
    std::uint16_t audioCaptureSequenceNum = 0;   // sequence number of the last record
    double firstAudioSampleTimestamp = kNoTime;  // wall clock, seconds since 1970
    std::size_t records() const { return audioHdr.size() / kAudioChunkRecordBytes; }
};

// "%02d%02d%02d%02d%02d%02d%03d.zlta": year - 2000, month, day, hour, minute,
// second of the first buffer in the local time zone, then the integer value
// of slot 1's "SubsecTimeOriginal".
// The run's audio begins around its first photo, in the same or a
// neighbouring second. When the photo has an EXIF "DateTimeOriginal"
// ("YYYY:MM:DD HH:MM:SS"), the name takes the photo's date and time, so the
// name is the first photo's time to the millisecond (its second and its
// "SubsecTimeOriginal" come from one clock reading) and a video made of the
// set finds the file by that time.
std::string zltaAudioFileName(double firstAudioSampleTimestamp, std::int32_t subsecTimeOriginal,
                              const std::string& firstPhotoDateTimeOriginal = {});

// The integer value of EXIF "SubsecTimeOriginal" of a metadata dictionary (0 when absent).
std::int32_t subsecTimeOriginalOf(const platform::Dict& metaDict);
// The same for capture slot 1 of the run, read without taking it out of the slot.
std::int32_t subsecTimeOriginalOfSlot1(RunPhotos& state);
// EXIF "DateTimeOriginal" of capture slot 1 of the run; empty when absent.
std::string dateTimeOriginalOfSlot1(RunPhotos& state);

// The file's bytes: prefix, records, PCM. nullopt when the records are not
// whole 20-byte records or more than 65,535 of them, or their PCM byte counts
// do not add up to the PCM bytes.
std::optional<platform::Data> zltaAudioFileContent(const RunAudio& audio,
                                                   std::int32_t intCameraCaptureShiftCntr,
                                                   std::int32_t extCameraCaptureShiftCntr);

// Writes the run's file into `audioDir` (temporary name, then rename) and
// returns its path; nullopt, and no file, when the run recorded no buffer or
// the write failed (reported on stderr).
std::optional<std::filesystem::path> writeZltaAudioFile(const std::filesystem::path& audioDir,
                                                        const RunAudio& audio,
                                                        std::int32_t intCameraCaptureShiftCntr,
                                                        std::int32_t extCameraCaptureShiftCntr,
                                                        std::int32_t subsecTimeOriginal,
                                                        const std::string& firstPhotoDateTimeOriginal = {});

}  // namespace vd

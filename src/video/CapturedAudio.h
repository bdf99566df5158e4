// Captured audio in videos: which ".zlta" audio companion file belongs to
// which scene of a story, the file's chunk records read as outside data, the
// chunks that fall within a scene's photos, and where the scene's silence and
// chunks go on the video's audio timeline.
//
// Everything here is plain logic: the video job reads the files and hands
// the bytes and EXIF texts in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/MediaClock.h"
#include "store/AudioNames.h"

namespace vd {

inline constexpr const char* kNoAudioMatch = "NO MATCH";
// A file begun at most this long before a scene's first photo still matches.
inline constexpr std::int64_t kAudioMatchWindowMs = 30000;
// Chunks begun up to one 1024-sample chunk after a scene's last photo belong to it.
inline constexpr double kAudioChunkMargin = 0.021333;
inline constexpr int kAudioChunkStep = 1024;  // samples at 48 kHz between placed chunks
// Audio files larger than this are not read (a run's file is a few MiB).
inline constexpr std::size_t kZltaMaxFileBytes = 256u << 20;

// ---- names and times --------------------------------------------------------

// The audio files' names and a photo's EXIF time are read by the store's
// rules (store/AudioNames.h: zltaNameTime, exifDateTime).

// What the job knows of a scene's first photo.
struct SceneFirstPhoto {
    bool readable = false;                  // its properties (EXIF) could be read
    std::optional<std::string> dateTimeOriginal;
};

// One entry per scene: the name of the matched file or kNoAudioMatch.
// `sortedNames` is the audio directory in ascending name order.
std::vector<std::string> matchSceneAudio(const std::vector<SceneFirstPhoto>& scenes,
                                         const std::vector<std::string>& sortedNames);
bool anySceneMatched(const std::vector<std::string>& matches);

// ---- the audio companion file -----------------------------------------------

struct ZltaChunk {
    std::size_t pcmOffset = 0;  // into the file's bytes
    std::uint16_t length = 0;   // PCM bytes
    std::uint16_t samples = 0;
    double time = 0;            // capture time of the first sample, seconds
};

// The chunks of a file whose PCM lies wholly inside it: the record count and
// the records must fit (4 + 20 x N bytes, else no chunk at all); a record
// whose PCM runs past the end or whose length is not twice its samples ends
// the list (the tail is dropped).
std::vector<ZltaChunk> readZltaChunks(const std::uint8_t* bytes, std::size_t size);

// The photo time of a UserCommentRecord: fields 12 and 13 as "%d.%09d";
// nullopt for a record that is not valid.
std::optional<double> photoTimeOfUserComment(std::string_view userComment);

// The chunk offsets of a scene: for each leading chunk begun no later than
// `lastPhoto` + kAudioChunkMargin, its time minus `firstPhoto` (negative for
// chunks begun before the first photo).
std::vector<double> listSceneChunkOffsets(const std::vector<ZltaChunk>& chunks, double firstPhoto,
                                          double lastPhoto);

// ---- placing a scene's audio ------------------------------------------------

struct AudioBlock {
    platform::av::MediaTime pts;
    int samples = 0;
    bool silence = false;
    int chunk = -1;  // index into the file's chunks (not for silence)
};

struct SceneAudioPlan {
    std::vector<AudioBlock> blocks;  // in timeline order
    std::optional<platform::av::MediaTime> firstAudio;  // placed time of the first chunk
    std::optional<platform::av::MediaTime> lastAudio;   // placed time of the last placed chunk
    // Captured sound the cut left out: the scene's audio ran this much
    // longer than its frames (seconds; 0 when nothing was cut).
    double cutSeconds = 0;
};

// The scene's first frame is at `t0`. Chunks with negative offsets are
// skipped; the first remaining one goes to t0 + offset (1/60000 s), the
// others 1024/48000 s apart; the gap before it is silence from t0 in blocks
// of at most 1024 samples. With `cutAt` (the next scene's first frame)
// nothing reaches past it: a chunk across it is shortened, later ones dropped.
SceneAudioPlan planSceneAudio(const std::vector<ZltaChunk>& chunks, const std::vector<double>& offsets,
                              platform::av::MediaTime t0, std::optional<platform::av::MediaTime> cutAt);

}  // namespace vd

/*
 * Pairs recorded audio files with a story's scenes and lays their sound out on the video's
 * timeline. matchSceneAudio() chooses a file per scene by wall-clock time, readZltaChunks()
 * indexes that file's PCM, listSceneChunkOffsets() makes the chunk times relative to the first
 * photo, and planSceneAudio() turns chunks and offsets into timed blocks. The steps are joined by
 * index: offset j belongs to chunk j, and a block's chunk number points back into the same list.
 * No PCM is copied here; chunks carry byte offsets into the caller's buffer.
 */
#include "video/CapturedAudio.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "store/UserCommentRecord.h"

namespace vd {

namespace str = platform::str;
using platform::av::MediaTime;

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Returns exactly one entry per scene, in scene order, so that callers can pair the two lists by
// index. The decoded list points into `sortedNames` instead of copying the names.
std::vector<std::string> matchSceneAudio(const std::vector<SceneFirstPhoto>& scenes,
                                         const std::vector<std::string>& sortedNames) {
    // The names are decoded once; the ones of another form take no part.
    std::vector<std::pair<const std::string*, WallClockFields>> files;
    for (const auto& n : sortedNames)
        if (auto f = zltaNameTime(n)) files.emplace_back(&n, *f);

    std::vector<std::string> out;
    out.reserve(scenes.size());
    for (const auto& scene : scenes) {
        std::optional<WallClockFields> photo;
        if (scene.readable && scene.dateTimeOriginal)
            if (auto t = exifDateTime(*scene.dateTimeOriginal)) photo = t->inAudioNameCentury();
        if (!photo) {
            out.emplace_back(kNoAudioMatch);
            continue;
        }
        const std::int64_t photoSeconds = photo->utcSeconds();
        const std::string* exact = nullptr;
        const std::string* candidate = nullptr;
        std::int64_t previous = 0;
        for (std::size_t j = 0; j < files.size() && !exact; ++j) {
            // Positive when the file began before the photo; milliseconds, to compare with
            // kAudioMatchWindowMs.
            const std::int64_t d = (photoSeconds - files[j].second.utcSeconds()) * 1000;
            // The first file is examined in any case, a later one only while neither its own
            // difference nor the one before it is negative. Files that began after the photo thus
            // end the search in a list that ascends in time.
            const bool examined = j == 0 || (d >= 0 && previous >= 0);
            previous = d;
            if (!examined) continue;
            if (files[j].second == *photo) {
                exact = files[j].first;
            } else if (d >= 0 && d <= kAudioMatchWindowMs) {
                // Later candidates replace earlier ones, so the closest earlier file wins. For a
                // photo at 12:00:20 and files at 11:59:55, 12:00:10 and 12:00:25 the differences
                // are 25000, 10000 and -5000, and the second file is taken. An equal time beats
                // any candidate.
                candidate = files[j].first;
            }
        }
        out.push_back(exact ? *exact : candidate ? *candidate : std::string(kNoAudioMatch));
    }
    return out;
}

bool anySceneMatched(const std::vector<std::string>& matches) {
    return std::any_of(matches.begin(), matches.end(), [](const std::string& m) { return m != kNoAudioMatch; });
}

std::vector<ZltaChunk> readZltaChunks(const std::uint8_t* bytes, std::size_t size) {
    std::vector<ZltaChunk> out;
    if (!bytes || size < 4) return out;
    const std::size_t n = be16(bytes);
    // The count has 16 bits, so the table is at most 4 + 20 x 65535 bytes and the sum cannot
    // overflow.
    const std::size_t base = 4 + 20 * n;
    if (base > size) return out;
    out.reserve(n);
    // PCM follows the record table back to back in record order. Two records of 2048 bytes each
    // put their PCM at 44 and 2092.
    std::size_t offset = base;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = bytes + 4 + 20 * i;
        ZltaChunk c;
        c.length = static_cast<std::uint16_t>(be16(r + 6));
        c.samples = static_cast<std::uint16_t>(be16(r + 10));
        const std::uint32_t secs = be32(r + 12), nanos = be32(r + 16);
        // `offset` never exceeds `size`, so the subtraction cannot wrap. Reading must stop at a
        // bad record, not skip it, because each later offset depends on the lengths before it.
        if (std::size_t{c.length} != 2u * c.samples || c.length > size - offset || nanos > 999'999'999u) break;
        c.pcmOffset = offset;
        c.time = static_cast<double>(secs) + nanos / 1e9;
        offset += c.length;
        out.push_back(c);
    }
    return out;
}

std::optional<double> photoTimeOfUserComment(std::string_view userComment) {
    auto rec = UserCommentRecord::parse(userComment);
    if (!rec) return std::nullopt;
    const auto seconds = str::parseInteger(rec->field(12));
    const auto nanos = str::parseInteger(rec->field(13));
    if (!seconds || !nanos || *seconds < 0 || *nanos < 0 || *nanos > 999'999'999) return std::nullopt;
    // The nine-digit padding keeps the nanoseconds in place: 5 and 1234 give 5.000001234, where
    // unpadded text would read 5.1234.
    return str::doubleValue(str::format("%lld.%09lld", static_cast<long long>(*seconds), static_cast<long long>(*nanos)));
}

std::vector<double> listSceneChunkOffsets(const std::vector<ZltaChunk>& chunks, double firstPhoto, double lastPhoto) {
    std::vector<double> out;
    if (!std::isfinite(firstPhoto) || !std::isfinite(lastPhoto)) return out;
    for (const auto& c : chunks) {
        if (c.time > lastPhoto + kAudioChunkMargin) break;  // the listed chunks are the leading ones
        // The difference is rounded to nine decimals, whole nanoseconds. Negative offsets are kept
        // in the list so that its indexes still match those of `chunks`.
        out.push_back(str::doubleValue(str::format("%0.9f", c.time - firstPhoto)));
    }
    return out;
}

SceneAudioPlan planSceneAudio(const std::vector<ZltaChunk>& chunks, const std::vector<double>& offsets,
                              MediaTime t0, std::optional<MediaTime> cutAt) {
    SceneAudioPlan plan;
    if (!t0.isValid()) return plan;
    const MediaTime step{kAudioChunkStep, 48000};
    MediaTime p;
    const std::size_t n = std::min(chunks.size(), offsets.size());
    for (std::size_t j = 0; j < n; ++j) {
        const double t = offsets[j];
        // Written as a negated test so that a NaN offset is skipped too.
        if (!(t >= 0)) continue;  // begun before the scene's first photo
        const bool first = !plan.firstAudio;
        MediaTime lead;
        if (first) {
            lead = MediaTime::makeWithSeconds(t, 60000);
            p = MediaTime::add(t0, lead);
        } else {
            // Later chunks follow the first one at a fixed step; their own offsets decide only
            // whether they are skipped, not where they go.
            p = MediaTime::add(p, step);
        }
        if (!p.isValid()) break;
        int samples = chunks[j].samples;
        if (cutAt) {
            // Whole samples left before the cut; the small addition keeps a rounding error from
            // losing one. Half a second of room gives 24000.
            const double room = std::floor((cutAt->seconds() - p.seconds()) * 48000 + 1e-6);
            if (room <= 0) {
                for (std::size_t k = j; k < n; ++k) plan.cutSeconds += chunks[k].samples / 48000.0;
                break;
            }
            samples = static_cast<int>(std::min<double>(samples, room));
        }
        // This runs after the cut test, so a scene whose first chunk falls past the cut gets no
        // silence either. A lead of 5/60000 s or less is ignored, since 5 x 12000 is not above
        // 60000.
        if (first) {
            // The lead silence counts whole samples of the exact gap.
            if (lead.value * 12000 > lead.timescale) {
                // A lead of 3000/60000 s gives 2400 samples, laid out as blocks of 1024, 1024 and
                // 352.
                const std::int64_t s = lead.value * 48000 / lead.timescale;
                for (std::int64_t done = 0, b = 0; done < s; ++b) {
                    const int m = static_cast<int>(std::min<std::int64_t>(s - done, kAudioChunkStep));
                    plan.blocks.push_back({MediaTime::add(t0, MediaTime{b * kAudioChunkStep, 48000}), m, true, -1});
                    done += m;
                }
            }
            plan.firstAudio = p;
        }
        plan.blocks.push_back({p, samples, false, static_cast<int>(j)});
        plan.lastAudio = p;
        if (samples < chunks[j].samples) {  // cut at the scene's end
            // A chunk of 1024 samples with room for 600 adds 424/48000 s; the chunks after it
            // count in full.
            plan.cutSeconds += (chunks[j].samples - samples) / 48000.0;
            for (std::size_t k = j + 1; k < n; ++k) plan.cutSeconds += chunks[k].samples / 48000.0;
            break;
        }
    }
    return plan;
}

}  // namespace vd

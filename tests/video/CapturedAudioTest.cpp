/*
 * Follows captured audio from file names to the sound in a finished movie. The first tests match
 * recordings to scenes by wall clock, the next read chunks out of recordings built in memory, and
 * the planning tests place those chunks on the movie's timeline. The last group runs whole video
 * jobs on generated photos and decodes the result. Two clocks matter throughout: names and
 * DateTimeOriginal choose the recording, while chunk times and the photos' capture records decide
 * where its sound goes.
 */
#include "video/CapturedAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "AudioProbe.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "store/UserCommentRecord.h"
#include "support/TestMain.h"
#include "video/VideoStoryJob.h"

namespace fs = std::filesystem;
using namespace vd;
using platform::av::MediaTime;
namespace io = platform::imageio;

namespace {

// ---- a ".zlta" file made in code ------------------------------------------

struct ChunkSpec {
    // Seconds on the media clock, the one that the photos' presentation times use, not the wall
    // clock in the file's name.
    double time;
    int samples = 1024;
    double hz = 0;  // 0: silence
};

// Builds a recording: a 4-byte header with the chunk count in its first two bytes, one 20-byte
// record for each chunk, then all the PCM back to back. Record numbers are big-endian: index at
// byte 0, PCM length at 6, sample count at 10, whole seconds at 12, nanoseconds at 16. The samples
// themselves are 16-bit little-endian.
std::vector<std::uint8_t> makeZlta(const std::vector<ChunkSpec>& chunks) {
    std::vector<std::uint8_t> out(4 + 20 * chunks.size(), 0);
    out[0] = static_cast<std::uint8_t>(chunks.size() >> 8);
    out[1] = static_cast<std::uint8_t>(chunks.size());
    // Runs on across chunks, so a tone keeps its phase at each border and adds no clicks that
    // would spread its energy to other frequencies.
    std::int64_t sampleClock = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::uint8_t* r = out.data() + 4 + 20 * i;
        const auto& c = chunks[i];
        // Two bytes a sample: 1024 samples give 2048, stored as 0x08 0x00. The readers' tests rely
        // on this relation and break it on purpose.
        const auto len = static_cast<std::uint32_t>(2 * c.samples);
        const auto secs = static_cast<std::uint32_t>(std::floor(c.time));
        const auto nanos = static_cast<std::uint32_t>(std::llround((c.time - secs) * 1e9));
        r[0] = static_cast<std::uint8_t>(i >> 8), r[1] = static_cast<std::uint8_t>(i);
        r[6] = static_cast<std::uint8_t>(len >> 8), r[7] = static_cast<std::uint8_t>(len);
        r[10] = static_cast<std::uint8_t>(c.samples >> 8), r[11] = static_cast<std::uint8_t>(c.samples);
        for (int k = 0; k < 4; ++k) {
            r[12 + k] = static_cast<std::uint8_t>(secs >> (24 - 8 * k));
            r[16 + k] = static_cast<std::uint8_t>(nanos >> (24 - 8 * k));
        }
    }
    for (const auto& c : chunks)
        for (int s = 0; s < c.samples; ++s, ++sampleClock) {
            // An amplitude of 12000 decodes to an RMS of about 0.26, far above the 0.01 that the
            // job tests accept as silence.
            const auto v = static_cast<std::int16_t>(c.hz > 0 ? 12000 * std::sin(2 * M_PI * c.hz * sampleClock / 48000.0) : 0);
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    return out;
}

// Chunks of 1024 samples every 1024/48000 s from `start` for `seconds`.
std::vector<ChunkSpec> run(double start, double seconds, double hz) {
    std::vector<ChunkSpec> out;
    // The last chunk starts before the end and may run past it: one second is 46.875 steps, so it
    // becomes 47 chunks.
    for (double t = start; t < start + seconds; t += 1024 / 48000.0) out.push_back({t, 1024, hz});
    return out;
}

void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<double> times(const std::vector<AudioBlock>& blocks) {
    std::vector<double> out;
    for (const auto& b : blocks) out.push_back(b.pts.seconds());
    return out;
}

}  // namespace

// ---- matching -----------------------------------------------------------------

TEST(CapturedAudioMatching, PicksTheSameSecondOrTheLastFileWithinThirtySeconds) {
    // The photo: 2024-01-05 12:00:30.
    const std::string photo = "2024:01:05 12:00:30";
    // A name reads as two digits each for year, month, day, hour, minute and second, then three
    // for milliseconds. 240105120025000 is 12:00:25, 5 s before the photo. The text in what names
    // the row when it fails.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::string expected;
    } cases[] = {
        {"same second beats 5 s before", {"240105120025000.zlta", "240105120030999.zlta"}, "240105120030999.zlta"},
        {"25 s and 5 s before: 5 s", {"240105120005000.zlta", "240105120025000.zlta"}, "240105120025000.zlta"},
        {"exactly 30 s before", {"240105120000000.zlta"}, "240105120000000.zlta"},
        {"31 s before", {"240105115959000.zlta"}, kNoAudioMatch},
        {"1 s after, never", {"240105120031000.zlta"}, kNoAudioMatch},
        {"a later file does not hide an earlier match", {"240105120020000.zlta", "240105120040000.zlta"},
         "240105120020000.zlta"},
        {"milliseconds play no part", {"240105120030000.zlta"}, "240105120030000.zlta"},
        {"the day before is far", {"240104120030000.zlta"}, kNoAudioMatch},
        // Names of another form take no part.
        {"hostile names", {"../x.zlta", "24010512000.zlta", "24010512000012x.zlta", "a.zlta", "241305120030000.zlta",
                           "240105120030000.zlta.tmp"}, kNoAudioMatch},
        {"hostile names around a good one", {"24010512002.zlta", "240105120025000.zlta", "zz.zlta"}, "240105120025000.zlta"},
    };
    for (const auto& c : cases) {
        auto names = c.names;
        // The matcher is given its names in ascending order, which for well-formed names of one
        // century is time order. Sorting here lets the rows list them freely.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(matchSceneAudio({{true, photo}}, names), std::vector<std::string>{c.expected}) << c.what;
    }
}

// The result has one entry for each scene, in scene order, so a scene without a usable time must
// still hold its place. Scenes 1 and 3 lie 10 s and 20 s after the same recording began and both
// get it: a match does not use a file up.
TEST(CapturedAudioMatching, OneEntryPerSceneWhateverTheirPhotosHold) {
    const std::vector<std::string> names = {"240105120000000.zlta", "240105130000000.zlta"};
    const std::vector<SceneFirstPhoto> scenes = {
        {true, "2024:01:05 12:00:10"},
        {false, std::nullopt},           // no EXIF
        {true, "2024:01:05 12:00:20"},   // the same run as scene 1
        {true, "2024:13:05 10:00:00"},   // no such month
        {true, ""},
        {true, std::nullopt},            // no DateTimeOriginal
        {true, "2024:01:05 13:00:00"},
    };
    const auto m = matchSceneAudio(scenes, names);
    EXPECT_EQ(m, (std::vector<std::string>{names[0], kNoAudioMatch, names[0], kNoAudioMatch, kNoAudioMatch,
                                          kNoAudioMatch, names[1]}));
    EXPECT_TRUE(anySceneMatched(m));
    // With no recordings the list still has its entries, all of them kNoAudioMatch, and that
    // counts as no scene matched.
    EXPECT_FALSE(anySceneMatched(matchSceneAudio(scenes, {})));
}

// Both parsers must refuse a date that the calendar lacks instead of rolling it over to the next
// month, or a damaged time could match a real recording. The EXIF form must also fit exactly:
// dashes or a trailing space are refused.
TEST(CapturedAudioMatching, TimesAreValidatedAndCountedAsUtc) {
    EXPECT_FALSE(exifDateTime("2024:02:30 10:00:00"));
    EXPECT_FALSE(exifDateTime("2024:01:05 24:00:00"));
    EXPECT_FALSE(exifDateTime("2024-01-05 10:00:00"));
    EXPECT_FALSE(exifDateTime("2024:01:05 10:00:00 "));
    EXPECT_TRUE(exifDateTime("2024:02:29 23:59:59"));
    // 2023 is no leap year, so 29 February fails here, while the same day in 2024 passes above.
    EXPECT_FALSE(zltaNameTime("230229000000000.zlta"));
    // Across the end of a month and a year, one second apart.
    auto a = zltaNameTime("231231235959000.zlta");
    auto b = exifDateTime("2024:01:01 00:00:00");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->utcSeconds() - a->utcSeconds(), 1);
    // The writer's names read back as the time they were made from.
    EXPECT_EQ(zltaName(*a, 7), "231231235959007.zlta");
    // The 999 milliseconds are lost on reading, so the time compares equal to one in whole
    // seconds.
    EXPECT_EQ(zltaNameTime(zltaName(*b, 999)), b);
    // An EXIF date keeps its year; compared with an audio name, the year within the century.
    auto old = exifDateTime("1999:12:31 23:59:59");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->year, 1999);
    // A name has only two year digits, so 1999 must first be moved to the century that names are
    // read in before the two can be compared.
    EXPECT_EQ(old->inAudioNameCentury(), *zltaNameTime("991231235959000.zlta"));
}

// ---- the file and its chunks ------------------------------------------------

TEST(ZltaReader, KeepsOnlyChunksWhollyInsideTheFile) {
    // The whole file is 6040 bytes: 4 for the header, 60 for three records, then 2048, 1880 and
    // 2048 of PCM. The damaged copies below each change one thing in it.
    const auto good = makeZlta({{100.0, 1024}, {100.02, 940}, {100.04, 1024}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t chunks;
    };
    auto truncated = good;
    truncated.resize(good.size() - 1);  // the last chunk's PCM runs past the end
    auto badLength = good;
    // This is the low byte of record 1's length: 1880 becomes 1882, which no longer fits 940
    // samples. Only chunk 0 is then expected, so reading stops at the bad record and does not skip
    // over it.
    badLength[4 + 20 * 1 + 7] ^= 2;  // chunk 1: length != 2 x samples
    auto countPastEnd = good;
    countPastEnd[0] = 0xFF;  // 65,280+ records in a file of a few KiB
    auto badNanos = good;
    // Sets the top byte of record 2's nanoseconds, making them at least 4,278,190,080, where a
    // second has room for 999,999,999.
    badNanos[4 + 20 * 2 + 16] = 0xFF;
    // Cut to 30 bytes, the file still holds a complete first record in bytes 4 to 23, yet nothing
    // may be read: the whole announced table has to fit.
    Case cases[] = {
        {"whole", good, 3},
        {"empty", {}, 0},
        {"shorter than 4", {0, 1, 0}, 0},
        {"no records", {0, 0, 0, 0}, 0},
        {"records past the end", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), 0},
        {"count past the end", countPastEnd, 0},
        {"last PCM cut", truncated, 2},
        {"a bad length drops the tail", badLength, 1},
        {"nanoseconds out of range", badNanos, 2},
    };
    for (const auto& c : cases) {
        const auto chunks = readZltaChunks(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(chunks.size(), c.chunks) << c.what;
        for (const auto& ch : chunks) {
            EXPECT_LE(ch.pcmOffset + ch.length, c.bytes.size()) << c.what;
            EXPECT_EQ(ch.length, 2 * ch.samples) << c.what;
        }
    }
    const auto chunks = readZltaChunks(good.data(), good.size());
    // The PCM begins after the table, at 4 + 3 * 20 = 64, and chunk 1 follows the 2048 bytes of
    // chunk 0, at 2112.
    EXPECT_EQ(chunks[1].pcmOffset, 4 + 60 + 2048u);
    EXPECT_EQ(chunks[1].samples, 940);
    EXPECT_NEAR(chunks[2].time, 100.04, 1e-9);
}

TEST(ZltaReader, ListsTheChunksOfTheScenesPhotos) {
    // The fifth chunk goes back to 100.0 and would qualify by its own time. It must be left out
    // because the listing ends at the first chunk that is too late.
    const auto bytes = makeZlta({{99.99, 1024}, {100.0, 1024}, {100.52, 1024}, {100.53, 1024}, {100.0, 1024}});
    const auto chunks = readZltaChunks(bytes.data(), bytes.size());
    const auto offsets = listSceneChunkOffsets(chunks, 100.0, 100.5);
    // 0.02 s after the last photo is listed, 0.03 s is not, nor anything after it.
    ASSERT_EQ(offsets.size(), 3u);
    // A chunk from before the first photo is listed with a negative offset, which keeps list
    // positions equal to chunk indices; planning leaves it out later.
    EXPECT_NEAR(offsets[0], -0.01, 1e-9);
    EXPECT_EQ(offsets[1], 0.0);
    EXPECT_NEAR(offsets[2], 0.52, 1e-9);
    EXPECT_TRUE(listSceneChunkOffsets({}, 100.0, 100.5).empty());

    // The 13th and 14th fields are the whole seconds and the nanoseconds: 812 and 000000123 make
    // 812.000000123. A further field after them changes nothing.
    EXPECT_EQ(photoTimeOfUserComment("Vududadoro, 10.31, 1, 8-bit sRGB, xxxx, xxxx, 33.33, 0, 1, 0, 30, 0, 812, "
                                     "000000123"),
              812.000000123);
    EXPECT_EQ(photoTimeOfUserComment("Vududadoro, 10.31, 1, 8-bit sRGB, xxxx, xxxx, 33.33, 0, 1, 0, 30, 0, 812, "
                                     "000000123, 12.50"),
              812.000000123);
    // A record that is not accepted gives no time at all, never 0, which would be a valid place on
    // the media clock.
    EXPECT_FALSE(photoTimeOfUserComment("Vududadoro, 9.0, 1, 8-bit sRGB, xxxx, xxxx, 33.33, 0, 1, 0, 30, 0, 812, 0"));
    EXPECT_FALSE(photoTimeOfUserComment("Vududadoro, 10.31, 1, 8-bit sRGB, xxxx, xxxx, 33.33, 0, 1, 0, 30, 0, x, 0"));
    EXPECT_FALSE(photoTimeOfUserComment(""));
}

// ---- placing -----------------------------------------------------------------

TEST(SceneAudioPlan, SilenceFillsTheLeadAndChunksFollowAtAFixedStep) {
    const MediaTime t0{240000, 60000};  // 4 s
    {
        // First remaining chunk at t = 0.5: 24,000 silent samples from 4.000 s.
        const std::vector<ZltaChunk> chunks(2, ZltaChunk{0, 2048, 1024, 0});
        const auto plan = planSceneAudio(chunks, {0.5, 0.521333}, t0, std::nullopt);
        // The lead of 0.5 s is 24,000 samples, cut into blocks of at most 1024: 23 full ones make
        // 23,552 and the 24th holds the remaining 448. The two chunks follow.
        ASSERT_EQ(plan.blocks.size(), 24u + 2u);
        int silent = 0;
        for (int b = 0; b < 24; ++b) {
            EXPECT_TRUE(plan.blocks[b].silence);
            EXPECT_EQ(plan.blocks[b].samples, b < 23 ? 1024 : 448);
            EXPECT_NEAR(plan.blocks[b].pts.seconds(), 4.0 + b * 1024 / 48000.0, 1e-12);
            silent += plan.blocks[b].samples;
        }
        EXPECT_EQ(silent, 24000);
        EXPECT_NEAR(plan.blocks[1].pts.seconds(), 4.021333, 1e-6);
        EXPECT_EQ(plan.blocks[24].pts.seconds(), 4.5);
        EXPECT_EQ(plan.blocks[24].chunk, 0);
        EXPECT_EQ(plan.firstAudio->description(), "{270000/60000 = 4.500}");
        EXPECT_NEAR(plan.lastAudio->seconds(), 4.5 + 1024 / 48000.0, 1e-12);
    }
    {
        // Chunks 0-2 before the first photo, chunk 3 at 0.25, a 940-sample chunk 4, then chunk 5.
        std::vector<ZltaChunk> chunks(6, ZltaChunk{0, 2048, 1024, 0});
        chunks[4].samples = 940, chunks[4].length = 1880;
        // The first offset that is not negative, 0.25 s, sets the lead: 12,000 samples, or 11
        // blocks of 1024 and one of 736. The later offsets 0.3 and 0.4 are not used as positions;
        // those chunks follow chunk 3 at steps of 1024 samples.
        const auto plan = planSceneAudio(chunks, {-0.06, -0.04, -0.02, 0.25, 0.3, 0.4}, t0, std::nullopt);
        ASSERT_EQ(plan.blocks.size(), 12u + 3u);
        EXPECT_EQ(plan.blocks[10].samples, 1024);
        EXPECT_EQ(plan.blocks[11].samples, 736);
        EXPECT_EQ(times(plan.blocks)[12], 4.25);
        EXPECT_EQ(plan.blocks[12].chunk, 3);
        EXPECT_NEAR(plan.blocks[13].pts.seconds(), 4.25 + 1024 / 48000.0, 1e-12);
        EXPECT_EQ(plan.blocks[13].samples, 940);
        // The short chunk shifts nothing: its follower is still one step on.
        EXPECT_NEAR(plan.blocks[14].pts.seconds(), 4.25 + 2 * 1024 / 48000.0, 1e-12);
    }
    {
        // t = 0 and a gap of 1/12000 s or less: no silence. One chunk: first = last.
        const std::vector<ZltaChunk> one(1, ZltaChunk{0, 2048, 1024, 0});
        // 1/12000 s is 4 samples at 48 kHz, the largest gap that is still left without a silent
        // block.
        for (double t : {0.0, 1 / 12000.0}) {
            const auto plan = planSceneAudio(one, {t}, t0, std::nullopt);
            ASSERT_EQ(plan.blocks.size(), 1u) << t;
            EXPECT_EQ(plan.firstAudio, plan.lastAudio);
        }
        EXPECT_TRUE(planSceneAudio(one, {-0.1}, t0, std::nullopt).blocks.empty());
        // With no block placed there is no first time either, so callers must test firstAudio
        // before using it.
        EXPECT_FALSE(planSceneAudio(one, {-0.1}, t0, std::nullopt).firstAudio);
    }
}

TEST(SceneAudioPlan, AScenesAudioEndsAtTheNextScenesFirstFrame) {
    // A 10 fps scene of 6 photos lasts 0.6 s of audio but 0.2 s of frames.
    const MediaTime t0{0, 60000};
    const MediaTime next{12000, 60000};  // 0.2 s
    std::vector<ZltaChunk> chunks(30, ZltaChunk{0, 2048, 1024, 0});
    std::vector<double> offsets;
    for (int j = 0; j < 30; ++j) offsets.push_back(j * 1024 / 48000.0);
    const auto plan = planSceneAudio(chunks, offsets, t0, next);
    std::int64_t end = 0;
    // Ends are counted in whole samples, so rounding in the times cannot hide an overrun of a
    // single sample.
    for (const auto& b : plan.blocks) end = std::max<std::int64_t>(end, std::llround(b.pts.seconds() * 48000) + b.samples);
    EXPECT_EQ(end, 9600);  // exactly at 0.2 s
    // The 9600 samples before the next scene hold nine whole chunks, 9216 samples, and 384 of the
    // tenth. The other twenty chunks are dropped.
    EXPECT_EQ(plan.blocks.back().samples, 9600 - 9 * 1024);
    EXPECT_EQ(plan.lastAudio, plan.blocks.back().pts);
}

// ---- through the job, read back from the file --------------------------------------

namespace {

// Runs complete jobs in a temporary directory: makeSet() writes photos, the test puts recordings
// into Audio, and make() returns the ended job's result. Recordings must be in place before make()
// is called.
class CapturedAudioJobTest : public ::testing::Test {
  protected:
    // A set of `n` photos at `fps` whose first photo was taken at media time
    // `t` and wall clock `dateTime`.
    fs::path makeSet(int number, int n, int fps, double t, const std::string& dateTime, bool withRecord = true) {
        const fs::path dir = tmp.path() / platform::str::format("bl_%03d", number);
        fs::create_directories(dir);
        io::Image img;
        img.width = 64, img.height = 48;
        img.layout = io::PixelLayout::RGB;
        img.pixels.assign(64 * 48 * 3, 90);
        for (int i = 1; i <= n; ++i) {
            io::EncodeOptions o;
            UserCommentCaptureFields f;
            f.captureCntr = i;
            f.vizodCameraPhotoCaptureRate = fps;
            // Photos are spaced by the capture rate: at 10 fps the sixth lies 0.5 s after the
            // first, although it is shown only five movie frames later.
            f.presentationTime = t + (i - 1) / double(fps);
            // Without this record a photo has a wall-clock time but no media time, so its scene
            // can match a recording yet cannot place it.
            if (withRecord) o.exif["UserComment"] = makeUserCommentRecord(f);
            // All photos of a set share one wall-clock time; matching looks at a scene's first
            // photo.
            o.exif["DateTimeOriginal"] = dateTime;
            auto data = io::encodeJpeg(img.view(), o);
            EXPECT_TRUE(data);
            writeFile(dir / platform::str::format("zlt_%02d_0%02d.jpg", number, i), *data);
        }
        return dir;
    }
    VideoJobResult make(std::vector<fs::path> scenes, bool capturedAudio = true) {
        VideoJobRequest r;
        r.kind = VideoStoryKind::story;
        r.scenes = scenes;
        for (const auto& s : scenes)
            for (const auto& p : listVideoPhotosOfSet(s, false)) r.photos.push_back(p);
        r.name = "DuVo_3";
        r.outputDir = tmp.path() / "Videos";
        r.inputDisplayP3 = false;
        r.capturedAudio = capturedAudio;
        r.audioDir = audioDir();
        // Declared before the runner and so destroyed after it, which keeps the observer alive for
        // as long as the runner may call it.
        struct Obs : VideoJobObserver {
            void videoJobEnded(const VideoJobResult& res) override { result = res, ended = true; }
            VideoJobResult result;
            bool ended = false;
        } obs;
        VideoJobRunner runner;
        EXPECT_TRUE(runner.craftVideoStory(std::move(r), &obs));
        // The end is reported through the loop, which has to be driven here. Waiting for the
        // runner to go idle as well keeps it from being destroyed in mid-job.
        EXPECT_TRUE(loop.loop().runUntil([&] { return obs.ended && !runner.isActive(); }, 120.0));
        return obs.result;
    }
    fs::path audioDir() const { return tmp.path() / "Audio"; }
    void SetUp() override { fs::create_directories(audioDir()); }

    vdtest::TempDir tmp;
    vdtest::ManualLoopScope loop;
};

}  // namespace

TEST_F(CapturedAudioJobTest, EachSceneCarriesItsOwnRecordingFromItsFirstFrame) {
    // Scene 1 at 10 fps (its audio outlasts its 0.2 s of frames), a 1 kHz
    // recording begun 0.1 s after its first photo; scene 2 at 30 fps, 2 kHz
    // begun 0.05 s after; scene 3 has no recording.
    auto s1 = makeSet(1, 6, 10, 100.0, "2024:01:05 12:00:30");
    auto s2 = makeSet(2, 6, 30, 200.0, "2024:01:05 12:10:00");
    auto s3 = makeSet(3, 3, 30, 300.0, "2024:01:05 12:20:00");
    // The name says 12:00:25, 5 s before the photo, and only selects the file. Its chunks start at
    // 100.1 on the media clock, which puts the sound 0.1 s after the photo taken at 100.0.
    writeFile(audioDir() / "240105120025000.zlta", makeZlta(run(100.1, 1.0, 1000)));
    writeFile(audioDir() / "240105121000500.zlta", makeZlta(run(200.05, 0.5, 2000)));
    // Its times would suit scene 3 exactly, but the name is not a valid time, so the scene must
    // stay silent.
    writeFile(audioDir() / "..x.zlta", makeZlta(run(300.0, 0.5, 3000)));

    const auto r = make({s1, s2, s3});
    ASSERT_TRUE(r.made) << r.reason;
    EXPECT_EQ(r.sceneAudioMatchList,
              (std::vector<std::string>{"240105120025000.zlta", "240105121000500.zlta", kNoAudioMatch}));
    const auto a = vdtest::probeAudio(r.file);
    ASSERT_TRUE(a.present);
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.profile, "LC");
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.startTime, 0.0);

    // Measurements keep one chunk, about 21 ms, away from each change of sound, because AAC codes
    // blocks of 1024 samples and smears a sudden start or stop into its neighbours.
    const double chunk = 1024 / 48000.0;
    // Scene 1: frames 0 .. 0.2 s, silence before 0.1 s, then 1 kHz only.
    EXPECT_LT(a.rms(0.0, 0.1 - chunk), 0.01);
    EXPECT_GT(a.toneShare(1000, 0.1 + chunk, 0.2 - chunk), 0.8);
    EXPECT_LT(a.toneShare(2000, 0.1 + chunk, 0.2 - chunk), 0.05);
    // Scene 2: frames 0.2 .. 0.4 s, 2 kHz from 0.25 s, never 1 kHz.
    EXPECT_LT(a.rms(0.2 + chunk, 0.25 - chunk), 0.01);
    EXPECT_GT(a.toneShare(2000, 0.25 + chunk, 0.4 - chunk), 0.8);
    EXPECT_LT(a.toneShare(1000, 0.25 + chunk, 0.4 - chunk), 0.05);
    // Scene 3 is silent.
    EXPECT_LT(a.rms(0.4 + chunk, 0.45), 0.01);

    // Five records for each scene with audio, three without; the concerns.
    ASSERT_EQ(r.records.size(), 5u + 5u + 3u);
    EXPECT_EQ(r.records[0], "1 : 1");
    EXPECT_EQ(r.records[1], "{0/60000 = 0.000}");
    EXPECT_EQ(r.records[2], "{6000/60000 = 0.100}");
    EXPECT_EQ(r.records[5], "2 : 2");
    // Scene 2 starts at 0.2 s and its recording 0.05 s later: 0.25 s is 15000 units of 1/60000 s.
    EXPECT_EQ(r.records[7], "{15000/60000 = 0.250}");
    // Scene 1's recording runs 0.33 s past its 0.2 s of frames: cut there, and said so.
    EXPECT_EQ(r.concerns, (std::vector<std::string>{"3 : 3", "1 : 1  (100.0)", "2 : 2  (50.0)",
                                                    "1 : 1  (326.7 ms of audio cut)"}));
}

// Each scene finds its recording by name and then fails for a different reason, so a silent result
// here does not come from a missing match.
TEST_F(CapturedAudioJobTest, UntrustedFilesAndPhotosStaySilentAndTheJobCompletes) {
    // Scene 1 matches a file whose records run past its end; scene 2 a file
    // with a bad length; scene 3's photos carry no capture record.
    auto s1 = makeSet(1, 3, 30, 100.0, "2024:01:05 12:00:30");
    auto s2 = makeSet(2, 3, 30, 200.0, "2024:01:05 12:10:00");
    auto s3 = makeSet(3, 3, 30, 300.0, "2024:01:05 12:20:00", false);
    auto pastEnd = makeZlta(run(100.0, 0.2, 1000));
    pastEnd.resize(30);
    writeFile(audioDir() / "240105120030000.zlta", pastEnd);
    auto badLength = makeZlta(run(200.0, 0.2, 1000));
    // Changes the first record's length from 2048 to 2050, so not even one chunk can be kept.
    badLength[4 + 7] ^= 2;
    writeFile(audioDir() / "240105121000000.zlta", badLength);
    // This recording is whole and matches by name; only the missing media time of the photos keeps
    // it out.
    writeFile(audioDir() / "240105122000000.zlta", makeZlta(run(300.0, 0.2, 1000)));
    for (const char* junk : {"a.zlta", "24010512000.zlta", "24010512000012x.zlta"})
        writeFile(audioDir() / junk, {1, 2, 3});

    const auto r = make({s1, s2, s3});
    ASSERT_TRUE(r.made) << r.reason;
    // A track is still written, as silence, because matching by name is what calls for one. The
    // next test shows the case without a match.
    EXPECT_TRUE(r.audioTrack);
    const auto a = vdtest::probeAudio(r.file);
    EXPECT_LT(a.rms(0.0, 0.3), 0.01);
    EXPECT_EQ(r.concerns, (std::vector<std::string>{"1 : 1", "2 : 2", "3 : 3"}));
}

TEST_F(CapturedAudioJobTest, NoAudioTrackWhenOffEmptyOrUnmatched) {
    auto s1 = makeSet(1, 2, 30, 100.0, "2024:01:05 12:00:30");
    // Empty directory.
    EXPECT_FALSE(vdtest::probeAudio(make({s1}).file).present);
    // A file a minute earlier: no match.
    writeFile(audioDir() / "240105115930000.zlta", makeZlta(run(40.0, 0.2, 1000)));
    auto r = make({s1});
    EXPECT_EQ(r.sceneAudioMatchList, std::vector<std::string>{kNoAudioMatch});
    EXPECT_FALSE(vdtest::probeAudio(r.file).present);
    // A matching file, but captured audio off.
    writeFile(audioDir() / "240105120030000.zlta", makeZlta(run(100.0, 0.2, 1000)));
    // The directory now holds a recording of the photo's own second, so only the switched-off
    // setting can explain the missing track.
    r = make({s1}, false);
    ASSERT_TRUE(r.made);
    EXPECT_FALSE(r.audioTrack);
    EXPECT_FALSE(vdtest::probeAudio(r.file).present);
}

// The movie file output on the virtual clock: the session's x422 frames and
// the microphone's sound become a ProRes 422 HQ QuickTime movie that ffprobe
// reads back; the connection's orientation is the track's rotation; a
// recording without a running session, or whose writer fails, leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/av/MovieFileOutput.h"
#include "support/AvTestSupport.h"
#include "support/TestMain.h"
#include "support/platform/media/FailingProResWriter.h"
#include "support/platform/media/FfprobeReport.h"

using namespace avtest;
namespace fs = std::filesystem;

namespace {

// Logs the recording callbacks. `finished` and `errors` grow together, so errors[i] belongs to
// finished[i]; an empty string means the recording succeeded.
struct Delegate : FileOutputRecordingDelegate {
    void captureOutputDidStartRecording(const fs::path& url) override { started.push_back(url); }
    void captureOutputDidFinishRecording(const fs::path& url, const std::string& error) override {
        finished.push_back(url);
        errors.push_back(error);
    }
    std::vector<fs::path> started, finished;
    std::vector<std::string> errors;
};

class MovieFileOutputTest : public ::testing::Test {
  protected:
    // Sets up camera, session and output, but leaves the output out of the session: the tests add
    // it themselves, because one of them needs it missing.
    MovieFileOutputTest()
        : cat({device("wide", DeviceType::WideAngle, Position::Back,
                      {format(320, 180, kPixelFormatx422, {{1, 30}})})}) {
        MediaClock::useVirtualClock(100.0);
        dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        session.addInput(CaptureDeviceInput::create(dev));
        out = std::make_shared<MovieFileOutput>();
        out->setOutputSettings(VideoCodec::AppleProRes422HQ, out->connection());
        out->setEncoder("prores_aw", 2);
        // The process ID keeps test processes running side by side out of each other's directory;
        // whatever an earlier process with the same ID left is cleared first.
        dir = fs::path(::testing::TempDir()) / ("movie_output_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~MovieFileOutputTest() override {
        // The order matters: stop the frames, let go of the output, then run the loop so that work
        // already posted finishes while the delegate and the directory still exist. The writer
        // factory and the clock are global and must be put back for the tests that follow.
        session.stopRunning();
        out.reset();
        loop.loop().runPending();
        MovieFileOutput::setWriterFactoryForTesting(nullptr);
        MediaClock::useRealClock();
        fs::remove_all(dir);
    }
    void deliver(int frames) {
        session.deliverFramesForTesting(frames, true);
        // Runs the callbacks the frames have posted, so a test can check the delegate as soon as
        // deliver() returns.
        loop.loop().runPending();
    }
    // Stops the recording and waits for the delegate's last word.
    void stopAndWait() {
        out->stopRecording();
        // The file is finished after stopRecording() returns, so the loop has to run until the
        // callback comes; the limit turns a missing callback into a failure instead of a hang.
        // `rec` must be the delegate the recording was started with.
        ASSERT_TRUE(loop.loop().runUntil([&] { return !rec->finished.empty(); }, 60));
    }

    // Declared first and so destroyed last: the loop outlives the session and the output.
    vdtest::ManualLoopScope loop;
    CatalogueScope cat;
    std::shared_ptr<CaptureDevice> dev;
    CaptureSession session;
    std::shared_ptr<MovieFileOutput> out;
    std::shared_ptr<Delegate> rec = std::make_shared<Delegate>();
    fs::path dir;
};

TEST_F(MovieFileOutputTest, FramesAndSoundBecomeAProResMovieWithTheOrientationsRotation) {
    struct Case {
        int orientation;
        bool microphone;
        int rotation;
    };
    for (const Case c : {Case{1, true, -90}, Case{3, false, 0}, Case{4, false, 180}}) {
        SCOPED_TRACE(c.orientation);
        // A new delegate for each case, so the counts below start from zero.
        rec = std::make_shared<Delegate>();
        out->setAudioInput(c.microphone ? std::make_shared<SimulatedMicrophone>() : nullptr);
        out->connection().setVideoOrientation(c.orientation);
        out->setMaxRecordedDuration(1.0);
        session.addOutput(out);
        session.startRunning();
        // Three frames pass before the recording starts. They must not reach the movie, which is
        // checked by the count of exactly 30 frames.
        deliver(3);
        const fs::path movie = dir / ("pr_" + std::to_string(c.orientation) + ".MOV");
        out->startRecording(movie, rec);
        loop.loop().runPending();
        // The start is reported before any frame of the recording has been delivered.
        ASSERT_EQ(rec->started.size(), 1u);
        EXPECT_TRUE(out->isRecording());
        deliver(40);  // 10 past the one-second limit
        stopAndWait();
        session.stopRunning();
        EXPECT_EQ(rec->errors.at(0), "");
        EXPECT_EQ(out->statistics().dropped, 0);
        ASSERT_TRUE(fs::exists(movie));
        // Only the movie itself may be in the directory. It is removed at the end of each case so
        // that this count holds for the next one.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary

        const auto p = vdtest::ffprobe(movie);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.get("format.format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_EQ(p.stream(0, "codec_name"), "prores");
        EXPECT_EQ(p.stream(0, "profile"), "HQ");
        EXPECT_EQ(p.stream(0, "codec_tag_string"), "apch");
        EXPECT_EQ(p.stream(0, "pix_fmt"), "yuv422p10le");
        EXPECT_EQ(p.stream(0, "width"), "320");
        EXPECT_EQ(p.stream(0, "height"), "180");
        EXPECT_EQ(p.stream(0, "r_frame_rate"), "30/1");
        EXPECT_EQ(p.stream(0, "nb_read_frames"), "30");
        EXPECT_EQ(p.stream(0, "duration"), "1.000000");
        // Compares angles modulo a full turn, so 270 matches -90: 270 + 90 = 360, remainder 0. The
        // added 360 is for negative differences, whose remainder is negative in C++: -90 against
        // 180 gives -270, then 90, a mismatch. A track without a rotation counts as 0.
        EXPECT_EQ(((p.rotation(0).value_or(0) - c.rotation) % 360 + 360) % 360, 0) << p.rotation(0).value_or(0);
        if (c.microphone) {
            ASSERT_EQ(p.get("format.nb_streams"), "2");
            EXPECT_EQ(p.stream(1, "codec_name"), "pcm_s16le");
            EXPECT_EQ(p.stream(1, "codec_tag_string"), "sowt");
            EXPECT_EQ(p.stream(1, "sample_rate"), "48000");
            EXPECT_EQ(p.stream(1, "channels"), "1");
            EXPECT_NEAR(std::stod(p.stream(1, "duration")), 1.0, 0.001);
        } else {
            EXPECT_EQ(p.get("format.nb_streams"), "1");
        }
        fs::remove(movie);
    }
}

TEST_F(MovieFileOutputTest, ARecordingWithoutARunningSessionEndsAtOnceWithoutAFile) {
    // Not added to the session: it gets no frames and says why.
    session.startRunning();
    const fs::path movie = dir / "pr_1.MOV";
    out->startRecording(movie, rec);
    loop.loop().runPending();
    EXPECT_TRUE(rec->started.empty());
    // The refusal arrives through the finish callback alone, without a start before it.
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_NE(rec->errors[0].find("no running capture session"), std::string::npos);
    EXPECT_FALSE(out->isRecording());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MovieFileOutputTest, AWriterThatFailsEndsTheRecordingWithItsReasonAndLeavesNoFile) {
    // Must be in place before startRecording(), so that the recording gets the failing writer. The
    // fixture's destructor takes it out again.
    MovieFileOutput::setWriterFactoryForTesting(vdtest::FailingProResWriter::factory(40));
    out->setAudioInput(std::make_shared<SimulatedMicrophone>());
    session.addOutput(out);
    session.startRunning();
    const fs::path movie = dir / "pr_1.MOV";
    out->startRecording(movie, rec);
    deliver(45);
    ASSERT_EQ(rec->errors.size(), 1u);  // at frame 40, without a stop
    EXPECT_EQ(rec->errors[0], "frame 40: No space left on device");
    EXPECT_FALSE(out->isRecording());
    // Only frames the writer took are counted: the fortieth failed, which leaves 39.
    EXPECT_EQ(out->statistics().recorded, 39);
    EXPECT_TRUE(fs::is_empty(dir));  // neither the movie nor its temporary
    // The stop that follows changes nothing.
    out->stopRecording();
    // Gives a second finish callback the chance to arrive; without this the count below would
    // prove nothing.
    loop.loop().runPending();
    EXPECT_EQ(rec->finished.size(), 1u);
}

}  // namespace

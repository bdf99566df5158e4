// The viewer's controller against instances in the same process.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"
#include "viewer/ViewerController.h"
#include "ViewerTestSupport.h"

using namespace viewertest;
using vd::viewer::ViewerController;
namespace fs = std::filesystem;

namespace {

// One viewer with its own registry, settings file and output folder, all driven by a manual loop.
// Members are destroyed in reverse order, so the registry, store and loop that the viewer was
// given outlive it. Tests declare their instance after the rig, so it goes before any of these.
struct Rig {
    vdtest::ManualLoopScope scope;
    vdtest::TempDir dir;
    std::unique_ptr<net::ServiceRegistry> reg = net::makeInProcessRegistry();
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<ViewerController> viewer;
    fs::path out() const { return dir.path() / "out"; }
    fs::path settingsFile() const { return dir.path() / "cfg" / "settings.plist"; }
    platform::dispatch::ManualMainLoop& loop() { return scope.loop(); }
    Rig() {
        store = std::make_unique<platform::UserDefaults>(settingsFile());
        viewer = std::make_unique<ViewerController>(*reg, loop(), vd::Settings(*store),
                                                    ViewerController::Config{out(), "Viewer", "1.00"});
        viewer->start();
    }
    ~Rig() {
        // The viewer goes first, then the loop runs whatever is still queued while the registry
        // and the store exist.
        viewer.reset();
        loop().runPending();
    }
    bool until(const std::function<bool()>& f) { return loop().runUntil(f, kWait); }
    // True means only that connecting has begun. A wrong code also gives true here and shows up
    // later as Refused, so tests wait for the link state they expect. It is false if no instance
    // is found in time.
    bool join(const std::string& code) {
        if (!until([&] { return !viewer->instances().empty(); })) return false;
        viewer->setSecretCode(code);
        return viewer->connect();
    }
};

}  // namespace

TEST(ViewerController, JoinsWithTheCodeShowsThePreviewUprightSavesARunAndFiresTheShutter) {
    Rig rig;
    LinkInstance inst(*rig.reg, rig.loop());
    ASSERT_TRUE(rig.until([&] { return !rig.viewer->instances().empty(); }));
    EXPECT_EQ(rig.viewer->instances()[0].name, "Instance");
    EXPECT_EQ(rig.viewer->instances()[0].version, "10.27");
    ASSERT_TRUE(rig.join(kCode));
    // Both ends are checked, since the viewer can be connected before the instance's indicator has
    // turned green.
    ASSERT_TRUE(rig.until([&] {
        return rig.viewer->link() == ViewerController::Link::Connected &&
               inst.link->indicator() == mv::DeviceViewerLink::Indicator::Green;
    }));
    EXPECT_EQ(rig.viewer->statusText(), "Connected to Instance");
    EXPECT_EQ(inst.link->viewerSessionCount(), 1);

    // The code stays in the viewer's own file, readable by its owner only.
    const auto perms = fs::status(rig.settingsFile()).permissions();
    // The mask leaves the permission bits, which have to be exactly read and write for the owner,
    // 0600.
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A second store opened on the same file shows that the code reached the disk and not just the
    // viewer's memory.
    platform::UserDefaults reread(rig.settingsFile());
    EXPECT_EQ(vd::Settings(reread).get(vd::settings::kViewerSecretCode), kCode);

    // A 64 x 48 frame turned by EXIF orientation 6 shows as 24 x 32, upright.
    const Bytes px = frame(64, 48);
    // Rows are 64 * 4 = 256 bytes long. Orientation 6 turns 64 x 48 into 48 x 64, and the expected
    // 24 x 32 is half of that on each side.
    ASSERT_TRUE(inst.link->sendPreview(px, 64, 48, 64 * 4, 6));
    ASSERT_TRUE(rig.until([&] { return rig.viewer->previewCount() == 1; }));
    ASSERT_TRUE(rig.viewer->preview());
    EXPECT_EQ(rig.viewer->preview()->width, 24);
    EXPECT_EQ(rig.viewer->preview()->height, 32);
    EXPECT_EQ(rig.viewer->streamName(), "Vududadoro MVC : LIVE PREVIEW");

    std::vector<Bytes> photos;
    for (int n = 1; n <= 5; ++n) photos.push_back(jpeg(40, 30, n));
    inst.link->startRun(mv::StreamFormat::Jpeg, 5);
    int fed = 0;
    // Hands itself to the link as the callback, so a photo follows when the link calls back for
    // the one before. It refers to itself and to fed by reference, so both have to live as long as
    // callbacks may come. The sixth call finds fed at 5 and stops the chain.
    std::function<void()> next = [&] {
        if (fed == 5) return;
        ++fed;
        inst.link->photo(fed, photos[static_cast<std::size_t>(fed - 1)], next);
    };
    next();
    ASSERT_TRUE(rig.until([&] { return !rig.viewer->runs().empty() && rig.viewer->runs()[0].photos.size() == 5; }));
    EXPECT_EQ(rig.viewer->runStripText(), "Run 1: 5 of 5");
    EXPECT_FALSE(inst.link->run()->stoppedEarly());  // every photo was acknowledged in time
    const fs::path runDir = rig.out() / "Instance" / "run_001";
    for (int n = 1; n <= 5; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", n);
        // The bytes have to match exactly, so a photo is stored as it was sent and not encoded
        // again.
        EXPECT_EQ(platform::files::readAll(runDir / name), photos[static_cast<std::size_t>(n - 1)]) << name;
    }
    // Five files in the whole folder means that the preview was shown but not stored.
    EXPECT_EQ(filesBelow(rig.out()).size(), 5u);
    EXPECT_EQ(rig.viewer->acksSent(), 6);  // the preview and each photo; none for the header-only packet

    ASSERT_TRUE(rig.viewer->shutter());
    ASSERT_TRUE(rig.until([&] { return inst.shutters == 1; }));

    // The received runs play at 10 photos a second of the main loop's clock. The
    // clock is read between two photos' times, never on one (where rounding decides).
    rig.viewer->playSets();
    EXPECT_EQ(rig.viewer->playbackText(), "Playing 1 of 5");
    // Each photo lasts 0.1 s, so 0.15 s falls within photo 2, which runs from 0.1 to 0.2.
    rig.loop().advance(0.15);
    EXPECT_EQ(rig.viewer->playbackText(), "Playing 2 of 5");
    // The clock is now at 0.45 s, within photo 5, which runs from 0.4 to 0.5.
    rig.loop().advance(0.3);
    EXPECT_EQ(rig.viewer->playbackText(), "Playing 5 of 5");
    ASSERT_TRUE(rig.viewer->playbackFrame());
    EXPECT_EQ(rig.viewer->playbackFrame()->width, 40);
    // At 0.55 s the fifth photo's time is over, and playback ends instead of starting again.
    rig.loop().advance(0.1);
    EXPECT_FALSE(rig.viewer->playing());

    // Leaving and joining again keeps the saved run: the next one is run_002.
    rig.viewer->disconnect();
    // The instance has to have seen the first viewer leave, or the later wait for a connected
    // viewer could be met by the old session.
    ASSERT_TRUE(rig.until([&] { return !inst.link->viewerConnected(); }));
    // This controller shares the first one's store and is given no code, so it can join only with
    // the one saved there.
    auto again = std::make_unique<ViewerController>(*rig.reg, rig.loop(), vd::Settings(*rig.store),
                                                    ViewerController::Config{rig.out(), "Viewer", "1.00"});
    again->start();
    ASSERT_TRUE(rig.until([&] { return !again->instances().empty(); }));
    again->connect();
    ASSERT_TRUE(rig.until([&] { return inst.link->viewerConnected(); }));
    inst.link->startRun(mv::StreamFormat::Jpeg, 2);
    fed = 0;
    std::function<void()> two = [&] {
        if (fed == 2) return;
        ++fed;
        inst.link->photo(fed, photos[0], two);
    };
    two();
    ASSERT_TRUE(rig.until([&] { return !again->runs().empty() && again->runs()[0].photos.size() == 2; }));
    // The new controller has an empty list of runs, yet its first folder is run_002. The number
    // therefore has to take account of what is already on disk.
    EXPECT_EQ(again->runs()[0].run.dir, rig.out() / "Instance" / "run_002");
    EXPECT_EQ(platform::files::readAll(runDir / "05.jpg"), photos[4]);
}

TEST(ViewerController, AWrongCodeIsRefusedAndGetsNothing) {
    Rig rig;
    LinkInstance inst(*rig.reg, rig.loop());
    // The join itself succeeds; the refusal is the instance's answer and arrives through the loop.
    ASSERT_TRUE(rig.join("Up Tide Up"));
    ASSERT_TRUE(rig.until([&] { return rig.viewer->link() == ViewerController::Link::Refused; }));
    EXPECT_EQ(rig.viewer->statusText(), "Refused: wrong secret code");
    EXPECT_EQ(inst.link->viewerSessionCount(), 0);
    // With no session the preview is not sent and the call returns false. The row length is 8 * 4
    // = 32.
    EXPECT_FALSE(inst.link->sendPreview(frame(8, 8), 8, 8, 32, 1));
    EXPECT_FALSE(rig.viewer->shutter());
    EXPECT_EQ(rig.viewer->bytesReceived(), 0u);
    EXPECT_EQ(inst.shutters, 0);
}

TEST(ViewerController, AnEarlyExitMarksTheRunAndTheInstanceNameStaysInsideTheOutputFolder) {
    Rig rig;
    ScriptedInstance inst(*rig.reg, rig.loop(), "../../evil/..");
    const Bytes p1 = jpeg(16, 16, 1), p2 = jpeg(16, 16, 2);
    // Forty bytes with "ftypheic" at offset 4, where a HEIF file has its type box. That is enough
    // for the viewer to name the photo .heic, so the extension follows the content.
    Bytes heif(40, 0);
    std::copy_n("ftypheic", 8, heif.begin() + 4);
    // The header-only packet opens a run of three photos, of which two arrive before the early
    // exit. The damaged text in between must not end the connection, which the Connected check
    // further down confirms.
    inst.script = {ScriptedInstance::streamData(1, ScriptedInstance::headerOnly(3)),
                   ScriptedInstance::streamData(1, ScriptedInstance::packet(1, p1)),
                   ScriptedInstance::streamData(1, ScriptedInstance::packet(2, heif)),
                   ScriptedInstance::frameBytes(pn::FrameType::Data, 0, Bytes{0xC3, 0x28, 0xFF}),  // not UTF-8
                   ScriptedInstance::text(mv::TextCommand::ExitingEarly),
                   // After the early exit, packet 1 is a preview again.
                   ScriptedInstance::streamData(1, ScriptedInstance::packet(1, p2))};
    ASSERT_TRUE(rig.join(kCode));
    ASSERT_TRUE(rig.until([&] { return rig.viewer->previewCount() == 1 && inst.ackIds.size() == 3; }));
    EXPECT_EQ(rig.viewer->runStripText(), "Run 1: 2 of 3, stopped early");
    // The last 1 belongs to the preview. The header-only packet and the text frames add nothing to
    // the list.
    EXPECT_EQ(inst.ackIds, (std::vector<int>{1, 2, 1}));
    auto info = mv::decodeTxt(inst.invite);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["version"], "1.00");

    const auto files = filesBelow(rig.out());
    ASSERT_EQ(files.size(), 2u);
    // Both paths are resolved before they are compared, so a symbolic link in the temporary path
    // cannot distort the result.
    const fs::path outDir = fs::weakly_canonical(rig.out());
    for (const auto& f : files) {
        const auto rel = fs::weakly_canonical(f).lexically_relative(outDir);
        // A path outside the folder would be relative with a leading "..", such as ../evil/01.jpg.
        EXPECT_FALSE(rel.empty() || *rel.begin() == "..") << f;
    }
    const auto& run = rig.viewer->runs()[0];
    ASSERT_EQ(run.photos.size(), 2u);
    EXPECT_EQ(run.photos[0].filename(), "01.jpg");
    EXPECT_EQ(run.photos[1].filename(), "02.heic");
    EXPECT_EQ(platform::files::readAll(run.photos[0]), p1);
    EXPECT_EQ(rig.viewer->link(), ViewerController::Link::Connected);

    // "Play Sets on Mac" from the instance plays what was received.
    inst.send(ScriptedInstance::text(mv::TextCommand::PlaySets));
    ASSERT_TRUE(rig.until([&] { return rig.viewer->playing(); }));
    EXPECT_EQ(rig.viewer->playbackText(), "Playing 1 of 2");
}

TEST(ViewerController, ARunOpenedBeforeTheLastWasWholeLeavesThatOneStoppedEarly) {
    Rig rig;
    ScriptedInstance inst(*rig.reg, rig.loop(), "Instance");
    using S = ScriptedInstance;
    // Run 1 gets one of its three photos when the second header arrives, with no early exit
    // message in between. The new header alone has to close the old run.
    inst.script = {S::streamData(1, S::headerOnly(3)), S::streamData(1, S::packet(1, jpeg(8, 8, 1))),
                   S::streamData(1, S::headerOnly(2)), S::streamData(1, S::packet(1, jpeg(8, 8, 2)))};
    ASSERT_TRUE(rig.join(kCode));
    ASSERT_TRUE(rig.until([&] { return rig.viewer->runs().size() == 2 && rig.viewer->runs()[1].photos.size() == 1; }));
    EXPECT_TRUE(rig.viewer->runs()[0].run.stoppedEarly);
    EXPECT_EQ(rig.viewer->runStripText(), "Run 2: 1 of 2");
    // Photo numbers start again at 01 in each run, and the separate folders keep them apart.
    EXPECT_EQ(rig.viewer->runs()[1].photos[0], rig.out() / "Instance" / "run_002" / "01.jpg");
}

// Each hostile stream ends the connection with "damaged stream", and nothing
// of it is stored.
TEST(ViewerController, HostileInputClosesTheConnectionAndStoresNothing) {
    using S = ScriptedInstance;
    // The length bytes 00 01 00 01 read as 65,537, one more than 65,536. Only 100 bytes of body
    // follow and the instance does not close, so the viewer has to refuse on the length alone.
    Bytes hugeBody = {static_cast<std::uint8_t>(pn::FrameType::Data), 0x00, 0x01, 0x00, 0x01};  // 65,537
    hugeBody.resize(hugeBody.size() + 100, 'x');
    // The same opening bytes as a handshake, sent where a frame is expected.
    Bytes secondHello(vd::mvc::kHelloSize, 0);
    std::copy_n("VDMP\x01", 5, secondHello.begin());
    // A valid run header, then a photo announced as 60,000,000 bytes of which 10,000 arrive. The
    // size is within what the viewer accepts, so nothing is wrong until the connection ends.
    Bytes sixtyMb = S::headerOnly(2);
    const auto h = mv::embedPktHdr(1, 60'000'000);
    sixtyMb.insert(sixtyMb.end(), h.begin(), h.end());
    sixtyMb.resize(sixtyMb.size() + 10'000, 0xAB);
    struct Case {
        const char* name;
        std::vector<Bytes> script;
        // True where the input is merely cut short, so that only the end of the connection shows
        // the damage. False where the viewer has to see the fault and close the connection itself.
        bool close;
    };
    const std::vector<Case> cases = {
        {"a cut frame header", {Bytes{static_cast<std::uint8_t>(pn::FrameType::StreamData), 0, 0}}, true},
        {"a body of 65,537", {hugeBody}, false},
        {"an unknown type", {Bytes{0x09, 0, 0, 0, 0}}, false},
        {"data for an unopened stream", {S::streamData(7, S::packet(1, Bytes{0xFF, 0xD8, 1}))}, false},
        {"a second handshake", {secondHello}, false},
        {"an McPktHdr promising 60 MB, then close", {S::streamData(1, sixtyMb)}, true},
        {"three McAck bytes, then close", {S::streamData(1, Bytes{0x04, 0x00, 0x00})}, true},
        {"a header of id 0", {S::streamData(1, Bytes{0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5})}, false},
        {"the stream closed inside a photo",
         {S::streamData(1, S::headerOnly(2)), S::streamData(1, Bytes{0x04, 0x00, 0x01, 0x00, 0xFF, 0xD8}),
          S::frameBytes(pn::FrameType::StreamClose, 1, {})},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that files, counters and link state of one cannot hide a
        // failure in the next.
        Rig rig;
        ScriptedInstance inst(*rig.reg, rig.loop(), "Hostile");
        inst.script = c.script;
        inst.closeAfter = c.close;
        ASSERT_TRUE(rig.join(kCode));
        // Waits for both ends, as the instance learns of the close separately from the viewer's
        // own change of state.
        ASSERT_TRUE(rig.until([&] { return rig.viewer->link() == ViewerController::Link::Damaged && inst.closed; }));
        EXPECT_EQ(rig.viewer->statusText(), "Connection closed: damaged stream");
        // This holds even for the cases that open a run first: a photo that is not whole leaves no
        // partial file.
        EXPECT_TRUE(filesBelow(rig.out()).empty());
        EXPECT_EQ(rig.viewer->previewCount(), 0);
        EXPECT_TRUE(inst.ackIds.empty());
    }
}

// One byte changed on the way, anywhere in a record (its length, its sealed
// bytes), ends the connection as damaged: the altered photo and those after it
// are neither stored nor acknowledged, and only the whole photos that came
// before it stay, the run marked stopped early.
TEST(ViewerController, AFlippedByteEndsTheConnectionAsDamagedAndStoresNothingOfIt) {
    using S = ScriptedInstance;
    const Bytes p1 = jpeg(16, 16, 1), p2 = jpeg(16, 16, 2), p3 = jpeg(16, 16, 3);
    struct Case {
        int photo;  // the photo whose record is changed
        std::size_t at;
    };
    for (const Case c : {Case{1, 0}, Case{1, 3}, Case{1, 4}, Case{1, 60}, Case{2, 2}, Case{2, 5}, Case{2, 200}}) {
        SCOPED_TRACE(testing::Message() << "photo " << c.photo << ", byte " << c.at);
        Rig rig;
        ScriptedInstance inst(*rig.reg, rig.loop(), "Instance");
        inst.script = {S::streamData(1, S::headerOnly(3))};
        // For the cases on photo 2 the first photo goes through unchanged, so there is something
        // that has to survive.
        if (c.photo == 2) inst.script.push_back(S::streamData(1, S::packet(1, p1)));
        ASSERT_TRUE(rig.join(kCode));
        // The run header and any earlier photo have to be through before the change is armed,
        // otherwise it could hit one of their records instead.
        ASSERT_TRUE(rig.until([&] {
            return rig.viewer->runs().size() == 1 && inst.ackIds.size() == static_cast<std::size_t>(c.photo - 1);
        }));
        inst.flipAt = c.at;
        // The photos after the changed one are sent intact, which shows that nothing is accepted
        // once the stream is damaged.
        for (int n = c.photo; n <= 3; ++n) inst.send(S::streamData(1, S::packet(n, n == 1 ? p1 : n == 2 ? p2 : p3)));
        ASSERT_TRUE(rig.until([&] { return rig.viewer->link() == ViewerController::Link::Damaged && inst.closed; }));
        EXPECT_EQ(rig.viewer->statusText(), "Connection closed: damaged stream");
        // No acknowledgement is added after the change: the count stays at 0 for photo 1 and at 1
        // for photo 2.
        EXPECT_EQ(inst.ackIds.size(), static_cast<std::size_t>(c.photo - 1));
        const auto files = filesBelow(rig.out());
        if (c.photo == 1) {
            EXPECT_TRUE(files.empty());
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].filename(), "01.jpg");
            EXPECT_EQ(platform::files::readAll(files[0]), p1);
        }
        // The run stays listed even with no photos, because its header had arrived intact.
        ASSERT_EQ(rig.viewer->runs().size(), 1u);
        EXPECT_TRUE(rig.viewer->runs()[0].run.stoppedEarly);
        EXPECT_EQ(rig.viewer->runs()[0].photos.size(), static_cast<std::size_t>(c.photo - 1));
    }
}

TEST(RateMeter, CountsWhatCameInTheLastSecond) {
    vd::viewer::RateMeter m;
    for (int i = 0; i < 30; ++i) m.add(10.0 + i / 15.0);  // 15 a second for 2 s
    // The last entry is at 11.933, so entries 15 to 29 lie within the second before it, which
    // makes 15. Entry 14 is exactly one second old and rounding may count it too, hence the
    // tolerance of 1.
    EXPECT_NEAR(m.rate(10.0 + 29 / 15.0), 15.0, 1.0);
    // The newest entry is about 8 s old by then, so the rate has to fall to exactly zero without
    // anything new being added.
    EXPECT_DOUBLE_EQ(m.rate(20.0), 0.0);
}

/*
 * Drives the share sheet and the application object through real effects: files are copied into
 * temporary folders, sheets are worked by tapping their titles, and the application runs its event
 * loop until a task queued at launch quits it. A presented sheet asks its item source for the
 * files of the tapped activity, a worker copies them, and the completion runs on the main loop.
 * Waiting by hand therefore means draining the global queue first and running the pending
 * main-loop work second. The application tests record delegate calls and compare their order, or
 * resize the native window and count repaints.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWindow>
#include <fstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"
#include "support/TestMain.h"
#include "support/platform/ui/RecordingActivityPresenter.h"

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {
// Creates missing parent folders first. The stream is a temporary that closes at the end of its
// statement, so the file is complete when the path is returned.
fs::path writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
    return p;
}
// A file that cannot be opened reads as an empty string, so comparing it with expected text fails
// instead of throwing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Answers every activity with a fixed list and counts the questions.
struct Items : ActivityItemSource {
    std::vector<fs::path> items;
    std::vector<std::string> asked;
    // With no items the placeholder is an empty path, since items[0] must not be touched then.
    fs::path activityViewControllerPlaceholderItem() override { return items.empty() ? fs::path() : items[0]; }
    std::vector<fs::path> itemsForActivityType(const std::string& a) override {
        asked.push_back(a);
        return items;
    }
};
}  // namespace

TEST(ShareSheet, AirDropCopiesAllItemsOtherActivitiesTheFirst) {
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    auto a = writeFile(tmp.path() / "src" / "IMG_0001.JPG", "one");
    auto b = writeFile(tmp.path() / "src" / "IMG_0002.JPG", "two");
    writeFile(tmp.path() / "nearby" / "IMG_0001.JPG", "older");  // never replaced
    // AirDrop writes into the first folder, Save to Files into the second.
    FolderActivityPresenter p(tmp.path() / "nearby", tmp.path() / "files");

    ShareResult r = p.perform(kActivityAirDrop, {a, b});
    ASSERT_TRUE(r.completed) << r.error;
    ASSERT_EQ(r.written.size(), 2u);
    // The name is taken, so "-1" goes in before the extension. The second file meets no clash and
    // keeps its name.
    EXPECT_EQ(r.written[0].filename(), "IMG_0001-1.JPG");
    EXPECT_EQ(readFile(tmp.path() / "nearby" / "IMG_0001.JPG"), "older");
    EXPECT_EQ(readFile(r.written[0]), "one");
    EXPECT_EQ(readFile(tmp.path() / "nearby" / "IMG_0002.JPG"), "two");

    // The order is reversed to show that the first of the list is saved, not the first by name.
    r = p.perform(kActivitySaveToFiles, {b, a});
    ASSERT_TRUE(r.completed);
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(r.written[0], tmp.path() / "files" / "IMG_0002.JPG");
    EXPECT_FALSE(fs::exists(tmp.path() / "files" / "IMG_0001.JPG"));

    // A missing source is reported in the result, with an error text, and not thrown.
    r = p.perform(kActivityAirDrop, {tmp.path() / "missing.jpg"});
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.error.empty());
}

// A large AirDrop copy runs on a worker: the main loop keeps turning until
// the sheet completes.
TEST(ShareSheet, ALargeCopyLeavesTheMainLoopTurning) {
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    Window w(Size(393, 852));
    auto vc = std::make_shared<ViewController>();
    w.setRootViewController(vc);
    UiDriver ui(w);
    const fs::path big = tmp.path() / "zlt_05_001.zltx";
    // 96 MiB, so that the copy lasts long enough for a 2 ms timer to fire meanwhile.
    writeFile(big, std::string(96u << 20, 'z'));
    FolderActivityPresenter p(tmp.path() / "nearby", tmp.path() / "files");
    Items source;
    source.items = {big};
    int done = 0;
    ActivitySheet sheet;
    // The sheet gets the address of a local, which has to stay alive until the completion has run.
    sheet.delegate = &source;
    sheet.completion = [&](const ShareResult&) { ++done; };
    p.present(sheet, vc.get());
    ui.tap("AirDrop");
    int turns = 0;
    platform::dispatch::Timer tick;
    // A copy made inside the tap would be over before this repeating timer is even scheduled;
    // counting its ticks shows that the main loop was free during the copy.
    tick.schedule(0.002, [&] { ++turns; }, true);
    EXPECT_TRUE(loop.loop().runUntil([&] { return done == 1; }, 60));
    // The callback writes to the local `turns`, so the timer is stopped before the count is read.
    tick.invalidate();
    EXPECT_GT(turns, 0) << "the copy held the main loop";
    EXPECT_EQ(fs::file_size(tmp.path() / "nearby" / "zlt_05_001.zltx"), 96u << 20);
    // Lets the worker finish before the presenter and the temporary folder are destroyed.
    platform::dispatch::drainGlobalQueue();
}

TEST(ShareSheet, TheSheetCompletesOnTheMainLoopAfterTheCopy) {
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    Window w(Size(393, 852));
    auto vc = std::make_shared<ViewController>();
    w.setRootViewController(vc);
    UiDriver ui(w);
    auto a = writeFile(tmp.path() / "a.mp4", "movie");
    FolderActivityPresenter p(tmp.path() / "nearby", tmp.path() / "files");
    Items source;
    source.items = {a};
    ShareResult got;
    int done = 0;
    ActivitySheet sheet;
    sheet.delegate = &source;
    // Captures by reference, so the same sheet serves all three presentations below and `done` is
    // set back to 0 before each further one.
    sheet.completion = [&](const ShareResult& r) {
        got = r;
        ++done;
    };
    p.present(sheet, vc.get());
    ASSERT_TRUE(ui.find("Save to Files"));
    ui.tap("Save to Files");
    // The order matters: draining waits for the copy on the worker, and only then is the
    // completion there for the main loop to run.
    platform::dispatch::drainGlobalQueue();
    loop.loop().runPending();
    EXPECT_EQ(done, 1);
    // The source is asked once, for the tapped activity, and not for every button the sheet
    // offers.
    EXPECT_EQ(source.asked, std::vector<std::string>{"Save to Files"});
    EXPECT_EQ(got.activityType, "Save to Files");
    EXPECT_EQ(readFile(tmp.path() / "files" / "a.mp4"), "movie");
    EXPECT_FALSE(ui.find("AirDrop"));

    // A copy that fails is shown by the sheet; the completion still runs once.
    source.items = {tmp.path() / "gone.mp4"};
    done = 0;
    sheet.popoverSourcePoint = Point(49.125, 106.5);
    sheet.excludedActivityTypes = {"Save to Files"};
    p.present(sheet, vc.get());
    EXPECT_FALSE(ui.find("Save to Files"));
    ui.tap("AirDrop");
    platform::dispatch::drainGlobalQueue();
    loop.loop().runPending();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(got.completed);
    // The failure notice stays up until it is dismissed, but the completion has already run by
    // then.
    EXPECT_TRUE(ui.find("\nAirDrop Failed"));
    ui.tap("Dismiss");

    // The recording fake stands in for it in other tests.
    auto fake = std::make_shared<RecordingActivityPresenter>();
    setActivityPresenter(fake);
    done = 0;
    source.items = {a};
    activityPresenter().present(sheet, nullptr);
    loop.loop().runPending();
    EXPECT_EQ(done, 1);
    // Stops the test on an empty list, because the lines below index its first element.
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].items, std::vector<fs::path>{a});
    EXPECT_EQ(fake->calls[0].placeholder, a);
    EXPECT_EQ(fake->calls[0].excludedActivityTypes, std::vector<std::string>{"Save to Files"});
    // The presenter is shared by the whole process; leaving the fake in place would carry it into
    // later tests.
    setActivityPresenter(nullptr);
}

TEST(Application, ZoomOptionAndFit) {
    std::vector<std::string> args = {"app", "--zoom", "2", "--device", "iPhone16,1"};
    // The option and its value are both taken out of the list, leaving three of the five arguments
    // for other readers.
    EXPECT_EQ(Application::takeZoomOption(args), 2);
    EXPECT_EQ(args, (std::vector<std::string>{"app", "--device", "iPhone16,1"}));
    args = {"app", "--zoom=x"};
    // A value that is no number gives no zoom, yet the option is still removed and only "app"
    // remains.
    EXPECT_EQ(Application::takeZoomOption(args), std::nullopt);
    EXPECT_EQ(args.size(), 1u);
    // The smaller of the two ratios decides, and from 1 upwards it is cut to a whole number: 1040
    // / 852 is about 1.22 and gives 1, 2120 / 852 is about 2.49 and gives 2.
    EXPECT_EQ(Application::fittingZoom(Size(393, 852), Size(1920, 1040)), 1);
    EXPECT_EQ(Application::fittingZoom(Size(393, 852), Size(3840, 2120)), 2);
    // A device screen taller than the desktop is scaled down to fit it.
    EXPECT_DOUBLE_EQ(Application::fittingZoom(Size(393, 852), Size(300, 426)), 0.5);
    // Below 1 the ratio is kept exact. Width would allow 1920 / 1080, but height only 1160 / 1920,
    // about 0.6.
    EXPECT_DOUBLE_EQ(Application::fittingZoom(Size(1080, 1920), Size(1920, 1160)), 1160.0 / 1920.0);
}

namespace {
struct Log : ApplicationDelegate {
    std::vector<std::string> e;
    void willResignActive() override { e.push_back("resign"); }
    void didEnterBackground() override { e.push_back("background"); }
    void willEnterForeground() override { e.push_back("foreground"); }
    void didBecomeActive() override { e.push_back("active"); }
    void willTerminate() override { e.push_back("terminate"); }
};
}  // namespace

TEST(Application, LifeCycleSendsEachTransitionOnce) {
    Log log;
    LifeCycle lc(&log);
    lc.activate();
    lc.activate();
    lc.resign();
    lc.resign();
    lc.activate();
    lc.background();  // minimised while active: resign first
    lc.activate();
    lc.terminate();
    lc.terminate();
    // Nine calls and nine entries, but not one for one: the three repeated calls add nothing,
    // while background, the activate after it and the first terminate add two each.
    EXPECT_EQ(log.e, (std::vector<std::string>{"active", "resign", "active", "resign", "background",
                                               "foreground", "active", "resign", "terminate"}));
}

TEST(Application, RunsHeadlessAndQuitsFromTheMainQueue) {
    Log log;
    struct Launch : Log {
        bool launched = false;
        void didFinishLaunching(Application& app) override {
            launched = true;
            EXPECT_GE(app.window().size().width, 1);
            // Quitting is delayed so that the launch can finish and the application become active
            // first.
            platform::dispatch::mainAfter(0.05, [&app] { app.quit(); });
        }
    } d;
    int argc = 3;
    // Writable arrays, since argv takes non-const pointers and the application edits the argument
    // list.
    char a0[] = "app", a1[] = "--zoom", a2[] = "2";
    char* argv[] = {a0, a1, a2, nullptr};
    {
        Application app(argc, argv);
        // The constructor has consumed "--zoom 2", so only the program name is left.
        EXPECT_EQ(argc, 1);
        app.setDelegate(&d);
        auto vc = std::make_shared<ViewController>();
        app.window().setRootViewController(vc);
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(app.zoom(), 2);
    }
    EXPECT_TRUE(d.launched);
    ASSERT_FALSE(d.e.empty());
    EXPECT_EQ(d.e.front(), "active");
    EXPECT_EQ(d.e.back(), "terminate");
}

// The native window repaints the whole screen after every resize: one at the
// size it already has (as a window manager may send), one that turns it to
// landscape and one back to portrait. Each is a resize event delivered to the
// shown window; the window records the refresh its paint ran.
TEST(Application, EveryResizeEndsInAFullRepaint) {
    struct Resizes : ApplicationDelegate {
        // Failures are gathered as text while the event loop runs and are checked after run() has
        // returned.
        std::vector<std::string> failures;
        int steps = 0;
        void didFinishLaunching(Application& app) override {
            platform::dispatch::mainAfter(0.05, [this, &app] {
                check(app);
                app.quit();
            });
        }
        // Delivers events until the window painted a refresh after `before`, at most two seconds.
        static bool paintedSince(Window& w, int before) {
            QElapsedTimer t;
            t.start();
            while (w.refreshCount() == before && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return w.refreshCount() > before;
        }
        void check(Application& app) {
            const auto windows = QGuiApplication::topLevelWindows();
            if (windows.size() != 1) {
                failures.push_back("no native window");
                return;
            }
            QWindow* native = windows.front();
            Window& w = app.window();
            paintedSince(w, -1);  // the first paint after showing
            // Taken from the real window, so the steps hold whatever zoom it was opened with.
            const QSize portrait = native->size();
            const QSize landscape(portrait.height(), portrait.width());
            struct Step {
                const char* what;
                QSize to;
                bool landscape;
            } const steps[] = {{"same size", portrait, false},
                               {"to landscape", landscape, true},
                               {"back to portrait", portrait, false}};
            for (const auto& s : steps) {
                ++this->steps;
                // Read before the event goes out, because sendEvent delivers at once and a paint
                // during it would otherwise be missed.
                const int before = w.refreshCount();
                // Sending the event does not itself change the size of the native window, so the
                // size check below shows that the application fitted it.
                QResizeEvent e(s.to, native->size());
                QCoreApplication::sendEvent(native, &e);
                if (!paintedSince(w, before)) failures.push_back(std::string(s.what) + ": no repaint");
                if ((w.size().width > w.size().height) != s.landscape)
                    failures.push_back(std::string(s.what) + ": wrong orientation");
                if (native->size() != s.to) failures.push_back(std::string(s.what) + ": native size not fitted");
            }
        }
    } d;
    int argc = 1;
    char a0[] = "app";
    char* argv[] = {a0, nullptr};
    {
        Application app(argc, argv);
        app.setDelegate(&d);
        auto vc = std::make_shared<ViewController>();
        vc->view()->setBackgroundColor(Color(0.2f, 0.6f, 0.3f));
        app.window().setRootViewController(vc);
        EXPECT_EQ(app.run(), 0);
    }
    // Guards against a check that did not run at all, which would leave `failures` empty too.
    EXPECT_EQ(d.steps, 3);
    EXPECT_TRUE(d.failures.empty()) << ::testing::PrintToString(d.failures);
}

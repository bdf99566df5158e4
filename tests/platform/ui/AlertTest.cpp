/*
 * Shows alerts on a simulated 393 x 852 window and checks their layout, actions, dismissal and
 * drawn pixels. App ties a manual loop, a window, a root controller and a driver together; tests
 * present an alert from the root controller, then read its view tree, tap a button by title, or
 * save the screen at scale 2. settingsDialog builds the large dialog shared by the layout test and
 * the first drawing test. The checks directly after presenting or rotating rely on unanimated
 * presentation and rotation finishing before the call returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace platform::ui;

namespace {

// Members are built in the order written and destroyed in reverse: the loop must exist before the
// window, and the window before the driver made from it. Reordering them would break that.
struct App {
    vdtest::ManualLoopScope loop;
    Window window{Size(393, 852)};
    std::shared_ptr<ViewController> vc = std::make_shared<ViewController>();
    UiDriver ui{window};
    App() {
        window.setRootViewController(vc);
        vc->view()->setBackgroundColor(Color::rgb255(28, 28, 30));
    }
};

// n must not be negative, as the cast would turn it into an enormous length.
std::string newlines(int n) {
    return std::string(size_t(n), '\n');
}

// A dialog like the camera settings: an empty title, a message of newlines
// that reserves the canvas, rows added in the presentation's completion.
std::shared_ptr<AlertController> settingsDialog(App& app, int lines, double maxHeight,
                                                std::vector<std::shared_ptr<SegmentedControl>>& rows,
                                                std::vector<std::string>& log) {
    auto ac = AlertController::alertControllerWithTitle("", newlines(lines), AlertControllerStyle::Alert);
    // The handlers keep a reference to the caller's log, so the log has to live for as long as a
    // button can be tapped.
    ac->addAction(AlertAction::actionWithTitle("Dismiss", AlertActionStyle::Default,
                                               [&log](AlertAction&) { log.push_back("Dismiss"); }));
    ac->addAction(AlertAction::actionWithTitle("Proceed", AlertActionStyle::Default,
                                               [&log](AlertAction&) { log.push_back("Proceed"); }));
    ac->setMaximumHeight(maxHeight);
    // The completion fills rows before settingsDialog returns; the layout test counts five of them
    // straight afterwards. It holds ac by value but rows by reference, so rows must still exist
    // when it runs.
    app.vc->presentViewController(ac, false, [ac, &rows] {
        auto canvas = ac->view()->subviews()[0];
        double w = canvas->bounds().width();
        const std::vector<std::vector<std::string>> items = {{"Wide", "Wide 2x", "Tele", "Front"},
                                                             {"8 Mpx", "4K30", "4K60", "12 Mpx"},
                                                             {"JPEG", "HEIC", "10-bit 4K"},
                                                             {"10", "20", "30"},
                                                             {"VM OFF", "H.264", "HEVC", "ALog"}};
        // The message length stands in for the orientation: 19 newlines select the portrait
        // spacing, and any other count, such as 15, the landscape one.
        const bool portrait = ac->message().size() == 19;
        // Row centres are 65 points apart in portrait and 50 in landscape. Each array needs one
        // entry per row of items, since the loop indexes it by row without a check. The last
        // entries, 310 and 250, are the lastRowY values of the layout test.
        const double portraitYs[] = {50, 115, 180, 245, 310}, landscapeYs[] = {50, 100, 150, 200, 250};
        const double* ys = portrait ? portraitYs : landscapeYs;
        for (size_t r = 0; r < items.size(); ++r) {
            auto seg = std::make_shared<SegmentedControl>(items[r]);
            int n = int(items[r].size());
            // The segments share nine tenths of the canvas, cut to whole points. On 270 points
            // four items get 60.75, cut to 60, and three items get 81.
            for (int i = 0; i < n; ++i) seg->setWidth(int(w * 0.9 / n), i);
            seg->setTitleTextAttributes({Font::boldSystemFont(13), Color::white()}, StateNormal);
            seg->setTitleTextAttributes({Font::boldSystemFont(13), Color::black()}, StateSelected);
            seg->setSelectedSegmentTintColor(Color::rgb255(200, 200, 205));
            seg->setBackgroundColor(Color::rgb255(72, 72, 74));
            seg->setBorderColor(Color::rgb255(44, 44, 46));
            seg->setBorderWidth(1);
            seg->setCornerRadius(5);
            seg->setClipsToBounds(true);
            seg->setCenter(Point(w / 2, ys[r]));
            // Stretches the row vertically and leaves its width alone. The centre set before stays
            // as it was, which the layout test confirms for the last row.
            seg->setTransform(AffineTransform::makeScale(1.0, 1.33));
            seg->setSelectedSegmentIndex(0);
            // The rows join the alert's own view beside the canvas, not inside it, so the styling
            // loop below, which goes down through the canvas, leaves them alone.
            ac->view()->addSubview(seg);
            rows.push_back(seg);
        }
    });
    // The panel styling, by position in the alert's view.
    ac->view()->setTintColor(Color::blue());
    // Walks first child, then first child again, then all of that view's children. The indexes are
    // unchecked, so both levels must exist; the walk comes after the presentation, and a change in
    // the alert's view nesting would break it.
    for (auto& v : ac->view()->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(Color::rgb255(229, 229, 234));
        // The first drawing test samples this orange border and the background above it, so new
        // colours or another border width need new expectations there.
        v->setBorderColor(Color::rgb255(255, 149, 0));
        v->setBorderWidth(5);
        v->setCornerRadius(10);
    }
    return ac;
}

}  // namespace

TEST(Alert, MessageNewlinesReserveRoomForCustomRowsWithinTheHeightLimit) {
    struct Case {
        int lines;
        double maxHeight;
        // Expected centre of the fifth row, in points from the top of the alert's view.
        double lastRowY;
    } cases[] = {{19, 405, 310}, {15, 345, 250}};
    for (auto& c : cases) {
        // A fresh window for each case, so the second alert is not presented over the first.
        App app;
        std::vector<std::shared_ptr<SegmentedControl>> rows;
        std::vector<std::string> log;
        auto ac = settingsDialog(app, c.lines, c.maxHeight, rows, log);
        // Stops here if the completion has not run, because the checks below index rows directly.
        ASSERT_EQ(rows.size(), 5u);
        Rect panel = ac->view()->bounds();
        EXPECT_DOUBLE_EQ(panel.width(), 270);
        // The maximum is a limit and not a fixed height; the panel may be lower than that.
        EXPECT_LE(panel.height(), c.maxHeight);
        EXPECT_EQ(ac->view()->subviews()[0]->bounds(), panel);  // the canvas covers the panel
        // Four-item rows have 60-point segments on a 270-point canvas, three-item rows 81.
        EXPECT_DOUBLE_EQ(rows[0]->widthForSegment(0), 60);
        EXPECT_DOUBLE_EQ(rows[2]->widthForSegment(0), 81);
        // The rows lie in the message's room, above the action buttons.
        auto dismiss = ac->buttonForAction("Dismiss");
        ASSERT_TRUE(dismiss);
        double actionsTop = dismiss->frame().minY();
        // The rows are drawn 1.33 times as tall as laid out, so it is the transformed frame that
        // has to clear the buttons.
        Rect lastRow = rows.back()->transformedFrame();
        EXPECT_LT(lastRow.maxY(), actionsTop) << c.lines;
        EXPECT_GT(lastRow.minY(), 20);
        EXPECT_DOUBLE_EQ(rows.back()->center().y, c.lastRowY);
    }
}

TEST(Alert, ActionsDismissThenRunInOrderAndDismissingTwiceIsANoop) {
    App app;
    std::vector<std::string> log;
    auto ac = AlertController::alertControllerWithTitle("", "");
    ac->setAttributedTitle(
        AttributedString("\nConfirm Delete", Font::withName("helveticaNeue-Bold", 20), Color::blue()));
    ac->setAttributedMessage(AttributedString("\n1 Burstling\nwill be Deleted\n",
                                              Font::withName("helveticaNeue-Bold", 18), Color::black()));
    // The handler captures ac by reference. A captured copy of the shared pointer would make the
    // alert own an action that owns the alert, and neither would be freed.
    auto del =
        AlertAction::actionWithTitle("Confirm Delete", AlertActionStyle::Destructive, [&](AlertAction&) {
            log.push_back("delete");
            ac->dismissViewControllerAnimated(false);  // already dismissed: a no-op
        });
    // Set before presenting; the button made for this action must carry the colour, which is
    // checked once the alert is shown.
    del->setTitleTextColor(Color::red());
    ac->addAction(del);
    ac->addAction(AlertAction::actionWithTitle("Dismiss", AlertActionStyle::Cancel,
                                               [&](AlertAction&) { log.push_back("dismiss"); }));
    EXPECT_EQ(ac->actions()[0]->title(), "Confirm Delete");
    EXPECT_EQ(ac->actions()[1]->style(), AlertActionStyle::Cancel);

    ac->dismissViewControllerAnimated(false);  // not shown: nothing happens
    bool completed = false;
    app.vc->presentViewController(ac, false, [&] { completed = true; });
    // Nothing turns the loop in between, so the completion must have run inside the call.
    EXPECT_TRUE(completed);
    // The window and the presenting controller each keep track of the alert, and both have to
    // agree.
    EXPECT_EQ(app.window.topPresentedViewController(), ac);
    EXPECT_EQ(app.vc->presentedViewController(), ac);
    EXPECT_EQ(ac->buttonForAction("Confirm Delete")->titleColorForState(StateNormal), Color::red());
    ASSERT_TRUE(app.ui.tap("Confirm Delete"));
    // Exactly one entry: the handler ran once, its own dismissal did not run it again, and the
    // cancel action stayed silent.
    EXPECT_EQ(log, (std::vector<std::string>{"delete"}));
    EXPECT_EQ(app.window.topPresentedViewController(), nullptr);
    // With the alert gone, its buttons can no longer be found by title.
    EXPECT_FALSE(app.ui.find("Dismiss"));

    // The rotation handler's "dismiss whatever is open".
    auto a2 = AlertController::alertControllerWithTitle("Menu", "");
    a2->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
    app.vc->presentViewController(a2, false);
    // Dismisses through the window, without naming the alert. The local a2 keeps the object alive,
    // so its state can still be asked afterwards.
    app.window.dismissAllPresented();
    EXPECT_TRUE(app.window.presentedViewControllers().empty());
    EXPECT_FALSE(a2->isPresented());
}

namespace {
// Records the order of the rotation hooks. The hook logs the coming size, closes whatever is
// presented, then registers one closure to run alongside the change and one for its end. Both
// closures hold the bare this pointer, so the controller must outlive the transition.
struct RotatingVC : ViewController {
    std::vector<std::string> log;
    void viewWillTransitionToSize(Size s, TransitionCoordinator& c) override {
        log.push_back("will " + std::to_string(int(s.width)));
        window()->dismissAllPresented();
        c.animateAlongsideTransition(
            [this, s] { log.push_back("along " + std::to_string(int(view()->bounds().width()))); },
            [this] { log.push_back("done"); });
    }
};
}  // namespace

TEST(Window, SizeTransitionRunsBeforeAndAfterHooks) {
    // Declared before the window, so it is destroyed after it.
    vdtest::ManualLoopScope loop;
    Window w(Size(393, 852));
    auto vc = std::make_shared<RotatingVC>();
    w.setRootViewController(vc);
    auto ac = AlertController::alertControllerWithTitle("Stats", "text");
    vc->presentViewController(ac, false);
    EXPECT_EQ(w.interfaceOrientation(), 1);
    w.rotate();
    EXPECT_EQ(w.size(), Size(852, 393));
    // The value goes from 1 to 3 as the window's sides swap.
    EXPECT_EQ(w.interfaceOrientation(), 3);
    // \"will 852\" shows that the hook receives the new size, and \"along 852\" that the view
    // already has it by the second step. All three entries are there once rotate returns.
    EXPECT_EQ(vc->log, (std::vector<std::string>{"will 852", "along 852", "done"}));
    EXPECT_FALSE(ac->isPresented());
}

// Draws a whole screen of controls under the dialog, but asserts just the image size and two
// sampled points; the rest of the picture is there to be looked at.
TEST(Render, SampleCameraScreenLooksRight) {
    App app;
    auto root = app.vc->view();
    // A camera-like screen: preview backing, readouts, round buttons, a slider.
    auto backing = std::make_shared<ImageView>(root->bounds());
    backing->setBackgroundColor(Color::rgb255(44, 44, 46));
    root->addSubview(backing);
    auto preview = std::make_shared<View>(Rect(0, 100, 393, 524));
    preview->setBackgroundColor(Color::rgb255(70, 90, 110));
    root->addSubview(preview);
    auto iso = std::make_shared<Label>(Rect(0, 0, 45, 30));
    // Works out to (48, 808), near the lower left corner.
    iso->setCenter(Point(393 / 2.0 - 148.5, 852 - 44));
    iso->setText("100");
    iso->setFont(Font::withName("helveticaNeue-Bold", 13));
    iso->setTextColor(Color::green());
    iso->setTextAlignment(TextAlignment::Center);
    iso->setBackgroundColor(Color::rgb255(58, 58, 60));
    iso->setBorderColor(Color::rgb255(99, 99, 102));
    iso->setBorderWidth(1);
    iso->setCornerRadius(5);
    iso->setClipsToBounds(true);
    root->addSubview(iso);
    auto is = std::make_shared<Label>(Rect(0, 0, 150, 50));
    is->setCenter(Point(196.5, 66.7));
    is->setText("IS: CINEMATIC");
    is->setTextColor(Color::yellow());
    is->setFont(Font::withName("helveticaNeue-Bold", 11));
    is->setTextAlignment(TextAlignment::Center);
    root->addSubview(is);
    // An empty title or symbol leaves that part unset, so one helper makes both text and picture
    // buttons. The frame gives the size and the centre then places it; a radius of 30 on a side of
    // 60 makes the circle.
    auto makeCircle = [&](const std::string& title, const std::string& symbol, Point c, Color tint) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect(0, 0, 60, 60));
        b->setCenter(c);
        if (!title.empty()) b->setTitle(title);
        if (!symbol.empty()) b->setImage(Image::systemImage(symbol));
        b->titleLabel()->setFont(Font::withName("helveticaNeue-Bold", 12));
        b->setTintColor(tint);
        b->setBackgroundColor(Color::rgb255(72, 72, 74));
        b->setBorderColor(tint);
        b->setBorderWidth(1);
        b->setCornerRadius(30);
        b->setClipsToBounds(true);
        // Raises the buttons above siblings that are added later with the default depth.
        b->setZPosition(101);
        root->addSubview(b);
        return b;
    };
    makeCircle("CW", "", Point(393 - 40, 120), Color::yellow());
    makeCircle("", "house", Point(393 - 40, 852 - 40), Color::white());
    makeCircle("", "camera", Point(393 - 40, 852 - 120), Color::white());
    auto shutter = std::make_shared<Button>(Rect(0, 0, 80, 80));
    shutter->setCenter(Point(196.5, 852 - 70));
    shutter->setBackgroundColor(Color::white());
    shutter->setCornerRadius(40);
    shutter->setBorderColor(Color::rgb255(142, 142, 147));
    shutter->setBorderWidth(5);
    root->addSubview(shutter);
    auto slider = std::make_shared<Slider>(Rect(0, 0, 300, 40));
    slider->setCenter(Point(30, 360));
    // A quarter turn makes the 300 x 40 slider stand 40 wide and 300 tall around (30, 360).
    slider->setTransform(AffineTransform::makeRotation(-M_PI / 2));
    slider->setMinimumTrackTintColor(Color::yellow());
    slider->setValue(0.6f);
    root->addSubview(slider);
    auto progress = std::make_shared<ProgressView>(Rect(40, 640, 313, 4));
    progress->setProgress(0.4f);
    progress->setProgressTintColor(Color::systemGreen());
    // Draws the 4-point bar 12 points high without changing its width.
    progress->setTransform(AffineTransform::makeScale(1.0, 3.0));
    root->addSubview(progress);
    auto sw = std::make_shared<Switch>(Rect(40, 660, 0, 0));
    sw->setOn(true);
    root->addSubview(sw);
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"1x", "2x", "3x"});
    seg->setCenter(Point(196.5, 30));
    seg->setSelectedSegmentIndex(1);
    seg->setTitleTextAttributes({Font::boldSystemFont(13), Color::white()}, StateNormal);
    seg->setTitleTextAttributes({Font::boldSystemFont(13), Color::black()}, StateSelected);
    root->addSubview(seg);
    auto transport = std::make_shared<SegmentedControl>(
        std::vector<SegmentedControl::Item>{{"", Image::systemImage("backward.end.fill")},
                                            {"", Image::systemImage("backward.frame.fill")},
                                            {"", Image::systemImage("playpause.fill")},
                                            {"", Image::systemImage("forward.frame.fill")},
                                            {"", Image::systemImage("forward.end.fill")},
                                            {"", Image::systemImage("trash")},
                                            {"", Image::systemImage("square.and.arrow.up")},
                                            {"", Image::systemImage("rectangle.split.3x3.fill")},
                                            {"", Image::systemImage("gearshape")}});
    transport->setFrame(Rect(10, 700, 373, 36));
    transport->setMomentary(true);
    transport->setTitleTextAttributes({std::nullopt, Color::white()}, StateNormal);
    root->addSubview(transport);

    std::vector<std::shared_ptr<SegmentedControl>> rows;
    std::vector<std::string> log;
    // Presented after the screen is built, so the saved image shows the dialog over the controls.
    auto dialog = settingsDialog(app, 19, 405, rows, log);
    // The panel's place in the window, needed because the samples below are taken from an image of
    // the whole window.
    Rect panel = dialog->view()->convertRectToView(dialog->view()->bounds(), nullptr);

    vdtest::TempDir tmp;
    const char* dir = std::getenv("VD_UI_SNAPSHOT_DIR");
    // With the variable set, the picture lands in that directory and stays for viewing; otherwise
    // it goes to the temporary one. A variable that is set but empty gives a bare file name, and
    // so the working directory. tmp must live until the file has been read back.
    std::filesystem::path out = (dir ? std::filesystem::path(dir) : tmp.path()) / "ui_sample_screen.png";
    ASSERT_TRUE(app.ui.savePng(out.string(), 2.0));
    Image shot = Image::fromFile(out);
    ASSERT_FALSE(shot.isNull());
    // Two pixels per point: 393 * 2 = 786 and 852 * 2 = 1704.
    EXPECT_EQ(shot.pixelWidth(), 786);
    EXPECT_EQ(shot.pixelHeight(), 1704);
    // The alert panel's styled background is in the middle of the screen; the
    // dimmed preview shows around it; the shutter is white under the dimming.
    Color mid = shot.pixel(int(panel.midX() * 2), int((panel.minY() + 14) * 2));
    EXPECT_NEAR(mid.r, 229 / 255.0, 0.03);
    EXPECT_NEAR(mid.b, 234 / 255.0, 0.03);
    // 2.5 points in is the middle of the 5-point border, and halfway down keeps clear of the
    // rounded corners.
    Color edge = shot.pixel(int((panel.minX() + 2.5) * 2), int(panel.midY() * 2));  // the orange border
    EXPECT_GT(edge.r, 0.7);
    EXPECT_LT(edge.b, 0.3);
}

TEST(Render, DeleteAllConfirmationOverTheHomeToolbar) {
    App app;
    auto root = app.vc->view();
    root->setBackgroundColor(Color::rgb255(36, 36, 38));
    // A home toolbar: five circular system buttons with symbols in the tint.
    auto bar = std::make_shared<View>(Rect(0, 852 - 100, 393, 66));
    // Set on the bar alone; the buttons set no tint of their own.
    bar->setTintColor(Color::rgb255(255, 214, 10));
    bar->setBorderWidth(1);
    bar->setCornerRadius(5);
    bar->setClipsToBounds(true);
    bar->setZPosition(100);
    // The empty entry marks the button that gets the title \"VM\" instead of a symbol.
    const char* symbols[] = {"trash", "square.and.arrow.up", "gearshape", "", "camera"};
    for (int k = 1; k <= 5; ++k) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect(0, 0, 66, 66));
        if (*symbols[k - 1])
            b->setImage(Image::systemImage(symbols[k - 1]));
        else {
            b->setTitle("VM");
            b->titleLabel()->setFont(Font::withName("helveticaNeue-Bold", 15));
        }
        b->setBackgroundColor(Color::rgb255(58, 58, 60));
        b->setBorderWidth(1);
        b->setCornerRadius(33);
        b->setClipsToBounds(true);
        // k counts from 1, giving centres at 65.5, 131, 196.5, 262 and 327.5, with equal gaps at
        // both ends. The buttons are 66 wide, so neighbours overlap by half a point.
        b->setCenter(Point(393.0 * k / 6, 33));
        bar->addSubview(b);
    }
    root->addSubview(bar);

    auto ac = AlertController::alertControllerWithTitle("", "");
    ac->setAttributedTitle(
        AttributedString("\nConfirm Delete", Font::withName("helveticaNeue-Bold", 20), Color::blue()));
    ac->setAttributedMessage(AttributedString("\n12 Vududadoro\nwill be Deleted\n",
                                              Font::withName("helveticaNeue-Bold", 18), Color::black()));
    auto del = AlertAction::actionWithTitle("Confirm Delete", AlertActionStyle::Destructive);
    del->setTitleTextColor(Color::red());
    ac->addAction(del);
    ac->addAction(AlertAction::actionWithTitle("Dismiss", AlertActionStyle::Cancel));
    app.vc->presentViewController(ac, false);
    ac->view()->setTintColor(Color::blue());
    // The same walk by position as in settingsDialog, again after presenting.
    for (auto& v : ac->view()->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(Color::rgb255(242, 242, 247));
        v->setBorderColor(Color::rgb255(255, 149, 0));
        v->setBorderWidth(5);
        v->setCornerRadius(10);
    }
    vdtest::TempDir tmp;
    const char* dir = std::getenv("VD_UI_SNAPSHOT_DIR");
    // A different file name from the other drawing test, so both pictures can share one directory.
    std::filesystem::path out = (dir ? std::filesystem::path(dir) : tmp.path()) / "ui_delete_alert.png";
    ASSERT_TRUE(app.ui.savePng(out.string(), 2.0));
    // The title's newline takes a line: the title text sits one line below the top padding.
    auto labels = app.ui.findAll("\nConfirm Delete");
    // The search text includes the leading newline, so the button titled \"Confirm Delete\" does
    // not count as a match.
    ASSERT_EQ(labels.size(), 1u);
    // Two lines of 20-point text at 1.2 line height make 48, less 1 for rounding. Without the line
    // taken by the newline the label would be about 24 high and fail.
    EXPECT_GE(labels[0]->bounds().height(), 2 * 20 * 1.2 - 1);
}

/*
 * Builds the viewer's widget tree once, then repaints it from the controller. The left column is
 * laid out by passing a running y from step to step, the preview and photo strip by offsets from
 * the window size. Taps go from the button lambdas to the controller, and their effect shows at
 * the next refresh(), which copies the controller's state into the widgets. The code field works
 * the other way: takeCode() pushes its text to the controller at the end of an edit or on Connect.
 */
#include "viewer/ViewerScreen.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/ui/Font.h"

namespace vd::viewer {

namespace ui = platform::ui;
namespace io = platform::imageio;

namespace {
constexpr double kMargin = 20, kLeftWidth = 300, kRowHeight = 36;

// Any layout other than RGB is handed on as BGRA8, so an image in a third layout would need its
// own case here.
ui::Image toUi(const io::Image& img) {
    return ui::Image::fromPixels(img.pixels.data(), img.width, img.height,
                                 img.layout == io::PixelLayout::RGB ? ui::PixelFormat::RGB8 : ui::PixelFormat::BGRA8,
                                 img.bytesPerRow());
}

std::shared_ptr<ui::Label> label(ui::Rect r, double size, bool bold = false) {
    auto l = std::make_shared<ui::Label>(r);
    l->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
    l->setTextColor(ui::Color::white());
    return l;
}

std::shared_ptr<ui::Button> button(ui::Rect r, const std::string& title, ui::Color colour) {
    auto b = std::make_shared<ui::Button>(r, ui::ButtonType::Custom);
    b->titleLabel()->setFont(ui::Font::boldSystemFont(17));  // before the title, which is measured in it
    b->setTitle(title);
    b->setTitleColor(ui::Color::white());
    b->setBackgroundColor(colour);
    b->setCornerRadius(8);
    return b;
}
}  // namespace

ViewerScreen::ViewerScreen(ViewerController& controller, ui::Size size) : c_(controller) { build(size); }

// The text field belongs to the view tree, which a holder of view() can keep after this object is
// gone. Clearing the delegate stops the field from calling back into a destroyed screen.
ViewerScreen::~ViewerScreen() {
    if (code_) code_->setDelegate(nullptr);
}

// Each left-hand step returns the y for the next one. With eight rows these run 20, 98, 386, then
// 396 for the code, 472 for the buttons and 632 for the status, so the column ends at 676 whatever
// the window's height.
void ViewerScreen::build(ui::Size size) {
    root_ = std::make_shared<ui::View>(ui::Rect(ui::Point(), size));
    root_->setBackgroundColor(ui::Color::rgb255(28, 28, 30));
    root_->setAccessibilityIdentifier("viewerRoot");

    double y = buildTitle(kMargin);
    y = buildInstanceRows(y);
    y = buildCodeField(y + 10);
    y = buildLinkButtons(y);
    status_ = label(ui::Rect(kMargin, y, kLeftWidth, 44), 14);
    status_->setNumberOfLines(2);
    status_->setAccessibilityIdentifier("viewerStatus");
    root_->addSubview(status_);

    // The right side takes the width the left column leaves. In a 1280 by 800 window px is 340, pw
    // is 920 and ph is 570, so the strip's part starts at 598.
    const double px = kMargin * 2 + kLeftWidth, pw = size.width - px - kMargin;
    const double ph = std::max(100.0, size.height - 230);
    buildPreviewPane(px, pw, ph);
    buildRunStrip(size, px, pw, kMargin + ph + 8);
    // refresh() uses the widgets without null checks, so it has to come after the build steps.
    refresh();
}

// The title, this viewer's name and the heading of the instances; returns the
// top of the first instance row.
double ViewerScreen::buildTitle(double y) {
    auto title = label(ui::Rect(kMargin, y, kLeftWidth, 30), 22, true);
    title->setText("Daruzevodo ZA");
    root_->addSubview(title);
    auto me = label(ui::Rect(kMargin, y + 30, kLeftWidth, 18), 12);
    me->setTextColor(ui::Color::rgb255(160, 160, 165));
    me->setText("on " + c_.peerName());
    me->setAccessibilityIdentifier("peerName");
    root_->addSubview(me);
    y += 52;
    auto found = label(ui::Rect(kMargin, y, kLeftWidth, 22), 15, true);
    found->setText("Instances");
    root_->addSubview(found);
    return y + 26;
}

// The rows of the instances found (hidden until one is); returns the bottom of the last row.
double ViewerScreen::buildInstanceRows(double y) {
    // Row i stands for instance i of the controller's list, so the tap handler captures i by value
    // and refresh() fills the rows by the same index.
    for (int i = 0; i < kInstanceRows; ++i) {
        auto row = button(ui::Rect(kMargin, y, kLeftWidth, kRowHeight - 4), "", ui::Color::rgb255(58, 58, 60));
        row->setAccessibilityIdentifier("instanceRow" + std::to_string(i + 1));
        row->addTarget(this, "selectInstanceAction", [this, i](ui::Control&) { c_.select(i); }, ui::TouchUpInside);
        row->setHidden(true);
        root_->addSubview(row);
        rows_.push_back(row);
        y += kRowHeight;
    }
    return y;
}

// The secret code's heading and field; returns the top of the Connect button.
double ViewerScreen::buildCodeField(double y) {
    auto codeTitle = label(ui::Rect(kMargin, y, kLeftWidth, 22), 15, true);
    codeTitle->setText("Secret Code");
    root_->addSubview(codeTitle);
    y += 26;
    code_ = std::make_shared<ui::TextField>(ui::Rect(kMargin, y, kLeftWidth, 34));
    code_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    code_->secureTextEntry = true;
    code_->autocorrection = false;
    code_->autocapitalization = false;
    code_->setPlaceholder("Secret Code");
    code_->setAccessibilityIdentifier("secretCodeField");
    code_->setText(c_.secretCode());
    code_->setDelegate(this);
    root_->addSubview(code_);
    return y + 50;
}

// Connect (or Disconnect), Shutter and "Play Sets on Mac"; returns the top of the status.
double ViewerScreen::buildLinkButtons(double y) {
    connect_ = button(ui::Rect(kMargin, y, kLeftWidth, 40), "Connect", ui::Color::systemBlue());
    // The code is taken first because the tap may come while the field is still being edited.
    // Connecting counts as a live link, here as in refresh(), so a second tap calls disconnect()
    // instead of starting another attempt.
    connect_->addTarget(this, "connectAction", [this](ui::Control&) {
        takeCode();
        if (c_.link() == ViewerController::Link::Connected || c_.link() == ViewerController::Link::Connecting)
            c_.disconnect();
        else
            c_.connect();
    }, ui::TouchUpInside);
    root_->addSubview(connect_);
    y += 52;
    shutter_ = button(ui::Rect(kMargin, y, kLeftWidth, 40), "Shutter", ui::Color::rgb255(200, 40, 40));
    shutter_->addTarget(this, "shutterAction", [this](ui::Control&) { c_.shutter(); }, ui::TouchUpInside);
    root_->addSubview(shutter_);
    y += 52;
    play_ = button(ui::Rect(kMargin, y, kLeftWidth, 40), "Play Sets on Mac", ui::Color::rgb255(52, 120, 70));
    play_->addTarget(this, "playSetsAction", [this](ui::Control&) { c_.playSets(); }, ui::TouchUpInside);
    root_->addSubview(play_);
    return y + 56;
}

// The preview's frame at (px, kMargin), pw by ph: the live preview (or the
// playback), its stand-in text and the playback's label.
void ViewerScreen::buildPreviewPane(double px, double pw, double ph) {
    auto frame = std::make_shared<ui::View>(ui::Rect(px, kMargin, pw, ph));
    frame->setBackgroundColor(ui::Color::black());
    root_->addSubview(frame);
    // The image view covers the black frame exactly, so an aspect-fit picture of another shape
    // gets black bars. The labels are added after it to lie over the picture.
    preview_ = std::make_shared<ui::ImageView>(ui::Rect(px, kMargin, pw, ph));
    preview_->setContentMode(ui::ContentMode::ScaleAspectFit);
    preview_->setAccessibilityIdentifier("livePreview");
    root_->addSubview(preview_);
    noPreview_ = label(ui::Rect(px, kMargin + ph / 2 - 12, pw, 24), 16);
    noPreview_->setTextAlignment(ui::TextAlignment::Center);
    noPreview_->setText("No live preview");
    root_->addSubview(noPreview_);
    playing_ = label(ui::Rect(px + 10, kMargin + 8, pw - 20, 22), 15, true);
    playing_->setAccessibilityIdentifier("playbackLabel");
    root_->addSubview(playing_);
}

// Below the preview from `sy`: the stream's name and rate, the strip's title
// and the photos of the newest run.
void ViewerScreen::buildRunStrip(ui::Size size, double px, double pw, double sy) {
    stream_ = label(ui::Rect(px, sy, pw, 22), 14);
    stream_->setAccessibilityIdentifier("streamLabel");
    root_->addSubview(stream_);
    sy += 30;
    strip_ = label(ui::Rect(px, sy, pw, 22), 15, true);
    strip_->setAccessibilityIdentifier("runStrip");
    root_->addSubview(strip_);
    sy += 28;
    // Ten slots with nine gaps of 6 fill the width: for pw 920, tw is (920 - 54) / 10 = 86.6. The
    // height is three quarters of that, unless less room is left above the bottom margin.
    const double tw = (pw - (kStripSlots - 1) * 6) / kStripSlots;
    const double th = std::min(size.height - sy - kMargin, tw * 0.75);
    for (int i = 0; i < kStripSlots; ++i) {
        auto t = std::make_shared<ui::ImageView>(ui::Rect(px + i * (tw + 6), sy, tw, th));
        t->setContentMode(ui::ContentMode::ScaleAspectFit);
        t->setBackgroundColor(ui::Color::rgb255(44, 44, 46));
        t->setAccessibilityIdentifier("stripPhoto" + std::to_string(i + 1));
        root_->addSubview(t);
        thumbs_.push_back(t);
    }
}

// Skips an unchanged code, so ending an edit and then tapping Connect doesn't set the same code
// twice.
void ViewerScreen::takeCode() {
    if (code_->text() != c_.secretCode()) c_.setSecretCode(code_->text());
}

void ViewerScreen::textFieldDidEndEditing(ui::TextField&) { takeCode(); }

bool ViewerScreen::textFieldShouldReturn(ui::TextField& f) {
    f.resignFirstResponder();
    return true;
}

// refresh() asks for the strip's photos at each call, hence the cache. A photo that can't be
// loaded is cached as an empty image, so it isn't tried again until the cache is dropped.
ui::Image ViewerScreen::thumbnail(const std::filesystem::path& photo) {
    auto it = thumbCache_.find(photo);
    if (it != thumbCache_.end()) return it->second;
    ui::Image img;
    if (auto d = loadSavedPhoto(photo, 160, 120)) img = toUi(*d);
    // Bounds the cache at 201 entries by dropping it whole. The result is a local image, so
    // clearing doesn't affect it.
    if (thumbCache_.size() > 200) thumbCache_.clear();
    thumbCache_[photo] = img;
    return img;
}

void ViewerScreen::refresh() {
    const auto& list = c_.instances();
    for (int i = 0; i < kInstanceRows; ++i) {
        auto& row = rows_[static_cast<std::size_t>(i)];
        const bool shown = i < static_cast<int>(list.size());
        row->setHidden(!shown);
        if (!shown) continue;
        const auto& inst = list[static_cast<std::size_t>(i)];
        row->setTitle(inst.version.empty() ? inst.name : inst.name + "   v" + inst.version);
        row->setBackgroundColor(i == c_.selected() ? ui::Color::systemBlue() : ui::Color::rgb255(58, 58, 60));
    }
    const bool live = c_.link() == ViewerController::Link::Connected || c_.link() == ViewerController::Link::Connecting;
    connect_->setTitle(live ? "Disconnect" : "Connect");
    // A live link keeps the button enabled with an empty list, so the user can still disconnect
    // after the instance has left it.
    connect_->setEnabled(live || !list.empty());
    shutter_->setEnabled(c_.link() == ViewerController::Link::Connected);
    shutter_->setAlpha(shutter_->isEnabled() ? 1.0 : 0.5);
    status_->setText(c_.statusText());
    status_->setTextColor(c_.link() == ViewerController::Link::Refused || c_.link() == ViewerController::Link::Damaged
                              ? ui::Color::rgb255(255, 90, 80)
                              : ui::Color::white());

    if (c_.playing() || !c_.playbackText().empty()) {
        if (c_.playbackFrame() && (c_.playing() || !showingPlayback_)) preview_->setImage(toUi(*c_.playbackFrame()));
        showingPlayback_ = c_.playing();
        playing_->setText(c_.playbackText());
    }
    if (!c_.playing()) {
        playing_->setText("");
        showingPlayback_ = false;
        // The count tells which preview is on screen, so an unchanged one isn't converted again.
        // shownPreview_ starts at -1, so a first picture is drawn even at count 0.
        if (c_.preview() && c_.previewCount() != shownPreview_) {
            preview_->setImage(toUi(*c_.preview()));
            shownPreview_ = c_.previewCount();
        }
    }
    noPreview_->setHidden(c_.preview().has_value() || c_.playing());
    if (c_.streamName().empty()) {
        stream_->setText("");
    } else {
        stream_->setText(c_.streamName() + platform::str::format("   %.1f previews/s", c_.previewRate()));
    }

    strip_->setText(c_.runStripText());
    const auto& runs = c_.runs();
    std::vector<std::filesystem::path> photos;
    if (!runs.empty()) photos = runs.back().photos;
    // Shows the tail of the newest run: with 13 photos, first is 3 and the slots get indexes 3 to
    // 12. With 4 photos, slots 4 to 9 get an empty image, which clears what an earlier run left
    // there.
    const std::size_t first = photos.size() > kStripSlots ? photos.size() - kStripSlots : 0;
    for (std::size_t i = 0; i < thumbs_.size(); ++i) {
        const std::size_t k = first + i;
        thumbs_[i]->setImage(k < photos.size() ? thumbnail(photos[k]) : ui::Image());
    }
}

}  // namespace vd::viewer

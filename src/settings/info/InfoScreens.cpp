/*
 * Shows the information dialogs, a full-screen text view that a tap closes, and a mask of frames
 * that lets touches through. The dialogs all go through presentDialog, which keeps the open one in
 * current_; a button clears that and then runs its effect, which may open the next dialog, write a
 * photo or bring back the toolbar. The branding questions are chained by callbacks that carry the
 * home row along and share the flag customBrandingPhotoEn_. Screen size, toolbar, folders and
 * photos come from the menu's host, whose callbacks can be unset.
 */
#include "settings/info/InfoScreens.h"

#include <algorithm>
#include <cstdio>

#include "common/Palette.h"
#include "common/SettingsCatalogue.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Files.h"
#include "platform/resources/BundleResources.h"
#include "settings/SettingsMenu.h"
#include "settings/info/BrandingPhoto.h"
#include "settings/info/RevenueGraph.h"
#include "settings/info/StorageSnapshot.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd::menu {
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

ui::Font bold(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

// The texts' numbers in the C locale ("2.50"), whatever the user's locale.
std::string format(const char* f, double v) {
    // snprintf writes at most 159 characters and the closing zero, so a longer text is cut short.
    // f must hold exactly one conversion, and it must take a double, such as %0.1f.
    platform::str::CLocaleScope cLocale;
    char buf[160];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
// The argument's type picks the overload: %d texts need an int here, since a conversion that does
// not match its argument is undefined behaviour.
std::string format(const char* f, int v) {
    platform::str::CLocaleScope cLocale;
    char buf[160];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

// A touch on the view itself is answered with null, so the search goes on to what lies beneath; a
// hit on a subview is passed on unchanged. match_ tells whether the last test landed on the view
// itself.
ui::ViewPtr PassThruView::hitTest(ui::Point p) {
    ui::ViewPtr r = View::hitTest(p);
    match_ = false;
    if (r.get() == this) {
        match_ = true;
        return nullptr;
    }
    return r;
}

InfoScreens::InfoScreens(SettingsMenu& menu) : menu_(menu) {}
InfoScreens::~InfoScreens() {
    // The callbacks held by buttons and gestures capture this. Ending the context here cuts them
    // off before the members are destroyed.
    context_.end();
}

// Brings the main toolbar back, if the host offers a way to do it. It is the usual last step when
// a screen or dialog closes.
void InfoScreens::toolbar() {
    if (menu_.host().configMainToolbar) menu_.host().configMainToolbar();
}

// Builds the alert, keeps it in current_, presents it without animation and then styles it. An
// action with an empty effect brings the toolbar back by itself; one with an effect has to do so
// itself or lead on to another screen.
void InfoScreens::presentDialog(Look look, const std::string& title, const std::string& message,
                                const std::vector<Action>& actions, bool removeToolbar, double titleSize,
                                double messageSize) {
    MenuHost& h = menu_.host();
    if (removeToolbar && h.removeMainToolbar) h.removeMainToolbar();
    // The plain look hands its texts to the alert directly. The other looks start with empty ones
    // and set styled texts in the switch below.
    auto ac = look == Look::Plain ? ui::AlertController::alertControllerWithTitle(title, message)
                                  : ui::AlertController::alertControllerWithTitle("", "");
    current_ = ac;
    for (const Action& a : actions) {
        // The effect is copied into the callback, because the actions belong to the caller and may
        // be gone by the time a button is tapped.
        ac->addAction(ui::AlertAction::actionWithTitle(
            a.title, a.cancel ? ui::AlertActionStyle::Cancel : ui::AlertActionStyle::Default,
            context_.wrap([this, effect = a.effect](ui::AlertAction&) {
                // Cleared before the effect runs: an effect that opens another dialog stores it in
                // current_, and clearing afterwards would lose it.
                current_.reset();
                // A button that only closes gives the home screen back as it was, toolbar included.
                if (effect)
                    effect();
                else
                    toolbar();
            })));
    }
    // Without a presenter nothing appears on screen, but current_ still holds the alert.
    if (ui::ViewController* p = h.presenter ? h.presenter() : nullptr) p->presentViewController(ac, false);
    ui::Color background = CustomColors::customColorVududadoro(), border = CustomColors::customColorBorders();
    // These are the values for the plain, warning and bright looks; the accent look replaces all
    // but the radius.
    ui::Color tint = ui::Color::white();
    double width = 2.0, radius = 10.0;
    const bool six = h.device ? h.device().iPhone6P : false;
    switch (look) {
        case Look::Plain:
            break;
        case Look::Warning:
            ac->setAttributedTitle(ui::AttributedString(title, bold(18), ui::Color::black()));
            ac->setAttributedMessage(
                ui::AttributedString(message, ui::Font::withName("helveticaNeue", 18), ui::Color::black()));
            break;
        case Look::Bright:
            ac->setAttributedTitle(ui::AttributedString(title, bold(18), ui::Color::black()));
            ac->setAttributedMessage(ui::AttributedString(message, bold(16), ui::Color::white()));
            break;
        case Look::Accent:
            ac->setAttributedTitle(ui::AttributedString(title, bold(titleSize), ui::Color::blue()));
            ac->setAttributedMessage(ui::AttributedString(message, bold(messageSize), ui::Color::black()));
            background = CustomColors::customColorTextLight();
            border = CustomColors::customColorAppIcon();
            tint = ui::Color::blue();
            width = 5.0;
            break;
    }
    // On this device the borders and radius are about two thirds as large: 5.0 becomes 3.33, 2.0
    // becomes 1.33 and 10 becomes 6.67. It comes after the switch, which would otherwise overwrite
    // the width.
    if (six) width = look == Look::Accent ? 3.33 : 1.33;
    if (six) radius = 6.67;
    ac->view()->setTintColor(tint);
    const auto& panel = ac->view();
    // The panels to be coloured lie two levels down. Both levels are checked first, because
    // indexing an empty list is undefined; if one is missing, the dialog keeps its title, message
    // and tint and goes without the panel colours.
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(background);
        v->setBorderColor(border);
        v->setBorderWidth(width);
        v->setCornerRadius(radius);
    }
}

// ---------------------------------------------------------------- the Information menu

void InfoScreens::presentInformationMenu() {
    // Lists the information screens, each opened by its button's effect. The entry for the memory
    // notice captures h by reference, which is bound to the menu's own host and not to this local
    // name, so it outlasts this call.
    MenuHost& h = menu_.host();
    std::vector<Action> a = {
        {"Tips", false, [this] { presentInAppTipsAC(tipNum_); }},
        {"Low Memory Notice", false,
         [this, &h] {
             // Read when the button is tapped, not when the menu opens. The fraction is cut off,
             // and without the callback the value is 0.
             const double free = h.freeMemoryInMB ? h.freeMemoryInMB() : 0;
             presentDidReceiveMemoryWarningAC(std::int32_t(free));
         }},
        {"Capture Performance Tip", false, [this] { presentDramDisclaimerDialogAC(2); }},
        {"iTunes Backup Warning", false, [this] { presentiTunesBackupWarningAC(); }},
        {"App Preview Videos", false, [this] { presentAppPreviewVideosAC(); }},
        {"Social Network", false, [this] { presentUploadFavoritePhotosAC(); }},
        {"Invite Only", false, [this] { presentUnderInviteOnlyAC(0); }},
        {"User Guide", false, [this] { presentDocsAC(); }},
        {"Dismiss", true, [this] { toolbar(); }},
    };
    presentDialog(Look::Accent, "\nInformation", "", a);
}

// ---------------------------------------------------------------- information dialogs

void InfoScreens::presentUploadFavoritePhotosAC() {
    std::string m =
        "\n\"Vududadoro,\" for short, is the planet's first-ever Motion Photography-specific Social Network !"
        "\n\nThe favourite photos you tag, and the videos and video stories made from sets not uploaded before, "
        "would be uploaded."
        "\n\nUp to five favourite photos can be tagged per set in the editor."
        "\n\nVideos are made from one set, video stories from up to 30 sets."
        "\n\nCandidates are chosen before any upload and may be shown to the general public."
        "\n\nNothing leaves this device in this version.";
    // Continue leads on to the notice about the servers; Cancel has no effect of its own, so
    // presentDialog brings the toolbar back.
    presentDialog(Look::Plain, "\nUpload to the\nVududadoro Social Network", m,
                  {{"Continue", false, [this] { presentServersNotYetLiveToTheGeneralPublicAC(); }},
                   {"Cancel", true, {}}});
}

void InfoScreens::presentServersNotYetLiveToTheGeneralPublicAC() {
    presentDialog(Look::Plain, "\nRegistration Servers NOT Yet Live to the General Public ...",
                  "\nShould be Up & Running soon.\n\nPlease monitor our website for Status Updates.",
                  {{"OK", false, {}}});
}

// The argument is ignored: the text is the same for each value.
void InfoScreens::presentUnderInviteOnlyAC(std::int32_t) {
    presentDialog(Look::Plain,
                  "Public Availability of the \"Vududadoro Social Network\" Kicks-Off the week of August 20th !",
                  "\n\u2022 Please check back @ that time.", {{"OK", true, {}}});
}

void InfoScreens::presentiTunesBackupWarningAC() {
    presentDialog(Look::Warning, "\niTunes Backup Warning",
                  "\n\u2022 To prevent the iTunes app on your computer from Backing-Up the JPEG, HEIC, & RGB "
                  "burstlings INSIDE Vududadoro, switch the computer's automatic sync off before you connect "
                  "this device.\n\n\u2022 This Warning is Especially Important if you have any RGB burstlings "
                  "INSIDE Vududadoro.",
                  {{"Dismiss", true, {}}});
}

void InfoScreens::presentAppPreviewVideosAC() {
    presentDialog(Look::Bright, "\nApp Preview Videos", "\n\u2022 ...\n",
                  {{"Camera", false, {}}, {"Editor", false, {}}, {"Video Maker", false, {}}, {"Dismiss", true, {}}});
}

std::string InfoScreens::memoryWarningMessage(std::int32_t availableMB, std::int32_t physicalMB) {
    // A total of 0 MB, meaning unknown, gives 0 % and avoids dividing by zero. For example, 512 of
    // 4096 MB gives 12.5 %.
    const float pct = physicalMB > 0 ? (float(availableMB) / float(physicalMB)) * 100.0f : 0.0f;
    return format("\n\u2022 Avail. DRAM: %d MB", availableMB) + format("\n\n\u2022 Total DRAM: %d MB", physicalMB) +
           format("\n\n\u2022 %% Avail.: %0.1f %%", double(pct)) + "\n\n\u2022 It happens, but NOT often." +
           "\n\n\u2022 Typically, ONLY when using the Camera after it had been Idle for awhile." +
           "\n\n\u2022 It rarely happens AFTER the Camera has warmed-up !" +
           "\n\n\u2022 You should be\n\"Good to Go\" now !\n\n";
}

void InfoScreens::presentDidReceiveMemoryWarningAC(std::int32_t availableMB) {
    // Without device data the total is 0, and the message then reports 0.0 %.
    const std::int32_t phy = menu_.host().device ? menu_.host().device().phyMemInMB : 0;
    // The last argument takes the toolbar away while the notice is up; Dismiss puts it back.
    presentDialog(Look::Bright, "\niOS\n\"Low Memory Warning\"\nNotification Received !",
                  memoryWarningMessage(availableMB, phy), {{"Dismiss", true, [this] { toolbar(); }}}, true);
}

// Shows one tip. The caller chooses it by number, while Next Tip goes on from tipNum_, so the two
// agree as long as callers pass tipNum_.
void InfoScreens::presentInAppTipsAC(std::int32_t tip) {
    std::string m;
    if (tip == 1) {
        m = "\n\u2022 Swipe left on the home screen to reach the camera.";
        m += "\n\n\u2022 Hold the start button to capture for as long as you hold it.";
        m += "\n\n\u2022 The volume buttons work as a shutter when External Shutter is on.";
        m += "\n\n\u2022 Tap a set's image to play it; mark its most important photos there.";
        m += "\n\n\u2022 The video maker turns sets into videos with their captured audio.";
        m += "\n\n\u2022 Share a set as a ZLTX container to keep it whole.";
        m += "\n\n\u2022 Hold the gear button for every other screen.\n\n";
    }
    presentDialog(Look::Bright, "\nTips", m,
                  {{"Next Tip", false,
                    [this] {
                        // The counter outlives the dialog, so the Information menu next opens the
                        // tip reached here.
                        tipNum_ += 1;
                        presentInAppTipsAC(tipNum_);
                    }},
                   {"Dismiss", true, [this] { toolbar(); }}});
}

// Shows the performance tip with a single button, whose work depends on mode: 2 just closes the
// tip, and any other value also records that it was seen and may go on to ask for the camera.
void InfoScreens::presentDramDisclaimerDialogAC(std::int32_t mode) {
    presentDialog(Look::Accent, "\nImportant Tip",
                  "\n\u2022 If you're NOT achieving the level of Capture Performance that you expect, try Flipping "
                  "ALL Apps Out of DRAM, including Vududadoro, & then RE-launch Vududadoro.\n",
                  {{"Roger That", true,
                    [this, mode] {
                        toolbar();
                        if (mode == 2) return;
                        Settings s = menu_.settings();
                        // Stored and synchronized before the camera question, so the answer to
                        // that does not affect the record.
                        s.set(settings::kDoNotPresentDramDisclaimerDialog, true);
                        s.synchronize();
                        MenuHost& h = menu_.host();
                        // The order of the tests matters, since calling an empty std::function
                        // throws. Access is asked for only if the host can report it, reports that
                        // it is missing, and can ask for it.
                        if (h.cameraUseIsAuthorized && !h.cameraUseIsAuthorized() && h.requestCameraUse)
                            h.requestCameraUse();
                    }}},
                  true);
}

void InfoScreens::presentDocsAC() {
    presentDialog(Look::Accent, "\nUser Guide",
                  "\nFYI, you can Download\na PDF version of the\nVududadoro User Guide\non our website !\n",
                  {{"Vududadoro User Guide", false, [this] { presentPdfView(1); }},
                   {"Dismiss", false, [this] { toolbar(); }}});
}

void InfoScreens::presentHireAnExpertAC() {
    // The toolbar argument is written out as false so that the two font sizes can follow it.
    presentDialog(Look::Accent, "Hire an Expert",
                  "\nFYI, we're working through the Technical Details of adding a \"Hire an Expert\" option into a "
                  "near-future update of Vududadoro !\n\nAn expert captures up to 60 photos per set, 2.5 times "
                  "the general limit.\n\nVideo scenes become 2.5 times longer: a 60-scene video runs two minutes "
                  "instead of 48 seconds.\n",
                  {{"Dismiss", true, [this] { toolbar(); }}}, false, 17, 15);
}

void InfoScreens::presentExampleVideosAC() {
    MenuHost& h = menu_.host();
    presentDialog(Look::Accent, "Example Video", "",
                  {{"Fireworks Show", false,
                    [this, &h] {
                        // Looked up at the tap. If the host cannot play videos or the file is not
                        // in the bundle, the host's notice is shown instead, provided there is
                        // one.
                        const auto video = platform::bundle::pathForResource("preview", "mp4");
                        if (h.playVideo && video) {
                            h.playVideo(*video);
                        } else if (h.notAvailable) {
                            h.notAvailable("The example video");
                        }
                    }},
                   {"Dismiss", true, [this] { toolbar(); }}});
}

// ---------------------------------------------------------------- text view

void InfoScreens::presentAppStoreDescriptionTextView(std::int32_t mode) {
    // Covers the home screen with a read-only text: the navigation help for mode 0, the sets
    // ranked by size for mode 1, and no text for another mode. A tap closes it through
    // singleTapDetected.
    MenuHost& h = menu_.host();
    const ui::Size size = h.screenSize ? h.screenSize() : ui::Size(390, 844);
    // Taken out of its superview before textView_ is replaced, so a second call does not leave the
    // first text behind.
    if (textView_) textView_->removeFromSuperview();
    auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, size.width, size.height));
    tv->setEditable(false);
    tv->setCenter({float(size.width) * 0.5f, float(size.height) * 0.5f});
    tv->setTextColor(ui::Color::black());
    tv->setBackgroundColor(ui::Color::white());
    tv->setFont(bold(15));
    tv->setTextAlignment(ui::TextAlignment::Center);
    tv->setAccessibilityIdentifier("appStoreDescriptionTextView");
    if (mode == 0) {
        tv->setText(navigationText());
    } else if (mode == 1) {
        tv->setFont(bold(20));
        const fs::path dir = h.documents() / "Vududadoro";
        const std::vector<std::string> names = getSortedListOfFilesInVududadoroDir(dir);
        std::vector<SetSize> sizes;
        for (const std::string& d : names) {
            std::vector<std::string> entries = getSortedListOfFiles(platform::files::listDirectory(dir / d, true));
            // A folder without entries has no first photo to take a set number from, so it is left
            // out of the ranking. It still counts in names.size(), which is handed to storageText
            // as well.
            if (entries.empty()) continue;
            // The set's number is read from the name of its first photo in sorted order, not from
            // the folder's name.
            const std::int32_t s = getSetNumFromNameOfFirstPhoto(fs::path(entries.front()).filename().string());
            // Without the snapshot callback each set is listed with size 0.
            const std::int32_t m = h.getStorageSnapshot ? h.getStorageSnapshot(dir / d) : 0;
            sizes.push_back({s, m});
        }
        tv->setText(storageText(rankSetsBySize(sizes), names.size()));
    }
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->numberOfTapsRequired = 1;
    tap->addTarget(this, "singleTapDetected:", context_.wrap([this](ui::GestureRecognizer& g) {
        // The gesture reports several states; acting on Ended alone closes the text when the tap
        // is complete.
        if (g.state() == ui::GestureState::Ended) singleTapDetected();
    }));
    tv->addGestureRecognizer(tap);
    singleTapGR_ = tap;
    textView_ = tv;
    textViewIsPresented_ = true;
    if (h.homeScrollView) {
        if (auto home = h.homeScrollView()) home->addSubview(tv);
    }
}

// Closes the text view and brings back the toolbar. The flag makes a call without an open text
// view do nothing, so the toolbar is not set up a second time.
void InfoScreens::singleTapDetected() {
    if (!textViewIsPresented_) return;
    if (textView_) textView_->removeFromSuperview();
    textView_.reset();
    singleTapGR_.reset();
    textViewIsPresented_ = false;
    toolbar();
}

// ---------------------------------------------------------------- the rating prompt's mask

void InfoScreens::presentRateAndReviewMask(const ui::ViewPtr& v) {
    // The old frames go first, so a repeated call does not stack them, and a call with a null view
    // just removes the mask.
    for (auto& m : mask_) m->removeFromSuperview();
    mask_.clear();
    if (!v) return;
    const double W = v->frame().width(), H = v->frame().height();
    // Centres as shares of the view's width. At 320 points they are 86, 128, 160, 192 and 234; the
    // outer two frames are 60 wide and the inner three 30.
    const double xs[5] = {0.26875, 0.4, 0.5, 0.6, 0.73125};
    for (int i = 0; i < 5; ++i) {
        auto m = std::make_shared<PassThruView>(ui::Rect(0, 0, (i == 0 || i == 4) ? 60 : 30, 30));
        m->setTag(i + 1);
        m->setZPosition(10001);
        m->setCenter({xs[i] * W, 0.5625 * H});
        m->setCornerRadius(1.0);
        m->setBorderWidth(3.0);
        m->setClipsToBounds(true);
        m->setBorderColor(CustomColors::customColorAppIcon());
        // At 1 % black the fill is next to invisible, so just the border is seen.
        m->setBackgroundColor(ui::Color(0, 0, 0, 0.01f));
        m->setAccessibilityIdentifier("rateAndReviewMaskView" + std::to_string(i + 1));
        // Kept in mask_ so that the next call can take the frames away again.
        mask_.push_back(m);
        v->addSubview(m);
    }
}

// ---------------------------------------------------------------- screens of their own

void InfoScreens::presentCustomReportediPhoneRevenueGraphDialog() {
    MenuHost& h = menu_.host();
    presentDialog(Look::Accent, "\nOur Custom\n Reported Phone Revenue\n Graph",
                  "\nThe graph offers insight into phone sales.\n\n In particular, the gap between the Orange line "
                  "& the Burgundy line shows our estimate of the revenue\n \"left on the table\".\n\n The graph "
                  "is written into your \"Misc/ScreenShots\" folder.\n",
                  {{"Dismiss", true, [this] { toolbar(); }},
                   {"Proceed", false,
                    [this, &h] {
                        GraphWriteResult r = craftLineGraphPhoto(h.documents() / "Misc" / "ScreenShots");
                        // Stored before the result is checked, so after a failure it holds
                        // whatever path the failed result carries.
                        lastGraph_ = r.file;
                        // Success closes quietly with the toolbar; a failure opens an alert with
                        // the cause, and its Dismiss button brings the toolbar back.
                        if (r.written)
                            toolbar();
                        else
                            presentAddressAlert("\nGraph Not Written", "\n" + r.error + "\n");
                    }}},
                  false, 16, 14);
}

void InfoScreens::presentBrandingPhotoFromRow(std::int32_t row) {
    MenuHost& h = menu_.host();
    std::vector<fs::path> photos;
    // For a row outside 1 to 4, or without the callback, the list stays empty and the call below
    // reports why. It checks the row first, so row 5 gives "There is no home row 5." and not a
    // message about missing photos.
    if (row >= 1 && row <= 4 && h.photosOfRow) photos = h.photosOfRow(row);
    BrandingPhotoResult r = craftVududadoroBrandingPhoto(row, photos, h.documents() / "Misc" / "ScreenShots");
    if (r.written)
        presentAddressAlert("\nBranding Photo", "\nWritten to\nMisc/ScreenShots/" + r.file.filename().string() + "\n");
    else
        presentAddressAlert("\nNo Branding Photo", "\n" + r.error + "\n");
}

void InfoScreens::presentBrandingDecisions(std::int32_t row) {
    // The branding decision, then the container's password decision, then the outcome.
    presentCustomBrandingPhotoEnAC(row, [this](std::int32_t r) {
        // Copied now, because presentPasswordProtectDecisionAC clears customBrandingPhotoEn_ on
        // entry; read later, a YES would look like a NO.
        const bool branding = customBrandingPhotoEn_;
        // The false at the end of this call makes the question appear; with true it would go
        // straight on to the outcome.
        presentPasswordProtectDecisionAC(r, [this, branding](std::int32_t r2) {
            if (branding)
                presentBrandingPhotoFromRow(r2);
            else
                presentAddressAlert("\nNo Branding Photo", "\nNo branding photo was asked for.\n");
        }, false);
    });
}

// Asks for the branding photo and then calls steering with the same row, for YES and NO alike. The
// answer itself travels in customBrandingPhotoEn_, which is cleared first so that NO leaves it
// false.
void InfoScreens::presentCustomBrandingPhotoEnAC(std::int32_t share, const std::function<void(std::int32_t)>& steering) {
    customBrandingPhotoEn_ = false;
    presentDialog(Look::Plain, "Add a\nCustom Branding Photo ? ", "",
                  {{"YES", false,
                    [this, share, steering] {
                        // Set before steering runs, because the callback reads the flag.
                        customBrandingPhotoEn_ = true;
                        if (steering) steering(share);
                    }},
                   {"NO", false, [share, steering] {
                        if (steering) steering(share);
                    }},
                   // The share ends here; the home screen comes back as it was.
                   {"Dismiss", true, {}}});
}

// Clears both flags and then either goes straight on, for an AirDrop transfer, or asks first.
// Callers that still need the branding answer have to copy it before this call.
void InfoScreens::presentPasswordProtectDecisionAC(std::int32_t share, const std::function<void(std::int32_t)>& steering,
                                                   bool airDropXfer) {
    passwordProtectEn_ = false;
    customBrandingPhotoEn_ = false;
    if (airDropXfer) {
        if (steering) steering(share);
        return;
    }
    // ZLTX containers carry no password in this version: rather than take one and drop it, the
    // decision says so, and the share goes on only unprotected.
    presentDialog(Look::Plain, "Password Protect\nthe ZLTX Container File ?",
                  "\nNo password is set: ZLTX container files are shared without one.\n",
                  {{"Share Unprotected", false, [share, steering] {
                        if (steering) steering(share);
                    }},
                   {"Dismiss", true, {}}});
}

// A notice with one button, used for outcomes and errors; its Dismiss brings the toolbar back.
void InfoScreens::presentAddressAlert(const std::string& title, const std::string& message) {
    presentDialog(Look::Accent, title, message, {{"Dismiss", true, [this] { toolbar(); }}});
}

// Takes down an open dialog without running a button's effect, so the toolbar is not restored
// here. If a button has already closed the dialog, current_ is null and nothing happens.
void InfoScreens::cleanupForTransition() {
    if (current_) current_->dismissViewControllerAnimated(false);
    current_.reset();
}

}  // namespace vd::menu

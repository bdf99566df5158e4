// Delete confirmations: all sets (the "Delete All Photos" setting), one set
// or the sets of one date (a full-screen view over the home screen), and on a
// Mac all sets together with the audio data.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/ContainerVC.h"
#include "app/LaunchBookkeeping.h"
#include "app/RootViewController.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "store/Deletion.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace fs = std::filesystem;
namespace io = platform::imageio;
using platform::str::format;

namespace {

// Asks before photo sets are deleted and carries out the deletion once confirmed. Delete-all works
// through a stored setting: confirming leaves it on, so that updateUI in settingsRebuild mode
// deletes the sets, and dismissing turns it off. One set and the sets of a date share a
// full-screen view, and the row kept in confirmDelete_ tells its buttons which of the two is
// meant. For a date, the directory lists must be filled before the view is presented. The Mac
// dialog empties the set and audio directories itself.
constexpr std::int32_t kDeleteByDateRow = 999;
constexpr double kConfirmDeleteZPosition = 10001;
// The decoder's cap on a photo's size (pixels) for the confirmation's picture, as on the home screen.
constexpr std::int64_t kConfirmDeleteMaxPhotoPixels = 100'000'000;

// The photo upright at the size it takes aspect-fit in a `boxW` x `boxH`
// point picture (the decoder's cheapest size that covers it); empty when it
// cannot be read or is larger than the cap.
ui::Image confirmationPicture(const fs::path& photo, double boxW, double boxH, double screenScale) {
    auto props = io::copyProperties(photo);
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return {};
    // Orientations 5 to 8 include a quarter turn, so width and height trade places: a stored 4032
    // x 3024 photo with orientation 6 stands 3024 x 4032 upright.
    const bool turned = props->orientation >= 5 && props->orientation <= 8;
    const double uw = turned ? props->pixelHeight : props->pixelWidth;
    const double uh = turned ? props->pixelWidth : props->pixelHeight;
    // A screen scale below 1, such as an unset 0, counts as 1, so the wanted size does not shrink
    // to nothing.
    const double scale = std::max(1.0, screenScale);
    // The 1.0 keeps a small photo from being enlarged. For an upright 3024 x 4032 photo in a 360 x
    // 720 point box at scale 3, the ratios are 1080/3024 = 0.357 and 2160/4032 = 0.536; the
    // smaller one wins and about 1080 x 1440 pixels are asked for.
    const double fit = std::min({1.0, boxW * scale / uw, boxH * scale / uh});
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRA;
    o.maxPixels = kConfirmDeleteMaxPhotoPixels;
    auto img = io::decodeImageScaled(photo, std::max(1, static_cast<int>(std::ceil(uw * fit))),
                                     std::max(1, static_cast<int>(std::ceil(uh * fit))), o);
    // A failed decode gives an empty image, and the confirmation then appears without a picture
    // but with its buttons and labels.
    if (!img || img->width <= 0 || img->height <= 0) return {};
    return ui::Image::fromBGRA(img->pixels.data(), img->width, img->height);
}

ui::Font boldFont(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

}  // namespace

// ---------------------------------------------------------------- the common alert look

void ContainerVC::styleAlert(ui::AlertController& alert, const ui::Color& background) {
    const ui::ViewPtr& v = alert.view();
    if (!v) return;
    v->setTintColor(ui::Color::blue());
    // The border and background go on views two levels down in the alert's own hierarchy. When
    // either level is missing, only the tint is applied.
    if (v->subviews().empty() || v->subviews()[0]->subviews().empty()) return;
    const bool plus = deviceFacts_.deviceModels.iPhone6P;
    for (const auto& s : v->subviews()[0]->subviews()[0]->subviews()) {
        s->setAlpha(1.0);
        s->setBorderColor(CustomColors::customColorAppIcon());
        // At 3 pixels a point, 3.33 and 6.67 points come to about 10 and 20 pixels, the same as 5
        // and 10 points at 2 pixels a point.
        s->setBorderWidth(plus ? 3.33 : 5.0);
        s->setCornerRadius(plus ? 6.67 : 10.0);
        s->setBackgroundColor(background);
    }
}

void ContainerVC::presentAlert(const std::shared_ptr<ui::AlertController>& alert) {
    viewController_->presentViewController(alert, false);
}

// ---------------------------------------------------------------- delete all

void ContainerVC::checkForDeleteAllSettingsChangeFromTheAppDelegate() {
    Settings d = userSettings();
    // While there are sets, only the alert is shown and the setting stays on until the user
    // decides. The early return leaves the rebuild, toolbar and swipes to the alert's two
    // handlers.
    if (d.get(settings::kDeleteAllVududadoroAtNextLaunch)) {
        homeLayout_.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(paths_.pathToVududadoroDir);
        if (!homeLayout_.listOfFilesInDocsDir.empty()) {
            presentDeleteAllConfirmAC(static_cast<std::int32_t>(homeLayout_.listOfFilesInDocsDir.size()));
            return;
        }
    }
    // With the setting on and no set, this rebuild clears the setting.
    updateUI(UpdateUIMode::settingsRebuild);
    services_.home->configMainToolbar();
    removeSwipes();
    configSwipeGestureRecognizers(ViewIndex::home);
}

void ContainerVC::presentDeleteAllConfirmAC(std::int32_t numberOfSets) {
    if (numberOfSets < 1) return;
    // One set has its own wording. For 3 sets the format gives "3 Vududadoro", since the 0 flag
    // without a width adds no padding.
    const std::string message = numberOfSets == 1
                                    ? std::string("\n1 Burstling\nwill be Deleted\n")
                                    : format("\n%0d Vududadoro\nwill be Deleted\n", numberOfSets);
    auto alert = ui::AlertController::alertControllerWithTitle("", "", ui::AlertControllerStyle::Alert);
    alert->setAttributedTitle(ui::AttributedString("\nConfirm Delete", boldFont(20), ui::Color::blue()));
    alert->setAttributedMessage(ui::AttributedString(message, boldFont(18), ui::Color::black()));

    auto confirm = ui::AlertAction::actionWithTitle(
        "Confirm Delete", ui::AlertActionStyle::Destructive,
        [run = whileAlive([this] {
             // The member is the handle through which the alert is dismissed, so it is cleared
             // only afterwards.
             if (deleteAllConfirmAC_) deleteAllConfirmAC_->dismissViewControllerAnimated(false);
             deleteAllConfirmAC_.reset();
             services_.home->cleanupImageButtons();
             // The window goes back to the start before the rebuild, because an old offset would
             // mean nothing once the sets are gone.
             setHomeWindowOffset(0);
             updateUI(UpdateUIMode::settingsRebuild);  // finds the setting on: every set goes, the setting is
                                                       // cleared
             services_.home->configMainToolbar();
             // Comes after updateUI, so that it sees the directories as the deletion left them.
             resetSetCounterIfPossible(StoreDirs{paths_.pathToDocsDir}, userSettings().store());
             removeSwipes();
             configSwipeGestureRecognizers(ViewIndex::home);
             // Comes last because it does nothing while the sets directory still holds an entry;
             // if some set could not be deleted, the audio files stay.
             cleanupAudioFolder(0);
         })](ui::AlertAction&) { run(); });
    confirm->setTitleTextColor(ui::Color::red());
    auto dismiss =
        ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                         [run = whileAlive([this] {
                                              if (deleteAllConfirmAC_)
                                                  deleteAllConfirmAC_->dismissViewControllerAnimated(false);
                                              deleteAllConfirmAC_.reset();
                                              Settings d = userSettings();
                                              // Must be off before the updateUI below: a
                                              // settingsRebuild that still found it on would
                                              // delete every set although the user dismissed the
                                              // alert.
                                              d.set(settings::kDeleteAllVududadoroAtNextLaunch, false);
                                              d.synchronize();
                                              updateUI(UpdateUIMode::settingsRebuild);
                                              services_.home->configMainToolbar();
                                              removeSwipes();
                                              configSwipeGestureRecognizers(ViewIndex::home);
                                          })](ui::AlertAction&) { run(); });
    alert->addAction(confirm);
    alert->addAction(dismiss);

    // Both handlers reach the alert through this member, so it is set before the alert goes on
    // screen.
    deleteAllConfirmAC_ = alert;
    presentAlert(alert);
    styleAlert(*alert, CustomColors::customColorText());
}

void ContainerVC::cleanupAudioFolder(std::int32_t unused) {
    (void)unused;
    // One remaining entry in the sets directory is enough to keep all the audio.
    if (!platform::files::listDirectory(paths_.pathToVududadoroDir).empty()) return;
    std::error_code ec;
    // Only the top level is walked, so subdirectories and their files stay. A missing or
    // unreadable directory sets ec and ends the loop without a report.
    for (fs::directory_iterator it(paths_.pathToAudioDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // A link is removed itself, not its target. Errors are dropped per entry, so one file that
        // cannot be removed does not keep the others.
        if (it->is_regular_file(ignored) || it->is_symlink(ignored)) fs::remove(it->path(), ignored);
    }
}

// ---------------------------------------------------------------- one set, or the sets of one date

void ContainerVC::removeConfirmDeleteViews() {
    // Works with no view up as well. The stored row and the by-date lists are left alone on
    // purpose, because the button actions still read them after this call.
    if (confirmDelete_.confirmDeleteIV) confirmDelete_.confirmDeleteIV->removeFromSuperview();
    if (confirmDelete_.confirmDeleteView) confirmDelete_.confirmDeleteView->removeFromSuperview();
    confirmDelete_.confirmDeleteIV.reset();
    confirmDelete_.confirmDeleteView.reset();
    confirmDelete_.confirmDeleteButton.reset();
    confirmDelete_.confirmDeleteDismissButton.reset();
    confirmDelete_.confirmDeleteInfoLabel.reset();
    confirmDelete_.confirmDeleteInfoLabel2.reset();
}

void ContainerVC::setupArrayForDeleteByDate(const std::vector<std::string>& firstPhotoUrls,
                                            const std::string& topString) {
    confirmDelete_.topStringForDeleteByDate = topString;
    // The vd:: qualifier reaches the free function; inside the class this method of the same name
    // hides it.
    DeleteByDateLists lists = vd::setupArrayForDeleteByDate(firstPhotoUrls, paths_.pathToVududadoroDir);
    confirmDelete_.sortedListOfPtrsToSubDirsForDeleteByDate =
        std::move(lists.sortedListOfPtrsToSubDirsForDeleteByDate);
    confirmDelete_.sortedListOfSetNumsForDeleteByDate = std::move(lists.sortedListOfSetNumsForDeleteByDate);
    // The lists must be in place by now, since the presentation takes its picture from the first
    // directory and its second label from the set numbers.
    presentConfirmDeleteOfSingleSetAC(kDeleteByDateRow);
}

void ContainerVC::presentConfirmDeleteOfSingleSetAC(std::int32_t row) {
    // Kept for the button actions, which take no argument. The by-date value 999 lies outside the
    // real rows 1 to 4, so the two cases cannot be confused.
    confirmDelete_.rowToDeleteFromConfirmDeleteView = row;
    // A view from an earlier request goes first, so that at most one confirmation is up.
    removeConfirmDeleteViews();
    if (!root_.containerView2) return;

    fs::path setDir;
    if (row == kDeleteByDateRow) {
        // A date whose sets are all gone (or none was given) has nothing to confirm:
        // the home screen gets its toolbar and swipes back.
        if (confirmDelete_.sortedListOfPtrsToSubDirsForDeleteByDate.empty()) {
            services_.home->configMainToolbar();
            configSwipeGestureRecognizers(ViewIndex::home);
            return;
        }
        // Only the first directory of the date supplies the picture, though confirming deletes the
        // whole list.
        setDir = confirmDelete_.sortedListOfPtrsToSubDirsForDeleteByDate.front();
    } else if (row >= 1 && row <= 4) {
        setDir = services_.home->pathToSubDir(row);
    } else {
        // Another row number has no set behind it, and the method ends before a view is built.
        return;
    }

    std::vector<fs::path> photos = getPhotosOfSet(setDir);  // an unreadable set shows no photo
    const double w = root_.inWidth, h = root_.inHeight;
    // The first photo upright, decoded at about the picture's size in pixels
    // (never the whole 12 Mpx), under the decoder's size cap.
    ui::Image firstPhoto;
    // The box is the same 90 percent of the container as the image view made below. The two must
    // change together, or the photo is decoded at a size that does not match the one shown.
    if (!photos.empty()) firstPhoto = confirmationPicture(photos.front(), 0.9 * w, 0.9 * h, deviceFacts_.deviceModels.screenScale);

    const bool plus = deviceFacts_.deviceModels.iPhone6P;
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    view->setCenter(ui::Point(w / 2, h / 2));
    view->setZPosition(kConfirmDeleteZPosition);
    view->setBackgroundColor(CustomColors::customColorDarkModeDark());
    view->setBorderColor(CustomColors::customColorAppIcon());
    view->setBorderWidth(plus ? 3.33 : 5.0);
    view->setCornerRadius(plus ? 6.67 : 10.0);
    view->setClipsToBounds(true);
    view->setAccessibilityIdentifier("confirmDeleteView");
    auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 0.9 * w, 0.9 * h));
    iv->setCenter(ui::Point(w / 2, h / 2));
    iv->setContentMode(ui::ContentMode::ScaleAspectFit);
    iv->setImage(firstPhoto);
    view->addSubview(iv);
    root_.containerView2->addSubview(view);
    // The three configuring methods below take the view and its bounds from this member, so it has
    // to be set before they run.
    confirmDelete_.confirmDeleteView = view;
    confirmDelete_.confirmDeleteIV = iv;

    configConfirmDeleteButton();
    configConfirmDeleteDismissButton();
    // The count and file name appear only for a single set; for a date the label method uses the
    // stored top string and set numbers instead.
    configConfirmDeleteInfoLabel(static_cast<std::int32_t>(photos.size()),
                                 photos.empty() ? std::string() : photos.front().filename().string());
}

namespace {

std::shared_ptr<ui::Button> makeRoundButton(const std::string& title, const ui::Color& border) {
    auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 90, 90), ui::ButtonType::System);
    b->setTitle(title);
    b->titleLabel()->setFont(boldFont(16));
    b->setTintColor(ui::Color::white());
    b->setTitleColor(ui::Color::white());
    b->setBackgroundColor(CustomColors::customColorDarkModeDark());
    b->setBorderColor(border);
    b->setBorderWidth(5);
    // Half of the 90 point side, which makes the square button a circle.
    b->setCornerRadius(45);
    return b;
}

}  // namespace

void ContainerVC::configConfirmDeleteButton() {
    const auto& v = confirmDelete_.confirmDeleteView;
    const double w = v->bounds().width(), h = v->bounds().height();
    const bool upright = isPortrait(root_.deviceOrientation);
    auto b = makeRoundButton("Delete", ui::Color::red());
    // Upright, the button sits near the bottom at a quarter of the width: (100, 700) in a 400 x
    // 800 view. Sideways it moves into the left strip, to (100, 325) in an 800 x 400 view.
    b->setCenter(upright ? ui::Point(0.25 * w, 0.875 * h) : ui::Point(0.125 * w, 0.8125 * h));
    b->addTarget(
        this, "confirmDeleteButtonAction",
        [run = whileAlive([this] { confirmDeleteButtonAction(); })](ui::Control&) { run(); },
        ui::TouchUpInside);
    v->addSubview(b);
    confirmDelete_.confirmDeleteButton = b;
}

void ContainerVC::configConfirmDeleteDismissButton() {
    const auto& v = confirmDelete_.confirmDeleteView;
    const double w = v->bounds().width(), h = v->bounds().height();
    const bool upright = isPortrait(root_.deviceOrientation);
    auto b = makeRoundButton("Dismiss", ui::Color::blue());
    // The mirror image of the Delete button's place: (300, 700) in a 400 x 800 view and (700, 325)
    // in an 800 x 400 view.
    b->setCenter(upright ? ui::Point(0.75 * w, 0.875 * h) : ui::Point(0.875 * w, 0.8125 * h));
    b->addTarget(
        this, "confirmDeleteDismissButtonAction",
        [run = whileAlive([this] { confirmDeleteDismissButtonAction(); })](ui::Control&) { run(); },
        ui::TouchUpInside);
    v->addSubview(b);
    confirmDelete_.confirmDeleteDismissButton = b;
}

void ContainerVC::configConfirmDeleteInfoLabel(std::int32_t count, const std::string& nameOfFirstPhotoInSet) {
    const auto& v = confirmDelete_.confirmDeleteView;
    const double w = v->bounds().width(), h = v->bounds().height();
    const bool upright = isPortrait(root_.deviceOrientation);
    // Reads the stored row, so presentConfirmDeleteOfSingleSetAC must have set it for this
    // request.
    const bool byDate = confirmDelete_.rowToDeleteFromConfirmDeleteView == kDeleteByDateRow;

    std::string first, second;
    if (byDate) {
        first = confirmDelete_.topStringForDeleteByDate;
        second = platform::str::join(confirmDelete_.sortedListOfSetNumsForDeleteByDate, ", ");
    } else {
        first = format("%0d Photos will be Deleted !", count);
        second = nameOfFirstPhotoInSet;
    }
    // Sideways, the labels keep to the left quarter with 4 points free on either side: at a width
    // of 800 they are 192 wide around x = 100, from 4 to 196.
    const double width = upright ? 0.9 * w : 0.25 * w - 8;
    const ui::Point c1 = upright ? ui::Point(0.5 * w, 0.09375 * h) : ui::Point(0.125 * w, 0.125 * h);
    // The step is between centres, not edges: in a 400 x 800 view the labels are centred at y = 75
    // and 135, in an 800 x 400 view at 50 and 140.
    const ui::Point c2 = ui::Point(c1.x, c1.y + (upright ? 60 : 90));
    auto make = [&](const std::string& text, const ui::Color& color, ui::Point center) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, width, 20));
        l->setFont(boldFont(16));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setNumberOfLines(0);
        l->setTextColor(color);
        l->setText(text);
        // The very large height leaves the text free to wrap to as many lines as it needs within
        // the fixed width.
        ui::Size fit = l->sizeThatFits(ui::Size(width, 1e6));
        l->setFrame(ui::Rect(0, 0, width, std::max(20.0, fit.height)));
        // The centre is set after the height, so a label of several lines grows equally up and
        // down from its place.
        l->setCenter(center);
        v->addSubview(l);
        return l;
    };
    confirmDelete_.confirmDeleteInfoLabel = make(first, ui::Color::yellow(), c1);
    confirmDelete_.confirmDeleteInfoLabel2 = make(second, ui::Color::white(), c2);
}

void ContainerVC::confirmDeleteButtonAction() {
    // Stays up through the deletion and the rebuild and is lowered on the last line. An early
    // return added in between would leave it up.
    confirmDelete_.confirmDeleteButtonActionIsActive = true;
    const std::int32_t row = confirmDelete_.rowToDeleteFromConfirmDeleteView;
    removeConfirmDeleteViews();

    if (row >= 1 && row <= 4) {
        // Here 0 goes with a row and that set's own directory; runPendingDeleteAll passes 1, row 0
        // and the whole sets directory to delete everything. The row's path is asked for before
        // the rebuild, while the rows still match what the user saw.
        services_.store->deleteOneOrAllVududadoroInDocsDir(0, row, services_.home->pathToSubDir(row));
    } else if (row == kDeleteByDateRow) {
        // The set counter and the rows' videos stay as they are.
        DeleteByDateLists lists{confirmDelete_.sortedListOfPtrsToSubDirsForDeleteByDate,
                                confirmDelete_.sortedListOfSetNumsForDeleteByDate};
        deleteSetsByDate(lists, paths_.pathToVududadoroDir);
    }

    updateUI(UpdateUIMode::rebuild);
    // Has to follow updateUI, which replaces the home container.
    if (row != kDeleteByDateRow) services_.home->enEditButtonAction(0);  // go on deleting

    // Listed again from the disk, so that the tests below go by what is really left; a set that
    // could not be deleted still counts.
    homeLayout_.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(paths_.pathToVududadoroDir);
    if (homeLayout_.listOfFilesInDocsDir.size() < 2) services_.home->removeImageButton1Label();
    // With the last set gone there is nothing more to edit, so the editing resumed above is ended
    // and the toolbar and swipes come back.
    if (homeLayout_.listOfFilesInDocsDir.empty()) {
        services_.home->setImageButtonsLoadedWithVududadoro(false);
        services_.home->editDoneButtonAction(0);
        services_.home->configMainToolbar();
        configSwipeGestureRecognizers(ViewIndex::home);
    }
    // Deleting by date does not go on in editing, so the swipes return even when other sets
    // remain.
    if (row == kDeleteByDateRow) configSwipeGestureRecognizers(ViewIndex::home);
    confirmDelete_.confirmDeleteButtonActionIsActive = false;
}

void ContainerVC::confirmDeleteDismissButtonAction() {
    removeConfirmDeleteViews();
    // The row outlives the removal of the views. After a single set is dismissed nothing is
    // restored here, and the home screen stays in the state it was in.
    if (confirmDelete_.rowToDeleteFromConfirmDeleteView == kDeleteByDateRow) {
        services_.home->configMainToolbar();
        configSwipeGestureRecognizers(ViewIndex::home);
    }
}

// ---------------------------------------------------------------- on a Mac: everything, audio too

void ContainerVC::presentDeleteAllOnAppleSiMacDialog() {
    auto alert = ui::AlertController::alertControllerWithTitle("", "", ui::AlertControllerStyle::Alert);
    alert->setAttributedTitle(ui::AttributedString("Confirm Delete ALL", boldFont(18), ui::Color::blue()));
    alert->setAttributedMessage(ui::AttributedString(
        "\nTap Proceed to delete ALL the Vuzad Vududadoro AND ALL the Audio Data stored inside Vududadoro.",
        boldFont(16), ui::Color::black()));
    auto proceed = ui::AlertAction::actionWithTitle(
        "Proceed", ui::AlertActionStyle::Default,
        [run = whileAlive([this] {
             if (deleteAllOnAppleSiMacAC_) deleteAllOnAppleSiMacAC_->dismissViewControllerAnimated(false);
             deleteAllOnAppleSiMacAC_.reset();
             for (const fs::path& dir : {paths_.pathToVududadoroDir, paths_.pathToAudioDir}) {
                 // A path that was not set is skipped, so neither the removal nor the creation
                 // runs on it.
                 if (dir.empty()) continue;
                 std::error_code ec;
                 // Takes subdirectories too, unlike cleanupAudioFolder, which removes only files
                 // and links at the top level.
                 fs::remove_all(dir, ec);  // a link is removed, not followed
                 // The directory is made again at once, because the rebuild below lists the sets
                 // directory.
                 fs::create_directory(dir, ec);
             }
             // The plain rebuild is enough, as the directories are already emptied here; the
             // delete-all setting is neither read nor changed.
             updateUI(UpdateUIMode::rebuild);
             services_.home->configMainToolbar();
         })](ui::AlertAction&) { run(); });
    auto dismiss = ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Cancel,
        [run = whileAlive([this] {
             if (deleteAllOnAppleSiMacAC_) deleteAllOnAppleSiMacAC_->dismissViewControllerAnimated(false);
             deleteAllOnAppleSiMacAC_.reset();
             // Dismissing touches no files and needs no rebuild; only the toolbar is configured
             // again.
             services_.home->configMainToolbar();
         })](ui::AlertAction&) { run(); });
    alert->addAction(proceed);
    alert->addAction(dismiss);
    deleteAllOnAppleSiMacAC_ = alert;
    presentAlert(alert);
    styleAlert(*alert, CustomColors::customColorTextLight());
}

}  // namespace vd

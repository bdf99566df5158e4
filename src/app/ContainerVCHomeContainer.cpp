// The root view and the home container (updateUI). The home screen's own
// content (rows, image buttons, thumbwheel, toolbar) is built by the home
// screen on this container from the geometry laid down here.
#include <filesystem>

#include "app/ContainerVC.h"
#include "app/ContainerView.h"
#include "app/LaunchBookkeeping.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Font.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// Every sub-path below `dir` (an unreadable directory counts as empty).
std::vector<std::string> listAllSubPaths(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    // Paths are relative to dir and directories count as entries: a file a/b.jpg gives both "a"
    // and "a/b.jpg". An error while stepping ends the walk, and what was gathered so far is
    // returned.
    for (; !ec && it != end; it.increment(ec)) out.push_back(fs::relative(it->path(), dir, ec).string());
    return out;
}

// The directory field of the web row, `size` large around `center`.
std::shared_ptr<ui::TextField> makeDirTextField(ui::Size size, ui::Point center) {
    auto field = std::make_shared<ui::TextField>(ui::Rect(ui::Point(), size));
    field->setCenter(center);
    field->autocapitalization = false;
    field->autocorrection = false;
    field->setTag(0);
    field->keyboardType = ui::KeyboardType::URL;
    field->contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
    field->setTextAlignment(ui::TextAlignment::Center);
    field->setBackgroundColor(CustomColors::customColorDarkModeLight());
    field->setTintColor(CustomColors::customColorVududadoro());
    field->setTextColor(ui::Color::white());
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    field->returnKeyType = ui::ReturnKeyType::Done;
    field->setFont(ui::Font::withName("helveticaNeue", 13));
    return field;
}

}  // namespace

ContainerView::ContainerView(ui::Rect frame) : ui::View(frame) {
    setBackgroundColor(CustomColors::customColorBorders());
}

std::int64_t ContainerVC::getInterfaceOrientation() const {
    // 0 stands for a screen that has no size yet. Otherwise 390 x 844 gives 1 and 844 x 390 gives
    // 3, and a square screen counts as upright.
    if (screenSize_.width <= 0 || screenSize_.height <= 0) return 0;
    return screenSize_.height >= screenSize_.width ? 1 : 3;
}

HomeLayoutClass ContainerVC::homeLayoutClass() const {
    HomeLayoutClass c;
    c.iPad = deviceFacts_.deviceModels.iPad;
    c.iPhone6P = deviceFacts_.deviceModels.iPhone6P;
    c.iPhone6 = deviceFacts_.deviceModels.iPhone6;
    c.iPhone5s = deviceFacts_.deviceModels.iPhone5s;
    c.screenScale = deviceFacts_.deviceModels.screenScale;
    // layOutRootView works this value out, so it has to run before the layout class is taken, as
    // it does in updateUI.
    c.screenMaxLength = root_.screenMaxLength;
    return c;
}

void ContainerVC::switchLayoutFlagsAfterPlayer() {
    DeviceModelTable& t = deviceFacts_.deviceModels;
    // Only an iPhone6 entry outside full screen is switched, to the iPad layout. Calling this
    // again changes nothing, because iPad is then set and the test fails.
    if (!root_.isRunningInFullScreen && !t.iPad && t.iPhone && t.iPhone6) {
        t.iPad = true;
        t.iPhone = false;
        t.iPhone6 = false;
    }
}

// The badge setting; the old home container goes.
void ContainerVC::retireHomeContainer(const Settings& d, HomeScreenServices& homeScreen) {
    root_.bpcBadgeNotificationEn = d.get(settings::kBpcBadgeNotificationEn);
    if (root_.containerView2) {
        // The delegate is cut first, so that a scroll view still held elsewhere cannot call back
        // into the home screen after its removal.
        root_.containerView2->setDelegate(nullptr);
        root_.containerView2->removeFromSuperview();
        root_.containerView2.reset();
    }
    // Taken anew on each pass, because the row geometry and the delete confirmation's layout both
    // depend on it.
    root_.deviceOrientation = getInterfaceOrientation();
    homeScreen.removeOrientationLabels();
}

// A pending delete-all.
void ContainerVC::runPendingDeleteAll(Settings& d) {
    if (!d.get(settings::kDeleteAllVududadoroAtNextLaunch)) return;
    // The 1 with row 0 and the whole sets directory asks for every set, in contrast to the
    // single-set call in confirmDeleteButtonAction.
    services_.store->deleteOneOrAllVududadoroInDocsDir(1, 0, paths_.pathToVududadoroDir);
    // Turned off and stored right after the deletion; left on, it would make the next settings
    // rebuild delete sets taken since.
    d.set(settings::kDeleteAllVududadoroAtNextLaunch, false);
    d.synchronize();
    // The listing later in updateUI reads this directory, so it is put back in case the deletion
    // took it away.
    createDirectoryWhenMissing(paths_.pathToVududadoroDir);
}

// After a size transition the home screen shows the newest sets.
void ContainerVC::rewindHomeForRebuild(UpdateUIMode mode, HomeScreenServices& homeScreen) {
    if (root_.transitionOccurred) {
        // The flag is used up here, so later rebuilds keep the user's place among the sets.
        root_.transitionOccurred = false;
        setHomeWindowOffset(0);
        homeScreen.resetThumbwheelForTransition();
    }
    if (mode == UpdateUIMode::settingsRebuild || mode == UpdateUIMode::returnFromPlayer)
        homeScreen.setCustomNavThumbwheelUpdate();
}

// The screen, and the root view (made once) laid over it.
ui::Rect ContainerVC::layOutRootView() {
    root_.isRunningInFullScreen = true;  // the window always shows the whole device screen
    root_.screenWidth = static_cast<std::int32_t>(screenSize_.width);
    root_.screenHeight = static_cast<std::int32_t>(screenSize_.height);
    // The longer side, whichever way the device is held: 844 for both 390 x 844 and 844 x 390.
    root_.screenMaxLength = std::max(root_.screenWidth, root_.screenHeight);
    // Comes before the rows are laid out, because homeLayoutClass reads the same device table.
    refreshScreenSize(deviceFacts_.deviceModels, screenSize_.width, screenSize_.height);
    root_.outWidth = static_cast<float>(root_.screenWidth);
    root_.outHeight = static_cast<float>(root_.screenHeight);
    ui::Rect frame(0, 0, root_.outWidth, root_.outHeight);

    // The root view lives on across rebuilds and only gets a new frame; the home container inside
    // it is the part that is replaced.
    if (!root_.containerView)
        root_.containerView = std::make_shared<ContainerView>(frame);
    else
        root_.containerView->setFrame(frame);
    return frame;
}

// The home container; the settings pass reads the dark-mode setting anew.
std::shared_ptr<ui::ScrollView> ContainerVC::makeHomeContainer(const ui::Rect& frame, const Settings& d,
                                                               bool settingsPass) {
    auto container = std::make_shared<ui::ScrollView>(frame);
    container->setCenter(ui::Point(root_.outWidth / 2, root_.outHeight / 2));
    container->setAccessibilityIdentifier("containerView2");
    if (settingsPass) root_.enDarkModeUI = d.get(settings::kEnDarkModeUI);
    container->setBackgroundColor(root_.enDarkModeUI ? CustomColors::customColorDarkModeDark()
                                                    : CustomColors::customColorBorders());
    // The rows, the directory field, the icon and the delete confirmation are all measured against
    // these two values, so they must be set before any of them is laid out.
    root_.inWidth = static_cast<float>(container->frame().width());
    root_.inHeight = static_cast<float>(container->frame().height());
    // Content as large as the frame leaves nothing to scroll at first.
    container->setContentSize(container->frame().size);
    // The previous container must already have been retired, since this overwrites the reference
    // needed to take it off the root view.
    root_.containerView2 = container;
    root_.containerView->addSubview(container);
    return container;
}

// The geometry of `n` sets, the directory field and the rows.
HomeContainerGeometry ContainerVC::layOutHomeRows(std::size_t n, HomeScreenServices& homeScreen) {
    // heightOfNavCtlRow goes in with its value from the previous pass and is replaced from the
    // result below, so it carries over from one rebuild to the next.
    HomeContainerGeometry g = getHomeContainerGeometry(
        homeLayoutClass(), root_.deviceOrientation, root_.inWidth, root_.inHeight, n, homeLayout_.heightOfNavCtlRow);
    // The heights are indexed by row number, from 1 to 4; entry 0 is not copied.
    for (int r = 1; r <= 4; ++r) homeLayout_.heightOfRow[r] = g.heightOfRow[r];
    homeLayout_.heightOfWebRow = g.heightOfWebRow;
    homeLayout_.vSpace = g.vSpace;
    homeLayout_.iPhoneSegmentShiftUp = g.iPhoneSegmentShiftUp;
    homeLayout_.yPos = g.yPos;
    homeLayout_.heightOfNavCtlRow = g.heightOfNavCtlRow;

    homeLayout_.ptrToDirTextField =
        makeDirTextField(g.ptrToDirTextFieldSize, ui::Point(root_.inWidth / 2, homeLayout_.heightOfWebRow));
    homeLayout_.deleteShareRightShift = g.deleteShareRightShift;

    // The rows (their builders read the number of rows the layout has room for).
    homeLayout_.numOfRows = g.numOfRows;
    // All four rows are configured whatever numOfRows says; it is for the builders to heed that
    // number.
    for (int r = 1; r <= 4; ++r) homeScreen.configRow(r);
    homeScreen.configOrientationLabels();

    // The image buttons' header.
    if (auto hdr = homeScreen.hdr2ForTheImageButtonsLabel(); hdr && g.hdr2ForTheImageButtonsLabelCenterY)
        hdr->setCenter(ui::Point(root_.inWidth / 2, *g.hdr2ForTheImageButtonsLabelCenterY));
    return g;
}

// Working objects of the rows; a settings rebuild keeps the set index's arrays.
void ContainerVC::resetRowWorkingObjects(UpdateUIMode mode) {
    homeLayout_.numberFormatter = NumberFormatterSettings{};
    if (mode != UpdateUIMode::settingsRebuild) {
        homeLayout_.indexNumsArray.clear();
        homeLayout_.ueNumOfPhotosArray.clear();
    }
}

// The set-index pass of a rebuild.
void ContainerVC::runSetIndexPass(HomeScreenServices& homeScreen) {
    homeScreen.configP3LabelTags();
    homeScreen.processDocsDir(0, homeScreen.blPtrOffset());
    // The new container starts without the home screen as its delegate, and the old one had its
    // delegate cleared, so the link is made again on each rebuild.
    homeScreen.becomeHomeContainerDelegate();
}

// The application icon on an empty home screen; it goes once there are sets.
void ContainerVC::showAppIconWhenEmpty(ui::ScrollView& container, std::size_t n, double side) {
    if (n == 0) {
        // Loaded the first time the home screen is empty and kept for later passes.
        if (appIcon_.isNull()) appIcon_ = ui::Image::named("AppIcon300");
        auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, side, side));
        iv->setCenter(ui::Point(root_.inWidth / 2, root_.inHeight / 2));
        iv->setImage(appIcon_);
        iv->setContentMode(ui::ContentMode::ScaleAspectFit);
        iv->setAccessibilityIdentifier("homeViewIV");
        container.addSubview(iv);
        homeLayout_.homeViewIV = iv;
    } else if (homeLayout_.homeViewIV) {
        // Drops the icon once there are sets; without the reset the member would keep a view from
        // a retired container alive.
        homeLayout_.homeViewIV->removeFromSuperview();
        homeLayout_.homeViewIV.reset();
    }
}

// The managers after a camera visit; the visit's mode is consumed.
void ContainerVC::presentManagersAfterCameraVisit() {
    // Only modes 3 and 2 lead to a manager, and only when their directories hold something.
    if (root_.lastCameraMode == 3) {
        root_.listOfFilesInRawDngDir = platform::files::listDirectory(paths_.pathToRawDngDir);
        if (!root_.listOfFilesInRawDngDir.empty()) services_.managers->presentManageRawDngAC();
    } else if (root_.lastCameraMode == 2) {
        // The first directory is listed with its subdirectories, the second only at its top level;
        // an entry in either is enough to bring up the manager.
        root_.listOfFilesInRgbDirPlusSubs = listAllSubPaths(paths_.pathToRgbDir);
        root_.listOfFilesInRgb3Dir = platform::files::listDirectory(paths_.pathToRgb3Dir);
        if (!root_.listOfFilesInRgbDirPlusSubs.empty() || !root_.listOfFilesInRgb3Dir.empty())
            services_.managers->presentManageRgbPhotosAC();
    }
    // Cleared even when no manager was shown, so that the next updateUI does not act on the same
    // visit again.
    root_.lastCameraMode = 0;
}

void ContainerVC::updateUI(UpdateUIMode mode) {
    Settings d = userSettings();
    const bool settingsPass = mode == UpdateUIMode::launchBuild || mode == UpdateUIMode::settingsRebuild;
    const bool rebuild = mode != UpdateUIMode::launchBuild;
    HomeScreenServices& homeScreen = *services_.home;

    retireHomeContainer(d, homeScreen);
    // Runs before the sets are listed, so that deleted sets are neither counted nor given a place
    // in the geometry.
    if (mode == UpdateUIMode::settingsRebuild) runPendingDeleteAll(d);
    if (rebuild) rewindHomeForRebuild(mode, homeScreen);
    const ui::Rect frame = layOutRootView();
    auto container = makeHomeContainer(frame, d, settingsPass);

    // The sets, newest first.
    homeLayout_.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(paths_.pathToVududadoroDir);
    const std::size_t n = homeLayout_.listOfFilesInDocsDir.size();
    // Needs the longest screen side from layOutRootView and the inner size from makeHomeContainer,
    // so it cannot move above those two calls.
    const HomeContainerGeometry g = layOutHomeRows(n, homeScreen);

    resetRowWorkingObjects(mode);
    // Skipped in the launch build, which therefore leaves processing the sets and setting the
    // delegate to a later pass.
    if (rebuild) runSetIndexPass(homeScreen);

    // The camera's back-to-back settings.
    if (settingsPass) cameraSeries_ = readCaptureChoices(d).series;

    homeScreen.reCenterMain();
    if (mode == UpdateUIMode::rebuild) services_.capture->removeVizodCameraStartButton();
    // True only after a launch build; the next pass in another mode clears it.
    root_.appLaunchedFromLoadView = mode == UpdateUIMode::launchBuild;

    showAppIconWhenEmpty(*container, n, g.homeViewIVSide);
    // Comes last, so that a manager's alert is presented once the home screen beneath it is
    // complete.
    presentManagersAfterCameraVisit();
}

}  // namespace vd

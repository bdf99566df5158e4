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
    for (; !ec && it != end; it.increment(ec)) out.push_back(fs::relative(it->path(), dir, ec).string());
    return out;
}

}  // namespace

ContainerView::ContainerView(ui::Rect frame) : ui::View(frame) {
    setBackgroundColor(CustomColors::customColorBorders());
}

std::int64_t ContainerVC::getInterfaceOrientation() const {
    if (screenSize_.width <= 0 || screenSize_.height <= 0) return 0;
    return screenSize_.height >= screenSize_.width ? 1 : 3;
}

HomeLayoutClass ContainerVC::homeLayoutClass() const {
    HomeLayoutClass c;
    c.iPad = deviceModelTable.iPad;
    c.iPhone6P = deviceModelTable.iPhone6P;
    c.iPhone6 = deviceModelTable.iPhone6;
    c.iPhone5s = deviceModelTable.iPhone5s;
    c.screenScale = deviceModelTable.screenScale;
    c.screenMaxLength = root.screenMaxLength;
    return c;
}

void ContainerVC::updateUI(UpdateUIMode mode) {
    Settings d = userSettings();
    const bool settingsPass = mode == UpdateUIMode::launchBuild || mode == UpdateUIMode::settingsRebuild;
    const bool rebuild = mode != UpdateUIMode::launchBuild;
    HomeScreenServices& homeScreen = *services_.home;

    // The badge setting; the old home container goes.
    root.bpcBadgeNotificationEn = d.get(settings::kBpcBadgeNotificationEn);
    if (root.containerView2) {
        root.containerView2->setDelegate(nullptr);
        root.containerView2->removeFromSuperview();
        root.containerView2.reset();
    }
    root.deviceOrientation = getInterfaceOrientation();
    homeScreen.removeOrientationLabels();

    // A pending delete-all.
    if (mode == UpdateUIMode::settingsRebuild && d.get(settings::kDeleteAllVududadoroAtNextLaunch)) {
        services_.store->deleteOneOrAllVududadoroInDocsDir(1, 0, paths.pathToVududadoroDir);
        d.set(settings::kDeleteAllVududadoroAtNextLaunch, false);
        d.synchronize();
        createDirectoryWhenMissing(paths.pathToVududadoroDir);
    }

    // After a size transition the home screen shows the newest sets.
    if (rebuild) {
        if (root.transitionOccurred) {
            root.transitionOccurred = false;
            setHomeWindowOffset(0);
            homeScreen.resetThumbwheelForTransition();
        }
        if (mode == UpdateUIMode::settingsRebuild || mode == UpdateUIMode::returnFromPlayer)
            homeScreen.setCustomNavThumbwheelUpdate();
    }

    // The screen.
    root.isRunningInFullScreen = true;  // the window always shows the whole device screen
    root.screenWidth = static_cast<std::int32_t>(screenSize_.width);
    root.screenHeight = static_cast<std::int32_t>(screenSize_.height);
    root.screenMaxLength = std::max(root.screenWidth, root.screenHeight);
    refreshScreenSize(deviceModelTable, screenSize_.width, screenSize_.height);
    root.outWidth = static_cast<float>(root.screenWidth);
    root.outHeight = static_cast<float>(root.screenHeight);
    ui::Rect frame(0, 0, root.outWidth, root.outHeight);

    // The root view, made once.
    if (!root.containerView)
        root.containerView = std::make_shared<ContainerView>(frame);
    else
        root.containerView->setFrame(frame);

    // The home container.
    auto container = std::make_shared<ui::ScrollView>(frame);
    container->setCenter(ui::Point(root.outWidth / 2, root.outHeight / 2));
    container->setAccessibilityIdentifier("containerView2");
    if (settingsPass) root.enDarkModeUI = d.get(settings::kEnDarkModeUI);
    container->setBackgroundColor(root.enDarkModeUI ? CustomColors::customColorDarkModeDark()
                                                    : CustomColors::customColorBorders());
    root.inWidth = static_cast<float>(container->frame().width());
    root.inHeight = static_cast<float>(container->frame().height());
    container->setContentSize(container->frame().size);
    root.containerView2 = container;
    root.containerView->addSubview(container);

    // The sets, newest first.
    root.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(paths.pathToVududadoroDir);
    const std::size_t n = root.listOfFilesInDocsDir.size();

    // The geometry.
    HomeContainerGeometry g = getHomeContainerGeometry(
        homeLayoutClass(), root.deviceOrientation, root.inWidth, root.inHeight, n, root.heightOfNavCtlRow);
    for (int r = 1; r <= 4; ++r) root.heightOfRow[r] = g.heightOfRow[r];
    root.heightOfWebRow = g.heightOfWebRow;
    root.vSpace = g.vSpace;
    root.iPhoneSegmentShiftUp = g.iPhoneSegmentShiftUp;
    root.yPos = g.yPos;
    root.heightOfNavCtlRow = g.heightOfNavCtlRow;

    auto field = std::make_shared<ui::TextField>(ui::Rect(ui::Point(), g.ptrToDirTextFieldSize));
    field->setCenter(ui::Point(root.inWidth / 2, root.heightOfWebRow));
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
    root.ptrToDirTextField = field;
    root.deleteShareRightShift = g.deleteShareRightShift;

    // The rows (their builders read the number of rows the layout has room for).
    root.numOfRows = g.numOfRows;
    for (int r = 1; r <= 4; ++r) homeScreen.configRow(r);
    homeScreen.configOrientationLabels();

    // The image buttons' header.
    if (auto hdr = homeScreen.hdr2ForTheImageButtonsLabel(); hdr && g.hdr2ForTheImageButtonsLabelCenterY)
        hdr->setCenter(ui::Point(root.inWidth / 2, *g.hdr2ForTheImageButtonsLabelCenterY));

    // Working objects of the rows.
    root.numberFormatter = NumberFormatterSettings{};
    if (mode != UpdateUIMode::settingsRebuild) {
        root.indexNumsArray.clear();
        root.ueNumOfPhotosArray.clear();
    }

    // The set-index pass.
    if (rebuild) {
        homeScreen.configP3LabelTags();
        homeScreen.processDocsDir(0, homeScreen.blPtrOffset());
        homeScreen.becomeHomeContainerDelegate();
    }

    // The camera's back-to-back settings.
    if (settingsPass) cameraSeries_ = readCaptureChoices(d).series;

    homeScreen.reCenterMain();
    if (mode == UpdateUIMode::rebuild) services_.capture->removeVizodCameraStartButton();
    root.appLaunchedFromLoadView = mode == UpdateUIMode::launchBuild;

    // The application icon on an empty home screen.
    if (n == 0) {
        if (appIcon_.isNull()) appIcon_ = ui::Image::named("AppIcon300");
        auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, g.homeViewIVSide, g.homeViewIVSide));
        iv->setCenter(ui::Point(root.inWidth / 2, root.inHeight / 2));
        iv->setImage(appIcon_);
        iv->setContentMode(ui::ContentMode::ScaleAspectFit);
        iv->setAccessibilityIdentifier("homeViewIV");
        container->addSubview(iv);
        root.homeViewIV = iv;
    } else if (root.homeViewIV) {
        root.homeViewIV->removeFromSuperview();
        root.homeViewIV.reset();
    }

    // The managers after a camera visit.
    if (root.lastCameraMode == 3) {
        root.listOfFilesInRawDngDir = platform::files::listDirectory(paths.pathToRawDngDir);
        if (!root.listOfFilesInRawDngDir.empty()) services_.managers->presentManageRawDngAC();
    } else if (root.lastCameraMode == 2) {
        root.listOfFilesInRgbDirPlusSubs = listAllSubPaths(paths.pathToRgbDir);
        root.listOfFilesInRgb3Dir = platform::files::listDirectory(paths.pathToRgb3Dir);
        if (!root.listOfFilesInRgbDirPlusSubs.empty() || !root.listOfFilesInRgb3Dir.empty())
            services_.managers->presentManageRgbPhotosAC();
    }
    root.lastCameraMode = 0;
}

}  // namespace vd

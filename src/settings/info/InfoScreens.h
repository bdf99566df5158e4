// The information screens of the main menu and settings: the information
// dialogs, the navigation and storage text view, the rating prompt's
// pass-through mask, and the way into the documents, tables and graph.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"

namespace platform::pdf {
class PdfView;
class PdfDocument;
}  // namespace platform::pdf

namespace vd::menu {

class SettingsMenu;

// A view that lets touches through to the views below it, noting that one did.
class PassThruView : public platform::ui::View {
  public:
    using View::View;
    bool match() const { return match_; }
    void setMatch(bool m) { match_ = m; }
    platform::ui::ViewPtr hitTest(platform::ui::Point p) override;

  private:
    bool match_ = false;
};

class InfoScreens {
  public:
    explicit InfoScreens(SettingsMenu& menu);
    ~InfoScreens();

    // ---- the More menu's "Information": the dialogs no table names
    void presentInformationMenu();

    // ---- information dialogs
    void presentUploadFavoritePhotosAC();
    void presentServersNotYetLiveToTheGeneralPublicAC();
    void presentUnderInviteOnlyAC(std::int32_t unused);
    void presentiTunesBackupWarningAC();
    void presentAppPreviewVideosAC();
    void presentDidReceiveMemoryWarningAC(std::int32_t availableMB);
    void presentInAppTipsAC(std::int32_t tip);
    void presentDramDisclaimerDialogAC(std::int32_t mode);
    void presentDocsAC();
    void presentHireAnExpertAC();
    void presentExampleVideosAC();
    // The low-memory notice's text for `availableMB` of `physicalMB`.
    static std::string memoryWarningMessage(std::int32_t availableMB, std::int32_t physicalMB);
    std::int32_t tipNum() const { return tipNum_; }
    void setTipNum(std::int32_t n) { tipNum_ = n; }

    // ---- navigation and storage text view (mode 0 navigation, 1 storage)
    void presentAppStoreDescriptionTextView(std::int32_t mode);
    const std::shared_ptr<platform::ui::TextView>& appStoreDescriptionTextView() const { return textView_; }
    void singleTapDetected();

    // ---- the rating prompt's mask over `v` (views tagged 1 to 5)
    void presentRateAndReviewMask(const platform::ui::ViewPtr& v);
    const std::vector<std::shared_ptr<PassThruView>>& rateAndReviewMask() const { return mask_; }

    // ---- PDF viewer (documents 1 "techSpecs", 2 "whatsNew", 3 "supportByTier") and user guide
    void presentPdfView(std::int32_t document);
    std::int32_t pdfViewIsActive() const { return pdfViewIsActive_; }
    const std::shared_ptr<platform::pdf::PdfView>& pdfView() const { return pdfView_; }
    // After a size transition: an open viewer is rebuilt from its first page.
    void homeDidTransition();
    void presentUserGuide();
    void configUserGuideSegment(std::int32_t mode);
    static std::string userGuideText();
    const std::shared_ptr<platform::ui::SegmentedControl>& userGuideSeg() const { return userGuideSeg_; }
    const platform::ui::ViewPtr& userGuideView() const { return userGuideView_; }
    // ---- Tech Specs dialog and table viewer (tables 1 .. 14)
    void presentTechSpecsDialog();
    void presentTechSpecsScrollView(std::int32_t table);
    void configTechSpecsPrevNextHomeSegment();
    void techSpecsPrevNextHomeSegmentAction(int index);
    void configNextTechSpecTableButton();
    void configBackToHomeButton();
    void backToHomeButtonAction();
    // A drag of the zoomed table moves it; let go while moving, it glides on (momentum),
    // kept within the screen.
    void panDetected(platform::ui::PanGestureRecognizer& r);
    std::int32_t techSpecTableNum() const { return techSpecTableNum_; }
    std::int32_t shownTable() const { return shownTable_; }  // 0: no image
    const std::shared_ptr<platform::ui::ImageView>& techSpecsIV() const { return techSpecsIV_; }
    // ---- graph and branding
    void presentCustomReportediPhoneRevenueGraphDialog();
    const std::filesystem::path& lastGraph() const { return lastGraph_; }
    // "Branding Photo": crafted from home row `row` into Misc/ScreenShots, then an alert with the outcome.
    void presentBrandingPhotoFromRow(std::int32_t row);
    // The share's decisions. Branding: "YES" (the flag set) and "NO" hand `share` to `steering`,
    // "Dismiss" ends the share. Password: no dialog during an AirDrop transfer (`steering` at once);
    // otherwise it says that no password is set (containers carry none) and hands the share on
    // unprotected, or "Dismiss" ends it. Both flags start NO.
    void presentCustomBrandingPhotoEnAC(std::int32_t share, const std::function<void(std::int32_t)>& steering);
    void presentPasswordProtectDecisionAC(std::int32_t share, const std::function<void(std::int32_t)>& steering,
                                          bool airDropXfer);
    // The More menu's "Branding Photo": both decisions for home row `row`, then the crafted photo.
    void presentBrandingDecisions(std::int32_t row);
    bool customBrandingPhotoEn() const { return customBrandingPhotoEn_; }
    bool passwordProtectEn() const { return passwordProtectEn_; }

    // An address that could not be opened, as text; "Dismiss" rebuilds the toolbar.
    void presentAddressAlert(const std::string& title, const std::string& message);
    // The shown dialog (nullptr when none).
    const std::shared_ptr<platform::ui::AlertController>& currentAC() const { return current_; }
    void cleanupForTransition();

  private:
    enum class Look { Plain, Warning, Bright, Accent };
    struct Action {
        std::string title;
        bool cancel = false;
        std::function<void()> effect;
    };
    void presentDialog(Look look, const std::string& title, const std::string& message,
                       const std::vector<Action>& actions, bool removeToolbar = false, double titleSize = 18,
                       double messageSize = 16);
    void toolbar();

    SettingsMenu& menu_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> current_;
    std::int32_t tipNum_ = 1;
    std::shared_ptr<platform::ui::TextView> textView_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapGR_;
    bool textViewIsPresented_ = false;
    std::vector<std::shared_ptr<PassThruView>> mask_;
    bool customBrandingPhotoEn_ = false, passwordProtectEn_ = false;
    // PDF viewer and user guide
    std::shared_ptr<platform::pdf::PdfView> pdfView_;
    std::shared_ptr<platform::pdf::PdfDocument> pdfDocument_;
    std::int32_t pdfViewIsActive_ = 0;
    platform::ui::ViewPtr userGuideView_;
    std::shared_ptr<platform::ui::SegmentedControl> userGuideSeg_;
    std::shared_ptr<platform::ui::ScrollView> userGuideScrollView_;
    std::shared_ptr<platform::ui::Label> userGuideLabel_;
    // Tech Specs
    std::int32_t techSpecTableNum_ = 0, shownTable_ = 0;
    platform::ui::ViewPtr techSpecsBackingView_;
    std::shared_ptr<platform::ui::ScrollView> techSpecsScrollView_;
    std::shared_ptr<platform::ui::ImageView> techSpecsIV_;
    std::shared_ptr<platform::ui::PinchGestureRecognizer> pinchGR_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> panGR_;
    std::shared_ptr<platform::ui::SegmentedControl> techSpecsPrevNextHomeSeg_;
    std::shared_ptr<platform::ui::Button> nextTechSpecTableButton_, backToHomeButton_;
    bool backToHomeButtonMode_ = false;
    std::filesystem::path lastGraph_;
};

// The user guide's segment width for a root view `inWidth` points wide.
std::int32_t userGuideSegmentWidth(double inWidth);
// The table steps: "Prev" (1 stays 1), the segment's "Next" (3 -> 1), the Next button (2 -> 1).
enum class TableStep { Prev, SegmentNext, NextButton };
std::int32_t nextTechSpecTable(std::int32_t n, TableStep step);

}  // namespace vd::menu

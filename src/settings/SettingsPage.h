// The settings page that the home toolbar's sixth button opens: a scroll
// view over the home screen with the desktop-viewer controls (the code
// fields, the format, stream, role and on/off segments, "Remote Shutter via
// Mac" and "Auto Playback on Mac"). A right swipe on it closes it. The
// controls act through the viewer link's controller. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "multiview/viewer/ViewerLinkController.h"
#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"

namespace vd::menu {

// The page's width and content height for the root view's size.
struct SettingsPageGeometry {
    float width = 0, contentHeight = 0;
    float heightOfVududadoroTv = 0, heightOfMultiViewCapture = 0;
    bool resetHomeContentSize = false;  // landscape: the home container's content size is reset first
};
// Orientations 1 and 2 are portrait; every other value lays out as landscape.
SettingsPageGeometry settingsPageGeometry(double inWidth, double inHeight, std::int64_t orientation, bool iPad);

struct SettingsPageHost {
    std::function<std::shared_ptr<platform::ui::ScrollView>()> containerView2;
    std::function<platform::ui::Size()> inSize;
    std::function<std::int64_t()> deviceOrientation;
    std::function<bool()> iPad, iPhone6P, iPhone5s;
    // The page opened (the home swipes go) and closed (toolbar and home swipes come back).
    std::function<void()> opened, closed;
};

class SettingsPage : public platform::ui::TextFieldDelegate {
  public:
    SettingsPage(SettingsPageHost host, mvc::viewer::ViewerLinkController& link);
    ~SettingsPage() override;

    // The toolbar's settings button (the caller places it).
    std::shared_ptr<platform::ui::Button> configToolbarSettingsButton(double side);
    void toolbarSettingsButtonAction();
    void inAppSettingsScrollViewSwipeRight();
    bool isPresented() const { return presented_; }
    const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return page_; }
    const SettingsPageGeometry& geometry() const { return geom_; }

    // The controls while the page is shown.
    std::shared_ptr<platform::ui::SegmentedControl> formatSegment, streamSegment, roleSegment, onOffSegment;
    std::shared_ptr<platform::ui::TextField> viewerCodeField, multiViewCodeField;
    std::shared_ptr<platform::ui::Switch> remoteShutterSwitch, autoPlaybackSwitch;

    // The code fields are not edited in place: a tap opens the session-code dialog.
    bool textFieldShouldBeginEditing(platform::ui::TextField& f) override;

  private:
    void presentInAppSettingsScrollView();
    void buildControls();
    std::shared_ptr<platform::ui::SegmentedControl> segment(const std::vector<std::string>& items, double fontSize,
                                                            double y, const char* id);
    std::shared_ptr<platform::ui::TextField> codeField(int tag, const settings::StringKey& key, double y,
                                                       const char* id);
    std::shared_ptr<platform::ui::Label> label(const std::string& text, double w, double y, bool accent);
    std::shared_ptr<platform::ui::Switch> toggle(bool on, double y, const char* id);
    void configStreamSegmentEnabling(int mode);
    void configOnOffSegment();

    SettingsPageHost host_;
    mvc::viewer::ViewerLinkController& link_;
    std::shared_ptr<platform::ui::Button> button_;
    std::shared_ptr<platform::ui::ScrollView> page_;
    std::shared_ptr<platform::ui::SwipeGestureRecognizer> swipe_;
    SettingsPageGeometry geom_;
    bool presented_ = false;
    platform::dispatch::Context context_;  // the controls' actions do nothing once the page is gone
};

}  // namespace vd::menu

#include "app/ToolkitWindowHost.h"

#include "platform/av/AudioSession.h"

namespace vd {
namespace ui = platform::ui;

namespace {

// The volume buttons move the audio session's output volume, which the
// volume-button shutter watches.
void connectVolumeButtons(ui::Window& w) {
    w.onVolumeButton = [](int direction) {
        auto& a = platform::av::AudioSession::shared();
        if (direction > 0)
            a.volumeUp();
        else if (direction < 0)
            a.volumeDown();
    };
}

}  // namespace

ToolkitWindowHost::ToolkitWindowHost(ui::Size screen)
    : owned_(std::make_unique<ui::Window>(screen)), window_(owned_.get()) {
    connectVolumeButtons(*window_);
}

ToolkitWindowHost::ToolkitWindowHost(ui::Window& window) : window_(&window) {
    connectVolumeButtons(*window_);
}

ToolkitWindowHost::~ToolkitWindowHost() = default;

ui::Size ToolkitWindowHost::screenSize() const {
    return window_->size();
}

void ToolkitWindowHost::makeKeyAndVisible(const ui::Color& background) {
    // The window shows its background until the root view covers it.
    backdrop_ = std::make_shared<ui::View>(window_->bounds());
    backdrop_->setBackgroundColor(background);
    window_->setRootView(backdrop_);
    visible_ = true;
}

void ToolkitWindowHost::setRootView(const ui::ViewPtr& root) {
    if (!root) return;
    if (!backdrop_) {
        window_->setRootView(root);
        return;
    }
    backdrop_->removeAllSubviews();
    root->setFrame(backdrop_->bounds());
    backdrop_->addSubview(root);
    window_->setNeedsRefresh();
}

void ToolkitWindowHost::setRootViewController(const std::shared_ptr<ui::ViewController>& vc) {
    if (!vc || !vc->view()) return;
    // The controller's view replaces the backdrop and fills the window.
    backdrop_.reset();
    window_->setRootViewController(vc);
    window_->setNeedsRefresh();
}

}  // namespace vd

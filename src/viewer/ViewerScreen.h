// The desktop viewer's window content: the instances found, the secret code,
// Connect, Shutter and "Play Sets on Mac" on the left; the live preview (or
// the playback) with its stream name and rate, the status and the strip of
// the newest run on the right.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "viewer/ViewerController.h"

namespace vd::viewer {

class ViewerScreen : public platform::ui::TextFieldDelegate {
  public:
    static constexpr int kStripSlots = 10;
    static constexpr int kInstanceRows = 8;

    ViewerScreen(ViewerController& controller, platform::ui::Size size);
    ~ViewerScreen() override;
    const platform::ui::ViewPtr& view() const { return root_; }
    // Shows the controller's present state.
    void refresh();

    void textFieldDidEndEditing(platform::ui::TextField& f) override;
    bool textFieldShouldReturn(platform::ui::TextField& f) override;

  private:
    void build(platform::ui::Size size);
    // The steps of build, top to bottom on the left, then the right.
    double buildTitle(double y);
    double buildInstanceRows(double y);
    double buildCodeField(double y);
    double buildLinkButtons(double y);
    void buildPreviewPane(double px, double pw, double ph);
    void buildRunStrip(platform::ui::Size size, double px, double pw, double sy);
    void takeCode();
    platform::ui::Image thumbnail(const std::filesystem::path& photo);

    ViewerController& c_;
    platform::ui::ViewPtr root_;
    std::vector<std::shared_ptr<platform::ui::Button>> rows_;
    std::shared_ptr<platform::ui::TextField> code_;
    std::shared_ptr<platform::ui::Button> connect_, shutter_, play_;
    std::shared_ptr<platform::ui::Label> status_, stream_, strip_, playing_, noPreview_;
    std::shared_ptr<platform::ui::ImageView> preview_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> thumbs_;
    std::map<std::filesystem::path, platform::ui::Image> thumbCache_;
    int shownPreview_ = -1;
    bool showingPlayback_ = false;
};

}  // namespace vd::viewer

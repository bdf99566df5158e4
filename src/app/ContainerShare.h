// Sharing as the central controller runs it: the share port answered by the
// sharing side, whose host is answered by the controller (its window, home
// container, set store, toolbar and the rating request).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/Services.h"
#include "platform/dispatch/Context.h"

namespace vd {

class ContainerVC;
namespace share {
class ShareController;
}

class ContainerShare : public ShareServices {
  public:
    // `context` is the controller's: once it has ended nothing is done.
    ContainerShare(ContainerVC& vc, const platform::dispatch::Context& context);
    ~ContainerShare() override;

    void processZltxRxFiles(const std::filesystem::path& receiveDir) override;
    void openFile(const std::filesystem::path& file, bool zltxDecoderEn) override;
    bool receiveIsActive() const override;
    void configShareSupportv3(int row) override;
    void setupArraysForAirDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                                     const std::vector<std::filesystem::path>& dayAudio) override;
    void removeAirDropByDateWithZltxView() override;
    void shareVideoFile(const std::filesystem::path& file) override;
    void configUseZltxForAirDropSwitch(platform::ui::View& settingsView, double referenceWidth) override;

    // The sharing side, made at its first use (the directories are known by then).
    share::ShareController& controller();

  private:
    ContainerVC& vc_;
    const platform::dispatch::Context& context_;
    bool alive() const { return !context_.ended(); }
    std::filesystem::path receiveDir_;
    std::unique_ptr<share::ShareController> controller_;
};

}  // namespace vd

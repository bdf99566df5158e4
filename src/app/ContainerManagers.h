// The lossless and RAW DNG managers in the controller: the shell's
// ManagerServices answered by the formats' managers, whose host is the
// controller (its window, home container, toolbar, swipes and share sheet).
#pragma once

#include <memory>
#include <mutex>

#include "app/Services.h"
#include "formats/LosslessManagers.h"
#include "platform/dispatch/Context.h"

namespace vd {

class ContainerVC;

class ContainerManagers : public ManagerServices, public lossless::ManagersHost {
  public:
    ContainerManagers(ContainerVC& vc, const platform::dispatch::Context& context,
                      std::shared_ptr<platform::imageio::RawRenderer> renderer = {});
    ~ContainerManagers() override;

    // ManagerServices
    void presentManageRawDngAC() override;
    void presentManageRgbPhotosAC() override;
    bool rawDngManagerIsOpen() const override;
    void transitionBackToHomeFromRawDngManager() override;
    // The lossless decoder of the video makers (ContainerLossless.cpp).
    std::optional<LosslessPhoto> getImageFromUncompRgbImageData(const std::filesystem::path& photo,
                                                                int photoFormatFilter,
                                                                LosslessDecodedSize* decodedSize) override;

    // ManagersHost
    platform::ui::ViewController& presenter() override;
    platform::ui::ViewPtr containerView2() override;
    lossless::ManagerLayout managerLayout() override;
    void configMainToolbar() override;
    void updateUI() override;
    void configHomeSwipes() override;
    void removeHomeSwipes() override;
    void setHomeRowOneShown(bool shown) override;
    void rgbStoreEmptied() override;
    void triggerShareActivity(const std::vector<std::filesystem::path>& items, bool shareAsBurstling,
                              bool sharePhotosPlusVideoInZltxContainer) override;

    // The managers, made at their first use (the directories are known by then).
    lossless::LosslessManagers& managers();
    // Tests hand in a renderer of their own before the first use.
    void setRawRenderer(std::shared_ptr<platform::imageio::RawRenderer> r) { renderer_ = std::move(r); }

  private:
    ContainerVC& vc_;
    const platform::dispatch::Context& context_;
    bool alive() const { return !context_.ended(); }
    std::shared_ptr<platform::imageio::RawRenderer> renderer_;
    std::unique_ptr<lossless::LosslessManagers> managers_;
    // The set headers of the lossless directory, listed again only when the
    // directory changed (decoders run on several threads).
    struct HeaderListing {
        std::mutex mu;
        std::filesystem::path dir;
        std::filesystem::file_time_type stamp{};
        std::vector<std::string> names;
    };
    std::vector<std::string> setHeadersOf(const std::filesystem::path& dir);
    HeaderListing headers_;
};

}  // namespace vd

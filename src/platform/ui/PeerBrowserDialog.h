// The nearby-peer browser (MCBrowserViewController): an alert listing the
// peers the caller lets through, one row each; a tap on a found peer asks to
// invite it, while fewer than the peer limit are invited or connected.
// "Done" (enabled once a peer is connected) and "Cancel" close it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class PeerBrowserDialog {
  public:
    enum class PeerState { Found, Inviting, Connected };
    struct Peer {
        std::string name;
        PeerState state = PeerState::Found;
    };
    struct Handlers {
        std::function<void(const std::string& name)> invite;
        std::function<void()> done, cancelled;
    };
    static constexpr int kMaxRows = 8;

    PeerBrowserDialog(int maxPeers, Handlers h);
    ~PeerBrowserDialog();
    void present(ViewController& from);
    void dismiss();
    void setPeers(std::vector<Peer> peers);
    const std::shared_ptr<AlertController>& alert() const { return ac_; }
    // The row button of a peer (tests, drivers).
    std::shared_ptr<Button> rowFor(const std::string& name) const;
    int maxPeers() const { return max_; }

  private:
    void layoutRows();
    int taken() const;
    int max_;
    Handlers h_;
    std::shared_ptr<AlertController> ac_;
    std::vector<Peer> peers_;
    std::vector<std::shared_ptr<Button>> rows_;
    std::shared_ptr<Label> empty_;
    // Goes first: the alert's and the rows' handlers do nothing once the dialog is gone.
    dispatch::Context context_;
};

}  // namespace platform::ui

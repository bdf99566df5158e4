/*
 * Shows a list of peers as buttons laid over an alert's blank message. The caller owns the peer
 * states: a tap only calls the invite handler, and the row changes when the caller passes a new
 * list to setPeers(), which rebuilds the rows. The list may be set before present(); it is then
 * laid out once the alert is up.
 */
#include "platform/ui/PeerBrowserDialog.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Row i is centred at kTop + kRowHeight * (i + 0.5): 88 for the first, 124 for the second. Buttons
// are 4 points lower than the pitch, which leaves the gap between them.
constexpr double kRowHeight = 36, kTop = 70;
}

PeerBrowserDialog::PeerBrowserDialog(int maxPeers, Handlers h) : max_(std::max(1, maxPeers)), h_(std::move(h)) {}

PeerBrowserDialog::~PeerBrowserDialog() { dismiss(); }

// Peers being invited hold a place just as connected ones do.
int PeerBrowserDialog::taken() const {
    return static_cast<int>(std::count_if(peers_.begin(), peers_.end(),
                                          [](const Peer& p) { return p.state != PeerState::Found; }));
}

void PeerBrowserDialog::present(ViewController& from) {
    ac_ = AlertController::alertControllerWithTitle("", "");
    auto done = AlertAction::actionWithTitle("Done", AlertActionStyle::Default, context_.wrap([this](AlertAction&) {
        // Let go before the handler runs, so alert() is already null inside it.
        ac_.reset();
        if (h_.done) h_.done();
    }));
    auto cancel = AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel, context_.wrap([this](AlertAction&) {
        ac_.reset();
        if (h_.cancelled) h_.cancelled();
    }));
    ac_->addAction(done);
    ac_->addAction(cancel);
    ac_->setAttributedTitle({"Browse for Peers", Font::withName("helveticaNeue-Bold", 17), Color::black()});
    // Blank lines make the alert tall enough for the rows: 1 + 2 + 8 * 2 = 19 line breaks.
    ac_->setAttributedMessage({"\n" + std::string(2 + static_cast<std::size_t>(kMaxRows) * 2, '\n'),
                               Font::withName("helveticaNeue", 13), Color::black()});
    // Rows need the panel's width, so they are laid out when the presentation completes.
    from.presentViewController(ac_, false, context_.wrap([this] { layoutRows(); }));
}

// Calls neither the done nor the cancelled handler itself; without an alert it does nothing.
void PeerBrowserDialog::dismiss() {
    if (ac_ && ac_->isPresented()) ac_->dismissViewControllerAnimated(false);
    ac_.reset();
}

void PeerBrowserDialog::setPeers(std::vector<Peer> peers) {
    peers_ = std::move(peers);
    if (peers_.size() > static_cast<std::size_t>(kMaxRows)) peers_.resize(kMaxRows);
    if (ac_) layoutRows();
}

std::shared_ptr<Button> PeerBrowserDialog::rowFor(const std::string& name) const {
    // rows_ runs parallel to peers_, but is still empty when peers were set before the alert was
    // laid out, hence both bounds.
    for (std::size_t i = 0; i < peers_.size() && i < rows_.size(); ++i)
        if (peers_[i].name == name) return rows_[i];
    return nullptr;
}

void PeerBrowserDialog::layoutRows() {
    if (!ac_) return;
    for (auto& r : rows_) r->removeFromSuperview();
    rows_.clear();
    if (empty_) empty_->removeFromSuperview();
    auto panel = ac_->view();
    const double w = panel->bounds().width();
    if (peers_.empty()) {
        empty_ = std::make_shared<Label>(Rect(0, 0, w - 20, kRowHeight));
        empty_->setText("Searching ...");
        empty_->setFont(Font::withName("helveticaNeue", 15));
        empty_->setTextColor(Color::gray());
        empty_->setTextAlignment(TextAlignment::Center);
        empty_->setCenter({w / 2, kTop + kRowHeight / 2});
        panel->addSubview(empty_);
    }
    // With a limit of 2, one connected and one inviting peer make this true, and the remaining
    // found rows are disabled.
    const bool full = taken() >= max_;
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        const Peer& p = peers_[i];
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect(0, 0, w - 20, kRowHeight - 4));
        b->setCenter({w / 2, kTop + kRowHeight * (static_cast<double>(i) + 0.5)});
        const char* state = p.state == PeerState::Connected ? "  Connected"
                            : p.state == PeerState::Inviting ? "  Connecting ..."
                                                             : "";
        b->setTitle(p.name + state);
        b->setTitleColor(p.state == PeerState::Connected ? Color::green() : Color::blue());
        b->setBorderWidth(0.5);
        b->setBorderColor(Color::gray());
        b->setCornerRadius(5);
        b->setAccessibilityIdentifier("peerRow:" + p.name);
        b->setEnabled(p.state == PeerState::Found && !full);
        // The handler keeps its own copy, as `p` refers into peers_, which setPeers() replaces.
        const std::string name = p.name;
        b->addTarget(
            this, "invitePeer:",
            context_.wrap([this, name](Control&) {
                // Counted afresh at the tap, not taken from `full`.
                if (taken() >= max_) return;
                if (h_.invite) h_.invite(name);
            }),
            TouchUpInside);
        panel->addSubview(b);
        rows_.push_back(b);
    }
    // The button is found by its title, so this text must match the one given in present().
    for (const auto& a : ac_->actions())
        if (a->title() == "Done") a->setEnabled(std::any_of(peers_.begin(), peers_.end(), [](const Peer& p) {
            return p.state == PeerState::Connected;
        }));
}

}  // namespace platform::ui

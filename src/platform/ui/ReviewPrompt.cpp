/*
 * Presents an alert, adds five star buttons to its panel once it is on screen, and then tells the
 * registered observers. The stars and the cancel action share one callback for the rating.
 * Observers sit in a mutex-guarded list of weak pointers, so each registration lasts as long as
 * its token.
 */
#include "platform/ui/ReviewPrompt.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace platform::ui {
namespace {

struct Observer {
    std::function<void(AlertController&)> fn;
};
std::mutex mu;
std::vector<std::weak_ptr<Observer>> observers;

// Collects the living observers under the lock, erasing expired ones, and calls them after
// releasing it. An observer may thus register another without deadlock, and the strong pointers
// keep each one alive during its call.
void postBecameVisible(AlertController& prompt) {
    std::vector<std::shared_ptr<Observer>> live;
    {
        std::lock_guard lock(mu);
        for (auto it = observers.begin(); it != observers.end();) {
            if (auto o = it->lock()) {
                live.push_back(o);
                ++it;
            } else {
                it = observers.erase(it);
            }
        }
    }
    for (auto& o : live) o->fn(prompt);
}

}  // namespace

std::shared_ptr<AlertController> ReviewPrompt::requestReview(ViewController& presenter,
                                                             std::function<void(int)> rated) {
    auto ac = AlertController::alertControllerWithTitle("Rate Vududadoro", std::string(6, '\n'));
    ac->setAttributedMessage(AttributedString("Tap a star to rate it.\n" + std::string(5, '\n'),
                                              Font::systemFont(13), Color::black()));
    auto done = std::make_shared<std::function<void(int)>>(std::move(rated));
    // The closures hold the alert weakly; a strong pointer in buttons that its own panel owns
    // would form a cycle and keep it alive.
    std::weak_ptr<AlertController> weak = ac;
    ac->addAction(AlertAction::actionWithTitle("Not Now", AlertActionStyle::Cancel, [done](AlertAction&) {
        if (*done) (*done)(0);
    }));
    presenter.presentViewController(ac, false, [weak, done] {
        auto prompt = weak.lock();
        if (!prompt) return;
        const ViewPtr& panel = prompt->view();
        const Size size = panel->bounds().size;
        for (int i = 0; i < 5; ++i) {
            auto star = std::make_shared<Button>(Rect(0, 0, 30, 30));
            star->setTitle("\u2605");
            star->setTitleColor(Color::rgb255(255, 179, 0, 1.0));
            star->titleLabel()->setFont(Font::boldSystemFont(26));
            // Positions are fractions of the panel size: star i = 2 lies at 0.3 + 0.2 = 0.5, the
            // middle.
            star->setCenter(Point((kFirstStarX + kStarStepX * i) * size.width, kStarRowY * size.height));
            star->setAccessibilityIdentifier("reviewStar" + std::to_string(i + 1));
            const int stars = i + 1;
            star->addTarget(
                nullptr, "star",
                [weak, done, stars](Control&) {
                    if (auto p = weak.lock()) p->dismissViewControllerAnimated(false);
                    if (*done) (*done)(stars);
                },
                TouchUpInside);
            panel->addSubview(star);
        }
        postBecameVisible(*prompt);
    });
    return ac;
}

ReviewPrompt::Token ReviewPrompt::observeBecameVisible(std::function<void(AlertController&)> observer) {
    auto o = std::make_shared<Observer>(Observer{std::move(observer)});
    std::lock_guard lock(mu);
    observers.push_back(o);
    // The caller gets the only lasting strong reference, so dropping the token ends the
    // registration.
    return o;
}

}  // namespace platform::ui

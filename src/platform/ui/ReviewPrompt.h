// The review request (StoreKit's requestReviewInScene:): a prompt of our own,
// "Rate Vududadoro" with five stars and "Not Now". When it comes on screen it
// posts the "review prompt became visible" notification to every observer.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace platform::ui {

class ReviewPrompt {
  public:
    // Stars lie at x = 0.3, 0.4, ..., 0.7 of the panel's width, y = 0.5625 of its height.
    static constexpr double kStarRowY = 0.5625;
    static constexpr double kFirstStarX = 0.3, kStarStepX = 0.1;

    // Presents the prompt over `presenter`; `rated` gets 1..5 for a star, 0 for "Not Now".
    static std::shared_ptr<AlertController> requestReview(ViewController& presenter,
                                                          std::function<void(int stars)> rated = {});

    // The notification: observers are called on the main thread, in order,
    // each time a prompt becomes visible, until their token is destroyed.
    using Token = std::shared_ptr<void>;
    [[nodiscard]] static Token observeBecameVisible(std::function<void(AlertController& prompt)> observer);
};

}  // namespace platform::ui

/*
 * Keeps an authorisation status and the answer a request will give in two atomics, so a request
 * can settle the status without a lock.
 */
#include "platform/foundation/PhotosLibrary.h"

#include <atomic>

namespace platform::photos {
namespace {
std::atomic<AuthorizationStatus> gStatus{AuthorizationStatus::NotDetermined};
std::atomic<AuthorizationStatus> gAnswer{AuthorizationStatus::Authorized};
}  // namespace

AuthorizationStatus authorizationStatus() {
    return gStatus.load();
}

void requestAuthorization(const std::function<void(AuthorizationStatus)>& done) {
    AuthorizationStatus expected = AuthorizationStatus::NotDetermined;
    // Takes effect only while the status is NotDetermined; a status already decided stays as it
    // is.
    gStatus.compare_exchange_strong(expected, gAnswer.load());
    if (done) done(gStatus.load());
}

void setAuthorizationStatus(AuthorizationStatus s) {
    gStatus.store(s);
}

void setRequestAnswer(AuthorizationStatus s) {
    gAnswer.store(s);
}

}  // namespace platform::photos

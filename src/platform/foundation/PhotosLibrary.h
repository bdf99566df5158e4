// The Photos library's authorisation: a stored answer of our own (no photo
// library exists here). The first request of a process whose answer is not
// determined yet takes the configured answer.
#pragma once

#include <functional>

namespace platform::photos {

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

AuthorizationStatus authorizationStatus();
// Asks (once) and hands the status to `done` on the calling thread.
void requestAuthorization(const std::function<void(AuthorizationStatus)>& done);
// Tests: the stored status and the answer a request gives.
void setAuthorizationStatus(AuthorizationStatus s);
void setRequestAnswer(AuthorizationStatus s);

}  // namespace platform::photos

// The thread that owns every socket of platform::net (internal).
#pragma once

#include <functional>

namespace platform::net::detail {

// Runs `f` on the network thread, after everything queued before it.
void onNetThread(std::function<void()> f);

}  // namespace platform::net::detail

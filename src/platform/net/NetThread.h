// The thread that owns every socket of platform::net (internal).
#pragma once

#include <functional>

namespace platform::net::detail {

// Makes sure Qt's application object exists (Qt's event loops need one);
// call on the main thread before the first socket is made.
void ensureQt();

// Runs `f` on the network thread, after everything queued before it.
void onNetThread(std::function<void()> f);

}  // namespace platform::net::detail

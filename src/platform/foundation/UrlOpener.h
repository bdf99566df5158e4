// Opening web addresses (UIApplication's canOpenURL: / openURL:). The
// desktop opener hands http, https and file addresses to `xdg-open` when it
// is on PATH and a display is set; tests install a recording opener.
#pragma once

#include <memory>
#include <string>

namespace platform {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual bool canOpenURL(const std::string& url) const = 0;
    // True when the address was handed on (the opener runs detached).
    virtual bool openURL(const std::string& url) = 0;
};

// The opener in use; the desktop opener unless one was installed.
UrlOpener& urlOpener();
// Installs `o` (nullptr: back to the desktop opener).
void setUrlOpener(std::shared_ptr<UrlOpener> o);

// An http, https or file address with something after the scheme.
bool isOpenableScheme(const std::string& url);

}  // namespace platform

/*
 * Turns a resource name and type into the path of an existing file inside one directory, which is
 * looked up anew on each call.
 */
#include "platform/resources/BundleResources.h"

#include <cstdlib>
#include <system_error>

namespace platform::bundle {

std::filesystem::path resourceDirectory() {
    if (const char* d = std::getenv("VD_BUNDLE_DIR"); d && *d) return d;
    return VD_GENERATED_RESOURCES;
}

std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) {
    // Without slashes neither part can name a file in a subdirectory.
    if (name.empty() || name.find('/') != std::string::npos || type.find('/') != std::string::npos)
        return std::nullopt;
    std::filesystem::path p = resourceDirectory() / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

}  // namespace platform::bundle

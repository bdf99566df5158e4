// The application bundle's resources (NSBundle pathForResource:ofType:):
// the documents and table images drawn at build time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::bundle {

// The file of resource `name` of type `type` ("techSpecs", "pdf"); nullopt when missing.
std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type);
// Where they lie ($VD_BUNDLE_DIR overrides the build's directory).
std::filesystem::path resourceDirectory();

}  // namespace platform::bundle

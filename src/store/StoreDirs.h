// The Documents directories the set store reads and changes.
#pragma once

#include <filesystem>

namespace vd {

struct StoreDirs {
    std::filesystem::path documents;

    std::filesystem::path vududadoro() const { return documents / "Vududadoro"; }  // the set directories
    std::filesystem::path rgb() const { return documents / "Rgb"; }
    std::filesystem::path rgb3() const { return documents / "RGB3"; }
    std::filesystem::path raw() const { return documents / "RAW"; }
    std::filesystem::path videos() const { return documents / "Videos"; }
    std::filesystem::path inbox() const { return documents / "Inbox"; }

    // The application container's Documents directory.
    static StoreDirs standard();
};

}  // namespace vd

/*
 * Keeps a count of running writers per directory path, and deletes a directory only while its path
 * has no entry. One mutex covers the counts, the caller's re-check and the deletion.
 */
#include "store/SetFillingRegistry.h"

#include <system_error>

namespace vd {
namespace fs = std::filesystem;

SetFillingRegistry& SetFillingRegistry::shared() {
    static SetFillingRegistry r;
    return r;
}

// Makes "x/./bl_001/" and "x/bl_001" one entry; the path is only tidied as text, so links are not
// resolved.
std::string SetFillingRegistry::key(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    std::string s = abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void SetFillingRegistry::beginFilling(const fs::path& setDir) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filling_[key(setDir)];
}

void SetFillingRegistry::endFilling(const fs::path& setDir) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = filling_.find(key(setDir));
    // An entry goes when its count reaches zero, so presence alone means "being filled"; an
    // unmatched end changes nothing.
    if (it != filling_.end() && --it->second <= 0) filling_.erase(it);
}

bool SetFillingRegistry::isBeingFilled(const fs::path& setDir) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filling_.count(key(setDir)) != 0;
}

bool SetFillingRegistry::removeUnlessFilling(const fs::path& setDir,
                                             const std::function<bool(const fs::path&)>& stillRemovable) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filling_.count(key(setDir))) return false;
    // Runs with the mutex held, so the callback must not call this registry.
    if (stillRemovable && !stillRemovable(setDir)) return false;
    std::error_code ec;
    fs::remove_all(setDir, ec);
    return !ec;
}

}  // namespace vd

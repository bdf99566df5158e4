#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/Plist.h"

namespace platform {
namespace fs = std::filesystem;

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance;
    return instance;
}

void UserDefaults::attach(fs::path file) {
    std::lock_guard lock(mu_);
    file_ = std::move(file);
    values_.clear();
    registered_.clear();
    dirty_ = false;
    std::error_code ec;
    if (file_.empty() || !fs::exists(file_, ec)) return;
    auto v = plist::readFile(file_);
    if (v && v->dict()) {
        values_ = *v->dict();
        return;
    }
    // Unreadable settings are set aside rather than overwritten by the next write.
    fs::path aside = file_;
    aside += ".corrupt";
    fs::rename(file_, aside, ec);
    std::fprintf(stderr, "vududadoro: settings file %s is unreadable; moved aside\n", file_.c_str());
}

fs::path UserDefaults::file() const {
    std::lock_guard lock(mu_);
    return file_;
}

std::optional<Value> UserDefaults::lookup(const std::string& key) const {
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    auto r = registered_.find(key);
    if (r != registered_.end()) return r->second;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    return v ? v->toBool() : false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    return v ? v->toInteger() : 0;
}

float UserDefaults::floatForKey(const std::string& key) const {
    return static_cast<float>(doubleForKey(key));
}

double UserDefaults::doubleForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    if (!v) return 0.0;
    double d = v->toReal();
    return std::isfinite(d) ? d : 0.0;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    return lookup(key);
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    if (!v || !v->isString()) return "";
    return v->toString();
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    return lookup(key).has_value();
}

void UserDefaults::setBool(const std::string& key, bool v) {
    setObject(key, Value(v));
}
void UserDefaults::setInteger(const std::string& key, std::int64_t v) {
    setObject(key, Value(v));
}
void UserDefaults::setFloat(const std::string& key, float v) {
    setObject(key, Value(static_cast<double>(v)));
}
void UserDefaults::setDouble(const std::string& key, double v) {
    setObject(key, Value(v));
}

void UserDefaults::setObject(const std::string& key, Value v) {
    {
        std::lock_guard lock(mu_);
        if (v.isNull()) {
            if (values_.erase(key) == 0) return;
        } else {
            auto it = values_.find(key);
            if (it != values_.end() && it->second == v) return;
            values_[key] = std::move(v);
        }
        dirty_ = true;
    }
    notify(key);
}

std::uint64_t UserDefaults::addObserver(Observer o) {
    std::lock_guard lock(observersMu_);
    const std::uint64_t id = ++lastObserverId_;
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(o)));
    return id;
}

void UserDefaults::removeObserver(std::uint64_t id) {
    std::lock_guard lock(observersMu_);
    std::erase_if(observers_, [id](const auto& e) { return e.first == id; });
}

void UserDefaults::notify(const std::string& key) {
    std::vector<std::shared_ptr<Observer>> now;
    {
        std::lock_guard lock(observersMu_);
        for (const auto& e : observers_) now.push_back(e.second);
    }
    for (const auto& o : now) (*o)(key);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    setObject(key, Value());
}

void UserDefaults::registerDefaults(Dict defaults) {
    std::lock_guard lock(mu_);
    registered_ = std::move(defaults);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mu_);
    if (!dirty_ || file_.empty()) return true;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (!plist::writeXmlAtomically(file_, Value(values_), 0600)) return false;
    dirty_ = false;
    return true;
}

Dict UserDefaults::persistentDomain() const {
    std::lock_guard lock(mu_);
    return values_;
}

void UserDefaults::resetForTesting() {
    std::lock_guard lock(mu_);
    values_.clear();
    registered_.clear();
    dirty_ = false;
}

}  // namespace platform

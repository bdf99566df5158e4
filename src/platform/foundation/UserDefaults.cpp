/*
 * Keeps settings in two in-memory dictionaries, written values and registered defaults, and moves
 * only the written ones to and from a property list file. attach loads the file and records the
 * result in report_, which later decides whether synchronize may write. Reads go through lookup,
 * where a written value wins over a registered one. The setters end in setObject, which marks the
 * store dirty and then notifies observers; nothing reaches the disk until synchronize. mu_ guards
 * the settings and observersMu_ the observer list.
 */
#include "platform/foundation/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// 64 MiB; a larger file is not loaded but set aside like a malformed one.
constexpr size_t kMaxSettingsBytes = 64u << 20;

// "<file>.corrupt-YYYYMMDD-HHMMSS-uuuuuu" (UTC, microseconds), made distinct
// from every name there; the names sort by age.
fs::path asideName(const fs::path& file) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int us = static_cast<int>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ".corrupt-%04d%02d%02d-%02d%02d%02d-%06d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us);
    fs::path base = file;
    base += stamp;
    fs::path p = base;
    struct stat st {};
    // Tries "-02" up to "-99" after the plain stamp. lstat makes a dangling link count as taken,
    // and the two digits keep the names in order when sorted.
    for (int n = 2; ::lstat(p.c_str(), &st) == 0 && n < 100; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%02d", n);
        p = base;
        p += suffix;
    }
    return p;
}

// Removes the oldest set-aside copies beyond the kept number. Only regular
// files of our naming are touched.
void pruneAsideCopies(const fs::path& file, size_t keep) {
    const std::string prefix = file.filename().string() + ".corrupt-";
    std::vector<std::string> names;
    for (auto& n : files::listDirectory(file.parent_path()))
        if (n.compare(0, prefix.size(), prefix) == 0 && files::isRegularFileNoFollow(file.parent_path() / n))
            names.push_back(std::move(n));
    if (names.size() <= keep) return;
    std::sort(names.begin(), names.end());  // the time stamp sorts by name
    // Adding keep to i avoids an unsigned subtraction. With 7 names and keep 5, indexes 0 and 1,
    // the oldest, are removed.
    for (size_t i = 0; i + keep < names.size(); ++i) ::unlink((file.parent_path() / names[i]).c_str());
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance;
    return instance;
}

void UserDefaults::attach(fs::path file) {
    std::lock_guard lock(mu_);
    file_ = std::move(file);
    // Writes not yet synchronized are dropped here too, and observers stay registered but are not
    // told.
    values_.clear();
    registered_.clear();
    dirty_ = false;
    report_ = {};
    // Without a path the store lives in memory only, and synchronize reports success without
    // writing.
    if (file_.empty()) return;
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted.
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno == ENOENT) return;  // a first start
        report_.reason = std::string("cannot be reached: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        report_.reason = "is not a regular file";
    } else {
        // Keeps an error code left by an earlier call from being taken for this read's.
        errno = 0;
        auto bytes = files::readAll(file_, kMaxSettingsBytes);
        if (!bytes && (errno == EACCES || errno == EPERM)) {
            report_.reason = "cannot be read (permission denied)";
        } else if (!bytes && static_cast<std::uint64_t>(st.st_size) <= kMaxSettingsBytes) {
            // A zero errno is reported as EIO, so that the reason names an error instead of
            // success.
            report_.reason = std::string("cannot be read: ") + std::strerror(errno ? errno : EIO);
        } else {
            // bytes is empty here only when the size found by stat exceeds the limit. That case, a
            // failed parse and a root that is not a dictionary all lead to setting the file aside.
            auto v = bytes ? plist::parse(bytes->data(), bytes->size()) : std::nullopt;
            if (v && v->dict()) {
                values_ = *v->dict();
                return;
            }
            // Malformed (or far too large) settings are set aside rather than
            // overwritten by the next write.
            const fs::path aside = asideName(file_);
            // The new name is in the same directory, so the rename stays on one file system.
            // Afterwards the original path is free for the next synchronize.
            if (::rename(file_.c_str(), aside.c_str()) == 0) {
                report_.outcome = LoadOutcome::SetAside;
                report_.asidePath = aside;
                report_.reason = "was damaged and has been kept as " + aside.filename().string();
                VD_LOG(log::kLogSettings, Error, "settings file %s is malformed; moved aside to %s",
                       file_.c_str(), aside.c_str());
                pruneAsideCopies(file_, kKeptAsideCopies);
                return;
            }
            // Falls through to Unreadable, which stops synchronize from overwriting the damaged
            // file.
            report_.reason = std::string("is damaged and cannot be moved aside: ") + std::strerror(errno);
        }
    }
    // There but not readable: not corrupt. It stays as it is, and the store
    // runs on the defaults in memory without ever writing over it.
    report_.outcome = LoadOutcome::Unreadable;
    VD_LOG(log::kLogSettings, Error, "settings file %s %s; running on the defaults, the file is left as it is",
           file_.c_str(), report_.reason.c_str());
}

UserDefaults::LoadReport UserDefaults::loadReport() const {
    std::lock_guard lock(mu_);
    return report_;
}

fs::path UserDefaults::file() const {
    std::lock_guard lock(mu_);
    return file_;
}

// The caller must hold mu_; taking it here would deadlock, since std::mutex is not recursive.
// Returning a Value rather than a reference lets the result outlive the lock.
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
    // doubleForKey takes the lock, so this method must not.
    return static_cast<float>(doubleForKey(key));
}

double UserDefaults::doubleForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    if (!v) return 0.0;
    double d = v->toReal();
    // A stored infinity or NaN reads as 0.
    return std::isfinite(d) ? d : 0.0;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    return lookup(key);
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto v = lookup(key);
    // Numbers and other types are not converted to text; they read as "".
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
    // Every float is exactly representable as a double, so widening loses nothing.
    setObject(key, Value(static_cast<double>(v)));
}
void UserDefaults::setDouble(const std::string& key, double v) {
    setObject(key, Value(v));
}

void UserDefaults::setObject(const std::string& key, Value v) {
    {
        std::lock_guard lock(mu_);
        if (v.isNull()) {
            // Removing a key that was never written neither dirties the store nor notifies. After
            // a real removal, reads fall back to the registered default, if there is one.
            if (values_.erase(key) == 0) return;
        } else {
            auto it = values_.find(key);
            // An unchanged value costs no file write, and an observer that sets the same value
            // again ends here instead of recursing. Only written values are compared, so one equal
            // to a registered default is still stored.
            if (it != values_.end() && it->second == v) return;
            values_[key] = std::move(v);
        }
        dirty_ = true;
    }
    // The block above has released mu_, so observers can read and write the store.
    notify(key);
}

std::uint64_t UserDefaults::addObserver(Observer o) {
    std::lock_guard lock(observersMu_);
    const std::uint64_t id = ++lastObserverId_;
    // Shared ownership keeps a callback alive while notify runs it, even if it is removed
    // meanwhile.
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(o)));
    return id;
}

void UserDefaults::removeObserver(std::uint64_t id) {
    std::lock_guard lock(observersMu_);
    std::erase_if(observers_, [id](const auto& e) { return e.first == id; });
}

// Calls a snapshot taken under the lock, so observers may add or remove observers. One removed
// during a round can still be called in that round.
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
    // Replaces the whole set without marking the store dirty or notifying, since defaults are not
    // saved.
    registered_ = std::move(defaults);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mu_);
    if (!dirty_ || file_.empty()) return true;
    // Tested after dirty_, so an unreadable store without changes still reports success.
    if (report_.outcome == LoadOutcome::Unreadable) return false;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // On failure dirty_ stays set and a later call tries again. mu_ is held throughout, so no
    // change can slip in between the write and the clearing of dirty_.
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
    // file_ and report_ are kept. With dirty_ cleared, a synchronize straight after this leaves
    // the file as it was.
    dirty_ = false;
}

}  // namespace platform

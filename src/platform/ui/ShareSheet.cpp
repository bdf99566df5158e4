/*
 * Lets a person send files to one of two folders through an action sheet. present asks the
 * delegate for the items of the picked activity, runs perform on a worker and returns to the main
 * loop to show a failure and finish. perform picks the folder and copies item by item with
 * copyIntoFolder. The presenter in use is one shared object that can be replaced.
 */
#include "platform/ui/ShareSheet.h"

#include <cstdlib>
#include <system_error>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace fs = std::filesystem;

// Copies under a temporary name beside the destination and renames at the end, so a half-written
// copy never appears under the final name. Failures after the copy starts remove the temporary.
fs::path copyIntoFolder(const fs::path& src, const fs::path& dir, std::string* error) {
    std::error_code ec;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return fs::path();
    };
    // The link itself is examined, not its target, so a symbolic link is refused as a source.
    auto st = fs::symlink_status(src, ec);
    if (ec || !(fs::is_regular_file(st) || fs::is_directory(st)))
        return fail("cannot read " + src.filename().string());
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string());
    // Only the item's own name is used, so no item can steer the copy out of the folder.
    std::string stem = src.stem().string(), ext = src.extension().string();
    // A directory keeps its full name, since a dot there marks no file type: a second "trip.june"
    // becomes "trip.june-1", not "trip-1.june".
    if (fs::is_directory(st)) stem = src.filename().string(), ext.clear();
    if (stem.empty() || stem == "." || stem == "..") stem = "item";
    fs::path dest;
    for (int i = 0; i < 10000; ++i) {
        dest = dir / (i == 0 ? stem + ext : stem + "-" + std::to_string(i) + ext);
        // A dangling link also counts as taken, because the link is not followed. Clearing dest
        // leaves it empty if all 10000 names are used.
        if (!fs::exists(fs::symlink_status(dest, ec))) break;
        dest.clear();
    }
    if (dest.empty()) return fail("no free name in " + dir.string());
    fs::path tmp = platform::files::temporarySibling(dest);
    if (fs::is_directory(st)) {
        // Links inside the directory are copied as links, without pulling in what they point to.
        fs::copy(src, tmp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else {
        fs::copy_file(src, tmp, fs::copy_options::none, ec);
    }
    if (ec) {
        fs::remove_all(tmp, ec);
        return fail("copy failed: " + src.filename().string());
    }
    // A rename can replace an existing file, and the copy may have taken long, so the name is
    // checked once more.
    if (fs::exists(fs::symlink_status(dest, ec))) {
        fs::remove_all(tmp, ec);
        return fail("name taken meanwhile: " + dest.filename().string());
    }
    fs::rename(tmp, dest, ec);
    if (ec) {
        fs::remove_all(tmp, ec);
        return fail("cannot rename into " + dir.string());
    }
    return dest;
}

static fs::path envOr(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (v && *v) ? fs::path(v) : fallback;
}

FolderActivityPresenter::FolderActivityPresenter() {
    fs::path root = platform::sandbox::containerRoot();
    nearby_ = envOr("VUDUDADORO_AIRDROP_DIR", root.parent_path() / (root.filename().string() + "-nearby"));
    files_ = envOr("VUDUDADORO_FILES_DIR", root.parent_path() / (root.filename().string() + "-files"));
}

FolderActivityPresenter::FolderActivityPresenter(fs::path nearby, fs::path files)
    : nearby_(std::move(nearby)), files_(std::move(files)) {}

ShareResult FolderActivityPresenter::perform(const std::string& activity,
                                             const std::vector<fs::path>& items) const {
    ShareResult r;
    r.activityType = activity;
    if (activity.empty() || items.empty()) {
        // Without items this is an error; an empty activity with items comes back like a cancel,
        // not completed and with no reason.
        r.error = items.empty() ? "nothing to share" : "";
        return r;
    }
    std::vector<fs::path> todo = items;
    fs::path dir = nearby_;
    if (activity != kActivityAirDrop) {
        todo.resize(1);  // the other activities take the first item
        dir = files_;
    }
    // The first failure ends the run, but earlier copies stay and remain listed: if the second of
    // three items fails, written holds one path and completed is false.
    r.completed = true;
    for (auto& it : todo) {
        std::string err;
        fs::path out = copyIntoFolder(it, dir, &err);
        if (out.empty()) {
            r.completed = false;
            r.error = err;
            break;
        }
        r.written.push_back(out);
    }
    return r;
}

void FolderActivityPresenter::present(ActivitySheet sheet, ViewController* presenter) {
    if (!presenter) {
        Window* w = Window::mainWindow();
        presenter = w ? w->rootViewController().get() : nullptr;
    }
    // Shared because each button's handler needs the same sheet, and its completion, after this
    // method has returned.
    auto shared = std::make_shared<ActivitySheet>(std::move(sheet));
    // Once, on the main loop, after the copies.
    auto finish = [shared](ShareResult r) {
        // Taking the completion out makes a second call do nothing. It is posted even from the
        // main loop, so it does not run inside the caller.
        ShareCompletion c = std::move(shared->completion);
        shared->completion = nullptr;
        if (c) dispatch::mainAsync([c, r] { c(r); });
    };
    auto itemsFor = [shared](const std::string& activity) {
        // No delegate means no items, which perform reports as "nothing to share".
        return shared->delegate ? shared->delegate->itemsForActivityType(activity) : std::vector<fs::path>{};
    };
    // With no controller to show a sheet on, the items go straight to the AirDrop folder, copied
    // before this method returns.
    if (!presenter) {
        finish(perform(kActivityAirDrop, itemsFor(kActivityAirDrop)));
        return;
    }
    auto alert = AlertController::alertControllerWithTitle("", "", AlertControllerStyle::ActionSheet);
    alert->setPopoverSourcePoint(shared->popoverSourcePoint);
    // The handlers carry their own copy of the folders, so replacing the presenter while a sheet
    // is open does not affect them.
    FolderActivityPresenter copy = *this;
    for (const char* a : {kActivityAirDrop, kActivitySaveToFiles}) {
        std::string name = a;
        bool excluded = false;
        for (auto& x : shared->excludedActivityTypes) excluded = excluded || x == name;
        if (excluded) continue;
        // Held weakly: if the controller is gone when the copies end, the alert is skipped but the
        // completion still runs.
        std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this();
        alert->addAction(AlertAction::actionWithTitle(
            name, AlertActionStyle::Default, [copy, name, finish, itemsFor, weakPresenter](AlertAction&) {
                // The copies run on a worker: the window keeps drawing and answering.
                std::vector<fs::path> items = itemsFor(name);
                // The items were fetched before this hop, so the delegate is not called from the
                // worker.
                dispatch::globalHighAsync([copy, name, finish, weakPresenter, items = std::move(items)] {
                    ShareResult r = copy.perform(name, items);
                    dispatch::mainAsync([name, finish, weakPresenter, r] {
                        auto p = weakPresenter.lock();
                        if (!r.completed && p) {
                            auto failed = AlertController::alertControllerWithTitle("\n" + name + " Failed", r.error);
                            failed->addAction(AlertAction::actionWithTitle("Dismiss", AlertActionStyle::Cancel));
                            p->presentViewController(failed, false);
                        }
                        finish(r);
                    });
                });
            }));
    }
    alert->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel,
                                                  [finish](AlertAction&) { finish(ShareResult{}); }));
    presenter->presentViewController(alert, true);
}

namespace {
std::shared_ptr<ActivityPresenter>& current() {
    static std::shared_ptr<ActivityPresenter> p;
    return p;
}
}  // namespace

// The default is created on first use. The reference holds only until setActivityPresenter
// installs another.
ActivityPresenter& activityPresenter() {
    if (!current()) current() = std::make_shared<FolderActivityPresenter>();
    return *current();
}

// Passing null brings back a fresh default on the next activityPresenter call.
void setActivityPresenter(std::shared_ptr<ActivityPresenter> p) {
    current() = std::move(p);
}

}  // namespace platform::ui

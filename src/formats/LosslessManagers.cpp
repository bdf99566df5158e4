/*
 * Lists, shares and deletes stored lossless photos through alerts, and shows one RAW set as a
 * column of thumbnails. The two manager alerts read their directories before they go up, and their
 * handlers work on the lists kept in members. Opening a RAW set builds the views and then starts a
 * Job: workers render the files off the main thread, and the main thread shows them in file order.
 * The segment control joins the view after the last file. Going home drops the Job first and then
 * the views.
 */
#include "formats/LosslessManagers.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"

namespace vd::lossless {

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace str = platform::str;
namespace io = platform::imageio;

namespace {

inline constexpr platform::log::Category kLogManagers{"lossless"};

ui::Font boldFont(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

// The order is that of the names as text. rawDngSlots relies on it, since it keeps the tail of
// this list.
std::vector<std::string> sortedEntries(const fs::path& dir) {
    auto v = platform::files::listDirectory(dir);
    std::sort(v.begin(), v.end());
    return v;
}

// The match is exact and includes the dot: for ".rgb2", "a.rgb2" passes and "a.RGB2" does not.
bool hasExtension(const std::string& name, const char* ext) {
    return fs::path(name).extension() == ext;
}

// The RAW directory's set directories are "bl_" and digits, real directories.
bool isRawSetDirectory(const fs::path& p, const fs::path& rawDir) {
    const std::string name = p.filename().string();
    // Four characters mean at least one digit after the prefix: "bl_1" goes on, a bare "bl_" does
    // not. The length has to be tested first, because the digit check starts at begin() + 3.
    if (name.size() < 4 || name.compare(0, 3, "bl_") != 0) return false;
    if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // The parent is compared as written, with nothing resolved, so p has to be built as rawDir /
    // name, the way presentManageRawDngAC does it. A deeper path such as rawDir/bl_1/bl_2 fails
    // here.
    if (p.parent_path() != rawDir) return false;
    // The name alone would let a link called "bl_1" through, and the caller removes p with
    // everything below it.
    return platform::files::isRealDirectory(p) && platform::files::isRealDirectory(rawDir);
}

}  // namespace

// Every entry counts as a photo, whatever its extension; a set is counted for each name whose
// second "_" field is 1. "a_1.rgb3x" and "a_2.rgb3x" give two photos and one set.
Rgb3Counts countRgb3(const std::vector<std::string>& rgb3Entries, const std::vector<std::string>& tmpSubPaths) {
    Rgb3Counts c;
    c.photos = static_cast<int>(rgb3Entries.size());
    for (const auto& name : rgb3Entries) {
        // Cutting the extension first leaves "a_1" of "a_1.rgb3x", so the second field is "1" and
        // not "1.rgb3x". Without the extension find gives npos and substr keeps the whole name.
        const auto cut = name.find(".rgb3x");
        const auto fields = str::components(name.substr(0, cut), "_");
        if (fields.size() >= 2 && str::intValue(fields[1]) == 1) ++c.sets;
    }
    for (const auto& p : tmpSubPaths)
        if (hasExtension(p, ".zltx")) ++c.containers;
    return c;
}

// Expects a sorted list and returns its last kRawSlots names, still ascending. With two names too
// many the first two are left out.
std::vector<std::string> rawDngSlots(const std::vector<std::string>& sorted) {
    const std::size_t n = sorted.size();
    // The comparison guards the subtraction: n is unsigned, so a short list would otherwise wrap
    // to a huge offset.
    const std::size_t from = n > static_cast<std::size_t>(LosslessManagers::kRawSlots)
                                 ? n - LosslessManagers::kRawSlots
                                 : 0;
    return {sorted.begin() + static_cast<std::ptrdiff_t>(from), sorted.end()};
}

// The label is the third "_" field without the extension: "bl_4_17.dng" gives "17". Fewer than
// three fields give an empty label.
std::string rawDngPhotoLabel(const std::string& fileName) {
    const std::string stem = fileName.substr(0, fileName.find(".dng"));
    const auto fields = str::components(stem, "_");
    return fields.size() >= 3 ? std::string(fields[2]) : std::string();
}

// Returns directories as well as files, at every depth and relative to dir; the photo count in
// presentManageRawDngAC depends on that. A missing or unreadable directory does not throw a
// filesystem error: the walk ends and the result holds what was gathered until then.
std::vector<std::string> subPathsOf(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        out.push_back(fs::relative(it->path(), dir, ec).string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------

struct LosslessManagers::Job {
    // dir and files are filled before the workers start and stay unchanged, so they are read
    // without the lock. Each worker holds the Job by shared_ptr, which keeps it alive even after
    // the managers are gone.
    fs::path dir;
    std::vector<std::string> files;
    // Workers look at this between files; a render already begun runs to its end and its result is
    // not shown.
    std::atomic<bool> cancelled{false};
    // The next unclaimed file. fetch_add gives each index to one worker, and the value runs past
    // files.size() once the files are used up.
    std::atomic<std::size_t> next{0};
    // Guards results, which the workers write and the main thread empties.
    std::mutex mu;
    // No value means unfinished and stops the delivery; a null pointer means finished without an
    // image, or already handed over, and does not hold up the files behind it.
    std::vector<std::optional<std::shared_ptr<io::Image>>> results;  // set when file i is done
    // Also the index of the next file to show.
    std::size_t delivered = 0;  // main thread
};

LosslessManagers::LosslessManagers(ManagerPaths paths, ManagersHost& host,
                                   std::shared_ptr<io::RawRenderer> renderer)
    : paths_(std::move(paths)), host_(host), renderer_(std::move(renderer)) {}

// The context ends first, so that no wrapped handler or delivery runs on a destroyed object. The
// workers do not use this object and stop at their next look at the flag.
LosslessManagers::~LosslessManagers() {
    context_.end();
    if (job_) job_->cancelled.store(true);
}

// Goes two levels down the alert's view tree and styles what it finds there. The callers run it
// after presenting the alert; without a view, or with either level empty, it leaves the alert as
// it is.
void LosslessManagers::styleAlert(ui::AlertController& ac) {
    const ui::ViewPtr& v = ac.view();
    if (!v) return;
    v->setTintColor(ui::Color::blue());
    if (v->subviews().empty() || v->subviews()[0]->subviews().empty()) return;
    const bool plus = host_.managerLayout().iPhone6P;
    for (const auto& s : v->subviews()[0]->subviews()[0]->subviews()) {
        s->setAlpha(1.0);
        s->setBackgroundColor(CustomColors::customColorTextLight());
        s->setBorderColor(CustomColors::customColorAppIcon());
        s->setBorderWidth(plus ? 3.33 : 5.0);
        s->setCornerRadius(plus ? 6.67 : 10.0);
    }
}

// ---------------------------------------------------------------- Manage RGB3x

void LosslessManagers::presentManageRgbPhotosAC() {
    // Both lists are read before the alert goes up: this one gives the set and photo counts, the
    // next is what airDropAllRgbPhotos later filters without reading the directory again.
    listOfFilesInRgb3Dir_ = sortedEntries(paths_.rgb3Dir);
    listOfFilesInRgbDirPlusSubs_ = subPathsOf(paths_.rgbDir);
    const Rgb3Counts c = countRgb3(listOfFilesInRgb3Dir_, subPathsOf(paths_.tmpDir));
    const std::string message =
        str::format("\n\nRGB3x Sets:  %d", c.sets) + str::format("\n\nRGB3x Photos:  %d", c.photos) +
        str::format("\n\nZLTX files:  %d", c.containers) +
        "\n\nReminder:\n ALL photos are (also) accessible via the Vududadoro folder in your Files app.\n";
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // With an empty RGB3x directory Dismiss is the only action.
    if (c.photos >= 1) {
        ac->addAction(ui::AlertAction::actionWithTitle("AirDrop ALL RGB3x", ui::AlertActionStyle::Default,
                                                       context_.wrap([this](ui::AlertAction&) {
                                                           manageRgbPhotosAC_.reset();
                                                           airDropAllRgbPhotos();
                                                           host_.configMainToolbar();
                                                       })));
        ac->addAction(ui::AlertAction::actionWithTitle("Delete ALL RGB3x", ui::AlertActionStyle::Default,
                                                       context_.wrap([this](ui::AlertAction&) {
                                                           manageRgbPhotosAC_.reset();
                                                           presentConfirmDeleteAllRgbPhotosAC();
                                                       })));
    }
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       manageRgbPhotosAC_.reset();
                                                       host_.updateUI();
                                                       host_.configHomeSwipes();
                                                       host_.configMainToolbar();
                                                   })));
    manageRgbPhotosAC_ = ac;
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nManage RGB3x", boldFont(17), ui::Color::blue()});
    ac->setAttributedMessage({message, boldFont(15), ui::Color::black()});
    styleAlert(*ac);
}

// Picks the .rgb2 files at any depth from the listing made when the alert was presented. The
// entries are relative to rgbDir, hence the join. With none there is no share activity.
void LosslessManagers::airDropAllRgbPhotos() {
    std::vector<fs::path> items;
    for (const auto& entry : listOfFilesInRgbDirPlusSubs_)
        if (hasExtension(entry, ".rgb2")) items.push_back(paths_.rgbDir / entry);
    if (items.empty()) return;
    host_.triggerShareActivity(items, false, true);
}

// The numbers shown come from a fresh listing: .zltx files count as burstlings, .rgb2 files as
// photos. Nothing is removed before the confirm handler calls cleanupRgbDir.
void LosslessManagers::presentConfirmDeleteAllRgbPhotosAC() {
    listOfFilesInRgbDirPlusSubs_ = subPathsOf(paths_.rgbDir);
    int sets = 0, photos = 0;
    for (const auto& p : listOfFilesInRgbDirPlusSubs_) {
        if (hasExtension(p, ".zltx")) ++sets;
        if (hasExtension(p, ".rgb2")) ++photos;
    }
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    auto confirm = ui::AlertAction::actionWithTitle("Confirm Delete", ui::AlertActionStyle::Destructive,
                                                    context_.wrap([this](ui::AlertAction&) {
                                                        confirmDeleteAllRgbPhotosAC_.reset();
                                                        cleanupRgbDir();
                                                        host_.configMainToolbar();
                                                    }));
    confirm->setTitleTextColor(ui::Color::red());
    ac->addAction(confirm);
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       confirmDeleteAllRgbPhotosAC_.reset();
                                                       host_.configMainToolbar();
                                                   })));
    confirmDeleteAllRgbPhotosAC_ = ac;
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({"Confirm Delete\n of Lossless Photos", boldFont(18), ui::Color::blue()});
    ac->setAttributedMessage({str::format("\n# of RGB2 burstlings: %d", sets) +
                                  str::format("\n\n# of RGB2 photos: %d", photos),
                              boldFont(18), ui::Color::black()});
    styleAlert(*ac);
}

void LosslessManagers::cleanupRgbDir() {
    // Only what is inside Documents/Rgb; links are removed as links.
    if (platform::files::isRealDirectory(paths_.rgbDir)) platform::files::emptyDirectory(paths_.rgbDir);
    // Read again so that the member no longer names removed files. The host is told even when the
    // directory was not emptied.
    listOfFilesInRgbDirPlusSubs_ = subPathsOf(paths_.rgbDir);
    host_.rgbStoreEmptied();
}

// ---------------------------------------------------------------- Manage RAW

void LosslessManagers::presentManageRawDngAC() {
    rawDngEditorIsActive_ = false;
    listOfFilesInRawDngDir_ = sortedEntries(paths_.rawDir);
    const int n = static_cast<int>(listOfFilesInRawDngDir_.size());
    const auto slots = rawDngSlots(listOfFilesInRawDngDir_);
    // Slots count from 1, so slots[0] goes to entry 1. The same number travels through the button
    // handler into rawDngActiveSetNum_, and 0 is refused there as no slot.
    for (std::size_t k = 0; k < slots.size(); ++k) pathToRawDngSubDir_[k + 1] = paths_.rawDir / slots[k];
    // subPathsOf counts the set directories along with the photos, so the n top entries come off
    // again: two sets of 3 and 4 photos give 9 - 2 = 7.
    const int m = static_cast<int>(subPathsOf(paths_.rawDir).size()) - n;
    const std::string message = str::format("\n# of Sets: %d", n) + str::format("\n\n# of Photos: %d\n", m) +
                                "\n\nNote: ALL photos are also accessible via the Vududadoro folder in your Files app.\n";
    auto ac = ui::AlertController::alertControllerWithTitle("\nManage RAW", message);
    std::vector<std::shared_ptr<ui::AlertAction>> buttons;
    for (int k = 1; k <= static_cast<int>(slots.size()); ++k) {
        // A slot that is not a real directory gets an empty list and so no button, though it is
        // still part of n.
        listOfFilesInRawDngSubDir_[k] =
            platform::files::isRealDirectory(pathToRawDngSubDir_[k]) ? sortedEntries(pathToRawDngSubDir_[k])
                                                                     : std::vector<std::string>{};
        if (listOfFilesInRawDngSubDir_[k].empty()) {
            // The null is skipped when the actions are added. Each handler carries its own k, so a
            // gap does not shift the slot numbers.
            buttons.push_back(nullptr);
            continue;
        }
        buttons.push_back(ui::AlertAction::actionWithTitle(listOfFilesInRawDngSubDir_[k].front(),
                                                           ui::AlertActionStyle::Default,
                                                           context_.wrap([this, k](ui::AlertAction&) {
                                                               rawDngSetButtonAction(k);
                                                           })));
    }
    // Added back to front, so the set whose name sorts last stands first.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if (*it) ac->addAction(*it);
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       manageRawDngAC_.reset();
                                                       host_.configMainToolbar();
                                                       host_.configHomeSwipes();
                                                   })));
    manageRawDngAC_ = ac;
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nManage RAW", boldFont(18), ui::Color::blue()});
    ac->setAttributedMessage({message, boldFont(18), ui::Color::black()});
    styleAlert(*ac);
}

// Passes on the directory and listing that presentManageRawDngAC stored for the slot. The number
// is remembered because the delete dialog looks the set up by it.
void LosslessManagers::rawDngSetButtonAction(int slot) {
    if (slot < 1 || slot > kRawSlots) return;
    manageRawDngAC_.reset();
    rawDngEditorIsActive_ = true;
    rawDngActiveSetNum_ = slot;
    presentRawDngScrollView(pathToRawDngSubDir_[slot], listOfFilesInRawDngSubDir_[slot]);
}

// Each step uses an earlier one: the scroll view's height needs the segment, the labels need the
// buttons, the progress bar needs rawDngView_, and the job comes last because it can complete at
// once and then uses the view and the segment. Without a container view nothing is changed.
void LosslessManagers::presentRawDngScrollView(const fs::path& setDir, const std::vector<std::string>& files) {
    const ManagerLayout g = host_.managerLayout();
    ui::ViewPtr parent = host_.containerView2();
    if (!parent) return;
    host_.setHomeRowOneShown(false);
    host_.removeHomeSwipes();
    if (rawDngView_) rawDngView_->removeFromSuperview();
    rawDngView_ = std::make_shared<ui::View>(ui::Rect(0, 0, g.inWidth, g.inHeight));
    rawDngView_->setCenter(ui::Point(g.inWidth / 2, g.inHeight / 2));
    rawDngView_->setZPosition(103);
    rawDngView_->setBackgroundColor(CustomColors::customColorAppIcon());
    rawDngView_->setAccessibilityIdentifier("rawDngView");
    parent->addSubview(rawDngView_);
    // Made here for its height only. It is added to the view in thumbnailJobCompleted, so its five
    // actions cannot be reached during the load.
    configRawDngSegment();
    const double W = g.inWidth, H = g.inHeight, S = rawDngSeg_->frame().size.height;
    // The segment is centred 2 S above the bottom edge, so its top is at 2.5 S; stopping at 3 S
    // leaves half a segment height between them. With H = 800 and S = 40 the scroll view ends at
    // 680 and the segment starts at 700.
    rawDngScrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H - 3 * S));
    rawDngScrollView_->setBackgroundColor(CustomColors::customColorAppIcon());
    rawDngScrollView_->setContentSize(ui::Size(W, W * 4.0 / 3.0 * static_cast<double>(files.size())));
    rawDngScrollView_->setAccessibilityIdentifier("rawDngScrollView");
    rawDngView_->addSubview(rawDngScrollView_);
    // All kThumbnails buttons are made now, but each enters the scroll view only when
    // deliverThumbnail reaches its file, so a short set shows no blank frames.
    for (int k = 1; k <= kThumbnails; ++k) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setFrame(ui::Rect(0, 0, g.inWidth, g.inWidth * 4.0 / 3.0));
        // The frames are stacked without gaps from 100 points down. With W = 300 each is 400 high:
        // button 1 is centred at 300 and covers 100 to 500, button 2 goes from 500 to 900.
        b->setCenter(ui::Point(W / 2, 100 + (k - 0.5) * W * 4.0 / 3.0));
        b->setBackgroundColor(CustomColors::customColorDarkModeDark());
        b->setContentMode(ui::ContentMode::ScaleAspectFit);
        b->addTarget(
            this, str::format("rawDngImagePickerButton_%d_Action:", k),
            context_.wrap([this, k](ui::Control&) {
                rawDngImagePickerButtonAction(k);
            }),
            ui::TouchUpInside);
        b->setAccessibilityIdentifier(str::format("manageRawDngButton%d", k));
        manageRawDngButton_[k] = b;
    }
    configRawDngLabels();
    configRawDngPV();
    // These resets have to precede the job: an empty set completes inside startThumbnailJob, and a
    // later reset would undo its thumbnailsComplete_.
    rawDngSelectArray_.clear();
    rawDngFullList_.clear();
    actualPhotosToSend_.clear();
    thumbnailsComplete_ = false;
    startThumbnailJob(setDir, files);
}

// The buttons must exist already, since each label becomes a child of its button. The text follows
// with the thumbnail.
void LosslessManagers::configRawDngLabels() {
    for (int k = 1; k <= kThumbnails; ++k) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
        l->setTextColor(ui::Color::yellow());
        l->setFont(boldFont(15));
        l->setTextAlignment(ui::TextAlignment::Center);
        rawDngLabel_[k] = l;
        manageRawDngButton_[k]->addSubview(l);
    }
}

void LosslessManagers::configRawDngPV() {
    const ManagerLayout g = host_.managerLayout();
    if (rawDngPV_) rawDngPV_->removeFromSuperview();
    // Nine tenths of the width, but at most 362: a width of 390 gives 351, while 430 would give
    // 387 and is held at 362.
    rawDngPV_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, std::min(0.9 * g.inWidth, 362.0), 30));
    rawDngPV_->setCenter(ui::Point(g.inWidth / 2, g.inHeight / 2));
    rawDngPV_->setTransform(ui::AffineTransform::makeScale(1, 3));
    rawDngPV_->setTrackTintColor(ui::Color::white());
    rawDngPV_->setProgressTintColor(CustomColors::customColorAppIcon());
    rawDngPV_->setZPosition(101);
    rawDngPV_->setAccessibilityIdentifier("rawDngPV");
    rawDngView_->addSubview(rawDngPV_);
}

// Cancels the running job and puts a new one in job_; that pointer is how a late delivery of the
// old job is told apart.
void LosslessManagers::startThumbnailJob(const fs::path& setDir, const std::vector<std::string>& files) {
    if (job_) job_->cancelled.store(true);
    auto job = std::make_shared<Job>();
    job->dir = setDir;
    job->files = files;
    job->results.resize(files.size());
    job_ = job;
    rawDngFileCount_ = static_cast<int>(files.size());
    // Without files no worker would post a delivery, so the completion is called directly.
    // Otherwise the progress bar would stay and the segment would not appear.
    if (files.empty()) {
        thumbnailJobCompleted();
        return;
    }
    const auto renderer = renderer_;
    // The workers touch only the job; what they hand back runs on the main
    // thread while the managers last.
    auto delivered = context_.wrap([this, job] {
        // job_ is null after going home and another Job after a new set was opened.
        // deliverThumbnail works on job_ and the current buttons, so a delivery of an old job must
        // not get that far.
        if (job != job_ || job->cancelled.load()) return;  // a closed view
        // Shows every finished file from the front on. If file 2 is done first, its call finds
        // file 0 unset and returns; the call for file 0 shows 0 and stops at 1; the call for file
        // 1 shows 1 and 2.
        for (;;) {
            std::shared_ptr<io::Image> img;
            const std::size_t i = job->delivered;
            // Calls still queued after the last file end here, so the completion below runs once
            // per job.
            if (i >= job->files.size()) return;
            {
                std::lock_guard lock(job->mu);
                if (!job->results[i]) return;
                img = std::move(*job->results[i]);
                // Keeps the entry marked as done while the picture moves on to the button. The
                // lock ends before any view is touched, so workers do not wait for the drawing.
                job->results[i] = std::shared_ptr<io::Image>();
            }
            ++job->delivered;
            deliverThumbnail(static_cast<int>(i), job->files[i], std::move(img));
            if (job->delivered == job->files.size()) thumbnailJobCompleted();
        }
    });
    // Each worker takes the next file; the main queue shows them in file order.
    const unsigned workers =
        std::max(1u, std::min<unsigned>(8, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                              static_cast<unsigned>(files.size()))));
    // hardware_concurrency may return 0, hence the minimum of one worker. Six cores and 3 files
    // give 3 workers, twelve cores and 100 files give 8.
    for (unsigned w = 0; w < workers; ++w) {
        platform::dispatch::globalHighAsync([job, renderer, delivered] {
            for (;;) {
                if (job->cancelled.load()) return;
                const std::size_t i = job->next.fetch_add(1);
                if (i >= job->files.size()) return;
                // Stays null without a renderer or when the render gives nothing. It is stored all
                // the same, because an unset entry would hold up every file behind it.
                std::shared_ptr<io::Image> image;
                if (renderer) {
                    if (auto img = renderer->renderHalfSize(job->dir / job->files[i]))
                        image = std::make_shared<io::Image>(std::move(*img));
                }
                {
                    std::lock_guard lock(job->mu);
                    job->results[i] = std::move(image);
                }
                // Posted after the result is stored, once per file. Whichever worker is last, its
                // call finds all results in place, so no file is left waiting.
                platform::dispatch::mainAsync(delivered);
            }
        });
    }
}

// Called in file order, so entry i of rawDngFullList_ is file i; rawDngImagePickerButtonAction
// relies on that. Files beyond kThumbnails join the list but get no button.
void LosslessManagers::deliverThumbnail(int i, const std::string& name, std::shared_ptr<io::Image> image) {
    rawDngFullList_.push_back(job_->dir / name);
    actualPhotosToSend_ = rawDngFullList_;
    // i counts from 0: the third of 12 files gives 3 / 12 = 0.25.
    if (rawDngPV_) rawDngPV_->setProgress(static_cast<float>(i + 1) / static_cast<float>(rawDngFileCount_));
    if (i >= kThumbnails) return;
    const int k = i + 1;
    rawDngLabel_[k]->setText(name);
    // A file without a picture still gets its button, with just the name on it.
    if (image && image->width > 0)
        manageRawDngButton_[k]->setImage(ui::Image::fromBGRA(image->pixels.data(), image->width, image->height,
                                                             image->bytesPerRow()),
                                         ui::StateNormal);
    rawDngScrollView_->addSubview(manageRawDngButton_[k]);
}

void LosslessManagers::thumbnailJobCompleted() {
    if (rawDngPV_) {
        rawDngPV_->removeFromSuperview();
        rawDngPV_.reset();
    }
    rawDngView_->addSubview(rawDngSeg_);
    // Thumbnails can be tapped while later ones are still loading. Those picks are dropped here,
    // as the panel that lists them is only created in the next step.
    rawDngSelectArray_.clear();
    configRawDngSelectView();
    thumbnailsComplete_ = true;
}

// The job goes before the views: a delivery still queued then sees that job_ has changed and
// leaves alone the labels and scroll view released below.
void LosslessManagers::transitionBackToHomeFromRawDngManager() {
    rawDngEditorIsActive_ = false;
    if (job_) job_->cancelled.store(true);
    job_.reset();
    // The member is set only while the dialog is up; the delete handler clears it before coming
    // here.
    if (confirmDeleteRawDngAC_) dismissConfirmDeleteRawDngAC();
    if (rawDngScrollView_) rawDngScrollView_->removeFromSuperview();
    rawDngScrollView_.reset();
    for (auto& b : manageRawDngButton_) {
        if (b) b->removeFromSuperview();
        b.reset();
    }
    for (auto& l : rawDngLabel_) l.reset();
    if (rawDngSeg_) rawDngSeg_->removeFromSuperview();
    rawDngSeg_.reset();
    if (rawDngView_) rawDngView_->removeFromSuperview();
    rawDngView_.reset();
    rawDngPV_.reset();
    rawDngSelectView_.reset();
    rawDngSelectLabel_.reset();
    rawDngFullList_.clear();
    rawDngSelectArray_.clear();
    actualPhotosToSend_.clear();
    thumbnailsComplete_ = false;
    host_.setHomeRowOneShown(true);
    host_.configMainToolbar();
    host_.configHomeSwipes();
}

// ---------------------------------------------------------------- segment and panel

void LosslessManagers::configRawDngSegment() {
    const ManagerLayout g = host_.managerLayout();
    if (rawDngSeg_) rawDngSeg_->removeFromSuperview();
    // The positions are the cases of rawDngSegmentAction: 0 delete, 1 reset, 2 share, 3 back to
    // the top, 4 home. A new order here needs the same order there.
    std::vector<ui::SegmentedControl::Item> items(5);
    items[0].image = ui::Image::systemImage("trash", 24, ui::Color::white());
    items[1].title = "Reset";
    items[2].image = ui::Image::systemImage("square.and.arrow.up", 24, ui::Color::white());
    // U+FE0E asks for the text form of the arrow instead of the emoji form.
    items[3].title = "\u2191\uFE0E";
    items[4].image = ui::Image::systemImage("house", 24, ui::Color::white());
    auto s = std::make_shared<ui::SegmentedControl>(items);
    s->setZPosition(100);
    s->setTitleTextAttributes({ui::Font::boldSystemFont(13), ui::Color::white()}, ui::StateNormal);
    s->setTitleTextAttributes({ui::Font::boldSystemFont(13), ui::Color::black()}, ui::StateSelected);
    s->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    s->setBackgroundColor(CustomColors::customColorDarkModeLight());
    s->setBorderColor(CustomColors::customColorBorders());
    s->setBorderWidth(g.iPhone6P ? 0.67 : 1.0);
    s->setCornerRadius(g.iPhone6P ? 3.3 : 5.0);
    s->setClipsToBounds(true);
    // Cut to whole points: a width of 390 gives 0.9 * 390 / 5 = 70.2, so 70 per segment.
    const double w = static_cast<double>(static_cast<int>(0.9 * g.inWidth / 5));
    for (int i = 0; i < 5; ++i) s->setWidth(w, i);
    s->setTintColor(ui::Color::white());
    s->addTarget(
        this, "rawDngSegmentAction:",
        context_.wrap([this](ui::Control&) {
            rawDngSegmentAction();
        }),
        ui::ValueChanged);
    for (int i = 0; i < 5; ++i) s->setEnabled(true, i);
    s->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
    s->setTransform(ui::AffineTransform::makeScale(1, 1.33));
    // Read after the vertical scale, so the position is worked out from the stretched height.
    const double h = s->frame().size.height;
    s->setCenter(ui::Point(g.inWidth / 2, g.inHeight - 2 * h));
    s->setAccessibilityIdentifier("rawDngSeg");
    rawDngSeg_ = s;
}

// Reset, back to the top and a share without picks clear the selection at once, so that the same
// segment can be tapped again. Delete leaves this to the Dismiss handler of its dialog.
void LosslessManagers::rawDngSegmentAction() {
    if (!rawDngSeg_) return;
    switch (rawDngSeg_->selectedSegmentIndex()) {
        case 0:
            presentConfirmDeleteRawDngAC();
            break;
        case 1:
            rawDngSeg_->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
            actualPhotosToSend_ = rawDngFullList_;
            rawDngSelectArray_.clear();
            updateRawDngSelectLabel();
            break;
        case 2:
            if (rawDngSelectArray_.empty()) {
                rawDngSeg_->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
                break;
            }
            actualPhotosToSend_ = rawDngSelectArray_;
            host_.triggerShareActivity(actualPhotosToSend_, true, false);
            break;
        case 3:
            if (rawDngScrollView_) rawDngScrollView_->setContentOffset(ui::Point(0, 0), false);
            rawDngSeg_->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
            break;
        case 4:
            // This releases rawDngSeg_, so nothing after the call may use it.
            transitionBackToHomeFromRawDngManager();
            break;
        default:
            break;
    }
}

// k counts from 1, the list from 0. The bound is the number of files delivered so far, which can
// be below kThumbnails.
void LosslessManagers::rawDngImagePickerButtonAction(int k) {
    if (k < 1 || static_cast<std::size_t>(k) > rawDngFullList_.size()) return;
    rawDngSelectArray_.push_back(rawDngFullList_[static_cast<std::size_t>(k - 1)]);
    updateRawDngSelectLabel();
}

void LosslessManagers::configRawDngSelectView() {
    const ManagerLayout g = host_.managerLayout();
    if (rawDngSelectView_) rawDngSelectView_->removeFromSuperview();
    const double P = g.iPhone6P ? 75 : 112.5, d = g.iPhone6P ? -3.33 : -5.0;
    rawDngSelectView_ = std::make_shared<ui::View>(ui::Rect(0, 0, g.inWidth, P));
    rawDngSelectView_->setZPosition(100);
    // With iPhoneX set the centre is at P instead of P / 2, which moves the panel's top edge from
    // 0 to P / 2: for P = 112.5 that is 56.25.
    rawDngSelectView_->setCenter(ui::Point(g.inWidth / 2, g.iPhoneX ? P : P / 2));
    rawDngSelectView_->setBackgroundColor(CustomColors::customColorTextLight());
    rawDngSelectView_->setBorderColor(CustomColors::customColorAppIcon());
    rawDngSelectView_->setBorderWidth(1.0);
    rawDngSelectView_->setCornerRadius(1.0);
    rawDngSelectView_->setClipsToBounds(true);
    rawDngSelectView_->setAccessibilityIdentifier("rawDngSelectView");
    rawDngSelectLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, g.inWidth + d, P + d));
    rawDngSelectLabel_->setNumberOfLines(0);
    rawDngSelectLabel_->setCenter(ui::Point(g.inWidth / 2, P / 2));
    rawDngSelectLabel_->setText("Tap to Select & Add");
    rawDngSelectLabel_->setTextColor(ui::Color::black());
    rawDngSelectLabel_->setTextAlignment(ui::TextAlignment::Center);
    rawDngView_->addSubview(rawDngSelectView_);
    rawDngSelectView_->addSubview(rawDngSelectLabel_);
}

// Builds the whole text anew from rawDngSelectArray_, so a tap and Reset can share it. Before the
// panel exists it does nothing; after Reset the list is empty and the count 0.
void LosslessManagers::updateRawDngSelectLabel() {
    if (!rawDngSelectLabel_ || !rawDngSelectView_) return;
    rawDngSelectLabel_->removeFromSuperview();
    std::string list;
    for (std::size_t i = 0; i < rawDngSelectArray_.size(); ++i) {
        const std::string label = rawDngPhotoLabel(rawDngSelectArray_[i].filename().string());
        if (i == 0) {
            list = label;
            rawDngSelectLabel_->setFont(boldFont(15));
        } else {
            list = list + ", " + label;
            // i counts from 0, so the 11th photo brings size 14, the 21st 13 and the 26th 12. Each
            // rebuild starts again at 15, and the last step passed decides.
            if (i == 10) rawDngSelectLabel_->setFont(boldFont(14));
            if (i == 20) rawDngSelectLabel_->setFont(boldFont(13));
            if (i == 25) rawDngSelectLabel_->setFont(boldFont(12));
        }
    }
    rawDngSelectLabel_->setText(str::format("%s\n# of Photos: %d", list.c_str(),
                                            static_cast<int>(rawDngSelectArray_.size())));
    rawDngSelectView_->addSubview(rawDngSelectLabel_);
}

void LosslessManagers::presentConfirmDeleteRawDngAC() {
    const int slot = rawDngActiveSetNum_;
    if (slot < 1 || slot > kRawSlots) return;
    // Copied into the delete handler, which runs later and so removes the directory the dialog was
    // opened for, whatever the slot table holds by then.
    const fs::path dir = pathToRawDngSubDir_[slot];
    const auto& files = listOfFilesInRawDngSubDir_[slot];
    const std::string first = files.empty() ? std::string() : files.front();
    const std::string message = str::format("\nFirst Photo:\n%s", first.c_str()) +
                                str::format("\n\nNum of Photos:\n%d\n", static_cast<int>(files.size()));
    auto ac = ui::AlertController::alertControllerWithTitle("\nConfirm Delete", message);
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       confirmDeleteRawDngAC_.reset();
                                                       if (rawDngSeg_)
                                                           rawDngSeg_->setSelectedSegmentIndex(
                                                               ui::SegmentedControl::kNoSegment);
                                                   })));
    auto del = ui::AlertAction::actionWithTitle("Delete", ui::AlertActionStyle::Default,
                                                context_.wrap([this, dir](ui::AlertAction&) {
                                                    // Cleared first, or the way home would dismiss this
                                                    // alert a second time.
                                                    confirmDeleteRawDngAC_.reset();
                                                    // Only a RAW set directory itself, never what a link names.
                                                    if (isRawSetDirectory(dir, paths_.rawDir)) {
                                                        // With an error_code remove_all reports a failure
                                                        // instead of throwing it. The failure is logged and
                                                        // the view closes all the same; the next
                                                        // presentManageRawDngAC lists what is left.
                                                        std::error_code ec;
                                                        fs::remove_all(dir, ec);
                                                        if (ec)
                                                            VD_LOG(kLogManagers, Warning, "%s was not removed: %s",
                                                                   dir.c_str(), ec.message().c_str());
                                                    } else {
                                                        VD_LOG(kLogManagers, Warning,
                                                               "%s is not a RAW set directory; nothing removed",
                                                               dir.c_str());
                                                    }
                                                    transitionBackToHomeFromRawDngManager();
                                                }));
    del->setTitleTextColor(ui::Color::red());
    ac->addAction(del);
    confirmDeleteRawDngAC_ = ac;
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nConfirm Delete", boldFont(20), ui::Color::blue()});
    ac->setAttributedMessage({message, boldFont(18), ui::Color::black()});
    styleAlert(*ac);
}

// Takes the dialog down without animation when the set view closes beneath it.
void LosslessManagers::dismissConfirmDeleteRawDngAC() {
    if (!confirmDeleteRawDngAC_) return;
    confirmDeleteRawDngAC_->dismissViewControllerAnimated(false);
    confirmDeleteRawDngAC_.reset();
}

}  // namespace vd::lossless

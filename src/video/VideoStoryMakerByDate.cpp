// The story maker's by-date dialog: the sets grouped by capture date with
// their audio, for a story, a guided tour, AirDrop and delete by date.
#include "video/VideoStoryMaker.h"

#include <algorithm>
#include <system_error>

#include "common/Palette.h"
#include "video/StoryMakerParts.h"

namespace vd {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace storymaker;

// ---------------------------------------------------------------- by date

void VideoStoryMaker::generateVideoMakerFilterByDateArrays(const std::vector<fs::path>& firstPhotos, bool withAudio) {
    // The date groups are filled whether or not audio is asked for; withAudio decides only about
    // the audio lists. The two reader functions are handed in, so the grouping itself opens no
    // file.
    byDate = story::groupByDate(firstPhotos, story::readCaptureDate, story::getStorageSnapshot);
    // One empty list per date group, so filterByDateAudioData can be indexed by group number even
    // after the early return below.
    filterByDateAudioData.assign(story::kDateGroups, {});
    if (!withAudio) return;
    const fs::path audioDir = host_.storyPaths().audioDir;
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator does not throw: a folder that can't be opened sets ec, the
    // walk is skipped and names stays empty.
    fs::directory_iterator it(audioDir, ec), end;
    if (!ec)
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().string());
        }
    // A directory walk has no fixed order, so the names are sorted to give the same lists on each
    // run.
    std::sort(names.begin(), names.end());
    filterByDateAudioData = story::audioListsByDate(byDate.dates, names, audioDir);
}

void VideoStoryMaker::presentVideoMakerFilterByDateDialog(int mode, const std::vector<std::string>& setNames) {
    // The mode decides what a date button does: 0 narrows the story's sets, 1 starts the guided
    // tour, 2 shares by AirDrop, 3 deletes. Both flags are set on each call, so none is left over
    // from an earlier mode.
    byDateMode_ = mode;
    airDropByDateEn = mode == 2;
    deleteByDateEn = mode == 3;
    std::string title;
    if (mode == 0) {
        drop(matchesLabel_);
        // Mode 0 works on the list and the date groups as they already stand; the other modes
        // build both from setNames.
        title = story::byDateTitle(0, static_cast<int>(sortedListOfURLsToFirstPhotosv2.size()));
    } else {
        host_.removeMainToolbar();
        sortedListOfURLsToFirstPhotosv2 = firstPhotosOfSets(host_.storyPaths().vududadoroDir, setNames);
        generateVideoMakerFilterByDateArrays(sortedListOfURLsToFirstPhotosv2, true);
        title = story::byDateTitle(mode, static_cast<int>(sortedListOfURLsToFirstPhotosv2.size()));
    }
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    byDateAC_ = ac;
    // Wraps a button's action so that the alert is dismissed before the action puts up its own
    // screen.
    auto after = [this](std::function<void()> f) {
        return [this, f = std::move(f)](ui::AlertAction&) {
            dismissAlert(byDateAC_);
            f();
        };
    };
    for (int k = 0; k < story::kDateGroups && k < byDate.groupCount(); ++k) {
        const auto& group = byDate.groups[k];
        // An empty date gets no button, but k still counts it, so a button's k finds the right
        // group and audio list.
        if (group.empty()) continue;
        const std::string t = story::dateButtonTitle(byDate.labels[k], static_cast<int>(group.size()));
        // The action runs long after this loop, so it keeps the index k and looks the group up at
        // the tap.
        ac->addAction(ui::AlertAction::actionWithTitle(t, ui::AlertActionStyle::Default, after([this, k, t, mode] {
            const auto& g = byDate.groups[k];
            if (mode == 0) {
                sortedListOfURLsToFirstPhotosv2 = g;
                setupVsmImagePicker();
            } else if (mode == 2) {
                host_.airDropByDate(g, filterByDateAudioData[k]);
            } else if (mode == 1) {
                host_.guidedTour(g);
            } else if (mode == 3) {
                std::vector<std::string> urls;
                for (const auto& p : g) urls.push_back(p.string());
                host_.deleteByDate(urls, t, k);
            }
        })));
    }
    if (mode == 0) {
        if (byDate.oldestThree.size() >= 5)
            ac->addAction(ui::AlertAction::actionWithTitle(
                "First 3 Sets/Date (" + std::to_string(byDate.oldestThree.size()) + " sets)",
                ui::AlertActionStyle::Default, after([this] {
                    sortedListOfURLsToFirstPhotosv2 = byDate.oldestThree;
                    setupVsmImagePicker();
                })));
        if (byDate.newestThree.size() >= 5)
            ac->addAction(ui::AlertAction::actionWithTitle(
                "Last 3 Sets/Date (" + std::to_string(byDate.newestThree.size()) + " sets)",
                ui::AlertActionStyle::Default, after([this] {
                    sortedListOfURLsToFirstPhotosv2 = byDate.newestThree;
                    setupVsmImagePicker();
                })));
    }
    // In mode 0 the picker opens with the list left whole; the other modes bring back the toolbar
    // removed above.
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel, after([this, mode] {
        if (mode == 0)
            setupVsmImagePicker();
        else
            host_.configMainToolbar();
    })));
    host_.storyPresenter().presentViewController(ac, false);
    ac->setAttributedTitle({title, bold(18), CustomColors::customColorAppIcon()});
    ac->setAttributedMessage({"", bold(16), ui::Color::black()});
    styleAlert(*ac, 18, 16);
}

}  // namespace vd

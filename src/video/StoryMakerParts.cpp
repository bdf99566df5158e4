/*
 * Small helpers for dialogs and set folders: labels in one bold font, the removal of an alert, and
 * the lookup of each set's first file. firstPhotosOfSets() relies on firstFileOf(), which reports
 * a folder it cannot read the same way as an empty one.
 */
#include "video/StoryMakerParts.h"

#include <system_error>

#include "store/SetLists.h"

namespace vd::storymaker {

namespace fs = std::filesystem;
namespace ui = platform::ui;

ui::Font bold(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

std::shared_ptr<ui::Label> makeLabel(double w, double h, const std::string& text, double size, ui::Color color) {
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, w, h));
    l->setText(text);
    l->setFont(bold(size));
    l->setTextColor(color);
    l->setTextAlignment(ui::TextAlignment::Center);
    return l;
}

// The pointer is cleared whether or not the alert was on screen, so a second call does nothing.
void dismissAlert(std::shared_ptr<ui::AlertController>& ac) {
    if (ac && ac->isPresented()) {
        if (ui::ViewController* p = ac->presentingViewController())
            p->dismissViewControllerAnimated(false);
        else
            ac->dismissViewControllerAnimated(false);
    }
    ac.reset();
}

std::string firstFileOf(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::string> names;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return {};
    for (; it != end; it.increment(ec)) {
        // A failure midway ends the listing but keeps the names read so far.
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no defined order, so the first file is known only after sorting.
    names = getSortedListOfFiles(names);
    return names.empty() ? std::string() : names.front();
}

std::vector<fs::path> firstPhotosOfSets(const fs::path& vududadoroDir, const std::vector<std::string>& names) {
    std::vector<fs::path> out;
    for (const std::string& n : names) {
        const std::string first = firstFileOf(vududadoroDir / n);
        // The result can be shorter than `names`, so indexes of the two lists need not agree.
        if (!first.empty()) out.push_back(vududadoroDir / n / first);
    }
    return out;
}

}  // namespace vd::storymaker

// The small pieces the story maker's files share: the bold font and labels
// of its dialogs, taking views and alerts down, and the first photo of each
// set folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::storymaker {

platform::ui::Font bold(double size);
// A centred label in the bold font.
std::shared_ptr<platform::ui::Label> makeLabel(double w, double h, const std::string& text, double size,
                                               platform::ui::Color color);
// Takes the view off its parent and lets it go.
template <class T>
void drop(std::shared_ptr<T>& v) {
    if (v) v->removeFromSuperview();
    v.reset();
}
// Dismisses the alert when it is shown and lets it go.
void dismissAlert(std::shared_ptr<platform::ui::AlertController>& ac);
// The first file of a folder in the sets' order; empty when it has none.
std::string firstFileOf(const std::filesystem::path& dir);
// The first photo of each named set under the photos folder (sets without one are left out).
std::vector<std::filesystem::path> firstPhotosOfSets(const std::filesystem::path& vududadoroDir,
                                                     const std::vector<std::string>& names);

}  // namespace vd::storymaker

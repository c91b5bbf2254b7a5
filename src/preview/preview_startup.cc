/*
 * Starts a preview from the command line, with no window yet. The folder is made absolute and
 * checked first. A refused folder is reported by listing the problems view's heading and lines in
 * a message box, and a failed load by its error text. Otherwise the folder's animation set is
 * loaded at a fixed scale and the pet window runs with a PreviewMode, attached by the callback
 * given to runPetWindow.
 */
#include "preview/preview_startup.h"

#include <filesystem>
#include <utility>

#include "anim/animation_set.h"
#include "base/path.h"
#include "base/texts.h"
#include "preview/preview_mode.h"
#include "shell/pet_window.h"

namespace nimbet {

namespace {

constexpr double kPreviewScale = 0.85;  // the size a new player shows pets at

// When the system cannot make the path absolute, the folder is used as given; otherwise
// lexically_normal drops "." and ".." segments, so "a/../b" becomes the absolute path of b.
std::string absoluteFolder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(pathFromUtf8(folder), ec);
  return ec ? folder : utf8Path(absolute.lexically_normal());
}

}  // namespace

bool wantsPreview(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0] == "--preview";
}

int runPreview(Desktop& desktop, Session& session, const ProcessStart& start) {
  // The folder is read from the second argument, so an empty folder or any extra argument is
  // refused.
  if (start.arguments.size() != 2 || start.arguments[1].empty()) {
    showMessage(session, Owner::none, tr(Text::previewWindowTitle), tr(Text::previewUsage), mb::iconError);
    return 2;
  }
  std::string folder = absoluteFolder(start.arguments[1]);
  PetCheck check = checkPetFolder(folder);
  if (check.refused()) {
    const TextListView view = PreviewMode::problemsView(check.problems);
    std::string text = view.heading;
    // Lines are joined with newlines under the heading, the same contents the problems window
    // shows.
    for (const std::string& line : view.lines) text += "\n" + line;
    showMessage(session, Owner::none, tr(Text::previewFailed), text, mb::iconError);
    return 1;
  }
  const double dpi = desktop.dpiFactor();  // the primary monitor's, before the window exists
  Result<AnimationSet> set = loadAnimations(desktop, folder, {kPreviewScale, dpi});
  if (!set.ok()) {
    showMessage(session, Owner::none, tr(Text::previewFailed), set.error().text(), mb::iconError);
    return 1;
  }
  PetWindowInit init;
  init.pet = std::move(set).value();
  init.petFolder = folder;
  // No settings folder: the size and quiet mode chosen last for this run.
  init.displayScale = kPreviewScale;
  init.dpiFactor = dpi;
  init.randomSeed = start.randomSeed;
  init.loadThreads = start.loadThreads;
  PreviewMode mode(std::move(folder), std::move(check.problems));
  return runPetWindow(desktop, session, mode, std::move(init), [&mode](PetWindow& pet) { mode.attach(pet); });
}

}  // namespace nimbet

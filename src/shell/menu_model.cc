// Building the context menu as data.

#include "shell/menu_model.h"

#include <algorithm>
#include <cmath>

#include "anim/display_scale.h"
#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"
#include "pets/manifest.h"
#include "shell/pet_window.h"

namespace nimbet {

namespace {

// Linear search of the standardActions table. It keeps standard actions out of the second, sorted
// part of the list, so no action is listed twice.
bool isStandardAction(std::string_view name) {
  return std::any_of(standardActions.begin(), standardActions.end(),
                     [&](const auto& entry) { return entry.first == name; });
}

}  // namespace

// Builds the list in two passes. The first adds the standard actions the pet has, in table order.
// The second adds every other action in the map's iteration order. Only that second part is sorted
// afterwards.
std::vector<MenuAction> menuActions(const AnimationMap& sequences, std::string_view baseDir) {
  std::vector<MenuAction> list;
  for (const auto& [name, label] : standardActions) {
    if (sequences.contains(name)) list.push_back({std::string(name), std::string(tr(label))});
  }
  // Marks where the sorted part begins. The standard entries before it keep their table order.
  const std::size_t standardCount = list.size();

  // The manifest is read again for the custom labels; without it the labels
  // fall back as if no name were given.
  Result<petManifest> manifest = readManifest(baseDir);
  for (const auto& [name, animation] : sequences) {
    if (isStandardAction(name)) continue;
    std::string label;
    if (manifest.ok()) {
      auto declared = manifest->Animations.find(name);
      if (declared != manifest->Animations.end()) label = std::string(trimSpace(declared->second.Name));
    }
    // For example, "custom-wave" with no manifest name gets the shared custom label. Several such
    // actions end up with equal labels, and the stable sort keeps them in the map's order.
    if (label.empty()) label = name.starts_with("custom-") ? std::string(tr(Text::shellCustomAction)) : name;
    list.push_back({name, std::move(label)});
  }
  // std::string compares bytes as unsigned values, which is UTF-8 byte order.
  std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(standardCount), list.end(),
                   [](const MenuAction& a, const MenuAction& b) { return a.label < b.label; });
  return list;
}

MenuPlan PetWindow::buildMenu(MenuOrigin origin) {
  MenuPlan plan;
  // Without a pet folder the action list stays empty. The header below then shows a count of 0 and
  // no action items follow.
  if (!baseDir_.empty()) plan.actions = menuActions(playback_.sequences(), baseDir_);
  MenuModel& m = plan.model;
  // The hotkey stands beside what it does, as menus show their shortcuts.
  const std::string keys = hotKeyState_ == HotKeyState::registered ? "\t" + hotKeyName() : std::string();

  if (hidden_) {
    m.push_back({menu_id::show, std::string(tr(Text::shellMenuShow)) + keys, menu_flag::plain, {}});
    m.push_back(menuSeparator());
  }
  // A grayed header whose id is none. Choosing it reaches the none case of runMenuCommand and does
  // nothing.
  m.push_back({menu_id::none, format(Text::shellMenuActions, plan.actions.size()), menu_flag::grayed, {}});
  for (std::size_t i = 0; i < plan.actions.size(); ++i) {
    // The action at position i gets id firstAction + i; the third action gets 102. runMenuCommand
    // maps the id back through this same plan.actions, so the ids and the list must come from one
    // build.
    m.push_back({menu_id::firstAction + static_cast<unsigned>(i), plan.actions[i].label, menu_flag::plain, {}});
  }
  m.push_back(menuSeparator());
  if (!hidden_) {
    // Without a tray icon nothing would bring the pet back.
    if (mode_.canHideUntilRestored()) {
      m.push_back({menu_id::hideUntilRestored, std::string(tr(Text::shellMenuPutAway)) + keys, menu_flag::plain, {}});
    }
    m.push_back({menu_id::hideForHour, std::string(tr(Text::shellMenuHideForHour)), menu_flag::plain, {}});
  }
  if (origin == MenuOrigin::tray && playerOnly_) {
    m.push_back({menu_id::recall, std::string(tr(Text::shellMenuRecall)), menu_flag::plain, {}});
  }
  m.push_back({menu_id::quietMode, std::string(tr(Text::shellMenuQuietMode)),
               quietMode_ ? menu_flag::checked : menu_flag::plain, {}});
  if (playerOnly_) {
    m.push_back({menu_id::clickThrough, std::string(tr(Text::shellMenuClickThrough)),
                 clickThrough() ? menu_flag::checked : menu_flag::plain, {}});
  }
  if (hotKeyState_ == HotKeyState::heldElsewhere) {
    m.push_back({menu_id::none, format(Text::shellMenuHotKeyTaken, hotKeyName()), menu_flag::grayed, {}});
  }

  MenuItem sizes{menu_id::none, std::string(tr(Text::shellMenuSize)), menu_flag::popup, {}};
  for (const SizeMenuEntry& entry : sizeMenu) {
    // Doubles are compared within 0.001, the same tolerance setDisplayScale uses to skip a size
    // already in effect.
    const bool current = std::fabs(entry.scale - displayScale_) < 0.001;
    sizes.submenu.push_back({entry.id, std::string(tr(entry.label)),
                             current ? menu_flag::checked : menu_flag::plain, {}});
  }
  m.push_back(std::move(sizes));

  // The mode's items come after the size submenu and before the closing separator, so Exit always
  // stays last.
  mode_.appendMenu(*this, plan);

  m.push_back(menuSeparator());
  m.push_back({menu_id::exit, std::string(tr(Text::shellMenuExit)), menu_flag::plain, {}});
  return plan;
}

}  // namespace nimbet

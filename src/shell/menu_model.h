#pragma once
// The context menu as data: the item ids, the standard action labels, the
// list of the pet's actions as the menu shows them, and the plan of one
// showing (the model plus what its ids refer to).

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anim/animation_set.h"
#include "anim/display_scale.h"
#include "base/texts.h"
#include "pets/pet_info.h"
#include "platform/menu.h"

namespace nimbet {

// Command ids of the pet window's part of the menu (the sizes are in
// sizeMenu). The mode's commands use the others.
namespace menu_id {
inline constexpr unsigned none = 0;  // dismissed, or an item that is not a command
inline constexpr unsigned exit = 4;
inline constexpr unsigned hideForHour = 5;
inline constexpr unsigned quietMode = 6;
inline constexpr unsigned recall = 7;
inline constexpr unsigned clickThrough = 8;
inline constexpr unsigned show = 13;
inline constexpr unsigned hideUntilRestored = 14;
inline constexpr unsigned firstAction = 100;  // 100 + position in the action list
}  // namespace menu_id

// Where the menu was opened: on the pet, or on the tray icon, whose menu
// also brings back a pet the user cannot find.
enum class MenuOrigin { pet, tray };

// "桌宠大小": its entries, in menu order, and the display scale each picks.
// The labels write their percent signs as "%%": they are read through format.
struct SizeMenuEntry {
  unsigned id;
  Text label;
  double scale;
};
inline constexpr std::array<SizeMenuEntry, 4> sizeMenu{{
    {20, Text::shellSizeSmall, displayScales[0]},
    {21, Text::shellSizeMedium, displayScales[1]},
    {22, Text::shellSizeLarge, displayScales[2]},
    {23, Text::shellSizeExtraLarge, displayScales[3]},
}};

// The standard actions in menu order, with their labels.
inline constexpr std::array<std::pair<std::string_view, Text>, 15> standardActions{{
    {"idle", Text::shellActionIdle},
    {"lookaround", Text::shellActionLookAround},
    {"sleep", Text::shellActionSleep},
    {"react", Text::shellActionReact},
    {"walk", Text::shellActionWalk},
    {"greet", Text::shellActionGreet},
    {"observe", Text::shellActionObserve},
    {"pickup", Text::shellActionPickUp},
    {"land", Text::shellActionLand},
    {"petted", Text::shellActionPetted},
    {"stretch", Text::shellActionStretch},
    {"kiss", Text::shellActionKiss},
    {"hug", Text::shellActionHug},
    {"hoist", Text::shellActionHoist},
    {"propose", Text::shellActionPropose},
}};

struct MenuAction {
  std::string name;
  std::string label;
  bool operator==(const MenuAction&) const = default;
};

// The pet's actions as the menu lists them: the standard ones it has, in
// table order, then the others sorted by label (UTF-8 byte order). Another
// action's label is its manifest "name" without surrounding white space, else
// "自定义动作" for a "custom-" action, else its name. The manifest in
// `baseDir` is read afresh; when it cannot be read the names stand in.
std::vector<MenuAction> menuActions(const AnimationMap& sequences, std::string_view baseDir);

// One showing of the menu: the model handed to the desktop and the lists its
// ids refer to, captured when it was built.
struct MenuPlan {
  MenuModel model;
  std::vector<MenuAction> actions;
  std::vector<petInfo> pets;  // player mode: the library as "我的宠物" listed it
};

}  // namespace nimbet

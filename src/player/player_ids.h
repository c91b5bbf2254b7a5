#pragma once
// The ids player mode adds to the pet window's own (behavior/timers.h,
// shell/menu_model.h, platform/desktop.h): its timers, the commands of its
// part of the context menu, and the message its background work posts.

#include <cstdint>

#include "platform/desktop.h"

namespace nimbet {

namespace timer {
// Timer 4: the next pet of a running collection.
inline constexpr unsigned carousel = 4;
inline constexpr unsigned carouselPeriodMs = 15000;
// Timer 5: the later try of an automatic update check that found the
// service or the network down; fires once.
inline constexpr unsigned linkRecheck = 5;
inline constexpr unsigned linkRecheckPeriodMs = 600'000;
// Timer 7: a look at the running task's progress, while one runs.
inline constexpr unsigned progress = 7;
}  // namespace timer

namespace menu_id {
inline constexpr unsigned deletePet = 11;
inline constexpr unsigned openGenerationSite = 12;
inline constexpr unsigned connectAccount = 15;
inline constexpr unsigned checkUpdates = 16;
inline constexpr unsigned addPetFromAccount = 17;
inline constexpr unsigned collections = 18;
inline constexpr unsigned stopCollection = 19;
inline constexpr unsigned firstPet = 1000;  // 1000 + position in the library list
}  // namespace menu_id

namespace wm {
// A link task or an import posted its result.
inline constexpr std::uint32_t linkTaskFinished = app + 2;
}  // namespace wm

}  // namespace nimbet

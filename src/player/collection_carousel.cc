#include "player/collection_carousel.h"

#include <map>

#include "account/prompts.h"
#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/link_state.h"
#include "player/player_ids.h"
#include "player/player_mode.h"
#include "shell/pet_host.h"

namespace nimbet {

void CollectionCarousel::start(PetHost& host, PlayerMode& player, const accountCollection& collection) {
  std::map<std::string, std::string, std::less<>> localIDs;
  for (const petLinkState& link : linkedPetStates(paths_.dataDir, paths_.petsDir)) {
    localIDs[link.PetID] = link.LocalDirID;
  }
  std::vector<std::string> ids;
  for (const accountCollectionItem& item : collection.Items) {
    const auto found = localIDs.find(item.ID);
    if (found != localIDs.end() && !found->second.empty()) ids.push_back(found->second);
  }
  if (ids.empty()) {
    showMessage(host.session(), Owner::petWindow, tr(Text::accountCollectionTitle),
                tr(Text::playerCollectionNothingInstalled), mb::iconWarning);
    return;
  }
  stop(host, false);
  petIDs_ = std::move(ids);
  index_ = 0;
  title_ = collection.Title;
  player.activatePet(host, petIDs_.front(), PlayerMode::SaveWarning::oncePerRun, [this, &host](Error e) {
    // Cancelled or replaced while the pet loaded: it is not this one's to set up.
    if (petIDs_.empty()) return;
    if (e) {
      // Stalled: set, but without a timer it never moves until replaced or
      // cancelled.
      showMessage(host.session(), Owner::petWindow, tr(Text::accountCollectionTitle), e.text(), mb::iconError);
      return;
    }
    (void)host.setTimer(timer::carousel, timer::carouselPeriodMs);
    showMessage(host.session(), Owner::petWindow, tr(Text::accountCollectionTitle),
                format(Text::playerCollectionStarted, displayText(title_, kShownNameLimit)), mb::iconInformation);
  });
}

void CollectionCarousel::advance(PetHost& host, PlayerMode& player) {
  const int n = static_cast<int>(petIDs_.size());
  // A pet still loading (the previous step, or a switch) is not overtaken.
  if (n <= 1 || host.session().openModals() > 0 || host.loadingPet()) return;
  showNext(host, player, n);
}

void CollectionCarousel::showNext(PetHost& host, PlayerMode& player, int triesLeft) {
  if (triesLeft <= 0 || petIDs_.empty()) return;
  index_ = (index_ + 1) % static_cast<int>(petIDs_.size());
  player.activatePet(host, petIDs_[static_cast<std::size_t>(index_)], PlayerMode::SaveWarning::oncePerRun,
                     [this, &host, &player, triesLeft](const Error& e) {
                       if (e) showNext(host, player, triesLeft - 1);
                     });
}

void CollectionCarousel::stop(PetHost& host, bool notice) {
  if (!running()) return;
  host.killTimer(timer::carousel);
  petIDs_.clear();
  index_ = 0;
  title_.clear();
  if (notice) {
    showMessage(host.session(), Owner::petWindow, tr(Text::accountCollectionTitle), tr(Text::playerCollectionStopped),
                mb::iconInformation);
  }
}

}  // namespace nimbet

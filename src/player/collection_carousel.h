#pragma once
// The collection carousel: the installed pets of one of the account's
// collections take turns in the pet window, the next one every 15 seconds,
// until the user cancels the collection, picks a pet by hand or quits. Only
// one collection runs at a time and none is remembered across runs.
//
// Window thread only.

#include <string>
#include <vector>

#include "link/wire_formats.h"
#include "player/player_paths.h"
#include "shell/pet_host.h"

namespace nimbet {

class PlayerMode;

class CollectionCarousel {
 public:
  explicit CollectionCarousel(PlayerPaths paths) : paths_(std::move(paths)) {}

  // Plays the collection's installed pets, in the collection's order (a pet
  // listed twice shows twice per round), replacing a running collection. A
  // collection without an installed pet changes nothing.
  void start(PetHost& host, PlayerMode& player, const accountCollection& collection);
  // Timer 4: the next pet that can be shown; pets that cannot (deleted
  // since) are skipped silently. Waits while a box or prompt is open, so
  // that a switch never adds a box beneath one.
  void advance(PetHost& host, PlayerMode& player);
  // Ends the carousel; the pet on screen stays. `notice` tells the user.
  void stop(PetHost& host, bool notice);

  bool running() const { return !petIDs_.empty() || !title_.empty(); }
  const std::vector<std::string>& petIDs() const { return petIDs_; }
  int index() const { return index_; }
  const std::string& title() const { return title_; }

 private:
  // Shows the next pet of the round that loads, trying at most `triesLeft`.
  void showNext(PetHost& host, PlayerMode& player, int triesLeft);

  const PlayerPaths paths_;
  std::vector<std::string> petIDs_;
  int index_ = 0;
  std::string title_;
};

}  // namespace nimbet

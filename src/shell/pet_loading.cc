// Loading pets off the window thread: the loads wait in order, run one at a
// time on a worker, and what they made is swapped in on the window thread.

#include <utility>

#include "base/format.h"
#include "base/texts.h"
#include "shell/pet_window.h"

namespace nimbet {

void PetWindow::whenPetLoadsIdle(std::function<void()> start) {
  waitingLoads_.push_back(std::move(start));
  startWaitingLoads();
}

void PetWindow::startPetLoad(PetLoader load, PetLoaded loaded) {
  petLoads_.start<Result<LoadedPet>>(
      [&store = desktop_, load = std::move(load)](const ContextPtr&) { return load(store); }, std::move(loaded),
      [](std::string text) -> Result<LoadedPet> { return Error::plain(format(Text::shellLoadNotStarted, text)); });
}

PetWindow::PetLoader PetWindow::framesOf(std::string folder, FrameScale scale) {
  return [folder = std::move(folder), scale](BitmapStore& store) -> Result<LoadedPet> {
    Result<AnimationSet> set = loadAnimations(store, folder, scale);
    if (!set.ok()) return set.error();
    LoadedPet pet;
    pet.set = std::move(set).value();
    return pet;
  };
}

void PetWindow::startWaitingLoads() {
  // A start may find its load no longer wanted and start nothing: the next
  // one goes on at once.
  while (!petLoads_.busy() && !waitingLoads_.empty()) {
    std::function<void()> start = std::move(waitingLoads_.front());
    waitingLoads_.pop_front();
    start();
  }
  // Work that leaves the pets' folders alone while a load reads them may go on.
  if (!loadingPet()) mode_.resume(*this);
}

}  // namespace nimbet

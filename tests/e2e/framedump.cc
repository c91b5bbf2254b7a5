// nimbet-framedump FOLDER SCALE ACTION...
// Loads a pet exactly as the player does (on the simulated desktop) and
// writes every frame of the named actions to standard output, each as a line
// "ACTION INDEX WIDTH HEIGHT" followed by WIDTH*HEIGHT*4 bytes of
// premultiplied BGRA. The end-to-end tests compare screenshots with it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "anim/animation_set.h"
#include "platform/sim/sim_desktop.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: nimbet-framedump FOLDER SCALE ACTION...\n");
    return 2;
  }
  nimbet::SimDesktop sim;
  nimbet::Result<nimbet::AnimationSet> set = nimbet::loadAnimations(sim, argv[1], std::atof(argv[2]));
  if (!set.ok()) {
    std::fprintf(stderr, "%s\n", set.error().text().c_str());
    return 1;
  }
  for (int a = 3; a < argc; ++a) {
    auto it = set->sequences.find(argv[a]);
    if (it == set->sequences.end()) continue;
    for (std::size_t i = 0; i < it->second.frames.size(); ++i) {
      const auto& bmp = sim.bitmaps.at(it->second.frames[i]);
      std::printf("%s %zu %d %d\n", argv[a], i, bmp.width, bmp.height);
      std::fwrite(bmp.pixels.data(), 1, bmp.pixels.size(), stdout);
    }
  }
  return 0;
}

// nimbet-samplepet OUT_FOLDER [--size N] [--one-frame] [--icon FILE.ico]
// Writes the sample pet into OUT_FOLDER; with --one-frame instead a pet whose
// only animation is an idle of one frame (for the resource benchmark); with
// --icon also the program icon.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_pet.h"

int main(int argc, char** argv) {
  std::string out, icon;
  bool oneFrame = false;
  nimbet::samplepet::SamplePetOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--icon" && i + 1 < argc) {
      icon = argv[++i];
    } else if (a == "--size" && i + 1 < argc) {
      options.frameSize = std::atoi(argv[++i]);
    } else if (a == "--one-frame") {
      oneFrame = true;
    } else if (out.empty() && !a.starts_with("--")) {
      out = a;
    } else {
      std::fprintf(stderr, "usage: nimbet-samplepet OUT_FOLDER [--size N] [--one-frame] [--icon FILE.ico]\n");
      return 2;
    }
  }
  if (out.empty() && icon.empty()) {
    std::fprintf(stderr, "usage: nimbet-samplepet OUT_FOLDER [--size N] [--one-frame] [--icon FILE.ico]\n");
    return 2;
  }
  if (!out.empty() && !(oneFrame ? nimbet::samplepet::writeOneFramePet(out, options)
                                 : nimbet::samplepet::writeSamplePet(out, options))) {
    std::fprintf(stderr, "cannot write the %s into %s\n", oneFrame ? "one-frame pet" : "sample pet", out.c_str());
    return 1;
  }
  if (!icon.empty() &&
      !nimbet::imagekit::writeFile(icon, nimbet::imagekit::encodeIco(nimbet::samplepet::iconImages({16, 24, 32, 48, 256})))) {
    std::fprintf(stderr, "cannot write %s\n", icon.c_str());
    return 1;
  }
  return 0;
}

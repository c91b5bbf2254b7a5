#pragma once
// `nimbet-pack new`: a complete pet folder to start drawing from.

#include <string>

namespace nimbet::packtool {

// Writes the sample character into `folder` as a new pet named `name` (the
// folder's own name when empty): every action the player uses, the
// manifest with every key spelled out, and the gaze block. Only into a
// folder that does not exist or is empty; nothing is left half-written.
// The exit status, with what to print in `out` and `err`.
int newPet(const std::string& folder, const std::string& name, std::string& out, std::string& err);

}  // namespace nimbet::packtool

#include "link/pet_index.h"

#include "platform/crypto.h"

namespace nimbet {

std::string contentHashForFiles(const FileMap& files) {
  Sha256 h;
  for (const auto& [path, hash] : files) {
    h.update(path);
    h.update("\t", 1);
    h.update(hash);
    h.update("\n", 1);
  }
  return h.finishHex();
}

}  // namespace nimbet

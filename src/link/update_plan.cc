// Splitting an update into files to reuse and files to download.

#include "base/text.h"
#include "link/pet_index.h"

namespace nimbet {

petUpdatePlan planPetUpdate(const FileMap& installed, const std::vector<petLinkFile>& files) {
  petUpdatePlan plan;
  for (const petLinkFile& f : files) {
    auto it = installed.find(f.Path);
    if (it != installed.end() && equalFoldAscii(it->second, f.Sha256)) {
      plan.Reuse.push_back(f);
    } else {
      plan.Download.push_back(f);
    }
  }
  return plan;
}

}  // namespace nimbet

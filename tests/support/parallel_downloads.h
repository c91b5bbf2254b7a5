#pragma once
// Downloads every file of a pet index through one client from four threads at
// once, as staging does, and checks each file against its index entry
// (GoogleTest failures).

#include <string>
#include <vector>

#include "link/client.h"
#include "link/pet_index.h"
#include "support/temp_dir.h"

namespace nimbet {

void expectFourWorkersDownloadEveryFile(const linkClient& client, const std::string& petID,
                                        const std::vector<petLinkFile>& files, const TempDir& dir);

}  // namespace nimbet

#pragma once
// Staging an update over the account service: the per-file download step of
// stagePetUpdate bound to a linkClient.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "link/client.h"
#include "link/pet_index.h"

namespace nimbet {

// Downloads one file of the new index into the same pack path of the staging
// folder (parent folders created), verified by length and SHA-256; leaves a
// verified file or no file.
Error downloadPackFile(const ContextPtr& ctx, const linkClient& client, std::string_view petId,
                       std::string_view stageDir, std::string_view packPath, std::int64_t size,
                       std::string_view sha256);

// stagePetUpdate with its downloads fetched through `client` (shared by the
// download threads); each file fetched is reported to `progress`, whose
// total is the number of files to fetch.
Error stagePetUpdate(const ContextPtr& ctx, const linkClient& client, const std::string& petId,
                     std::string_view installedDir, std::string_view stageDir, const std::vector<petLinkFile>& reuse,
                     std::vector<petLinkFile> downloads, Progress* progress = nullptr);

}  // namespace nimbet

#include "link/pack_download.h"

#include "link/stage_update.h"

namespace nimbet {

Error downloadPackFile(const ContextPtr& ctx, const linkClient& client, std::string_view petId,
                       std::string_view stageDir, std::string_view packPath, std::int64_t size,
                       std::string_view sha256) {
  const std::string dest = NIMBET_TRY(packFileDestination(stageDir, packPath));
  return client.downloadBlob(ctx, petId, dest, packPath, size, sha256);
}

Error stagePetUpdate(const ContextPtr& ctx, const linkClient& client, const std::string& petId,
                     std::string_view installedDir, std::string_view stageDir, const std::vector<petLinkFile>& reuse,
                     std::vector<petLinkFile> downloads, Progress* progress) {
  if (progress != nullptr) progress->setTotal(static_cast<std::int64_t>(downloads.size()));
  const PackFileDownloader download = [&client, progress](const ContextPtr& c, const std::string& id,
                                                          const std::string& stage, const std::string& path,
                                                          std::int64_t size, const std::string& sha) {
    Error e = downloadPackFile(c, client, id, stage, path, size, sha);
    if (!e) advance(progress, 1);
    return e;
  };
  return stagePetUpdate(ctx, download, petId, installedDir, stageDir, reuse, std::move(downloads));
}

}  // namespace nimbet

#pragma once
// Assembling the new version of an account pet in a staging folder: files
// that did not change are copied from the installed folder and re-verified,
// the others are downloaded by hash, up to four at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/thread_group.h"
#include "link/pet_index.h"

namespace nimbet {

// Fetches one file of the new index into the same pack path of the staging
// folder, leaving either a verified file or no file. It must give up soon
// after `ctx` is done (deleting its partial file) and is called from several
// threads at once. Arguments: context, service pet id, staging folder, pack
// path, size and SHA-256 text as the index gives them.
using PackFileDownloader =
    std::function<Error(const ContextPtr& ctx, const std::string& petId, const std::string& stageDir,
                        const std::string& packPath, std::int64_t size, const std::string& sha256)>;

// Resolves `packPath` inside `stageDir` and creates its parent folders: the
// destination a download writes (exclusively) to.
Result<std::string> packFileDestination(std::string_view stageDir, std::string_view packPath);

// Fills `stageDir` with every file of the new index. Each file of `reuse` is
// copied from `installedDir` and its hash checked; one that is missing,
// unreadable or changed is deleted from the staging folder and downloaded
// after the planned downloads instead. The downloads run on min(count, 4)
// worker threads fed one file at a time, in list order, by a feeder thread.
// The first failure cancels the rest (files not yet handed over are never
// requested, downloads in flight are told to stop) and is the result; the
// staging folder is then left as it is for the caller to delete. A thread
// that cannot be started is a failure too ("无法启动线程：..."): the ones already
// running are stopped and joined. Returns only after every thread has
// finished. Runs on the background link task. `startThread` replaces
// std::thread (tests).
Error stagePetUpdate(const ContextPtr& ctx, const PackFileDownloader& download, const std::string& petId,
                     std::string_view installedDir, std::string_view stageDir, const std::vector<petLinkFile>& reuse,
                     std::vector<petLinkFile> downloads, const ThreadStarter& startThread = {});

}  // namespace nimbet

#include "link/stage_update.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/path.h"
#include "base/thread_group.h"
#include "base/text.h"
#include "link/staging.h"
#include "pets/pack_paths.h"
#include "platform/files.h"

namespace nimbet {

namespace {

constexpr std::size_t kMaxDownloadWorkers = 4;
// How often a blocked hand-over looks at the caller's context; the pool's own
// cancellation wakes it at once.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

// An unbuffered hand-over from one feeder to several workers: put() returns
// only once a worker has taken the file (or the work was cancelled).
class HandOver {
 public:
  explicit HandOver(ContextPtr ctx) : ctx_(std::move(ctx)) {}

  // False when the context ended before a worker took the file.
  bool put(const petLinkFile& file) {
    std::unique_lock lock(mu_);
    const std::uint64_t ticket = ++offered_;
    slot_ = file;
    cv_.notify_all();
    while (taken_ < ticket) {
      if (ctx_->done() || cancelled_) {
        slot_.reset();
        return false;
      }
      cv_.wait_for(lock, kCancelPoll);
    }
    return true;
  }

  // The next file, or none once the queue is closed.
  std::optional<petLinkFile> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slot_.has_value() || closed_; });
    if (!slot_) return std::nullopt;
    std::optional<petLinkFile> file = std::move(slot_);
    slot_.reset();
    ++taken_;
    cv_.notify_all();
    return file;
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  // Wakes a feeder waiting in put() after the pool cancelled its context.
  void wake() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  }

 private:
  ContextPtr ctx_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<petLinkFile> slot_;
  std::uint64_t offered_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
  bool cancelled_ = false;
};

bool sameHash(std::string_view a, std::string_view b) { return equalFoldAscii(a, b); }

}  // namespace

Result<std::string> packFileDestination(std::string_view stageDir, std::string_view packPath) {
  const fs::path p = pathFromWindowsText(NIMBET_TRY(safeAssetPath(stageDir, packPath)));
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  if (ec) return systemError("mkdir", p.parent_path(), ec);
  return utf8Path(p);
}

Error stagePetUpdate(const ContextPtr& ctx, const PackFileDownloader& download, const std::string& petId,
                     std::string_view installedDir, std::string_view stageDir, const std::vector<petLinkFile>& reuse,
                     std::vector<petLinkFile> downloads, const ThreadStarter& startThread) {
  for (const petLinkFile& f : reuse) {
    Result<std::string> digest = copyPackFile(installedDir, stageDir, f.Path);
    if (digest.ok() && sameHash(digest.value(), f.Sha256)) continue;
    // Missing, unreadable or changed locally: fetch it like any other file. A
    // failed copy has removed what it wrote; a copy with the wrong bytes goes
    // here. A file that was in the way (another path of the index on a
    // case-insensitive disk) is not this copy's to delete.
    if (Result<std::string> staged = safeAssetPath(stageDir, f.Path); digest.ok() && staged.ok()) {
      std::error_code ignored;
      fs::remove(pathFromWindowsText(staged.value()), ignored);
    }
    downloads.push_back(f);
  }
  if (downloads.empty()) return {};

  const ContextPtr pool = Context::withCancel(ctx);
  HandOver queue(pool);
  std::mutex failureMu;
  Error failure;
  std::size_t fetched = 0;
  const std::string stage(stageDir);

  auto worker = [&] {
    while (std::optional<petLinkFile> f = queue.take()) {
      if (pool->done()) continue;
      Error e = download(pool, petId, stage, f->Path, f->Size, f->Sha256);
      std::lock_guard lock(failureMu);
      if (!e) {
        ++fetched;
      } else if (!failure) {
        failure = std::move(e);
        pool->cancel();
        queue.wake();
      }
    }
  };
  const std::size_t workers = std::min(downloads.size(), kMaxDownloadWorkers);
  ThreadGroup threads(startThread);
  Error started;
  for (std::size_t i = 0; i < workers && !started; ++i) started = threads.start(worker);
  if (!started) {
    started = threads.start([&] {
      for (const petLinkFile& f : downloads) {
        if (!queue.put(f)) break;
      }
      queue.close();
    });
  }
  if (started) {
    // The workers already running find the queue closed and end.
    pool->cancel();
    queue.wake();
    queue.close();
    threads.join();
    return started;
  }
  threads.join();
  // The caller's deadline or cancellation can fall between two downloads, so
  // that files are skipped without any download failing: that is no success.
  if (!failure && fetched < downloads.size()) {
    failure = ctx->err();
    if (!failure) failure = pool->err();
  }
  pool->cancel();  // releases the derived context
  return failure;
}

}  // namespace nimbet

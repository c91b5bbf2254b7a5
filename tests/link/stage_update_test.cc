#include "link/stage_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/path.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

using namespace std::chrono_literals;

petLinkFile fileOf(const std::string& path, const std::string& content) {
  return petLinkFile{path, static_cast<std::int64_t>(content.size()), sha256Hex(content)};
}

std::string read(const std::string& path) {
  Result<std::string> bytes = readFile(pathFromUtf8(path));
  return bytes.ok() ? bytes.value() : "<missing>";
}

// Stands in for the service: writes the file the index names, exclusively,
// as the real download does, and records what was asked for.
struct FakeService {
  std::map<std::string, std::string> content;  // pack path -> bytes
  std::mutex mu;
  std::vector<std::string> requested;
  std::function<Error(const ContextPtr&, const std::string&)> behaviour;  // optional, per path

  PackFileDownloader downloader() {
    return [this](const ContextPtr& ctx, const std::string& petId, const std::string& stageDir,
                  const std::string& path, std::int64_t size, const std::string& sha) -> Error {
      EXPECT_EQ(petId, "pet-1");
      {
        std::lock_guard lock(mu);
        requested.push_back(path);
      }
      if (behaviour) {
        if (Error e = behaviour(ctx, path)) return e;
      }
      Result<std::string> dest = packFileDestination(stageDir, path);
      if (!dest.ok()) return dest.error();
      const std::string& bytes = content.at(path);
      EXPECT_EQ(size, static_cast<std::int64_t>(bytes.size()));
      EXPECT_EQ(sha, sha256Hex(bytes));
      Result<FilePtr> f = createNewFile(pathFromUtf8(dest.value()));
      if (!f.ok()) return Error::plain("exists already: " + path);
      std::fwrite(bytes.data(), 1, bytes.size(), f.value().get());
      return {};
    };
  }
  std::set<std::string> requestedSet() {
    std::lock_guard lock(mu);
    return {requested.begin(), requested.end()};
  }
};

TEST(StageUpdate, ReusedFilesAreCopiedAndReverified) {
  TempDir dir;
  dir.write("installed/manifest.json", "m");
  dir.write("installed/frames/a.png", "a");
  dir.write("installed/frames/b.png", "b changed locally");
  dir.write("installed/dropped.png", "the new version has no such file");
  FakeService service;
  service.content = {{"frames/b.png", "b"}, {"frames/c.png", "c"}, {"frames/d.png", "d"}};
  const std::vector<petLinkFile> reuse = {fileOf("manifest.json", "m"), fileOf("frames/a.png", "a"),
                                          fileOf("frames/b.png", "b"), fileOf("frames/c.png", "c")};
  const std::vector<petLinkFile> downloads = {fileOf("frames/d.png", "d")};
  Error e = stagePetUpdate(Context::background(), service.downloader(), "pet-1", dir.sub("installed"),
                           dir.sub("stage"), reuse, downloads);
  ASSERT_FALSE(e.failed()) << e.text();
  // The changed and the missing file were fetched instead.
  EXPECT_EQ(service.requestedSet(), (std::set<std::string>{"frames/b.png", "frames/c.png", "frames/d.png"}));
  for (const char* name : {"manifest.json", "frames/a.png", "frames/b.png", "frames/c.png", "frames/d.png"}) {
    EXPECT_NE(read(dir.sub(std::string("stage/") + name)), "<missing>") << name;
  }
  EXPECT_EQ(read(dir.sub("stage/frames/b.png")), "b");
  EXPECT_FALSE(fs::exists(pathFromUtf8(dir.sub("stage/dropped.png"))));
}

TEST(StageUpdate, NothingToDownloadStartsNoDownload) {
  TempDir dir;
  dir.write("installed/manifest.json", "m");
  dir.write("installed/frames/A.png", "a");
  FakeService service;
  // The index may write hashes in upper case.
  petLinkFile upper = fileOf("frames/A.png", "a");
  for (char& c : upper.Sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Error e = stagePetUpdate(Context::background(), service.downloader(), "pet-1", dir.sub("installed"),
                           dir.sub("stage"), {fileOf("manifest.json", "m"), upper}, {});
  ASSERT_FALSE(e.failed()) << e.text();
  EXPECT_TRUE(service.requestedSet().empty());
  EXPECT_EQ(read(dir.sub("stage/frames/A.png")), "a");
}

TEST(StageUpdate, AThreadThatCannotStartIsAnErrorAndTheOthersEnd) {
  // Four workers and a feeder: the first, a middle and the last start fail.
  for (int failing : {0, 2, 4}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    FakeService service;
    std::vector<petLinkFile> downloads;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "frames/" + std::to_string(i) + ".png";
      service.content[name] = name;
      downloads.push_back(fileOf(name, name));
    }
    int started = 0;
    const ThreadStarter starter = [&](std::function<void()> body) {
      if (started++ == failing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    Error e = stagePetUpdate(Context::background(), service.downloader(), "pet-1", dir.sub("installed"),
                             dir.sub("stage"), {}, downloads, starter);
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.text().rfind("无法启动线程：", 0), 0u) << e.text();
    EXPECT_TRUE(service.requestedSet().empty());  // nothing was handed out
  }
}

TEST(StageUpdate, AtMostFourDownloadsRunAtOnce) {
  for (std::size_t count : {1u, 3u, 10u}) {
    SCOPED_TRACE(count);
    TempDir dir;
    FakeService service;
    std::vector<petLinkFile> downloads;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = "f" + std::to_string(i);
      service.content[path] = path;
      downloads.push_back(fileOf(path, path));
    }
    std::mutex mu;
    std::condition_variable cv;
    int inFlight = 0, most = 0, started = 0;
    bool allBusy = false;
    const int expected = static_cast<int>(std::min<std::size_t>(count, 4));
    service.behaviour = [&](const ContextPtr&, const std::string&) -> Error {
      std::unique_lock lock(mu);
      ++inFlight;
      most = std::max(most, inFlight);
      // The first batch waits until every worker has a file.
      if (inFlight == expected) allBusy = true;
      if (++started <= expected) {
        cv.notify_all();
        cv.wait_for(lock, 5s, [&] { return allBusy; });
      }
      --inFlight;
      return {};
    };
    Error e = stagePetUpdate(Context::background(), service.downloader(), "pet-1", dir.sub("installed"),
                             dir.sub("stage"), {}, downloads);
    ASSERT_FALSE(e.failed()) << e.text();
    EXPECT_EQ(most, expected);
    EXPECT_EQ(service.requestedSet().size(), count);
  }
}

TEST(StageUpdate, FirstFailureStopsTheRest) {
  TempDir dir;
  dir.write("stage/manifest.json", "copied before the downloads");
  FakeService service;
  std::vector<petLinkFile> downloads;
  for (int i = 1; i <= 10; ++i) {
    const std::string path = format("frames/%d.png", i);
    service.content[path] = path;
    downloads.push_back(fileOf(path, path));
  }
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> aborted = 0;
  service.behaviour = [&](const ContextPtr& ctx, const std::string& path) -> Error {
    {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      if (path == "frames/2.png") {
        // Fails once the other three workers are busy with their files.
        cv.wait_for(lock, 5s, [&] { return started >= 4; });
        return Error::plain("文件校验失败: frames/2.png");
      }
    }
    // A download in flight stops when told to, as the real one does.
    if (ctx->waitFor(10s)) {
      ++aborted;
      return Error::wrap("请求失败", ctx->err());
    }
    return {};
  };
  Error e = stagePetUpdate(Context::background(), service.downloader(), "pet-1", dir.sub("installed"),
                           dir.sub("stage"), {}, downloads);
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.text(), "文件校验失败: frames/2.png");
  // Only the four files handed over before the failure were requested.
  EXPECT_EQ(service.requestedSet(),
            (std::set<std::string>{"frames/1.png", "frames/2.png", "frames/3.png", "frames/4.png"}));
  EXPECT_EQ(aborted.load(), 3);
  // The staging folder stays for the caller to delete.
  EXPECT_EQ(read(dir.sub("stage/manifest.json")), "copied before the downloads");
}

TEST(StageUpdate, CallersCancellationIsNoSuccess) {
  TempDir dir;
  FakeService service;
  service.content = {{"a", "a"}, {"b", "b"}};
  const ContextPtr ctx = Context::withCancel(Context::background());
  ctx->cancel();
  Error e = stagePetUpdate(ctx, service.downloader(), "pet-1", dir.sub("installed"), dir.sub("stage"), {},
                           {fileOf("a", "a"), fileOf("b", "b")});
  ASSERT_TRUE(e.failed());
  EXPECT_TRUE(e.is(ErrorKind::cancelled));
  EXPECT_TRUE(service.requestedSet().empty());
}

}  // namespace
}  // namespace nimbet

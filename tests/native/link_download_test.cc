// Archive and file downloads, stalls, deadlines and cancellation, against the
// local account service.

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "base/path.h"
#include "link/link_errors.h"
#include "link/server_base.h"
#include "native/link_service_fixture.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/parallel_downloads.h"

namespace nimbet {
namespace {

using DownloadTest = LinkServiceTest;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kArchiveLimit = 536'870'912;

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

unsigned withUmask(unsigned mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(pathFromUtf8(path), ec);
}

// The tiny pet's index entry for `path`.
petLinkFile tinyFile(const linkClient& c, const std::string& path) {
  Result<fetchedIndex> index = c.fetchIndex(Context::withTimeout(Context::background(), std::chrono::seconds(20)), "tiny", "");
  EXPECT_TRUE(index.ok());
  if (!index.ok()) return {};
  for (const petLinkFile& f : index->Index->Files) {
    if (f.Path == path) return f;
  }
  ADD_FAILURE() << "no " << path;
  return {};
}

TEST_F(DownloadTest, ArchiveWithItsContentHash) {
  TempDir dir;
  const std::string dest = dir.sub("pet-download-1.petpack");
  Result<std::string> hash = client().downloadArchive(seconds(60), "sample", dest);
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  Result<fetchedIndex> index = client().fetchIndex(seconds(20), "sample", "");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(hash.value(), index->Index->ContentHash);
  Result<std::string> bytes = readFile(pathFromUtf8(dest));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(modeOf(dest), withUmask(0600));
  EXPECT_EQ(control->last()["headers"]["accept"], "application/json");
  EXPECT_EQ(control->last()["headers"]["user-agent"], "Nimbet/1.2.40 (windows)");

  // A header with blanks is trimmed; no header gives empty text.
  control->addRule(Json{{"path", "/api/client/pets/tiny/archive"}, {"contentHash", "  ABC  "}});
  EXPECT_EQ(client().downloadArchive(seconds(60), "tiny", dest).value(), "ABC");
  control->addRule(Json{{"path", "/api/client/pets/tiny/archive"}, {"contentHash", ""}});
  EXPECT_EQ(client().downloadArchive(seconds(60), "tiny", dest).value(), "");
}

TEST_F(DownloadTest, ArchiveSizeLimit) {
  // Streamed by the service without being stored, written to /dev/null: the
  // boundary is checked without half a gigabyte on disk.
  for (std::int64_t size : {kArchiveLimit, kArchiveLimit + 1}) {
    control->addRule(Json{{"path", "/api/client/pets/big/archive"}, {"generateBytes", size}, {"contentHash", "h"}});
    Result<std::string> r = client().downloadArchive(seconds(300), "big", "/dev/null");
    if (size == kArchiveLimit) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r.value(), "h");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), "宠物包超过大小上限");
    }
  }
}

TEST_F(DownloadTest, ArchiveCutShortIsANetworkFailure) {
  TempDir dir;
  control->addRule(Json{{"path", "/api/client/pets/big/archive"}, {"generateBytes", 1'000'000}, {"cutAfterBytes", 300'000}});
  Result<std::string> r = client().downloadArchive(seconds(60), "big", dir.sub("a.petpack"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error())) << r.error().text();
  EXPECT_EQ(linkErrorMessage(r.error()), "网络不可用，稍后会自动重试");
  // The partial file stays for the caller to remove.
  EXPECT_TRUE(exists(dir.sub("a.petpack")));
}

TEST_F(DownloadTest, AFullDiskIsNotANetworkFailure) {
  Result<std::string> r = client().downloadArchive(seconds(60), "tiny", "/dev/full");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(isRequestFailed(r.error())) << r.error().text();
  EXPECT_EQ(linkErrorMessage(r.error()).rfind("无法保存下载的文件：write /dev/full: ", 0), 0u)
      << linkErrorMessage(r.error());
}

TEST_F(DownloadTest, BlobVerifiedWhileStreaming) {
  TempDir dir;
  const linkClient c = client();
  const petLinkFile f = tinyFile(c, "idle/0.png");
  const std::string dest = dir.sub("0.png");
  Error e = c.downloadBlob(seconds(60), "tiny", dest, f.Path, f.Size, f.Sha256);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(readFile(pathFromUtf8(dest)).value(), std::string(100'000, 'z'));
  EXPECT_EQ(modeOf(dest), withUmask(0644));
  EXPECT_EQ(control->last()["target"], "/api/client/pets/tiny/blob/" + f.Sha256);

  // The hash text goes out as the index wrote it; a different letter case is
  // the same hash.
  std::string upper = f.Sha256;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_FALSE(c.downloadBlob(seconds(60), "tiny", dir.sub("upper.png"), f.Path, f.Size, upper));
  EXPECT_EQ(control->last()["target"], "/api/client/pets/tiny/blob/" + upper);
}

TEST_F(DownloadTest, BadBlobsLeaveNoFile) {
  TempDir dir;
  const linkClient c = client();
  const petLinkFile f = tinyFile(c, "idle/0.png");
  const std::string blobPath = "/api/client/pets/tiny/blob/" + f.Sha256;
  struct Case {
    const char* name;
    Json rule;
    bool network;  // a transport failure rather than a check failure
  };
  const Case cases[] = {
      {"one byte longer", Json{{"path", blobPath}, {"extraBytes", 1}}, false},
      {"one byte shorter", Json{{"path", blobPath}, {"dropBytes", 1}}, false},
      {"other bytes", Json{{"path", blobPath}, {"corrupt", true}}, false},
      {"cut off", Json{{"path", blobPath}, {"cutAfterBytes", 5000}}, true},
  };
  for (const Case& cs : cases) {
    control->addRule(cs.rule);
    const std::string dest = dir.sub("0.png");
    Error e = c.downloadBlob(seconds(60), "tiny", dest, f.Path, f.Size, f.Sha256);
    ASSERT_TRUE(e) << cs.name;
    if (cs.network) {
      EXPECT_TRUE(isRequestFailed(e)) << cs.name << ": " << e.text();
    } else {
      EXPECT_EQ(e.text(), "文件校验失败: idle/0.png") << cs.name;
    }
    EXPECT_FALSE(exists(dest)) << cs.name;
  }
  // The size the index declares is checked too.
  Error e = c.downloadBlob(seconds(60), "tiny", dir.sub("x.png"), f.Path, f.Size + 1, f.Sha256);
  EXPECT_EQ(e.text(), "文件校验失败: idle/0.png");
  EXPECT_FALSE(exists(dir.sub("x.png")));

  // A refused request creates no file at all.
  Error missing = c.downloadBlob(seconds(60), "nobody", dir.sub("m.png"), f.Path, f.Size, f.Sha256);
  ASSERT_NE(missing.apiError(), nullptr);
  EXPECT_EQ(missing.apiError()->code, "pet_missing");
  EXPECT_FALSE(exists(dir.sub("m.png")));
  EXPECT_TRUE(std::filesystem::is_empty(pathFromUtf8(dir.path())));
}

TEST_F(DownloadTest, BlobNeverOverwrites) {
  TempDir dir;
  const linkClient c = client();
  const petLinkFile f = tinyFile(c, "a.png");
  dir.write("a.png", "keep me");
  Error e = c.downloadBlob(seconds(60), "tiny", dir.sub("a.png"), f.Path, f.Size, f.Sha256);
  ASSERT_TRUE(e);
  EXPECT_FALSE(isRequestFailed(e));
  EXPECT_NE(e.text().find("File exists"), std::string::npos) << e.text();
  EXPECT_EQ(readFile(pathFromUtf8(dir.sub("a.png"))).value(), "keep me");
}

TEST_F(DownloadTest, FourDownloadsShareOneClient) {
  TempDir dir;
  const linkClient c = client();
  Result<fetchedIndex> index = c.fetchIndex(seconds(20), "sample", "");
  ASSERT_TRUE(index.ok());
  expectFourWorkersDownloadEveryFile(c, "sample", index->Index->Files, dir);
}

TEST_F(DownloadTest, DeadlineEndsAStallBeforeTheHeaders) {
  control->addRule(Json{{"path", "/api/client/pets"}, {"stallBeforeHeadersMs", 10'000}});
  const auto start = Clock::now();
  Result<std::vector<accountPet>> r =
      client().fetchPets(Context::withTimeout(Context::background(), std::chrono::milliseconds(300)));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("context deadline exceeded"), std::string::npos) << r.error().text();
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(DownloadTest, DeadlineEndsAStallInTheBody) {
  TempDir dir;
  const linkClient c = client();
  const petLinkFile f = tinyFile(c, "idle/0.png");
  control->addRule(Json{{"path", "/api/client/pets/tiny/blob/" + f.Sha256}, {"stallAfterBytes", 1000}, {"stallMs", 10'000}});
  const auto start = Clock::now();
  Error e = c.downloadBlob(Context::withTimeout(Context::background(), std::chrono::milliseconds(500)), "tiny",
                           dir.sub("0.png"), f.Path, f.Size, f.Sha256);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(e);
  EXPECT_TRUE(isRequestFailed(e)) << e.text();
  EXPECT_FALSE(exists(dir.sub("0.png")));
}

TEST_F(DownloadTest, CancellationEndsAnExchange) {
  control->addRule(Json{{"path", "/api/client/pets/big/archive"}, {"stallBeforeHeadersMs", 10'000}});
  TempDir dir;
  auto ctx = Context::withCancel(Context::background());
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx->cancel();
  });
  const auto start = Clock::now();
  Result<std::string> r = client().downloadArchive(ctx, "big", dir.sub("a.petpack"));
  const auto took = Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("context canceled"), std::string::npos) << r.error().text();
  EXPECT_LT(took, std::chrono::seconds(5));
  // The answer never arrived, so the destination was never opened.
  EXPECT_FALSE(exists(dir.sub("a.petpack")));
}

TEST_F(DownloadTest, ResponseHeaderTimeout) {
  http::ClientOptions options = linkClientOptions();
  options.responseHeaderTimeout = std::chrono::milliseconds(300);
  linkClient c = newLinkClient(base(), device, http::newClient(options)).value();
  control->addRule(Json{{"path", "/api/client/pets"}, {"stallBeforeHeadersMs", 10'000}});
  const auto start = Clock::now();
  Result<std::vector<accountPet>> r = c.fetchPets(seconds(30));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("timeout awaiting response headers"), std::string::npos) << r.error().text();
}

TEST_F(DownloadTest, ConfiguredServerBaseReadsTheEnvironment) {
  ::setenv("NIMBET_API_BASE", (" " + base() + "/ignored ").c_str(), 1);
  EXPECT_EQ(configuredServerBase(), base());
  ::setenv("NIMBET_API_BASE", "http://192.168.1.10", 1);
  EXPECT_EQ(configuredServerBase(), defaultServerBase());
  ::unsetenv("NIMBET_API_BASE");
  EXPECT_EQ(configuredServerBase(), defaultServerBase());
}

}  // namespace
}  // namespace nimbet

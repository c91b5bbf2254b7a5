#include "support/parallel_downloads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/path.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace nimbet {

void expectFourWorkersDownloadEveryFile(const linkClient& client, const std::string& petID,
                                        const std::vector<petLinkFile>& files, const TempDir& dir) {
  std::vector<Error> errors(files.size());
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < files.size(); i += 4) {
        errors[i] = client.downloadBlob(Context::withTimeout(Context::background(), std::chrono::seconds(60)), petID, dir.sub("f" + std::to_string(i)),
                                        files[i].Path, files[i].Size, files[i].Sha256);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_FALSE(errors[i]) << files[i].Path << ": " << errors[i].text();
    EXPECT_EQ(sha256Hex(readFile(pathFromUtf8(dir.sub("f" + std::to_string(i)))).value()), files[i].Sha256);
  }
}

}  // namespace nimbet

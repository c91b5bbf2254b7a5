#pragma once
// One nimbet-devservice for every native link test of this binary, serving:
//   sample  - the project's sample pet
//   mini    - the sample pet named "迷你团子" (a second account pet)
//   tiny    - manifest.json, a.png ("abc") and idle/0.png, with known hashes
//   broken  - a folder without manifest.json (pet_unavailable)
//   secret  - a pet the service refuses (pet_forbidden)
// Each test starts with the rules cleared and gets a registered credential.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "link/client.h"
#include "native/devservice_process.h"
#include "support/folder_probe.h"
#include "support/sample_pet_fixture.h"
#include "support/devservice_control.h"
#include "support/temp_dir.h"

namespace nimbet {

class LinkServiceTest : public testing::Test {
 protected:
  struct Shared {
    TempDir pets;
    std::unique_ptr<testing_devservice::Process> process;
    Shared() {
      pets.write("tiny/manifest.json", "{}");
      pets.write("tiny/a.png", "abc");
      pets.write("tiny/idle/0.png", std::string(100'000, 'z'));
      pets.write("broken/a.png", "abc");
      pets.write("secret/manifest.json", "{}");
      copySamplePet(pets.sub("sample"));
      copySamplePet(pets.sub("mini"));
      Json manifest = Json::parse(readOrMissing(pets.sub("mini/manifest.json")));
      manifest["name"] = "迷你团子";
      pets.write("mini/manifest.json", manifest.dump());
      process = std::make_unique<testing_devservice::Process>(pets.path(),
                                                              std::vector<std::string>{"--forbidden-pet", "secret"});
    }
    ~Shared() { process.reset(); }  // stop the service before its folder goes
  };

  static Shared& shared() {
    static Shared s;
    return s;
  }

  void SetUp() override {
    ASSERT_FALSE(shared().process->base().empty()) << "nimbet-devservice did not start";
    control = std::make_unique<testing_devservice::Control>(shared().process->base());
    control->reset();
    device = control->addDevice();
    ASSERT_TRUE(device.valid());
  }

  const std::string& base() const { return shared().process->base(); }

  linkClient client(deviceCredential credential) const { return newLinkClient(base(), std::move(credential)).value(); }
  linkClient client() const { return client(device); }

  static ContextPtr seconds(int n) { return Context::withTimeout(Context::background(), std::chrono::seconds(n)); }

  std::unique_ptr<testing_devservice::Control> control;
  deviceCredential device;
};

// A player's data folder with an empty library, and the player pointed at
// the local service (NIMBET_API_BASE), for the account operations.
class PlayerDataServiceTest : public LinkServiceTest {
 protected:
  void SetUp() override {
    LinkServiceTest::SetUp();
    setenv("NIMBET_API_BASE", base().c_str(), 1);
    std::filesystem::create_directories(petsDir());
  }
  std::string dataDir() const { return data.path(); }
  std::string petsDir() const { return data.sub("pets"); }

  TempDir data;
};

}  // namespace nimbet

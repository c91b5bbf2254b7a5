// The account operations against the local account service, with the
// credential protected by the test stand-in.

#include <cstdlib>
#include <filesystem>

#include "account/credential_store.h"
#include "account/link_tasks.h"
#include "account/operations.h"
#include "link/link_errors.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/pack_import.h"
#include "pets/pet_list.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/sim/sim_data_protection.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

class AccountOperationsTest : public PlayerDataServiceTest {
 protected:
  std::string pairedBase() const { return readLinkStateFile(dataDir()).PairedServerBase; }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(data.path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("pet-download-") || name.starts_with(".device-") || name.starts_with("pet-")) {
        out.push_back(name);
      }
    }
    return out;
  }
  // Pairs afresh and installs the sample pet; gives its recorded link.
  petLinkState installSample() {
    EXPECT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
    Result<downloadedPet> d = downloadAccountPet(protection, dataDir(), {"sample", "Sample", 0, 0});
    EXPECT_TRUE(d.ok()) << d.error().text();
    Result<petInfo> pet = importPetPack(d->archivePath, petsDir(), "");
    EXPECT_TRUE(pet.ok());
    fs::remove(d->archivePath);
    d->state.LocalDirID = pet->id;
    return d->state;
  }
  static std::string canonical(const std::string& code) { return normalizePairCode(code).value(); }
  storedCredential stored() {
    Result<storedCredential> c = readDeviceCredential(protection, dataDir());
    EXPECT_TRUE(c.ok()) << c.error().text();
    return c.ok() ? c.value() : storedCredential{};
  }
  // Stores the fixture's device as issued by `issuer` (this service unless
  // told otherwise).
  void storeDevice(const deviceCredential& d, std::string issuer = "") {
    ASSERT_FALSE(saveDeviceCredential(protection, dataDir(), d.ID, d.Secret, issuer.empty() ? base() : issuer));
  }

  SimDataProtection protection;
};

TEST_F(AccountOperationsTest, PairingWithoutACredentialStoresTheIssuedOne) {
  Result<std::vector<accountPet>> pets = pairDevice(protection, dataDir(), canonical(control->issueCode()));
  ASSERT_TRUE(pets.ok()) << pets.error().text();
  EXPECT_EQ(control->last()["body"].get<std::string>().find("device"), std::string::npos);
  EXPECT_TRUE(std::any_of(pets->begin(), pets->end(), [](const accountPet& p) { return p.ID == "sample"; }));
  EXPECT_TRUE(stored().valid());
  EXPECT_EQ(stored().issuer, base());
  EXPECT_EQ(pairedBase(), base());
  EXPECT_TRUE(devicePaired(protection, dataDir()).value());
  EXPECT_TRUE(fetchAccountPets(protection, dataDir()).ok());
  EXPECT_TRUE(fetchAccountCollections(protection, dataDir()).ok());
}

TEST_F(AccountOperationsTest, AKeptCredentialStaysAndTheBaseIsRecorded) {
  storeDevice(device);
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  EXPECT_NE(control->last()["body"].get<std::string>().find(device.Secret), std::string::npos);
  const deviceCredential kept = stored().device;
  EXPECT_EQ(kept.ID, device.ID);
  EXPECT_EQ(kept.Secret, device.Secret);
  EXPECT_EQ(pairedBase(), base());
}

TEST_F(AccountOperationsTest, AnInvalidCredentialIsReplacedOnceAndOtherErrorsChangeNothing) {
  storeDevice(device);
  control->addRule(Json{{"path", "/api/client/pair"}, {"status", 401}, {"error", "device_invalid"}});
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  EXPECT_NE(stored().device.ID, device.ID);  // paired afresh
  EXPECT_EQ(control->last()["body"].get<std::string>().find("device"), std::string::npos);

  // Twice invalid: reported, not retried again.
  const deviceCredential second = stored().device;
  control->addRule(Json{{"path", "/api/client/pair"}, {"status", 401}, {"error", "device_invalid"}, {"times", 2}});
  Result<std::vector<accountPet>> r = pairDevice(protection, dataDir(), canonical(control->issueCode()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().apiError()->code, "device_invalid");

  // Any other failure leaves the credential and the base as they were.
  storeDevice(second);
  ASSERT_FALSE(setPairedServerBase(dataDir(), base()));
  control->addRule(Json{{"path", "/api/client/pair"}, {"status", 500}});
  EXPECT_FALSE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  EXPECT_EQ(stored().device.ID, second.ID);
  EXPECT_EQ(pairedBase(), base());
}

TEST_F(AccountOperationsTest, WithoutPairingNothingIsAsked) {
  for (const Error& e : {fetchAccountPets(protection, dataDir()).error(),
                         downloadAccountPet(protection, dataDir(), {"sample", "", 0, 0}).error(),
                         syncLinkedPet(protection, dataDir(), petsDir(), {"sample", base(), "p1", "h", {}}).error()}) {
    ASSERT_NE(e.apiError(), nullptr);
    EXPECT_EQ(e.apiError()->status, 403);
    EXPECT_EQ(e.apiError()->code, "device_unpaired");
    EXPECT_EQ(linkErrorMessage(e), "请先连接账号");
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AccountOperationsTest, DownloadsAreCheckedAgainstTheDeclaredHash) {
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  Result<downloadedPet> d = downloadAccountPet(protection, dataDir(), {"sample", "  Sample ", 0, 0});
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->name, "Sample");
  EXPECT_EQ(d->state.PetID, "sample");
  EXPECT_EQ(d->state.ServerBase, base());
  EXPECT_TRUE(fs::path(d->archivePath).filename().string().starts_with("pet-download-"));
  const std::string hash = d->state.ContentHash;
  fs::remove(d->archivePath);

  // The same hash in capitals is the same hash.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  control->addRule(Json{{"path", "/api/client/pets/sample/archive"}, {"contentHash", upper}});
  d = downloadAccountPet(protection, dataDir(), {"sample", "", 0, 0});
  ASSERT_TRUE(d.ok()) << d.error().text();
  fs::remove(d->archivePath);

  control->addRule(Json{{"path", "/api/client/pets/sample/archive"}, {"contentHash", std::string(64, 'a')}});
  d = downloadAccountPet(protection, dataDir(), {"sample", "", 0, 0});
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().text(), "下载内容校验失败，请稍后重试");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AccountOperationsTest, UpdateChecks) {
  petLinkState installed = installSample();
  // Up to date: by the service's not-modified answer, and by the same hash
  // in other letters.
  Result<std::optional<stagedPetUpdate>> r = syncLinkedPet(protection, dataDir(), petsDir(), installed);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->has_value());
  petLinkState upper = installed;
  for (char& c : upper.ContentHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r = syncLinkedPet(protection, dataDir(), petsDir(), upper);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->has_value());

  // A credential without a paired base still checks, at the pet's own base.
  ASSERT_FALSE(setPairedServerBase(dataDir(), ""));
  petLinkState older = installed;
  older.ContentHash = std::string(64, '0');
  older.Files.erase(older.Files.begin());
  r = syncLinkedPet(protection, dataDir(), petsDir(), older);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->has_value());
  const stagedPetUpdate& staged = *r.value();
  EXPECT_EQ(staged.state.ContentHash, installed.ContentHash);
  EXPECT_EQ(staged.state.LocalDirID, installed.LocalDirID);
  EXPECT_EQ(staged.state.Files, installed.Files);
  EXPECT_TRUE(fs::exists(staged.stageDir + "/manifest.json"));
  (void)removeTree(pathFromUtf8(staged.stageDir));
}

TEST_F(AccountOperationsTest, AStagedUpdateThatIsNoPetLeavesNothing) {
  installSample();
  // "tiny" has a manifest of nothing: it stages, then fails the pet check.
  Result<std::optional<stagedPetUpdate>> r =
      syncLinkedPet(protection, dataDir(), petsDir(), {"tiny", base(), "nothing-installed", "", {}});
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(petsDir() + "/.staging") && !fs::is_empty(petsDir() + "/.staging"));
}

TEST_F(AccountOperationsTest, TheCredentialIsShownOnlyToTheServerThatIssuedIt) {
  petLinkState installed = installSample();
  const std::string elsewhere = "http://127.0.0.1:9";
  // A record naming another server is not asked about with this service's
  // credential, whether or not the computer is still paired.
  installed.ServerBase = elsewhere;
  for (const std::string paired : {base(), std::string()}) {
    ASSERT_FALSE(setPairedServerBase(dataDir(), paired));
    Result<std::optional<stagedPetUpdate>> r = syncLinkedPet(protection, dataDir(), petsDir(), installed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "这只宠物来自另一个账号服务器，请重新从账号添加") << paired;
  }

  // A credential another server issued is not shown to the configured one,
  // and that server's "device_invalid" does not delete it: it never saw it.
  storeDevice(device, elsewhere);
  ASSERT_FALSE(setPairedServerBase(dataDir(), elsewhere));
  control->addRule(Json{{"path", "/api/client/pair"}, {"status", 401}, {"error", "device_invalid"}});
  EXPECT_FALSE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  EXPECT_EQ(control->last()["body"].get<std::string>().find(device.Secret), std::string::npos);
  EXPECT_EQ(stored().device.ID, device.ID);
  EXPECT_EQ(stored().issuer, elsewhere);
  // Pairing there starts afresh.
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  EXPECT_EQ(control->last()["body"].get<std::string>().find(device.Secret), std::string::npos);
  EXPECT_NE(stored().device.ID, device.ID);
  EXPECT_EQ(stored().issuer, base());
  EXPECT_EQ(pairedBase(), base());

  // Nor is a credential paired with another server used for this one's lists.
  storeDevice(device, elsewhere);
  EXPECT_EQ(fetchAccountPets(protection, dataDir()).error().apiError()->code, "device_unpaired");
  EXPECT_FALSE(devicePaired(protection, dataDir()).value());
}

TEST_F(AccountOperationsTest, ACredentialThatCannotBeReadFailsEveryOperationAndChangesNothing) {
  const petLinkState installed = installSample();
  const std::string stateBefore = readFile(dataDir() + "/link-state.json").value();
  // device.bin is there but cannot be read (held by another program, say).
  fs::remove(dataDir() + "/device.bin");
  fs::create_directories(dataDir() + "/device.bin");
  const std::string requestsBefore = control->last().dump();
  const std::vector<Error> errors = {
      fetchAccountPets(protection, dataDir()).error(),
      fetchAccountCollections(protection, dataDir()).error(),
      downloadAccountPet(protection, dataDir(), {"sample", "", 0, 0}).error(),
      syncLinkedPet(protection, dataDir(), petsDir(), installed).error(),
      pairDevice(protection, dataDir(), canonical(control->issueCode())).error(),
      devicePaired(protection, dataDir()).error(),
  };
  for (const Error& e : errors) {
    ASSERT_TRUE(e.failed());
    EXPECT_TRUE(e.text().starts_with("无法读取设备凭据：")) << e.text();
    EXPECT_EQ(e.apiError(), nullptr);
  }
  EXPECT_EQ(readFile(dataDir() + "/link-state.json").value(), stateBefore);
  EXPECT_TRUE(fs::is_directory(dataDir() + "/device.bin"));
}

TEST_F(AccountOperationsTest, AnAccountPetReplacesOnlyThePetLinkedToIt) {
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  auto download = [&](const std::string& accountPetID) {
    Result<downloadedPet> d = downloadAccountPet(protection, dataDir(), {"sample", "Sample", 0, 0});
    EXPECT_TRUE(d.ok()) << d.error().text();
    d->state.PetID = accountPetID;
    return d.value();
  };
  // The same character installed by hand stays: the account's copy comes in
  // beside it instead of silently taking its place.
  const downloadedPet byHand = download("sample");
  Result<petInfo> hand = importPetPack(byHand.archivePath, petsDir(), "");
  ASSERT_TRUE(hand.ok());
  fs::remove(byHand.archivePath);
  Error record;
  Result<petInfo> linked = installDownloadedPet(dataDir(), petsDir(), download("sample"), hand->id, record);
  EXPECT_FALSE(record);
  ASSERT_TRUE(linked.ok()) << linked.error().text();
  EXPECT_NE(linked->id, hand->id);
  // The same account pet again replaces its own copy.
  Result<petInfo> again = installDownloadedPet(dataDir(), petsDir(), download("sample"), "", record);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->id, linked->id);
  EXPECT_TRUE(again->wasUpdate);
  // Another account pet of the same character is a pet of its own.
  Result<petInfo> other = installDownloadedPet(dataDir(), petsDir(), download("sample-2"), linked->id, record);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->id, linked->id);
  EXPECT_NE(other->id, hand->id);

  std::vector<std::pair<std::string, std::string>> links;
  for (const petLinkState& l : readLinkStateFile(dataDir()).Pets) links.emplace_back(l.PetID, l.LocalDirID);
  EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{{"sample", linked->id}, {"sample-2", other->id}}));
  EXPECT_EQ(listPets(petsDir()).size(), 3u);
  EXPECT_TRUE(leftovers().empty());  // every archive deleted
}

TEST_F(AccountOperationsTest, ARecordThatCannotBeWrittenIsReportedAndThePetStays) {
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  Result<downloadedPet> d = downloadAccountPet(protection, dataDir(), {"sample", "Sample", 0, 0});
  ASSERT_TRUE(d.ok()) << d.error().text();
  // link-state.json is there but cannot be read, so not changed either.
  fs::remove(dataDir() + "/link-state.json");
  fs::create_directories(dataDir() + "/link-state.json");
  Error record;
  Result<petInfo> pet = installDownloadedPet(dataDir(), petsDir(), d.value(), "", record);
  ASSERT_TRUE(pet.ok()) << pet.error().text();
  EXPECT_TRUE(fs::exists(petsDir() + "/" + pet->id + "/manifest.json"));
  ASSERT_TRUE(record);
  EXPECT_TRUE(linkRecordFailureText("Sample", record).starts_with("“Sample”已装好，但无法保存它的账号记录"))
      << linkRecordFailureText("Sample", record);
}

TEST_F(AccountOperationsTest, TheInstallTaskImportsEachPetAsSoonAsItIsVerified) {
  ASSERT_TRUE(pairDevice(protection, dataDir(), canonical(control->issueCode())).ok());
  const installTaskResult result = installTask(protection, dataDir(), petsDir(), "",
                                            {{"sample", "  Dango ", 0, 0}, {"broken", "B", 0, 0}, {"tiny", "", 0, 0}},
                                            Context::background());
  EXPECT_EQ(result.failure, "服务器上暂时找不到这只宠物");
  ASSERT_EQ(result.installs.size(), 1u);  // "tiny" is no pet
  EXPECT_EQ(result.installs[0].name, "Dango");
  EXPECT_TRUE(result.installs[0].recorded);
  EXPECT_TRUE(fs::exists(petsDir() + "/" + result.installs[0].id + "/manifest.json"));
  const std::vector<petLinkState> links = linkedPetStates(dataDir(), petsDir());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].LocalDirID, result.installs[0].id);
  EXPECT_TRUE(leftovers().empty());  // no archive waits for the window thread
}

TEST(LocalPetName, TheManifestNameOrTheFolder) {
  TempDir pets;
  pets.write("a/manifest.json", R"({"name": "  Momo ", "animations": {"idle": {"frames": ["x.png"]}}})");
  pets.write("b/manifest.json", R"({"name": " ", "animations": {"idle": {"frames": ["x.png"]}}})");
  EXPECT_EQ(localPetName(pets.path(), "a"), "Momo");
  EXPECT_EQ(localPetName(pets.path(), "b"), "b");
  EXPECT_EQ(localPetName(pets.path(), "missing"), "missing");
}

}  // namespace
}  // namespace nimbet

// An update check against a service (or a proxy in front of it) that never
// answers 304: the index comes back in full, and unchanged.

#include <cctype>
#include <filesystem>

#include "account/operations.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/pack_import.h"
#include "platform/sim/sim_data_protection.h"
#include "support/folder_probe.h"

namespace nimbet {
namespace {

class SyncUnchangedIndexTest : public PlayerDataServiceTest {
 protected:
  SimDataProtection protection;
};

TEST_F(SyncUnchangedIndexTest, AnUnchangedIndexAnsweredInFullIsUpToDate) {
  ASSERT_TRUE(pairDevice(protection, dataDir(), normalizePairCode(control->issueCode()).value()).ok());
  Result<downloadedPet> download = downloadAccountPet(protection, dataDir(), {"sample", "Sample", 0, 0});
  ASSERT_TRUE(download.ok()) << download.error().text();
  Result<petInfo> pet = importPetPack(download->archivePath, petsDir(), "");
  ASSERT_TRUE(pet.ok()) << pet.error().text();
  std::filesystem::remove(download->archivePath);
  petLinkState installed = download->state;
  installed.LocalDirID = pet->id;
  const std::set<std::string> library = folderSnapshot(petsDir());

  const Json ignoring{{"path", "/api/client/pets/sample/index"}, {"ignoreIfNoneMatch", true}};
  // The service does send the whole index for the hash the player knows.
  control->addRule(ignoring);
  Result<fetchedIndex> index = client().fetchIndex(seconds(30), "sample", installed.ContentHash);
  ASSERT_TRUE(index.ok()) << index.error().text();
  EXPECT_FALSE(index->NotModified);
  ASSERT_TRUE(index->Index.has_value());
  EXPECT_EQ(index->Index->ContentHash, installed.ContentHash);

  // Up to date by the hash, in whatever letters it was recorded: nothing is
  // staged and the pet stays as it was.
  std::string upper = installed.ContentHash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& recorded : {installed.ContentHash, upper}) {
    SCOPED_TRACE(recorded);
    petLinkState link = installed;
    link.ContentHash = recorded;
    control->addRule(ignoring);
    Result<std::optional<stagedPetUpdate>> r = syncLinkedPet(protection, dataDir(), petsDir(), link);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(control->last()["headers"].value("if-none-match", ""), recorded);
    const std::string staging = petsDir() + "/.staging";
    EXPECT_TRUE(!pathExists(staging) || topLevel(staging).empty());
    const std::set<std::string> now = folderSnapshot(petsDir());
    EXPECT_TRUE(now == library) << "the library changed: " << library.size() << " entries before, " << now.size()
                                << " now";
  }
}

}  // namespace
}  // namespace nimbet

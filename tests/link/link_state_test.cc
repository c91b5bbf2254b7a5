/*
 * Tests the link-state file, link-state.json, kept in a given folder. Reading is lenient: a
 * damaged file reads as unpaired with no pets, and unusable entries are dropped. Writing has an
 * exact pretty-printed form. Pairing and pet entries change independently, with upsert and removal
 * rules per pet and folder. Listing keeps only entries whose folder exists. A failed write leaves
 * no temporary, a file that cannot be read refuses changes, and concurrent read-modify-write
 * updates lose nothing.
 */
#include "link/link_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/path.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

const std::string kHashA = std::string(64, 'a');
const std::string kHashB = std::string(64, 'b');

// Each entry gets a 64-character content hash and one file, so it stays usable when read back.
petLinkState entry(std::string petId, std::string dir, std::string base = "https://pets.example") {
  return petLinkState{std::move(petId), std::move(base), std::move(dir), kHashA, {{"manifest.json", kHashB}}};
}

// "<missing>" turns an absent file into a string the assertions can compare.
std::string fileText(const TempDir& dir) {
  Result<std::string> bytes = readFile(pathFromUtf8(dir.sub("link-state.json")));
  return bytes.ok() ? bytes.value() : "<missing>";
}

std::vector<std::string> petIDs(const std::vector<petLinkState>& pets) {
  std::vector<std::string> out;
  // "petId@folder" keeps both keys visible, so order and replacement can be compared as one list.
  for (const petLinkState& p : pets) out.push_back(p.PetID + "@" + p.LocalDirID);
  return out;
}

TEST(LinkState, DamagedFilesReadAsNotPairedWithNoPets) {
  const std::string good = R"("pairedServerBase":"https://srv")";
  // Anything short of a well-formed object with correctly typed fields discards the whole file,
  // not just the bad part: a trailing comma, a wrong type deep inside pets, or text after the
  // object.
  const char* cases[] = {
      "",
      "null",
      "[]",
      "\"text\"",
      R"({"pairedServerBase":"https://srv","pets":"x"})",
      R"({"pairedServerBase":"https://srv","pets":[],})",
      R"({"pairedServerBase":5})",
      R"({"pairedServerBase":"https://srv","pets":[1]})",
      R"({"pairedServerBase":"https://srv","pets":[{"petId":"p","serverBase":"https://srv","localDirId":"d","files":{"a":1}}]})",
      R"({"pairedServerBase":"https://srv","pets":[{"petId":7}]})",
      R"({"pairedServerBase":"https://srv","pets":[{"files":[]}]})",
      "{\"pairedServerBase\":\"https://srv\"} trailing",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    dir.write("link-state.json", text);
    linkStateFile state = readLinkStateFile(dir.path());
    EXPECT_EQ(state.PairedServerBase, "");
    EXPECT_TRUE(state.Pets.empty());
  }
  TempDir missing;
  EXPECT_EQ(readLinkStateFile(missing.path()).PairedServerBase, "");
  TempDir ok;
  ok.write("link-state.json", "{" + good + "}");
  EXPECT_EQ(readLinkStateFile(ok.path()).PairedServerBase, "https://srv");
}

TEST(LinkState, ReadsLenientlyAndDropsUnusableEntries) {
  TempDir dir;
  dir.write("link-state.json", R"({
    "PAIREDSERVERBASE": "HTTPS://srv/some/path",
    "unknown": {"ignored": true},
    "pets": [
      {"PetId": "p1", "serverBase": "https://pets.example", "localDirId": "d1", "contentHash": "whatever",
       "files": {"manifest.json": "AB"}},
      {"petId": "no-files", "serverBase": "https://pets.example", "localDirId": "d2", "files": {}},
      {"petId": "no-folder", "serverBase": "https://pets.example", "localDirId": "", "files": {"a": "b"}},
      {"petId": "lan-http", "serverBase": "http://192.168.1.10", "localDirId": "d3", "files": {"a": "b"}},
      null,
      {"petId": "p2", "serverBase": "http://127.0.0.1:8080", "localDirId": "d4", "files": {"a": "b"}}
    ]})");
  linkStateFile state = readLinkStateFile(dir.path());
  EXPECT_EQ(state.PairedServerBase, "https://srv");
  ASSERT_EQ(state.Pets.size(), 2u);
  EXPECT_EQ(state.Pets[0].PetID, "p1");
  EXPECT_EQ(state.Pets[0].ContentHash, "whatever");  // given as stored
  EXPECT_EQ(state.Pets[0].Files, (FileMap{{"manifest.json", "AB"}}));
  EXPECT_EQ(state.Pets[1].ServerBase, "http://127.0.0.1:8080");

  // The next write drops what was unusable.
  ASSERT_FALSE(setPairedServerBase(dir.path(), "https://srv").failed());
  const std::string text = fileText(dir);
  EXPECT_EQ(text.find("no-files"), std::string::npos);
  EXPECT_EQ(text.find("lan-http"), std::string::npos);
  EXPECT_NE(text.find("\"p2\""), std::string::npos);

  TempDir ftp;
  // An ftp base is not accepted and reads as unpaired.
  ftp.write("link-state.json", R"({"pairedServerBase":"ftp://srv"})");
  EXPECT_EQ(readLinkStateFile(ftp.path()).PairedServerBase, "");
}

TEST(LinkState, WritesTheExactFileForm) {
  TempDir dir;
  // With an empty paired base the key is left out, and pets is written even when empty.
  ASSERT_FALSE(writeLinkStateFile(dir.path(), "", {}).failed());
  EXPECT_EQ(fileText(dir), "{\n  \"pets\": []\n}\n");

  petLinkState a{"p<1>", "https://pets.example", "d1", kHashA, {{"a.png", kHashB}, {"B.png", kHashA}}};
  petLinkState b{"p2", "https://other.example", "d2", "", {}};
  ASSERT_FALSE(writeLinkStateFile(dir.path(), "https://srv", {a, b}).failed());
  const std::string want =
      "{\n"
      "  \"pairedServerBase\": \"https://srv\",\n"
      "  \"pets\": [\n"
      "    {\n"
      "      \"petId\": \"p\\u003c1\\u003e\",\n"
      "      \"serverBase\": \"https://pets.example\",\n"
      "      \"localDirId\": \"d1\",\n"
      "      \"contentHash\": \"" +
      kHashA +
      "\",\n"
      "      \"files\": {\n"
      "        \"B.png\": \"" +
      kHashA +
      "\",\n"
      "        \"a.png\": \"" +
      kHashB +
      "\"\n"
      "      }\n"
      "    },\n"
      "    {\n"
      "      \"petId\": \"p2\",\n"
      "      \"serverBase\": \"https://other.example\",\n"
      "      \"localDirId\": \"d2\",\n"
      "      \"contentHash\": \"\",\n"
      "      \"files\": {}\n"
      "    }\n"
      "  ]\n"
      "}\n";
  EXPECT_EQ(fileText(dir), want);
  // What is written reads back (the entry without files is not usable).
  linkStateFile back = readLinkStateFile(dir.path());
  EXPECT_EQ(back.PairedServerBase, "https://srv");
  ASSERT_EQ(back.Pets.size(), 1u);
  EXPECT_EQ(back.Pets[0].PetID, "p<1>");
  EXPECT_EQ(back.Pets[0].Files, a.Files);
}

// The damaged file counts as empty, so setting the base over it succeeds, and writing the pets
// afterwards keeps that base.
TEST(LinkState, PairingAndEntriesChangeIndependently) {
  TempDir dir;
  dir.write("link-state.json", "{ damaged");
  ASSERT_FALSE(setPairedServerBase(dir.path(), "https://srv").failed());
  ASSERT_FALSE(writeLinkStates(dir.path(), {entry("p1", "d1")}).failed());
  EXPECT_EQ(readLinkStateFile(dir.path()).PairedServerBase, "https://srv");
  ASSERT_FALSE(setPairedServerBase(dir.path(), "").failed());  // unpairing keeps the pets
  linkStateFile state = readLinkStateFile(dir.path());
  EXPECT_EQ(state.PairedServerBase, "");
  EXPECT_EQ(petIDs(state.Pets), (std::vector<std::string>{"p1@d1"}));
  EXPECT_EQ(fileText(dir).find("pairedServerBase"), std::string::npos);
}

// Upsert drops each entry that matches the new one by pet id or by folder, then appends the new
// entry at the end.
TEST(LinkState, UpsertKeepsOneEntryPerPetAndPerFolder) {
  TempDir dir;
  ASSERT_FALSE(writeLinkStates(dir.path(), {entry("p1", "d1"), entry("p2", "d2"), entry("p3", "d3")}).failed());
  // The same pet under another folder replaces its entry...
  ASSERT_FALSE(upsertLinkState(dir.path(), entry("p1", "d9")).failed());
  EXPECT_EQ(petIDs(readLinkStateFile(dir.path()).Pets), (std::vector<std::string>{"p2@d2", "p3@d3", "p1@d9"}));
  // ...and so does another pet in a folder that already holds one.
  ASSERT_FALSE(upsertLinkState(dir.path(), entry("p7", "d2")).failed());
  EXPECT_EQ(petIDs(readLinkStateFile(dir.path()).Pets), (std::vector<std::string>{"p3@d3", "p1@d9", "p7@d2"}));
  // Both at once.
  ASSERT_FALSE(upsertLinkState(dir.path(), entry("p3", "d9")).failed());
  // p3@d9 replaces both p3@d3 (same pet) and p1@d9 (same folder), leaving two entries.
  EXPECT_EQ(petIDs(readLinkStateFile(dir.path()).Pets), (std::vector<std::string>{"p7@d2", "p3@d9"}));
}

TEST(LinkState, RemoveWritesOnlyWhenSomethingGoes) {
  TempDir dir;
  ASSERT_FALSE(writeLinkStates(dir.path(), {entry("p1", "d1"), entry("p2", "d2")}).failed());
  const fs::path file = pathFromUtf8(dir.sub("link-state.json"));
  // Backdating by a day makes any rewrite visible in the modification time, even with coarse
  // timestamps.
  const auto old = fs::last_write_time(file) - std::chrono::hours(24);
  fs::last_write_time(file, old);
  const std::string before = fileText(dir);
  ASSERT_FALSE(removeLinkState(dir.path(), "nothing-here").failed());
  EXPECT_EQ(fs::last_write_time(file), old);
  EXPECT_EQ(fileText(dir), before);

  // Removal is keyed by folder id, not by pet id.
  ASSERT_FALSE(removeLinkState(dir.path(), "d1").failed());
  EXPECT_EQ(petIDs(readLinkStateFile(dir.path()).Pets), (std::vector<std::string>{"p2@d2"}));
}

TEST(LinkState, LinkedPetsAreThoseWhoseFolderExists) {
  TempDir dir;
  const std::string pets = dir.sub("pets");
  fs::create_directories(pathFromUtf8(pets) / "d1");
  fs::create_directories(pathFromUtf8(pets) / "d3");
  // d2 exists only as a file and p4's folder climbs out of the pets folder; only real subfolders
  // inside the pets folder count.
  dir.write("pets/d2", "a file, not a folder");
  dir.write("outside/keep", "");
  ASSERT_FALSE(
      writeLinkStates(dir.path(), {entry("p1", "d1"), entry("p2", "d2"), entry("p3", "d3"), entry("p4", "../outside")})
          .failed());
  EXPECT_EQ(petIDs(linkedPetStates(dir.path(), pets)), (std::vector<std::string>{"p1@d1", "p3@d3"}));
  // Listing never writes: the entries of missing folders stay in the file.
  EXPECT_EQ(readLinkStateFile(dir.path()).Pets.size(), 4u);
}

TEST(LinkState, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  // A folder in the way makes the final rename fail.
  fs::create_directories(pathFromUtf8(dir.sub("link-state.json")) / "keep");
  // The failed write must leave the blocking folder in place and no ".link-state-" temporary file
  // beside it.
  Error e = writeLinkStates(dir.path(), {entry("p1", "d1")});
  EXPECT_TRUE(e.failed());
  EXPECT_TRUE(fs::is_directory(pathFromUtf8(dir.sub("link-state.json")) / "keep"));
  for (const auto& f : fs::directory_iterator(pathFromUtf8(dir.path()))) {
    EXPECT_FALSE(utf8Path(f.path().filename()).starts_with(".link-state-")) << utf8Path(f.path());
  }
  TempDir missing;
  // A missing parent folder makes the write fail; it is not created.
  EXPECT_TRUE(setPairedServerBase(missing.sub("no/such/folder"), "https://srv").failed());
}

TEST(LinkState, AFileThatCannotBeReadFailsChangesInsteadOfLosingEveryLink) {
  // Unreadable for the moment (here: too large to be read at all): a
  // change must not take it for "no links" and write the empty list.
  TempDir dir;
  const fs::path file = pathFromUtf8(dir.sub("link-state.json"));
  { std::ofstream(file) << "x"; }
  // Every change below must fail, and the final size check shows that none of them rewrote the
  // file.
  fs::resize_file(file, 65 * 1024 * 1024);
  EXPECT_TRUE(upsertLinkState(dir.path(), entry("p1", "d1")).failed());
  EXPECT_TRUE(removeLinkState(dir.path(), "d1").failed());
  EXPECT_TRUE(setPairedServerBase(dir.path(), "").failed());
  EXPECT_TRUE(writeLinkStates(dir.path(), {}).failed());
  EXPECT_EQ(fs::file_size(file), 65u * 1024 * 1024);
  // A missing file is simply empty.
  TempDir fresh;
  // The Error is tested directly here: false means success.
  EXPECT_FALSE(upsertLinkState(fresh.path(), entry("p1", "d1")));
  EXPECT_EQ(readLinkStateFile(fresh.path()).Pets.size(), 1u);
}

TEST(LinkState, ConcurrentChangesAreNotLost) {
  // The window thread and the background task change the file at the same
  // time; each read-modify-write must see the other's result.
  TempDir dir;
  constexpr int kRounds = 40;
  // Each thread upserts 40 pets into 40 folders of its own, so no upsert replaces another and all
  // 80 entries must survive if no update is lost.
  auto writer = [&](const std::string& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_FALSE(upsertLinkState(dir.path(), entry(prefix + std::to_string(i), prefix + std::to_string(i))).failed());
    }
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ(readLinkStateFile(dir.path()).Pets.size(), 2u * kRounds);
}

}  // namespace
}  // namespace nimbet

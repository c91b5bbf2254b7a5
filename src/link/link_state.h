#pragma once
// link-state.json in the player's data folder: the server base this computer
// is paired with and, for every pet installed from the account, which service
// pet it is, which library folder holds it, where it came from and exactly
// which version is installed.
//
// Reading is tolerant and never fails: any fault reads as "not paired, no
// pets", and unusable entries read as absent. Writing replaces the whole file
// atomically (a ".link-state-" temporary, mode 0600, flushed, renamed), so
// readers always see a whole file. The read-modify-write operations below are
// serialised by one process-wide lock, so that a change made on the window
// thread and one made by the background link task never lose each other.
// Paths are UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "link/pet_index.h"

namespace nimbet {

struct petLinkState {
  std::string PetID;        // "petId": the pet's id on the service
  std::string ServerBase;   // "serverBase": where the pet was installed from
  std::string LocalDirID;   // "localDirId": the pet's folder in the library
  std::string ContentHash;  // "contentHash": of the installed version
  FileMap Files;            // "files": the installed version's file map
};

struct linkStateFile {
  std::string PairedServerBase;  // "pairedServerBase": left out when empty
  std::vector<petLinkState> Pets;  // "pets": always written
};

// The paired base (normalized; empty when absent or unusable) and the usable
// entries, as stored. Never fails; takes no lock (the file is only ever
// replaced whole).
linkStateFile readLinkStateFile(std::string_view dataDir);

// The file's exact text: two-space indentation, members in field order, file
// maps in byte order of their paths, a final line feed.
std::string encodeLinkStateFile(const linkStateFile& state);

// Replaces link-state.json with the base and entries. The first failing step
// is the result; the old file then stays as it was and no temporary remains.
Error writeLinkStateFile(std::string_view dataDir, std::string_view pairedServerBase,
                         const std::vector<petLinkState>& pets);

// Keeps the entries, replaces the paired base (empty text: unpaired).
Error setPairedServerBase(std::string_view dataDir, std::string_view serverBase);

// Keeps the paired base, replaces the entries.
Error writeLinkStates(std::string_view dataDir, const std::vector<petLinkState>& pets);

// Records one installed account pet: drops the entries with the same PetID or
// the same LocalDirID and appends `state` at the end.
Error upsertLinkState(std::string_view dataDir, const petLinkState& state);

// Forgets the entry of one library folder. Does not touch the file when there
// is none.
Error removeLinkState(std::string_view dataDir, std::string_view localDirID);

// The usable entries whose folder in `petsDir` exists and is a folder, in file
// order. Never fails, never writes.
std::vector<petLinkState> linkedPetStates(std::string_view dataDir, std::string_view petsDir);

}  // namespace nimbet

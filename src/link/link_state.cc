#include "link/link_state.h"

#include <filesystem>
#include <mutex>

#include "base/json.h"
#include "base/json_write.h"
#include "base/path.h"
#include "link/server_base.h"
#include "pets/manifest.h"
#include "platform/files.h"

namespace nimbet {

namespace {

constexpr std::string_view kFileName = "link-state.json";
constexpr std::string_view kTempPrefix = ".link-state-";

// Serialises every read-modify-write of the file within the process.
std::mutex& linkStateMutex() {
  static std::mutex mu;
  return mu;
}

bool decodeEntry(const Json& value, petLinkState& out) {
  if (value.is_null()) return true;  // an all-empty entry, dropped as unusable
  if (!value.is_object()) return false;
  JsonFields f(value, "pets[]");
  f.text("petId", out.PetID);
  f.text("serverBase", out.ServerBase);
  f.text("localDirId", out.LocalDirID);
  f.text("contentHash", out.ContentHash);
  if (const Json* files = f.object("files")) {
    for (auto it = files->begin(); it != files->end(); ++it) {
      if (it.value().is_null()) {
        out.Files[it.key()] = std::string();
      } else if (it.value().is_string()) {
        out.Files[it.key()] = it.value().get<std::string>();
      } else {
        return false;
      }
    }
  }
  return !f.failed();
}

bool decodeFile(std::string_view bytes, linkStateFile& out) {
  Result<Json> doc = parseJson(bytes);
  if (!doc.ok()) return false;
  if (doc->is_null()) return true;
  if (!doc->is_object()) return false;
  JsonFields f(doc.value(), "");
  f.text("pairedServerBase", out.PairedServerBase);
  if (const Json* pets = f.array("pets")) {
    for (const Json& value : *pets) {
      petLinkState entry;
      if (!decodeEntry(value, entry)) return false;
      out.Pets.push_back(std::move(entry));
    }
  }
  return !f.failed();
}

bool usable(const petLinkState& s) {
  return !s.PetID.empty() && !s.LocalDirID.empty() && !s.ServerBase.empty() && !s.Files.empty() &&
         normalizeServerBase(s.ServerBase).ok();
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void appendMember(std::string& out, int level, std::string_view key, std::string_view value, bool last) {
  indent(out, level);
  appendJsonString(out, key);
  out += ": ";
  appendJsonString(out, value);
  out += last ? "\n" : ",\n";
}

void appendEntry(std::string& out, const petLinkState& s, bool last) {
  indent(out, 2);
  out += "{\n";
  appendMember(out, 3, "petId", s.PetID, false);
  appendMember(out, 3, "serverBase", s.ServerBase, false);
  appendMember(out, 3, "localDirId", s.LocalDirID, false);
  appendMember(out, 3, "contentHash", s.ContentHash, false);
  indent(out, 3);
  out += "\"files\": {";
  if (!s.Files.empty()) {
    out += '\n';
    std::size_t i = 0;
    for (const auto& [path, hash] : s.Files) appendMember(out, 4, path, hash, ++i == s.Files.size());
    indent(out, 3);
  }
  out += "}\n";
  indent(out, 2);
  out += last ? "}\n" : "},\n";
}

// Room for dozens of pets of the largest index (10,000 files each).
constexpr std::size_t kMaxLinkStateBytes = 64 * 1024 * 1024;

linkStateFile readUnlocked(std::string_view dataDir) {
  linkStateFile state;
  Result<std::string> bytes = readFile(pathFromUtf8(dataDir) / pathFromUtf8(kFileName), kMaxLinkStateBytes);
  if (!bytes.ok() || !decodeFile(bytes.value(), state)) return {};
  if (!state.PairedServerBase.empty()) {
    Result<std::string> base = normalizeServerBase(state.PairedServerBase);
    state.PairedServerBase = base.ok() ? base.value() : std::string();
  }
  std::erase_if(state.Pets, [](const petLinkState& s) { return !usable(s); });
  return state;
}

// The file as a change starts from. Only a missing file is "no data": one
// that cannot be read just now (locked by a scanner, say) fails the change,
// which would otherwise write every link and the pairing away.
Result<linkStateFile> readForChange(std::string_view dataDir) {
  const fs::path path = pathFromUtf8(dataDir) / pathFromUtf8(kFileName);
  std::error_code ec;
  if (fs::status(path, ec).type() == fs::file_type::not_found) return linkStateFile{};
  Result<std::string> bytes = readFile(path, kMaxLinkStateBytes);
  if (!bytes.ok()) return bytes.error();
  return readUnlocked(dataDir);
}

Error writeUnlocked(std::string_view dataDir, std::string_view base, const std::vector<petLinkState>& pets) {
  linkStateFile state{std::string(base), pets};
  return writeFileAtomically(pathFromUtf8(dataDir), kFileName, kTempPrefix, encodeLinkStateFile(state));
}

}  // namespace

std::string encodeLinkStateFile(const linkStateFile& state) {
  std::string out = "{\n";
  if (!state.PairedServerBase.empty()) appendMember(out, 1, "pairedServerBase", state.PairedServerBase, false);
  indent(out, 1);
  out += "\"pets\": [";
  if (!state.Pets.empty()) {
    out += '\n';
    for (std::size_t i = 0; i < state.Pets.size(); ++i) appendEntry(out, state.Pets[i], i + 1 == state.Pets.size());
    indent(out, 1);
  }
  out += "]\n}\n";
  return out;
}

linkStateFile readLinkStateFile(std::string_view dataDir) { return readUnlocked(dataDir); }

Error writeLinkStateFile(std::string_view dataDir, std::string_view pairedServerBase,
                         const std::vector<petLinkState>& pets) {
  std::lock_guard lock(linkStateMutex());
  return writeUnlocked(dataDir, pairedServerBase, pets);
}

Error setPairedServerBase(std::string_view dataDir, std::string_view serverBase) {
  std::lock_guard lock(linkStateMutex());
  const linkStateFile current = NIMBET_TRY(readForChange(dataDir));
  return writeUnlocked(dataDir, serverBase, current.Pets);
}

Error writeLinkStates(std::string_view dataDir, const std::vector<petLinkState>& pets) {
  std::lock_guard lock(linkStateMutex());
  const linkStateFile current = NIMBET_TRY(readForChange(dataDir));
  return writeUnlocked(dataDir, current.PairedServerBase, pets);
}

Error upsertLinkState(std::string_view dataDir, const petLinkState& state) {
  std::lock_guard lock(linkStateMutex());
  linkStateFile current = NIMBET_TRY(readForChange(dataDir));
  std::erase_if(current.Pets,
                [&](const petLinkState& s) { return s.PetID == state.PetID || s.LocalDirID == state.LocalDirID; });
  current.Pets.push_back(state);
  return writeUnlocked(dataDir, current.PairedServerBase, current.Pets);
}

Error removeLinkState(std::string_view dataDir, std::string_view localDirID) {
  std::lock_guard lock(linkStateMutex());
  linkStateFile current = NIMBET_TRY(readForChange(dataDir));
  const std::size_t dropped =
      std::erase_if(current.Pets, [&](const petLinkState& s) { return s.LocalDirID == localDirID; });
  if (dropped == 0) return {};
  return writeUnlocked(dataDir, current.PairedServerBase, current.Pets);
}

std::vector<petLinkState> linkedPetStates(std::string_view dataDir, std::string_view petsDir) {
  std::vector<petLinkState> out;
  for (petLinkState& s : readUnlocked(dataDir).Pets) {
    // The folder name comes from a file on disk; it must name a folder
    // directly inside the library before anything acts on it.
    if (!validPetID(s.LocalDirID)) continue;
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(petsDir) / pathFromUtf8(s.LocalDirID), ec)) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace nimbet

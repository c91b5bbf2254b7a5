/*
 * Implements the nimbet-pack commands on the player's own import, hashing and validation code.
 * runPackCommand matches the whole argument list against each accepted form and dispatches;
 * anything else prints the usage and returns 2. An archive is always checked by importing it into
 * a ScratchDir library that exists only for the one command. validate collects every problem into
 * a PetCheck and reports them all. index and pack stop at the first Error. pack writes the archive
 * first and then imports it as the player would, deleting it again when that import fails.
 */
#include "pack_commands.h"

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/path.h"
#include "link/pack_hash.h"
#include "new_pet.h"
#include "packkit.h"
#include "pets/pack_import.h"
#include "pets/pack_paths.h"
#include "pets/pet_problems.h"
#include "platform/files.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace nimbet::packtool {

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  nimbet-pack new FOLDER [--name NAME]   start a pet: the sample character in a new folder\n"
    "  nimbet-pack validate [--json] PATH     check a pet folder or a .petpack archive, listing\n"
    "                                         every problem (--json: one JSON object instead)\n"
    "  nimbet-pack index PATH [--pet-id ID]   print the pet index the service publishes\n"
    "  nimbet-pack pack FOLDER OUT.petpack    check a pet folder and pack it\n"
    "  nimbet-pack preview FOLDER             play a pet folder; every change shows at once\n";

// A private folder in the system's temporary folder, removed with its content
// when the object goes.
class ScratchDir : public OwnedFolder {
 public:
  // Needs the system temporary folder; if that lookup fails, the error names the path as returned,
  // and no folder is created.
  Error create() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return systemError("temp", base, ec);
    return OwnedFolder::create(base, "nimbet-pack-");
  }
};

struct CheckedPack {
  petPackContents contents;
  petInfo pet;
};

// Everything the player does with a downloaded archive before it is shown:
// the content hash check, then the full import, here into `library`.
Result<CheckedPack> checkArchive(const std::string& archive, const std::string& library) {
  // Content hash first, then the full import, in the same order as for a downloaded archive. The
  // first error from either step is returned unchanged, and a success keeps both results together.
  Result<petPackContents> contents = hashPetPackContents(archive);
  if (!contents.ok()) return contents.error();
  Result<petInfo> pet = importPetPack(archive, library, "");
  if (!pet.ok()) return pet.error();
  return CheckedPack{std::move(contents).value(), std::move(pet).value()};
}

// What the player requires of a pet folder, and of the paths its index lists.
Result<petManifest> checkFolder(const std::string& folder, const petIndex* index) {
  Result<petManifest> manifest = validatePetDirectory(folder);
  // With no index, or a manifest that already failed, the folder result is returned as is.
  // Otherwise every indexed path must also pass validPackPath, and the first failing one becomes
  // the result.
  if (!manifest.ok() || index == nullptr) return manifest;
  for (const petLinkFile& f : index->Files) {
    if (Error e = validPackPath(f.Path)) return e;
  }
  return manifest;
}

// False for a missing path and for any query error, so callers treat everything that is not a
// directory as an archive path.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(pathFromUtf8(path), ec);
}

std::size_t frameReferences(const petManifest& m) {
  std::size_t n = 0;
  for (const auto& [_, declared] : m.Animations) n += declared.Frames.size();
  return n;
}

int fail(std::string& err, const Error& e) {
  err += e.text();
  err += '\n';
  return 1;
}

// What validate found in a folder or an archive.
struct Validation {
  PetCheck check;
  std::optional<CheckedPack> pack;  // an archive that imported
};

// The import stops at the first problem of an archive, which is then the
// archive's one problem; an archive that imports is checked again unpacked,
// for what the player plays without.
Validation validateArchive(const std::string& archive) {
  // An archive that fails to import becomes a single problem on the archive's file name, with
  // empty place and detail, marked as an error rather than a warning.
  auto refusal = [&](const Error& e) {
    Validation v;
    v.check.problems.push_back({utf8Path(pathFromUtf8(archive).filename()), "", e.text(), "", false});
    return v;
  };
  ScratchDir library;
  if (Error e = library.create()) return refusal(e);
  Result<CheckedPack> checked = checkArchive(archive, library.path());
  if (!checked.ok()) return refusal(checked.error());
  // checkPetFolder runs on the unpacked copy before library goes out of scope. From then on the
  // Validation keeps only the check and the pack data, not the folder.
  Validation v{checkPetFolder(checked->pet.dir), std::move(checked).value()};
  return v;
}

std::string validationJson(const std::string& path, const Validation& v) {
  Json problems = Json::array();
  for (const PetProblem& p : v.check.problems) {
    problems.push_back({{"file", p.file},
                        {"place", p.place},
                        {"text", p.text},
                        {"detail", p.detail},
                        {"severity", p.warning ? "warning" : "error"}});
  }
  // ok is the negation of refused(), so a pet with warnings can still report ok true alongside its
  // problem list.
  Json out = {{"ok", !v.check.refused()}, {"path", path}, {"problems", std::move(problems)}};
  if (const std::optional<petManifest>& m = v.check.manifest) {
    // For an archive the name comes from the import result; for a folder it comes from the
    // manifest.
    out["name"] = v.pack ? v.pack->pet.name : m->Name;
    out["animations"] = m->Animations.size();
    out["frame_references"] = frameReferences(*m);
  }
  if (v.pack) {
    out["files"] = v.pack->contents.Files.size();
    out["content_hash"] = v.pack->contents.ContentHash;
  }
  // Paths and manifest texts need not be UTF-8; the output stays JSON.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int validate(const std::string& path, bool json, std::string& out, std::string& err) {
  // A path that is not a directory, including one that does not exist, is validated as an archive.
  const Validation v = isFolder(path) ? Validation{checkPetFolder(path), std::nullopt} : validateArchive(path);
  const int status = v.check.refused() ? 1 : 0;
  // In JSON mode problems go only into the JSON on out, and nothing is written to err.
  if (json) {
    out += validationJson(path, v);
    return status;
  }
  for (const PetProblem& p : v.check.problems) {
    if (p.warning) err += "warning: ";
    err += problemLine(p);
    err += '\n';
  }
  // Problems are written even when the status is 0, so warnings still show on a pet that passes.
  if (status != 0) return status;
  if (v.pack) {
    out += format("ok: pet pack \"%s\", %d files, content hash %s\n", v.pack->pet.name, v.pack->contents.Files.size(),
                  v.pack->contents.ContentHash);
  } else {
    // A pet that is not refused has a manifest.
    const petManifest& m = *v.check.manifest;
    out += format("ok: pet folder \"%s\", %d animations, %d frame references\n", m.Name, m.Animations.size(),
                  frameReferences(m));
  }
  return 0;
}

// Gives the folder name for a folder and the file stem for an archive. For example, "pets/tabby/"
// gives "tabby" and "tabby.petpack" also gives "tabby".
std::string defaultPetID(const std::string& path) {
  fs::path p = pathFromUtf8(path);
  if (!p.has_filename()) p = p.parent_path();
  return utf8Path(isFolder(path) ? p.filename() : p.stem());
}

// A folder is indexed and then checked along with its indexed paths. An archive is imported, its
// unpacked copy is indexed, and the two content hashes must agree before anything is printed.
int index(const std::string& path, std::string petId, std::string& out, std::string& err) {
  if (petId.empty()) petId = defaultPetID(path);
  if (isFolder(path)) {
    Result<petIndex> idx = packkit::indexFolder(path, petId);
    if (!idx.ok()) return fail(err, idx.error());
    Result<petManifest> m = checkFolder(path, &idx.value());
    if (!m.ok()) return fail(err, m.error());
    out += packkit::encodePetIndex(idx.value()) + "\n";
    return 0;
  }
  // An archive is indexed as the player unpacks it.
  ScratchDir library;
  if (Error e = library.create()) return fail(err, e);
  Result<CheckedPack> checked = checkArchive(path, library.path());
  if (!checked.ok()) return fail(err, checked.error());
  Result<petIndex> idx = packkit::indexFolder(checked->pet.dir, petId);
  if (!idx.ok()) return fail(err, idx.error());
  // Compares the hash recomputed from the unpacked files with the one hashPetPackContents took
  // from the archive.
  if (idx->ContentHash != checked->contents.ContentHash) {
    return fail(err, Error::plain(format("content hash of the unpacked pet %s differs from the archive's %s",
                                         idx->ContentHash, checked->contents.ContentHash)));
  }
  out += packkit::encodePetIndex(idx.value()) + "\n";
  return 0;
}

// Steps in order: the folder must exist, be indexable and pass the folder and pack-path checks.
// Only then is the archive written and imported again as a final check.
int pack(const std::string& folder, const std::string& archive, std::string& out, std::string& err) {
  if (!isFolder(folder)) return fail(err, Error::plain(format("not a folder: %s", folder)));
  // The pet ID is left empty because only the file list and the checks are needed here.
  Result<petIndex> idx = packkit::indexFolder(folder, "");
  if (!idx.ok()) return fail(err, idx.error());
  if (Result<petManifest> m = checkFolder(folder, &idx.value()); !m.ok()) return fail(err, m.error());
  if (Error e = packkit::packFolder(folder, archive)) return fail(err, e);
  ScratchDir library;
  Error scratch = library.create();
  // A scratch folder that cannot be created counts as a failed check, so the new archive is
  // removed in that case too.
  Result<CheckedPack> checked = scratch ? Result<CheckedPack>(scratch) : checkArchive(archive, library.path());
  if (!checked.ok()) {
    // Never leave an archive behind that the player would refuse.
    std::error_code ignored;
    // A failure to remove the archive is ignored so that the import error is still the one
    // reported.
    fs::remove(pathFromUtf8(archive), ignored);
    return fail(err, checked.error());
  }
  out += format("ok: wrote %s, %d files, content hash %s\n", archive, checked->contents.Files.size(),
                checked->contents.ContentHash);
  return 0;
}

// The player's preview, started beside this tool: the tool ends at once and
// the preview runs until it is closed.
int preview(const std::string& folder, std::string& out, std::string& err) {
  if (!isFolder(folder)) return fail(err, Error::plain(format("not a folder: %s", folder)));
  Result<std::string> self = executablePath();
  if (!self.ok()) return fail(err, self.error());
  // The player is expected as nimbet.exe in the same folder as this tool's own executable.
  const fs::path player = pathFromUtf8(self.value()).parent_path() / "nimbet.exe";
  std::error_code ec;
  if (!fs::is_regular_file(player, ec)) {
    return fail(err, Error::plain(
                         format("the preview needs nimbet.exe beside nimbet-pack: %s not found", utf8Path(player))));
  }
  const fs::path absolute = fs::absolute(pathFromUtf8(folder), ec);
  // Passes an absolute path when one can be formed; if not, the folder is passed exactly as given.
  const std::string target = ec ? folder : utf8Path(absolute);
  if (Error e = startProgram(utf8Path(player), {"--preview", target})) return fail(err, e);
  out += format("previewing %s: every change to the folder shows at once; close it from its menu\n", target);
  return 0;
}

}  // namespace

// Each form needs an exact argument count and a fixed option position. For example, "validate
// --json" alone matches neither validate form and falls through to the usage text with status 2.
int runPackCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  const std::string command = args.empty() ? std::string() : args[0];
  if (command == "new" && args.size() == 2) return newPet(args[1], "", out, err);
  if (command == "new" && args.size() == 4 && args[2] == "--name") return newPet(args[1], args[3], out, err);
  if (command == "validate" && args.size() == 2 && args[1] != "--json") return validate(args[1], false, out, err);
  if (command == "validate" && args.size() == 3 && args[1] == "--json") return validate(args[2], true, out, err);
  if (command == "index" && args.size() == 2) return index(args[1], "", out, err);
  if (command == "index" && args.size() == 4 && args[2] == "--pet-id") return index(args[1], args[3], out, err);
  if (command == "pack" && args.size() == 3) return pack(args[1], args[2], out, err);
  if (command == "preview" && args.size() == 2) return preview(args[1], out, err);
  err += kUsage;
  return 2;
}

}  // namespace nimbet::packtool

#include "pack_commands.h"

#include <filesystem>

#include "base/error.h"
#include "base/format.h"
#include "base/path.h"
#include "link/pack_hash.h"
#include "new_pet.h"
#include "packkit.h"
#include "pets/pack_import.h"
#include "pets/pack_paths.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet::packtool {

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  nimbet-pack new FOLDER [--name NAME]   start a pet: the sample character in a new folder\n"
    "  nimbet-pack validate PATH              check a pet folder or a .petpack archive\n"
    "  nimbet-pack index PATH [--pet-id ID]   print the pet index the service publishes\n"
    "  nimbet-pack pack FOLDER OUT.petpack    check a pet folder and pack it\n";

// A private folder in the system's temporary folder, removed with its content
// when the object goes.
class ScratchDir : public OwnedFolder {
 public:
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
  Result<petPackContents> contents = hashPetPackContents(archive);
  if (!contents.ok()) return contents.error();
  Result<petInfo> pet = importPetPack(archive, library, "");
  if (!pet.ok()) return pet.error();
  return CheckedPack{std::move(contents).value(), std::move(pet).value()};
}

// What the player requires of a pet folder, and of the paths its index lists.
Result<petManifest> checkFolder(const std::string& folder, const petIndex* index) {
  Result<petManifest> manifest = validatePetDirectory(folder);
  if (!manifest.ok() || index == nullptr) return manifest;
  for (const petLinkFile& f : index->Files) {
    if (Error e = validPackPath(f.Path)) return e;
  }
  return manifest;
}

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

int validate(const std::string& path, std::string& out, std::string& err) {
  if (isFolder(path)) {
    Result<petManifest> m = validatePetDirectory(path);
    if (!m.ok()) return fail(err, m.error());
    out += format("ok: pet folder \"%s\", %d animations, %d frame references\n", m->Name, m->Animations.size(),
                  frameReferences(m.value()));
    return 0;
  }
  ScratchDir library;
  if (Error e = library.create()) return fail(err, e);
  Result<CheckedPack> checked = checkArchive(path, library.path());
  if (!checked.ok()) return fail(err, checked.error());
  out += format("ok: pet pack \"%s\", %d files, content hash %s\n", checked->pet.name, checked->contents.Files.size(),
                checked->contents.ContentHash);
  return 0;
}

std::string defaultPetID(const std::string& path) {
  fs::path p = pathFromUtf8(path);
  if (!p.has_filename()) p = p.parent_path();
  return utf8Path(isFolder(path) ? p.filename() : p.stem());
}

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
  if (idx->ContentHash != checked->contents.ContentHash) {
    return fail(err, Error::plain(format("content hash of the unpacked pet %s differs from the archive's %s",
                                         idx->ContentHash, checked->contents.ContentHash)));
  }
  out += packkit::encodePetIndex(idx.value()) + "\n";
  return 0;
}

int pack(const std::string& folder, const std::string& archive, std::string& out, std::string& err) {
  if (!isFolder(folder)) return fail(err, Error::plain(format("not a folder: %s", folder)));
  Result<petIndex> idx = packkit::indexFolder(folder, "");
  if (!idx.ok()) return fail(err, idx.error());
  if (Result<petManifest> m = checkFolder(folder, &idx.value()); !m.ok()) return fail(err, m.error());
  if (Error e = packkit::packFolder(folder, archive)) return fail(err, e);
  ScratchDir library;
  Error scratch = library.create();
  Result<CheckedPack> checked = scratch ? Result<CheckedPack>(scratch) : checkArchive(archive, library.path());
  if (!checked.ok()) {
    // Never leave an archive behind that the player would refuse.
    std::error_code ignored;
    fs::remove(pathFromUtf8(archive), ignored);
    return fail(err, checked.error());
  }
  out += format("ok: wrote %s, %d files, content hash %s\n", archive, checked->contents.Files.size(),
                checked->contents.ContentHash);
  return 0;
}

}  // namespace

int runPackCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  const std::string command = args.empty() ? std::string() : args[0];
  if (command == "new" && args.size() == 2) return newPet(args[1], "", out, err);
  if (command == "new" && args.size() == 4 && args[2] == "--name") return newPet(args[1], args[3], out, err);
  if (command == "validate" && args.size() == 2) return validate(args[1], out, err);
  if (command == "index" && args.size() == 2) return index(args[1], "", out, err);
  if (command == "index" && args.size() == 4 && args[2] == "--pet-id") return index(args[1], args[3], out, err);
  if (command == "pack" && args.size() == 3) return pack(args[1], args[2], out, err);
  err += kUsage;
  return 2;
}

}  // namespace nimbet::packtool

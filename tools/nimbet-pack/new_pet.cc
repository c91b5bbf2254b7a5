/*
 * Creates a new pet folder in four steps. It writes the sample character into a hidden staging
 * folder next to the target. It rewrites that manifest with the chosen name, a fresh character ID
 * and every animation key filled in. It checks the result with the player's own directory
 * validation. Only then does it rename the staging folder into place. Each failure appends one
 * line to err through fail and gives exit status 1. The staging folder is released only after the
 * rename, so any earlier return leaves it owned by the OwnedFolder object rather than by the
 * target.
 */
#include "new_pet.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/format.h"
#include "base/path.h"
#include "base/texts.h"
#include "base/text.h"
#include "pets/pack_import.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "sample_pet.h"
#include "shell/menu_model.h"

namespace nimbet::packtool {

namespace {

int fail(std::string& err, const std::string& text) {
  err += text;
  err += '\n';
  return 1;
}

// True only for an existing directory with no entries when neither query set ec. A missing path, a
// plain file or a failed query all give false.
bool emptyFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

// Every key an author may set, written out with the value the player would
// assume, so that the manifest shows what there is to change.
void spellOutEveryKey(nlohmann::ordered_json& manifest, const std::string& name, const std::string& characterID) {
  manifest["name"] = name;
  manifest["character_id"] = characterID;
  // Each declared animation is replaced by a fresh object holding exactly five keys in a fixed
  // order, so any other key an author put in an animation is dropped.
  for (auto& [action, declared] : manifest["animations"].items()) {
    nlohmann::ordered_json full = nlohmann::ordered_json::object();
    std::string label = declared.value("name", "");
    for (const auto& [standard, standardLabel] : standardActions) {
      if (label.empty() && standard == action) label = std::string(tr(standardLabel));
    }
    full["name"] = label.empty() ? action : label;
    // declared is non-const, so operator[] on a missing "fps" or "frames" key inserts null and
    // copies it rather than failing.
    full["fps"] = declared["fps"];
    full["loop"] = declared.value("loop", false);
    full["hold_last_frame"] = declared.value("hold_last_frame", false);
    full["frames"] = declared["frames"];
    declared = std::move(full);
  }
}

Error rewriteManifest(const std::string& folder, const std::string& name, const std::string& characterID) {
  const fs::path file = pathFromUtf8(folder) / "manifest.json";
  Result<std::string> bytes = readFile(file);
  if (!bytes.ok()) return bytes.error();
  // With exceptions off, bad input yields a discarded value instead of throwing, which the next
  // line turns into an Error.
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(bytes.value(), nullptr, false);
  if (manifest.is_discarded()) return Error::plain("the sample manifest is not JSON");
  spellOutEveryKey(manifest, name, characterID);
  // ordered_json keeps the insertion order from spellOutEveryKey, and dump(2) writes it with
  // two-space indentation.
  return writeFileAtomically(pathFromUtf8(folder), "manifest.json", ".manifest-", manifest.dump(2) + "\n");
}

}  // namespace

int newPet(const std::string& folder, const std::string& name, std::string& out, std::string& err) {
  // Made absolute so that a bare name like "mypet" still has a parent folder to create and to
  // stage in.
  const fs::path target = std::filesystem::absolute(pathFromUtf8(folder));
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  if (exists && !emptyFolder(target)) {
    return fail(err, format("%s already exists: new writes only into a new or empty folder", folder));
  }
  fs::path named = target;
  // A trailing separator, as in "pets/cat/", leaves an empty filename, so the parent is used and
  // the default name becomes "cat".
  if (!named.has_filename()) named = named.parent_path();
  const std::string petName = trimSpace(name).empty() ? utf8Path(named.filename()) : std::string(trimSpace(name));
  // The staging folder is created in this same parent, so the final rename only moves a folder
  // within one directory.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(err, systemError("mkdir", target.parent_path(), ec).text());

  // Made beside the target and moved in whole: an author never finds half a
  // pet there.
  OwnedFolder staging;
  if (Error e = staging.create(target.parent_path(), ".nimbet-new-")) return fail(err, e.text());
  if (!samplepet::writeSamplePet(staging.path())) return fail(err, format("cannot write the pet into %s", folder));
  Result<std::string> characterID = newPetID();
  if (!characterID.ok()) return fail(err, characterID.error().text());
  if (Error e = rewriteManifest(staging.path(), petName, "pet-" + characterID.value())) return fail(err, e.text());
  // Validated while still in staging, so a sample that fails the player's checks never appears at
  // the target.
  Result<petManifest> manifest = validatePetDirectory(staging.path());
  if (!manifest.ok()) return fail(err, manifest.error().text());

  // An existing target passed emptyFolder above, and it must be gone before the rename can put the
  // staging folder in its place.
  if (exists) fs::remove(target, ec);  // empty, checked above
  if (Error e = renamePath(pathFromUtf8(staging.path()), target)) return fail(err, e.text());
  // After the rename the folder now lives at the target, so it must no longer be owned by the
  // staging object.
  staging.release();
  std::size_t frames = 0;
  for (const auto& [_, declared] : manifest->Animations) frames += declared.Frames.size();
  out += format("ok: new pet \"%s\" in %s, %d animations, %d frame references\n", petName, folder,
                manifest->Animations.size(), frames);
  return 0;
}

}  // namespace nimbet::packtool

/*
 * Turns a pet folder into a published index and into a .petpack zip archive. listFiles is shared
 * by indexFolder and packFolder, so both work from the same byte-sorted list of pack paths and
 * refuse the same non-regular entries. indexFolder hashes each file, reads the name and character
 * ID from the manifest when it decodes, and folds the path-to-hash map into the content hash.
 * packFolder builds the zip under a temporary name in the target's folder and moves it onto the
 * target only after a successful close.
 */
#include "packkit.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/format.h"
#include "base/json_write.h"
#include "base/path.h"
#include "base/text.h"
#include "pets/manifest.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/zip_file.h"

namespace nimbet::packkit {

namespace {

namespace fs = std::filesystem;

struct FolderFile {
  std::string packPath;
  fs::path path;
};

// symlink_status does not follow links, so a symbolic link counts as a non-regular entry and
// refuses the whole folder. Directories are skipped. Each pack path is relative with forward
// slashes, such as "frames/idle/0.png".
Result<std::vector<FolderFile>> listFiles(std::string_view folder) {
  std::vector<FolderFile> out;
  std::error_code ec;
  const fs::path root = pathFromUtf8(folder);
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return systemError("open", root, ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return systemError("list", root, ec);
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return systemError("stat", it->path(), ec);
    if (fs::is_directory(st)) continue;
    const std::u8string generic = it->path().lexically_relative(root).generic_u8string();
    std::string rel(generic.begin(), generic.end());
    if (!fs::is_regular_file(st)) return Error::plain(format(Text::toolsFolderUnsupportedFile, rel));
    out.push_back({std::move(rel), it->path()});
  }
  // std::string comparison sorts the paths by bytes, so the order does not depend on how the
  // directory listing was returned.
  std::sort(out.begin(), out.end(), [](const FolderFile& a, const FolderFile& b) { return a.packPath < b.packPath; });
  return out;
}

// Reads in 64 KiB chunks, adding each chunk's length to size. A short read ends the loop at end of
// file and on a read error alike, so ferror is checked afterwards to tell the two apart.
Result<std::string> hashFile(const fs::path& path, std::int64_t& size) {
  const FilePtr f = NIMBET_TRY(openFile(path, "rb"));
  Sha256 h;
  char buf[1 << 16];
  size = 0;
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    h.update(buf, n);
    size += static_cast<std::int64_t>(n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return systemError("read", path, std::make_error_code(std::errc::io_error));
  return h.finishHex();
}

}  // namespace

Result<petIndex> indexFolder(std::string_view folder, std::string_view petId) {
  Result<std::vector<FolderFile>> files = listFiles(folder);
  if (!files.ok()) return files.error();
  petIndex index;
  index.PetID = std::string(petId);
  // A missing or undecodable manifest does not stop the index; name and character ID then stay
  // empty.
  if (Result<std::string> bytes = readFile(pathFromUtf8(folder) / "manifest.json"); bytes.ok()) {
    if (Result<petManifest> m = decodeManifest(bytes.value()); m.ok()) {
      index.Name = std::string(trimSpace(m->Name));
      index.CharacterID = std::string(trimSpace(m->CharacterID));
    }
  }
  FileMap map;
  for (const FolderFile& f : files.value()) {
    petLinkFile entry;
    entry.Path = f.packPath;
    Result<std::string> hash = hashFile(f.path, entry.Size);
    if (!hash.ok()) return hash.error();
    entry.Sha256 = hash.value();
    // The map of path to hash feeds the content hash, while Files keeps the sorted order used in
    // the JSON.
    map[entry.Path] = entry.Sha256;
    index.Files.push_back(std::move(entry));
  }
  index.ContentHash = contentHashForFiles(map);
  return index;
}

// Writes compact JSON with a fixed key order. Strings are written through appendJsonString, and
// each size is a plain decimal integer.
std::string encodePetIndex(const petIndex& index) {
  std::string out = "{\"petId\":";
  appendJsonString(out, index.PetID);
  out += ",\"name\":";
  appendJsonString(out, index.Name);
  out += ",\"characterId\":";
  appendJsonString(out, index.CharacterID);
  out += ",\"contentHash\":";
  appendJsonString(out, index.ContentHash);
  out += ",\"files\":[";
  for (std::size_t i = 0; i < index.Files.size(); ++i) {
    const petLinkFile& f = index.Files[i];
    if (i > 0) out += ',';
    out += "{\"path\":";
    appendJsonString(out, f.Path);
    out += ",\"size\":" + std::to_string(f.Size) + ",\"sha256\":";
    appendJsonString(out, f.Sha256);
    out += '}';
  }
  out += "]}";
  return out;
}

Error packFolder(std::string_view folder, std::string_view out) {
  Result<std::vector<FolderFile>> files = listFiles(folder);
  if (!files.ok()) return files.error();
  const fs::path target = pathFromUtf8(out);
  // The temporary archive sits in the target's own folder under a random name. ZIP_EXCL makes the
  // open fail if a file of that name already exists.
  const fs::path temp = target.parent_path() / pathFromUtf8(".pack-" + randomDecimal() + ".tmp");
  Error openError;
  zip_t* za = openZipArchive(temp, ZIP_CREATE | ZIP_EXCL, openError);
  if (za == nullptr) return Error::plain("zip: " + openError.text());
  // Discards the unfinished archive and deletes the temporary file. Under libzip's rules it may
  // still be used after a failed zip_close, because the archive then remains open.
  auto fail = [&](const std::string& what) {
    Error err = Error::plain("zip: " + what + ": " + zip_strerror(za));
    zip_discard(za);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return err;
  };
  for (const FolderFile& f : files.value()) {
    zip_source_t* src = zipFileSource(za, f.path);
    if (src == nullptr) return fail(f.packPath);
    zip_int64_t idx = zip_file_add(za, f.packPath.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // libzip leaves a source that zip_file_add rejected with the caller, so it is freed here.
      zip_source_free(src);
      return fail(f.packPath);
    }
    // A level of 0 asks libzip for its default deflate level.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    // Stores Unix mode 0100644, a regular file readable by all and writable by its owner, in the
    // upper 16 bits of the external attributes.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (0100644u) << 16);
  }
  if (zip_close(za) != 0) return fail("close");
  // On a failed move the temporary archive is deleted and the target is left untouched.
  Error moved = replaceFile(temp, target);
  if (moved) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return moved;
}

}  // namespace nimbet::packkit

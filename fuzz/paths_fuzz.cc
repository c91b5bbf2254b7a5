// The path rules for names that come from packs, indexes and manifests.
//
// Properties: cleaning is idempotent and never invents a volume; a joined
// asset path never leaves its base, whatever the base (a folder, a drive
// root, a share, a device path); a valid pack path is clean; the relative
// path of two paths is found or refused, never looped on.

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "pets/pack_paths.h"

namespace {

using namespace nimbet;

bool startsWithParent(std::string_view rel) { return rel == ".." || rel.starts_with("..\\"); }

// The joined path is the base itself or lies below it as text, and none of
// the elements below it climbs back up (Windows trims trailing dots and
// spaces, so ".. " climbs too).
void checkJoin(std::string_view base, std::string_view rel) {
  Result<std::string> joined = safeAssetPath(base, rel);
  if (!joined.ok()) return;
  const std::string cleanBase = winpath::clean(base);
  const std::string& path = joined.value();
  Result<std::string> back = winpath::rel(cleanBase, path);
  NIMBET_FUZZ_CHECK(back.ok());
  NIMBET_FUZZ_CHECK(!startsWithParent(back.value()));
  // Windows compares names without regard to ASCII case: "Re\..\re" is the
  // base itself.
  if (equalFoldAscii(path, cleanBase)) return;
  // A base that cleans to the current folder of its volume ("." or "C:.")
  // has the bare volume as its prefix: "C:." joined with "x" is "C:x".
  const std::size_t volLen = winpath::volumeNameLength(cleanBase);
  const std::string prefix = cleanBase.substr(volLen) == "."  ? cleanBase.substr(0, volLen)
                             : cleanBase.ends_with('\\') ? cleanBase
                                                          : cleanBase + '\\';
  NIMBET_FUZZ_CHECK(path.size() >= prefix.size() && equalFoldAscii(path.substr(0, prefix.size()), prefix));
  std::string_view below = std::string_view(path).substr(prefix.size());
  // The guard clean puts before a first element that would otherwise read as
  // a volume ("c:" or, after a root, "??").
  if (below.starts_with(".\\")) below.remove_prefix(2);
  while (!below.empty()) {
    const std::size_t end = std::min(below.find('\\'), below.size());
    std::string_view element = below.substr(0, end);
    if (!element.empty()) {  // a doubled separator names no element
      while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
      NIMBET_FUZZ_CHECK(!element.empty());
    }
    below.remove_prefix(std::min(end + 1, below.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = fuzz::splitParts(input, 2);

  const std::string_view path = parts.back();
  const std::string once = winpath::clean(path);
  NIMBET_FUZZ_CHECK(winpath::clean(once) == once);
  if (winpath::volumeNameLength(path) == 0) NIMBET_FUZZ_CHECK(winpath::volumeNameLength(once) == 0);
  const std::string slashOnce = cleanSlashPath(path);
  NIMBET_FUZZ_CHECK(cleanSlashPath(slashOnce) == slashOnce);

  static constexpr std::array<std::string_view, 7> kBases = {
      "C:\\Users\\u\\AppData\\Roaming\\Nimbet\\pets\\p1", "C:\\", "\\\\server\\share", "\\\\server\\share\\pets",
      "\\\\.\\C:\\pets", "pets\\p1", "/tmp/nimbet/pets/p1"};
  if (parts.size() == 2) {
    checkJoin(parts[0], path);
    (void)winpath::rel(parts[0], path);
  }
  for (std::string_view base : kBases) checkJoin(base, path);

  // A valid pack path is clean; it joins everywhere unless it names a device
  // (which only the join refuses).
  if (!validPackPath(path).failed()) {
    NIMBET_FUZZ_CHECK(cleanSlashPath(path) == path);
    Result<std::string> joined = safeAssetPath(kBases[0], path);
    NIMBET_FUZZ_CHECK(joined.ok() || joined.error().text().starts_with("非法资源路径"));
  }
  return 0;
}

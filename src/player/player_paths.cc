/*
 * Derives the pets folder and the import spool path from the UTF-8 data folder.
 */
#include "player/player_paths.h"

#include "base/path.h"

namespace nimbet {

PlayerPaths playerPaths(std::string_view dataDir) {
  const std::filesystem::path data = pathFromUtf8(dataDir);
  return {std::string(dataDir), utf8Path(data / "pets"), utf8Path(data / "import-spool.txt")};
}

}  // namespace nimbet

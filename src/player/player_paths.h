#pragma once
// Where player mode keeps its files.

#include <string>
#include <string_view>

namespace nimbet {

struct PlayerPaths {
  std::string dataDir;    // %APPDATA%\Nimbet: settings.json, link state
  std::string petsDir;    // dataDir\pets: one folder per pet
  std::string spoolPath;  // dataDir\import-spool.txt
};

PlayerPaths playerPaths(std::string_view dataDir);

}  // namespace nimbet

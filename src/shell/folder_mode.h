#pragma once
// Folder mode: the pet in the executable's folder is played directly. There
// is no library, no account link, no spool, no carousel, no tray icon, and
// nothing can be dropped on the pet.

#include "base/texts.h"
#include "shell/mode.h"

namespace nimbet {

class FolderMode final : public Mode {
 public:
  std::string_view windowTitle() const override { return tr(Text::shellFolderWindowTitle); }
  bool hasTrayIcon() const override { return false; }
  void started(PetHost&) override {}
};

}  // namespace nimbet

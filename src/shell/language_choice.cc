/*
 * Picks the language of a run before any window: the environment variable first, then the settings
 * of the folder that run reads, then the system's interface language.
 */
#include "shell/language_choice.h"

#include <string>

#include "platform/environment.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace nimbet {

Language languageForRun(std::string_view executableFolder) {
  std::string settingsFolder(executableFolder);
  if (chooseMode(executableFolder) == RunMode::player) {
    Result<std::string> dataDir = playerDataDirectory();
    // Without a data folder, player mode reads no settings and falls back to the other two
    // sources.
    settingsFolder = dataDir.ok() ? dataDir.value() : std::string();
  }
  const std::string fromSettings = settingsFolder.empty() ? std::string() : readSettings(settingsFolder).Language;
  return chooseLanguage(environmentVariable(kLanguageVariable), fromSettings, userInterfaceLanguage());
}

Language languageForTool() {
  return chooseLanguage(environmentVariable(kLanguageVariable), "", userInterfaceLanguage());
}

}  // namespace nimbet

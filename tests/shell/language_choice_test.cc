#include "shell/language_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "shell/settings.h"
#include "support/player_rig.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

// Sets a variable for one test (empty: as good as unset) and puts back
// what was there.
class ScopedVariable {
 public:
  ScopedVariable(std::string_view name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setEnvironment(name_.c_str(), value);
  }
  ~ScopedVariable() { setEnvironment(name_.c_str(), old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::string old_;
};

TEST(ChooseLanguage, TheEnvironmentThenTheSettingsThenTheSystem) {
  struct Case {
    std::string_view environment, settings, system;
    Language chosen;
  };
  const Case cases[] = {
      {"", "", "zh-CN", Language::chinese},
      {"", "", "zh-TW", Language::chinese},
      {"", "", "en-US", Language::english},
      {"", "", "fr-FR", Language::english},
      {"", "", "", Language::english},
      {"", "zh", "en-US", Language::chinese},
      {"", "en", "zh-CN", Language::english},
      {"en", "zh", "zh-CN", Language::english},
      {"zh", "en", "en-US", Language::chinese},
      // A value that names no language is passed over.
      {"klingon", "en", "zh-CN", Language::english},
      {"", "fr", "zh-CN", Language::chinese},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseLanguage(c.environment, c.settings, c.system), c.chosen)
        << c.environment << " / " << c.settings << " / " << c.system;
  }
}

// Folder mode reads the settings beside the executable; with neither the
// variable nor a setting, the system's interface language decides.
TEST(LanguageForRun, ReadsTheVariableThenTheFolderModeSettings) {
  TempDir exe;
  exe.write("manifest.json", "{}");  // a folder-mode executable folder
  ScopedVariable none(kLanguageVariable, "");
  EXPECT_EQ(languageForRun(exe.path()), languageOfSystem(userInterfaceLanguage()));

  ASSERT_FALSE(writeSettings(exe.path(), playerSettings{"p1", false, 1.0, std::nullopt, "en"}).failed());
  EXPECT_EQ(languageForRun(exe.path()), Language::english);
  ScopedVariable chinese(kLanguageVariable, "zh");
  EXPECT_EQ(languageForRun(exe.path()), Language::chinese);
}

// The authors' tool has no settings to read: the variable, else the system.
TEST(LanguageForTool, ReadsTheVariableThenTheSystem) {
  {
    ScopedVariable none(kLanguageVariable, "");
    EXPECT_EQ(languageForTool(), languageOfSystem(userInterfaceLanguage()));
  }
  for (const char* name : {"en", "zh"}) {
    ScopedVariable chosen(kLanguageVariable, name);
    EXPECT_EQ(languageForTool(), languageNamed(name));
  }
}

}  // namespace
}  // namespace nimbet

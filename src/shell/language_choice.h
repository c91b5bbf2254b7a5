#pragma once
// The language a run speaks, chosen before anything is shown.

#include <string_view>

#include "base/texts.h"

namespace nimbet {

// The environment variable that chooses the language over everything else.
inline constexpr std::string_view kLanguageVariable = "NIMBET_LANGUAGE";

// NIMBET_LANGUAGE, else the "language" of the settings.json this run reads
// (beside the executable in folder mode, in the data folder in player
// mode), else the language of the system's user interface: Chinese for any
// Chinese, English for everything else.
Language languageForRun(std::string_view executableFolder);

// The authors' tool has no settings: NIMBET_LANGUAGE, else the system's.
Language languageForTool();

}  // namespace nimbet

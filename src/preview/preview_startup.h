#pragma once
// Starting the preview of a pet folder: "nimbet.exe --preview FOLDER" (see
// preview_mode.h).

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/startup.h"

namespace nimbet {

// Whether the command line asks for a preview: its first argument is
// "--preview".
bool wantsPreview(const std::vector<std::string>& arguments);

// Plays the folder after "--preview" (relative to the current folder) until
// the pet window is destroyed. Gives the exit status: 0; 1 when the folder
// cannot be previewed, after a box that lists every problem; 2 after a box
// with the usage when the command line names no single folder.
int runPreview(Desktop& desktop, Session& session, const ProcessStart& start);

}  // namespace nimbet

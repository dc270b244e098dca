#pragma once

#include <string_view>

// The whole program: initialises the application, creates the main window from `layout`, runs
// until it is closed. A failure of the Exception family on the way is shown in the error box.
// Returns the process exit code, which is always 0.
int RunProgram(std::string_view layout);

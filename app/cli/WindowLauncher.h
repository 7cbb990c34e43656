#pragma once

namespace sealbright::cli {

// Replaces this process by the window program, with the same arguments and environment: the
// sealbright-window beside this executable (in the build tree), else the installed one. Returns
// only when neither can start, with a message on standard error and the exit status 1.
int StartWindow(char** argv);

} // namespace sealbright::cli

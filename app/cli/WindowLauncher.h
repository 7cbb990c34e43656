#pragma once

namespace sealbright::cli {

// Whether the window can find a screen: DISPLAY (X11) or WAYLAND_DISPLAY is set, or Qt is told
// its platform (QT_QPA_PLATFORM, or a "-platform" argument, as for the offscreen one). Without
// one, Qt would abort with a note about reinstalling the application.
bool HasDisplay(char** argv);

// What a start of the window without a display says, on standard error.
inline constexpr const char* kNoDisplayMessage =
    "sealbright: the window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set. "
    "The commands work without one: sealbright --help lists them.\n";

// Replaces this process by the window program, with the same arguments and environment: the
// sealbright-window beside this executable (in the build tree), else the installed one. Returns
// only when neither can start, with a message on standard error and the exit status 1.
int StartWindow(char** argv);

} // namespace sealbright::cli

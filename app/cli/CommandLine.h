#pragma once

namespace sealbright::cli {

// The program `sealbright`: with a command, runs that operation headless and returns its exit
// status (0 succeeded, 1 failed or refused, 2 usage error, 128 + the signal's number when a
// signal stopped it); without one, replaces itself by the window program.
int CommandLineMain(int argc, char** argv);

} // namespace sealbright::cli

// The program `sealbright`: the command line, which starts the window when it is given no
// command. It loads nothing of Qt, so that a script's command starts fast and needs no display.

#include "cli/CommandLine.h"

int main(int argc, char* argv[]) {
    return sealbright::cli::CommandLineMain(argc, argv);
}

#pragma once

#include <string>
#include <vector>

namespace sealbright {

// How an operation ended, for the faces that report it (the window's status bar, the command
// line's exit status). The log holds the details.
struct OperationOutcome {
    // True when the operation did all it was asked; false when it failed, was cancelled, or was
    // refused before it began (an empty common name, a "no" to a question).
    bool succeeded = false;
    // The files it wrote, as messages show them ("Certs/CA.key"), in the order written; empty when
    // nothing changed.
    std::vector<std::string> writtenFiles;
};

} // namespace sealbright

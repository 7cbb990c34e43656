#include "trust/Administrator.h"

#include "base/SystemPrograms.h"

#include <unistd.h>

namespace sealbright {

bool NeedsPkexec(const std::string& file) {
    return ::geteuid() != 0 && (file.empty() || ::access(file.c_str(), W_OK) != 0);
}

std::string PkexecProgram() {
    return FindProgram("pkexec");
}

} // namespace sealbright

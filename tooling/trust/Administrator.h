#pragma once

#include <string>

namespace sealbright {

// Whether a store's change goes through pkexec, with administrator rights: Sealbright does not
// run as root and may not write `file` itself. Without a file, the machine's own store, which
// only root changes.
bool NeedsPkexec(const std::string& file = {});

// pkexec, from the system's program folders; empty when it is missing.
std::string PkexecProgram();

} // namespace sealbright

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// p11-kit's list of the system's PKCS #11 modules, read from its configuration files without
// loading any module: a module that is loaded starts whatever it drives (OpenSC reads every card
// reader), so Sealbright loads only the modules it names, one at a time.

// Where p11-kit keeps its module files, in the order they count (a later file of the same name
// takes the place of an earlier one): the packages', the administrator's, the user's own.
std::vector<std::string> ModuleConfigurationFolders();

// The modules that the `.module` files of `folders` register for p11tool, by absolute path, in
// the order of their file names: a module named without a folder is p11-kit's
// (/usr/lib/<arch>/pkcs11/NAME). Left out: a module kept from p11tool (disable-in, enable-in), and
// one of trust policy alone (p11-kit's trust module), which holds no keys. A file that cannot be
// read is passed over, as p11-kit does.
std::vector<std::string>
RegisteredModules(const std::vector<std::string>& folders = ModuleConfigurationFolders());

// The module path a `.module` file's text registers for p11tool; empty when it registers none.
std::string RegisteredModuleIn(std::string_view text);

} // namespace sealbright

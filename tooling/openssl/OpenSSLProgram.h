#pragma once

#include <string>

namespace sealbright {

// The OpenSSL program every command starts: "./openssl" when the working folder holds an
// executable of that name, otherwise the one found when Sealbright was built. No search path is
// used at run time.
std::string OpenSSLProgram();

} // namespace sealbright

#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// Files of the certificate folder, named after a name field's text taken verbatim.
std::string KeyPath(std::string_view name);         // "./Certs/" + name + ".key"
std::string RequestPath(std::string_view name);     // "./Certs/" + name + ".csr"
std::string CertificatePath(std::string_view name); // "./Certs/" + name + ".crt"

// A path as messages show it: "Certs/CA.key".
std::string_view DisplayPath(std::string_view path);

inline constexpr const char* kCertificateFolder = "./Certs";
inline constexpr const char* kRequestConfigurationFile = "./openssl.cfg";

} // namespace sealbright

#pragma once

#include "parameters/CertParameters.h"

#include <string>
#include <vector>

namespace sealbright::test {

// Field values as a user fills the window for a small test hierarchy: 1024-bit keys, 730 days,
// no password, the names "Key", "CA", "sub_CA" and "User".
CertParameters TestParameters();

// Makes the root CA, the sub CA and the user certificate of the parameters with the operations
// and the real OpenSSL program, answering yes to every question; a failure is a test failure.
void MakeHierarchy(const CertParameters& parameters);

// The names of the files in the certificate folder, sorted.
std::vector<std::string> CertificateFolderEntries();

} // namespace sealbright::test

#pragma once

#include "step/Step.h"
#include "x509/CertificateFacts.h"

#include <string>
#include <vector>

namespace sealbright {

// The steps that take files made elsewhere (another tool's authority, a PKCS #12 file, an
// easy-rsa PKI) into the certificate folder. The OpenSSL program writes every file; each is read
// back and held against what was read and checked before the operation started, so that what is
// put in place is that and nothing else. Passwords go on standard input, as everywhere.

// x509 -out <made>: the certificate, given on standard input as the PEM of what was read, written
// by the OpenSSL program to `target`'s temporary name. `shownSource` names the file it came from.
// Checked: the new file holds the very certificate (the SHA-256 of its DER).
Step CertificateImportStep(const CertificateFacts& certificate, const std::string& target,
                           const std::string& shownSource);

// pkey -in <source> [-passin stdin] -out <made> [-aes256 -passout stdin]: the key, opened with
// `sourcePassword` (empty for none) and written to `target`'s temporary name, encrypted with
// `keyPassword` (AES-256, as every key Sealbright makes) when it is not empty, private to its
// owner. Checked: the new key opens with the key password and is the key of `certificate`.
Step KeyImportStep(const std::string& source, const std::string& sourcePassword,
                   const std::string& target, const std::string& keyPassword,
                   const CertificateFacts& certificate, const std::string& shownSource);

// The key of a PKCS #12 file for `target`: pkcs12 -in <file> -nocerts [-legacy] -passin stdin
// -passout stdin -aes256 -out <temporary>, with a password of the operation's own for the
// temporary file that is never put in place, then KeyImportStep from there. `legacy` opens parts
// protected the older way (RC2, 3DES) with the OpenSSL program's legacy provider.
std::vector<Step> Pkcs12KeySteps(const std::string& file, const std::string& password, bool legacy,
                                 const std::string& target, const std::string& keyPassword,
                                 const CertificateFacts& certificate,
                                 const std::string& shownSource);

} // namespace sealbright

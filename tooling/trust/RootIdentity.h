#pragma once

#include "x509/CertificateFacts.h"

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// What names a root in a trust store: its common name and the start of its SHA-256
// fingerprint, so that removing takes away exactly the root that was added. Every fact comes
// from the certificate's parsed fields (CertificateReader.h).
struct RootIdentity {
    std::string certificate; // the file it was read from
    std::string commonName;
    std::string fingerprint; // 64 hexadecimal digits, upper case
    bool nameConstraints = false;
    bool authority = false;  // basicConstraints CA:TRUE
    bool selfSigned = false; // its own key signs it: it can anchor a chain
    std::string pem;         // the certificate as PEM, as a store takes it

    // "Sealbright - Lab Root (3F2A9C01D4E5B677)": the NSS nickname. The common name as it is,
    // but for what certutil or a listing would take apart (":" and control characters).
    std::string Nickname() const;
    // "sealbright-lab-root-3f2a9c01d4e5b677": for a file name or a Java alias; only lower-case
    // letters, digits and "-", the common name's letters without their accents ("Müller" gives
    // "muller").
    std::string Slug() const;
};

RootIdentity IdentityOf(const CertificateFacts& certificate, const std::string& path);

// Reads the root's identity with libcrypto; nothing, with `problem` set, when it cannot be read.
std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate, std::string& problem);

} // namespace sealbright

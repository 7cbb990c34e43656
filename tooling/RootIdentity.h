#pragma once

#include "CancelToken.h"

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// What names a root in a trust store: its common name and the start of its SHA-256
// fingerprint, so that removing takes away exactly the root that was added.
struct RootIdentity {
    std::string certificate; // the PEM file it was read from
    std::string commonName;
    std::string fingerprint; // 64 hexadecimal digits, upper case
    bool nameConstraints = false;
    bool authority = false;  // basicConstraints CA:TRUE
    bool selfSigned = false; // its own key signs it: it can anchor a chain

    // "Sealbright - Lab Root (3F2A9C01D4E5B677)": the NSS nickname.
    std::string Nickname() const;
    // "sealbright-lab-root-3f2a9c01d4e5b677": for a file name or a Java alias; only lower-case
    // letters, digits and "-".
    std::string Slug() const;
};

// Reads the root's identity with the OpenSSL program, and whether it verifies as its own trust
// anchor (its signature checked too); nothing, with `problem` set, when it cannot be read.
std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate,
                                             const CancelToken* cancel, std::string& problem);

// The common name of an RFC 2253 name ("CN=Lab Root,O=Lab"), unescaped; empty without one.
std::string CommonNameOf(std::string_view rfc2253);

} // namespace sealbright

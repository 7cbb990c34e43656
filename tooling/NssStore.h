#pragma once

#include "CancelToken.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What names a root in a trust store: its common name and the start of its SHA-256
// fingerprint, so that removing takes away exactly the root that was added.
struct RootIdentity {
    std::string commonName;
    std::string fingerprint; // 64 hexadecimal digits, upper case
    bool nameConstraints = false;
    // "Sealbright - Lab Root (3F2A9C01D4E5B677)"
    std::string Nickname() const;
};

// Reads the root's identity with the OpenSSL program; nothing, with `problem` set, when it
// cannot be read.
std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate,
                                             const CancelToken* cancel, std::string& problem);

// The common name of an RFC 2253 name ("CN=Lab Root,O=Lab"), unescaped; empty without one.
std::string CommonNameOf(std::string_view rfc2253);

// An NSS certificate database ("sql:" form) handled through certutil: the user's ~/.pki/nssdb
// and each Firefox profile are one each.
class NssStore {
public:
    explicit NssStore(std::string folder) : folder_(std::move(folder)) {}

    // certutil's path, or empty when it is not installed.
    static std::string Tool();

    // Each of these returns the state line: "installed and verified", "already trusted",
    // "removed and verified", "not installed", or "failed: " and the reason.
    // Adds the root as a trusted CA for TLS servers ("C,,"), making the database when missing,
    // then checks that certutil lists it with that trust.
    std::string Install(const std::string& certificate, const RootIdentity& root,
                        const CancelToken* cancel) const;
    // Removes what Install added, then checks that it is gone; other certificates stay.
    std::string Remove(const RootIdentity& root, const CancelToken* cancel) const;
    // True when the root is in the database with CA trust for TLS.
    bool Trusts(const RootIdentity& root, const CancelToken* cancel) const;
    // The nicknames of the Sealbright roots in the database.
    std::vector<std::string> SealbrightRoots(const CancelToken* cancel) const;

private:
    std::string Database() const { return "sql:" + folder_; }
    std::string folder_;
};

} // namespace sealbright

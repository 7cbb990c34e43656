#pragma once

#include "x509/CertificateFacts.h"

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// What shows that `name` is a certificate authority's in the certificate folder, in words; none
// when it is not: "Certs/CA.keyref says where its key lives", "Certs/CA.index.txt is the record
// of what it issued", "Certs/CA.crt is a CA certificate".
std::optional<std::string> AuthorityMark(std::string_view name);

// A key or certificate that an operation makes under a name of the folder, other than an
// authority's own (the authority made again, renewed, revoking, publishing its CRL).
struct NameUse {
    std::string_view field; // the name's field: "User Cert Name"
    std::string_view name;
    std::string made; // what is made, in words: "a user certificate"
    // The key of a certificate signed from a request made elsewhere; none when the operation
    // makes the key itself.
    const PublicKeyFacts* requestKey = nullptr;
    // Whether the certificate is an authority's (a request signed as a sub CA).
    bool authority = false;
};

// The one check of a name before such an operation: throws InputError for a name whose files it
// must not replace. A certificate from a request is refused when a key of the name exists in the
// folder, which it would not belong to. Anything is refused under an authority's name (keyref,
// record or CA certificate, AuthorityMark): it would replace the authority, or put a key beside its
// certificate that is not its own; a request signed as a sub CA is that authority's own when its
// key is the one the authority's certificate holds (a CA server renewing its certificate).
void RequireFreeName(const NameUse& use);

} // namespace sealbright

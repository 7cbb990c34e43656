#pragma once

#include "CancelToken.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The issuers of a certificate of the certificate folder, found by name: the certificate whose
// subject is its issuer, then that one's issuer, up to a self-signed root. Names are compared as
// the OpenSSL program prints them in RFC 2253 form, so a chain made with other names (CAName,
// SubCAName) or moved between folders is still followed.
struct IssuerChain {
    // The issuers' certificate files, nearest first, the root last; empty for a root.
    std::vector<std::string> issuers;
    // Why the chain could not be followed to a root ("the issuer of Certs/User.crt,
    // CN=Lab Sub, is not in Certs"); empty when it was.
    std::string problem;
};

// Reads the subject and issuer of every certificate file "*.crt" of the certificate folder
// with the OpenSSL program (one command each) and follows `certificate`'s issuers.
IssuerChain FindIssuers(const std::string& certificate, const CancelToken* cancel);

// The value of the line "<field>=..." of `x509 -noout -subject -issuer` output, or nothing.
std::string NameLine(std::string_view output, std::string_view field);

} // namespace sealbright

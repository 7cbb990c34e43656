#pragma once

#include "x509/CertificateFacts.h"

#include <string>
#include <vector>

namespace sealbright {

// The rules that TLS clients apply to a chain, beyond what a verifier checks.
enum class CertificateRule {
    SubjectAltName,        // a user certificate without subjectAltName
    CommonNameInNames,     // a common name that is not among the subjectAltName names
    ExtendedKeyUsage,      // an extendedKeyUsage that does not fit the purpose
    RsaKeySize,            // RSA below 2048 bits
    ServerValidity,        // a TLS server certificate valid for more than 825 days
    EndsAfterIssuer,       // a certificate that ends after its issuer
    KeyIdentifiers,        // a missing subject or authority key identifier
    SubordinatePathLength, // a sub CA without pathlen 0
    SerialNumber,          // a serial that is not positive or longer than 20 octets
    KeyEnciphermentOnEC,   // keyEncipherment on an ECDSA or Ed25519 key
    SelfIssuedAuthority,   // a sub CA with its issuer's subject, which counts as self-issued
    AuthorityNotCritical,  // an authority whose basicConstraints are not critical (easy-rsa 3.1's)
};

struct RuleFinding {
    CertificateRule rule;
    std::string line; // "Rule (RFC 5280 4.1.2.2): Certs/User.crt has a serial that is not positive"
};

// The rules `chain` breaks, ordered from the certificate that is checked (a user certificate or
// an authority) up to the root; each certificate's issuer is the one after it, and the last is
// the self-signed root. What a rule depends on (the purpose, the key type) is read from the
// certificates themselves.
std::vector<RuleFinding> ChainRuleFindings(const std::vector<CertificateFacts>& chain);

} // namespace sealbright

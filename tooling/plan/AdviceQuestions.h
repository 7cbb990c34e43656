#pragma once

#include "parameters/CertParameters.h"
#include "x509/CertificateFacts.h"
#include "x509/ClientLimits.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The Yes/No questions an operation asks before it generates something that works but that
// clients are likely to refuse. Each "no" ends the operation with nothing changed.

// The question for the key of the parameters, or none: RSA below kAdvisedRsaKeyBits only.
// Expects a key size that CheckKeySizeOf accepts.
std::optional<std::string> KeySizeQuestion(const CertParameters& parameters);
// The question for the key of a request made elsewhere that is to be signed, or none: as
// KeySizeQuestion asks it of an RSA key below kAdvisedRsaKeyBits, and for a DSA key. A key size
// that CheckKeySize refuses is refused for a request too (SignRequestPlan).
std::optional<std::string> RequestKeyQuestion(const PublicKeyFacts& key);
// The question for a user certificate valid longer than kAdvisedServerDays whose purpose
// includes TLS servers, or none. Expects a validity that CheckValidity accepts.
std::optional<std::string> ServerValidityQuestion(const CertParameters& parameters);
// "NAME.crt will have no subject alternative name, ..." for the certificate file name.
std::string NoSubjectAltNameQuestion(std::string_view certificateName);
// The question for a certificate that ends at `end` (seconds since the epoch) when its issuer,
// shown as `issuer`, ends at `issuerEnd`, earlier than a day before it. None when the issuer ends
// later, or within the day a chain made with one validity takes.
std::optional<std::string> EndsAfterIssuerQuestion(std::string_view certificate, long long end,
                                                   std::string_view issuer, long long issuerEnd);
// The question for a certificate that would get the subject of its issuer: verifiers take such
// a certificate for a self-issued one (RFC 5280 6.1), whose path length does not count.
std::string SameSubjectQuestion(std::string_view certificate, std::string_view issuer);

// The question for an authority renewed with a new key while `signedInForce` certificates of the
// folder that it signed are in force: they do not verify against the renewed authority, whose key
// is another, until they are renewed too.
std::string NewAuthorityKeyQuestion(std::string_view authority, std::size_t signedInForce);

// The question for an authority renewed to end at `end` while certificates in force that it
// signed end later (`signedEnds`, seconds since the epoch): they would end after their issuer.
// None when none ends more than the tolerance of EndsAfterIssuerQuestion after it.
std::optional<std::string> SignedEndAfterIssuerQuestion(std::string_view authority, long long end,
                                                        const std::vector<long long>& signedEnds);

} // namespace sealbright

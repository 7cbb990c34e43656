#pragma once

#include "parameters/CertParameters.h"
#include "plan/OperationPlan.h"

#include <ctime>
#include <string>
#include <string_view>

namespace sealbright {

// The delegated certificate an authority's OCSP responder signs with (RFC 6960 4.2.2.2), so that
// the authority's own key never serves requests: Certs/NAME.ocsp.crt, with its key
// Certs/NAME.ocsp.key (no password, as the responder starts unattended; readable by its owner
// alone).
std::string ResponderName(std::string_view authority); // "sub_CA.ocsp"

// Its lifetime: short, as a certificate that clients never check for revocation should be
// (RFC 6960 4.2.2.2.1), and made anew once less than kResponderRenewDays of it are left.
inline constexpr long long kResponderDays = 7;
inline constexpr long long kResponderRenewDays = 2;

// Whether the responder certificate of `authority` can serve at `now`: it and its key are there,
// belong together, the authority's certificate as it is now signed it, it is an OCSP signer's,
// and more than kResponderRenewDays of it are left (or it ends with the authority). The empty
// text when it can; otherwise why not, for the log ("Certs/sub_CA.ocsp.crt was not found").
std::string ResponderCertificateProblem(std::string_view authority, std::time_t now);

// The plan that makes it anew: a key of the options' type, a request and the authority's
// signature with the extensions of ResponderConfigurationText, for kResponderDays or until the
// authority ends, noted in the authority's record in the same commit. The authority's key opens
// with IssuerPassword(parameters), or is its key on a token, reached through the engine with the
// token's PIN. Throws InputError for an authority that ends within a day or cannot be used.
OperationPlan ResponderCertificatePlan(const CertParameters& parameters, std::string_view authority,
                                       std::time_t now);

} // namespace sealbright

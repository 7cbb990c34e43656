#pragma once

#include "parameters/CertParameters.h"
#include "plan/OperationPlan.h"
#include "x509/CertificateFacts.h"

#include <ctime>
#include <string>

namespace sealbright {

// Whether the issuer can sign: its certificate and key exist, the certificate is that of a
// certificate authority (basicConstraints CA:TRUE and keyUsage keyCertSign, RFC 5280 4.2.1.9
// and 4.2.1.3), the password opens the key, and the key belongs to the certificate. Reads both
// with libcrypto and writes nothing. The empty text when it can, and `certificate` then receives
// the issuer certificate's facts; otherwise the message that says why not ("Certs/CA.crt was not
// found: generate the root CA first").
// The password that opens the key is IssuerPassword(parameters).
std::string CheckIssuer(const Issuer& issuer, const CertParameters& parameters,
                        CertificateFacts& certificate);

// What CheckIssuerWith found: the refusal (empty when the issuer can sign), and whether it is
// about the key's password (the key needs one, or another).
struct IssuerCheck {
    std::string refusal;
    bool password = false;
};
// CheckIssuer with `password` for the issuer's key.
IssuerCheck CheckIssuerWith(const Issuer& issuer, const std::string& password,
                            CertificateFacts& certificate);

// Why the authority whose certificate is `issuer` may not sign a certificate, or the empty text:
// it, or an authority above it as the folder's hierarchy finds them, has ended, or its issuer's
// record holds it as revoked (superseded by a renewal is no refusal). Clients refuse what such an
// authority signs.
std::string IssuerStandingRefusal(const CertificateFacts& issuer, std::time_t now);

} // namespace sealbright

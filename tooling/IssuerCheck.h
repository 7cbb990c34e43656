#pragma once

#include "CancelToken.h"
#include "CertParameters.h"
#include "OperationPlan.h"

#include <string>

namespace sealbright {

// Whether the issuer can sign: its certificate and key exist, the certificate is that of a
// certificate authority (basicConstraints CA:TRUE and keyUsage keyCertSign, RFC 5280 4.2.1.9
// and 4.2.1.3), the password opens the key, and the key belongs to the certificate. Runs two
// OpenSSL commands and writes nothing. The empty text when it can; otherwise the message that
// says why not ("Certs/CA.crt was not found: generate the root CA first"). When it can and
// `certificateText` is given, that receives what the OpenSSL program printed of the issuer's
// certificate (its end date among it).
std::string CheckIssuer(const Issuer& issuer, const CertParameters& parameters,
                        const CancelToken* cancel, std::string* certificateText = nullptr);

// Whether the text of `x509 -noout -ext basicConstraints,keyUsage` shows a certificate
// authority that may sign certificates.
bool IsCertificateAuthority(std::string_view extensionsText);

} // namespace sealbright

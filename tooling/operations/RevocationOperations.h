#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"
#include "x509/CertificateFacts.h"

#include <array>
#include <string>
#include <string_view>

namespace sealbright {

// The reasons a certificate is revoked for, as OpenSSL's -crl_reason takes them (RFC 5280 5.3.1).
inline constexpr std::array<std::string_view, 5> kRevocationReasons = {
    "unspecified", "keyCompromise", "superseded", "cessationOfOperation", "affiliationChanged"};
// Whether `reason` is one of them, spelt as they are.
bool IsRevocationReason(std::string_view reason);

// Revokes Certs/NAME.crt for `reason` in the record of its issuer, the authority of the folder
// whose key signs it, through `openssl ca -revoke` on a staged copy of the record put in place
// when it succeeded. Refuses with a message, before anything is written: an unknown reason, a
// certificate that is not there or does not read, a root, one whose issuer is not in the folder,
// one already revoked. Asks first ("Revoke Certs/User.crt (serial ..., CN=...) for
// keyCompromise? ..."), then for the issuer key's password as a signing operation does
// (CertParameters::IssuerPasswd, AskIssuerPasswd). Clients learn of it from the next CRL
// (PublishCrl).
OperationOutcome RevokeCertificate(const CertParameters& parameters, const std::string& name,
                                   const std::string& reason, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel = nullptr);

// Whether an authority's keyUsage allows it to sign CRLs (RFC 5280 4.2.1.3: cRLSign; no keyUsage
// at all allows every use).
bool MaySignCrls(const CertificateFacts& authority);

// Makes the CRL of the authority Certs/NAME.crt, Certs/NAME.crl (PEM), with `openssl ca -gencrl`
// from its record, valid for `crlDays` (its next update): numbered from Certs/NAME.crlnumber
// (started with 64 random bits by `openssl rand` when there is none) and carrying the authority's
// key identifier. The CRL is read back and checked to be signed by the authority and to list what
// the record holds as revoked before it counts; the record, the number and the CRL are put in place
// together. The number is above that of the CRL in place, read from it, whatever the number file
// says. With an empty `name`, every authority of the folder whose key the folder holds (a key file
// or a token's key) and whose keyUsage allows cRLSign publishes its CRL, all or nothing; each one
// left out is named in the log with the reason.
OperationOutcome PublishCrl(const CertParameters& parameters, const std::string& name,
                            const std::string& crlDays, OperationLog& log, UserDialogs& dialogs,
                            const CancelToken* cancel = nullptr);

} // namespace sealbright

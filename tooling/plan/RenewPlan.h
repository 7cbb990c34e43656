#pragma once

#include "parameters/CertParameters.h"
#include "plan/CertificatePlans.h"
#include "x509/CertificateFacts.h"

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// What a renewal is asked for.
struct RenewChoice {
    std::string name; // the certificate Certs/NAME.crt
    std::string days; // the new validity; empty: the old certificate's own lifetime
    bool newKey = false;
};

// The certificate to renew as the operation found it in the folder.
struct RenewedCertificate {
    std::string name;
    CertificateFacts facts;
    // The authority of the folder whose key signed it; empty for a root, which signs itself.
    std::string issuerName;
    // Whether Certs/NAME.key is there (a renewal with a new key may do without it).
    bool keyExists = true;
    // Where its own key lives when it is an authority's on a token (Certs/NAME.keyref).
    std::optional<TokenKey> token{};
    // The certificates in force that it signed, as its record holds them (none for a leaf), and
    // when each ends (seconds since the epoch).
    std::size_t signedInForce = 0;
    std::vector<long long> signedEnds{};
};

// The old certificate's lifetime in whole days, rounded: what "-days" made it with.
long long LifetimeDays(const CertificateFacts& facts);

// The name under which a renewal keeps the old certificate and key: "User.<serial in upper-case
// hexadecimal>", so Certs/User.<serial>.crt and Certs/User.<serial>.key.
std::string KeptName(std::string_view name, const CertificateFacts& facts);

// The renewal of Certs/NAME.crt, one plan: the old certificate kept as Certs/KEPT.crt (and with a
// new key the old key as Certs/KEPT.key), both byte for byte; the new key made as Generate Key
// makes it, of the old key's type and size, or the key kept; a request made from the old
// certificate (its subject and extensions as they are, the key identifiers made afresh); the new
// certificate signed with a fresh random serial by the issuer (a root by its own key, the new one
// with a new key) for `choice.days`; and, in the same commit, the old certificate noted as
// superseded and the new one as valid in the issuer's record (a root's own record for a root:
// the authority is the same, its name and key, and its record says what it signed). The key
// password of `parameters` opens the kept key and protects a new one; the issuer's, as for
// "Gen User Cert". With Advise, the questions of advice of a new key and of a server certificate
// valid too long, of a leaf without a subject alternative name, of an authority that would end
// before certificates in force that it signed (SignedEndAfterIssuerQuestion), and those asked once
// the issuer has been read (ExecutePlans), where a leaf's names are also held against the issuer's
// name constraints. A key on a token (`old.token`) makes the request and signs a root through the
// engine, and the issuer's key on a token signs as for "Gen User Cert"; a new key for an
// authority whose key is on a token is refused. Throws InputError for a value it cannot use.
PlannedLevel RenewPlan(const CertParameters& parameters, const RenewChoice& choice,
                       const RenewedCertificate& old);

} // namespace sealbright

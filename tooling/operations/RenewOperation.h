#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "plan/RenewPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

namespace sealbright {

// "Renew": a new certificate for Certs/NAME.crt with the old one's subject, names and
// extensions, as RenewPlan makes it, all or nothing. Reads the folder under its lock first: the
// certificate, the authority of the folder that signs it again (of its issuer's name: one in
// force before one that was superseded or revoked, whose successor signs instead; one whose key
// verifies it before another; the one that ends last), and the key, which must open with the key
// password unless a new key replaces it. Refuses with a message,
// nothing changed: no such certificate, one that its issuer's record holds as superseded or
// revoked (renew the one that replaced it), an issuer that is not in the folder, a key that is
// missing or does not open. Throws InputError for a value it cannot use, before anything runs.
OperationOutcome RenewCertificate(const CertParameters& parameters, const RenewChoice& choice,
                                  OperationLog& log, UserDialogs& dialogs,
                                  const CancelToken* cancel = nullptr);

} // namespace sealbright

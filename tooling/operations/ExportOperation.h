#pragma once

#include "base/CancelToken.h"
#include "plan/ExportPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

namespace sealbright {

// Writes the chosen files through the OpenSSL program, every password on its standard input.
// The issuers are those that sign it in Sealbright's hierarchy: none for the root, the root for
// the subordinate authority, the subordinate and the root for any other certificate.
// With ExportChoice::crl, NAME.crl.pem holds the CRLs of the chain (each must be in Certs, signed
// by its authority and in force); with ExportChoice::publish, every authority of the folder gets
// its certificate and CRL in DER in the folder (publish alone needs no certificate).
// Refuses with a message, before anything is written: nothing chosen, a missing certificate,
// key or issuer, a p12 without export password, a chain file for the root. Asks before
// writing a key without password, and once before files that exist are replaced. Each file is
// read back before it counts (a bundle verifies against the root, the key and the DER file give
// the certificate's public key, the p12 opens with its password and shows the protection asked
// for); then all are put in place together and each is named in the log. A failure, a cancel or
// a "no" leaves every file as it was. Throws FileError for a folder that cannot be made or a
// file that cannot be written before the first command runs.
OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel = nullptr);

} // namespace sealbright

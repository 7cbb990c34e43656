#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "plan/ImportPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

#include <ctime>

namespace sealbright {

// Reads and checks everything an import takes in, with libcrypto, before anything is written:
// each file a regular file of a certificate's size (no FIFO, no link); a key that opens (with the
// choice's password) and belongs to its certificate; an authority that is one (basicConstraints
// CA:TRUE and, where it has a keyUsage, keyCertSign); a certificate that is not self-signed
// signed by an authority of the folder or of the import; a name of its own that no key of the
// folder stands in the way of. Certificates that have ended (at `now`) are noted for a question.
// Throws InputError or ReadError with the reason in words.
ImportSet ReadImport(const CertParameters& parameters, const ImportChoice& choice, std::time_t now);

// "Import..." (sealbright import): the files of ImportChoice taken into the working folder as one
// operation (ImportPlan), all or nothing; refused with a message, nothing written, when they do
// not pass ReadImport's checks.
OperationOutcome ImportFiles(const CertParameters& parameters, const ImportChoice& choice,
                             OperationLog& log, UserDialogs& dialogs,
                             const CancelToken* cancel = nullptr);

} // namespace sealbright

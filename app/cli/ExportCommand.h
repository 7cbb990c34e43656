#pragma once

#include "base/CancelToken.h"
#include "cli/CommandLineOptions.h"
#include "parameters/CertParameters.h"
#include "plan/OperationLog.h"
#include "plan/UserDialogs.h"

namespace sealbright::cli {

// "sealbright export": ExportCertificate with the files and folder of `options`, the key's
// password of `parameters`. The export password of --p12 comes from --p12-password-file, else,
// on a terminal, is asked twice without echo, else is the next line of standard input (after
// the key's password with --password-stdin). True when every file was written.
bool RunExport(const CommandOptions& options, const CertParameters& parameters, OperationLog& log,
               UserDialogs& dialogs, const CancelToken& cancel);

} // namespace sealbright::cli

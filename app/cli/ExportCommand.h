#pragma once

#include "base/CancelToken.h"
#include "cli/Invocation.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"

namespace sealbright::cli {

// "sealbright export": ExportCertificate with the files and folder of the invocation's export
// request, the key's password of its parameters. The export password of --p12 comes from
// --p12-password-file, else, on a terminal, is asked twice without echo, else is the next line of
// standard input (after the key's password with --password-stdin). True when every file was
// written.
bool RunExport(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
               const CancelToken& cancel);

} // namespace sealbright::cli

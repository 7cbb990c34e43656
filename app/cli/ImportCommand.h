#pragma once

#include "base/CancelToken.h"
#include "cli/Invocation.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"

namespace sealbright::cli {

// "sealbright import": ImportFiles with the files of the invocation's import request, --name,
// and the password of the key or PKCS #12 file given (--key-password-file/-stdin,
// --p12-password-file/-stdin), read here and handed on in memory. True when everything was
// taken in.
bool RunImport(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
               const CancelToken& cancel);

} // namespace sealbright::cli

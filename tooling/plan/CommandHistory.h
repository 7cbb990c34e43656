#pragma once

#include "parameters/CertParameters.h"
#include "plan/CertificatePlans.h"
#include "plan/OperationPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"

#include <string>

namespace sealbright {

// The history of the commands run in the working folder, most recent last. Its name does not
// start with ".sealbright-", which the recovery of an interrupted operation removes.
inline constexpr const char* kCommandHistoryFile = "./sealbright-commands.log";

// The part of the shell script that repeats an operation that succeeded: for each of its levels,
// the heading as a comment, "openssl.cfg" as a here-document, and each command with its
// arguments quoted for the shell and in the environment every command gets, the password (where
// a command reads it on standard input) from the script's variable (the issuer's key password,
// where it differs from the key password, from a variable of its own); then the "mv" that puts each
// new file in place, once every command has run, as the operation did. It notes which OpenSSL
// program the commands run. The password itself never appears.
std::string ShellScriptPart(const std::vector<PlannedLevel>& levels);

// Appends ShellScriptPart to kCommandHistoryFile, which must be a regular file (never a link or
// a FIFO). Throws FileError or ReadError.
void AppendToCommandHistory(const std::vector<PlannedLevel>& levels);

// The script that repeats every recorded command, in an empty folder: it first stops with a
// message when an OpenSSL program the commands ran is missing there, then reads the key password
// from the terminal (read -rs) or, when standard input is no terminal, from its first line, and
// the issuer's key password, when a command reads one of its own, the same way (from the next
// line).
// Empty when nothing was recorded. Throws ReadError when the history is no regular file or cannot
// be read.
std::string CommandsScript();

// "Show Commands": the script as the log's whole text; refuses with a line when nothing was
// recorded.
OperationOutcome ShowCommandsOperation(OperationLog& log);

} // namespace sealbright

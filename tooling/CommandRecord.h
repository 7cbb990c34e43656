#pragma once

#include "CertParameters.h"
#include "OperationLog.h"
#include "OperationOutcome.h"
#include "OperationPlan.h"

#include <string>

namespace sealbright {

// The record of the commands run in the working folder, most recent last. Its name does not
// start with ".sealbright-", which the recovery of an interrupted operation removes.
inline constexpr const char* kCommandRecordFile = "./sealbright-commands.log";

// The part of the shell script that repeats a plan that succeeded: its heading as a comment,
// "openssl.cfg" as a here-document, each command with its arguments quoted for the shell and in
// the environment every command gets, the password (where a command reads it on standard input)
// from the script's variable, and the "mv" that puts each new file in place. The password itself
// never appears.
std::string ShellScriptPart(const OperationPlan& plan, const CertParameters& parameters);

// Appends ShellScriptPart to kCommandRecordFile. Throws FileError.
void RecordCommands(const OperationPlan& plan, const CertParameters& parameters);

// The script that repeats every recorded command, in an empty folder: it reads the key password
// from the terminal (read -rs) or, when standard input is no terminal, from its first line.
// Empty when nothing was recorded. Throws FileError when the record cannot be read.
std::string CommandsScript();

// "Show Commands": the script as the log's whole text; refuses with a line when nothing was
// recorded.
OperationOutcome ShowCommandsOperation(OperationLog& log);

// Quotes `text` for the shell: 'it'\''s'.
std::string ShellQuote(const std::string& text);

} // namespace sealbright

#pragma once

#include "CancelToken.h"
#include "CertParameters.h"
#include "OperationLog.h"
#include "RunAndCapture.h"
#include "UserDialogs.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// One OpenSSL command of an operation.
struct Step {
    std::string description; // what it does, as a failure line names it: "generate the key ..."
    Command command;
    std::string madeFile; // the file it writes, if any: removed when the step fails
};

// The step that makes the key of `name`.
Step GenerateKeyStep(const CertParameters& parameters, std::string_view name);

// Runs a step and appends its output to the log. A step succeeds when the command exits with
// status 0 and the file it makes is there and not empty. Otherwise it appends one line that
// names the step and how it ended ("Failed to generate the key Certs/CA.key: exit status 1",
// "Operation cancelled while trying to ..."), removes what the step wrote, and returns false.
bool RunStep(const Step& step, OperationLog& log, const CancelToken* cancel);

// Asks once before files that exist among `paths` are replaced ("Certs/CA.key exists. Replace
// it?"). True when none exists or the user agrees.
bool ConfirmReplace(const std::vector<std::string>& paths, UserDialogs& dialogs);

// Removes the files, so that the commands write them anew: a key is then created readable by
// its owner alone, whatever the old file's mode was.
void RemoveFiles(const std::vector<std::string>& paths);

// Throws InputError when the password holds a line break or is longer than kMaxPasswordBytes:
// the program reads one line of at most that many bytes from standard input, so the key would
// silently get another password than the one typed.
void CheckPassword(const std::string& password);
inline constexpr std::size_t kMaxPasswordBytes = 1023;

} // namespace sealbright

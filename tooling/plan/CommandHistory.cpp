/*
 * Records each operation's commands as shell text appended to the folder's command history, and
 * turns that history back into a runnable bash script. ShellScriptPart writes, for each plan not
 * left out of history, its OpenSSL configuration as a here-document and one line per step,
 * followed by the moves or removals that put made files in place. Key and issuer passwords that a
 * command reads, and token PINs, are written as references to shell variables, not as their
 * values. Marker comments for those reads and for each OpenSSL program used go in front.
 * CommandsScript reads the whole history back, turns those markers into program checks and
 * password prompts ahead of the body, and ShowCommandsOperation displays the result.
 */
#include "plan/CommandHistory.h"

#include "base/FileError.h"
#include "base/Overloaded.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/ShellQuote.h"
#include "base/TextLines.h"
#include "base/WriteAll.h"
#include "parameters/CertificatePaths.h"
#include "plan/OperationSteps.h"
#include "process/RunAndCapture.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <variant>

namespace sealbright {
namespace {

// The script reads the key password into this variable, and recorded lines refer to the variable
// instead of holding the password.
constexpr const char* kPasswordVariable = "SEALBRIGHT_PASSWORD";
// Marks an operation whose commands read the password, so that the script asks for it.
constexpr const char* kPasswordMark = "# reads the key password\n";
// The same for the password of an issuer's key that differs from the key password.
constexpr const char* kIssuerPasswordVariable = "SEALBRIGHT_ISSUER_PASSWORD";
constexpr const char* kIssuerPasswordMark = "# reads the issuer's key password\n";
// The same for the PIN of a token that holds an authority's key.
constexpr const char* kPinVariable = "SEALBRIGHT_TOKEN_PIN";
constexpr const char* kPinMark = "# reads the token's PIN\n";
// The passwords an import reads besides the key password (an imported key's, a PKCS #12 file's),
// one a line: the caller sets it, since files taken in from elsewhere are not made again.
constexpr const char* kImportInputVariable = "SEALBRIGHT_IMPORT_PASSWORDS";
// Names the OpenSSL program an operation's commands run, so that the script checks for it.
constexpr const char* kProgramMark = "# runs the OpenSSL program ";
// Far more than years of operations write.
constexpr std::size_t kLargestRecord = 64 * 1024 * 1024;

// Which passwords a recorded command reads from the script's variables.
struct PasswordsRead {
    bool key = false;
    bool issuer = false;
    bool pin = false;
};

// Builds one shell line: an optional printf that feeds standard input, then env -i with the child
// environment and the command's own variables, then the quoted arguments. Checks run in the order
// PIN, import secrets, key password, issuer password. With KeyPasswd "abc", an input of "abc\n"
// becomes a pipe from "$SEALBRIGHT_PASSWORD" and sets read.key. Unmatched input is written
// literally with printf '%s', which adds no newline.
std::string CommandLine(const StepCommand& run, const Command& command,
                        const CertParameters& parameters, PasswordsRead& read) {
    std::string line;
    const auto fromVariable = [&](const char* variable) {
        line += "printf '%s\\n' \"$" + std::string(variable) + "\" | ";
    };
    if (run.tokenPin) {
        // The PIN never reaches the history: the script asks for it.
        fromVariable(kPinVariable);
        read.pin = true;
    } else if (run.secretInput) {
        fromVariable(kImportInputVariable);
    } else if (command.standardInput) {
        // An empty password is not matched, so an input of just "\n" is written literally rather
        // than as a variable.
        if (!parameters.KeyPasswd.empty() &&
            *command.standardInput == parameters.KeyPasswd + "\n") {
            fromVariable(kPasswordVariable);
            read.key = true;
        } else if (parameters.IssuerPasswd && !parameters.IssuerPasswd->empty() &&
                   *command.standardInput == *parameters.IssuerPasswd + "\n") {
            fromVariable(kIssuerPasswordVariable);
            read.issuer = true;
        } else {
            line += "printf '%s' " + ShellQuote(*command.standardInput) + " | ";
        }
    }
    // env -i clears the script's environment, so the command sees only the variables listed after
    // it.
    line += "env -i";
    for (const std::string& variable : ChildEnvironment()) {
        line += " " + ShellQuote(variable);
    }
    for (const std::string& variable : command.environment) {
        line += " " + ShellQuote(variable);
    }
    for (const std::string& argument : command.arguments) {
        line += " " + ShellQuote(argument);
    }
    return line;
}

// Adds underscores until the delimiter appears nowhere in the text, so the here-document cannot
// end early. Quoting the delimiter in the script also stops the shell from expanding $ inside the
// text.
std::string HereDocumentEnd(const std::string& text) {
    std::string end = "SEALBRIGHT_OPENSSL_CFG";
    while (text.find(end) != std::string::npos) {
        end += "_";
    }
    return end;
}

// The lines of the script that do what `step` does; the OpenSSL programs its command runs are
// added to `programs`.
std::string StepLines(const Step& step, const CertParameters& parameters, PasswordsRead& read,
                      std::vector<std::string>& programs) {
    // Each step kind becomes shell text. A text step is written to its made file through a
    // here-document that ends on a newline. A copy step copies its source, or creates an empty
    // file when the source is absent. A command step becomes a command line.
    const Overloaded lines{
        [&](const StepText& text) {
            const std::string end = HereDocumentEnd(text.text);
            return "cat > " + ShellQuote(step.madeFile) + " <<'" + end + "'\n" + text.text +
                   (text.text.ends_with('\n') ? "" : "\n") + end + "\n";
        },
        [&](const StepCopy& copy) {
            return "if [ -f " + ShellQuote(copy.source) + " ]; then cp " + ShellQuote(copy.source) +
                   " " + ShellQuote(step.madeFile) + "; else : > " + ShellQuote(step.madeFile) +
                   "; fi\n";
        },
        [&](const StepCommand& run) {
            // Programs are collected once each, in first-seen order, for the marks; a program path
            // ending in /p11tool is left out.
            const Command command = CommandOf(run);
            const std::string& program = command.arguments.front();
            // The token's tool is no OpenSSL program the script must find.
            if (!program.ends_with("/p11tool") &&
                std::find(programs.begin(), programs.end(), program) == programs.end()) {
                programs.push_back(program);
            }
            return CommandLine(run, command, parameters, read) + "\n";
        },
    };
    return std::visit(lines, step.kind);
}

// The lines of the script that read a secret into `variable`, after `comment`: asked on the
// terminal with `prompt`, without echo, or read from the next line of standard input.
std::string SecretRead(const char* comment, const char* prompt, const char* variable) {
    return std::string(comment) + "if [ -t 0 ]; then\n    read -rsp '" + prompt + ": ' " +
           variable + "\n    echo >&2\nelse\n    IFS= read -r " + variable + " || true\nfi\n";
}

} // namespace

// Works in two passes. The first writes every level's configuration and commands; the second
// writes every move or removal of made files, so files keep their made names until all levels'
// commands have run. The marks gathered while writing are put in front: key, issuer, PIN, then
// programs.
std::string ShellScriptPart(const std::vector<PlannedLevel>& levels) {
    std::string part;
    std::vector<std::string> programs;
    PasswordsRead passwords;
    for (const PlannedLevel& level : levels) {
        const OperationPlan& plan = level.plan;
        if (plan.leftOutOfHistory) {
            continue;
        }
        part += "\n# " + plan.heading + "\n";
        if (plan.configuration) {
            const std::string end = HereDocumentEnd(*plan.configuration);
            part += "cat > openssl.cfg <<'" + end + "'\n" + *plan.configuration;
            if (!plan.configuration->ends_with('\n')) {
                part += "\n";
            }
            part += end + "\n";
        }
        for (const Step& step : plan.steps) {
            part += StepLines(step, level.parameters, passwords, programs);
        }
    }
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            if (step.madeFile.empty() || level.plan.leftOutOfHistory) {
                continue;
            }
            // A made file is moved over its target when it is to be put in place, and removed
            // otherwise; staged companion files follow the same rule.
            part += step.putInPlace ? "mv -f " + ShellQuote(step.madeFile) + " " +
                                          ShellQuote(step.target) + "\n"
                                    : "rm -f " + ShellQuote(step.madeFile) + "\n";
            for (const StagedFile& file : step.alsoStaged) {
                part += file.putInPlace ? "mv -f " + ShellQuote(file.temporary) + " " +
                                              ShellQuote(file.target) + "\n"
                                        : "rm -f " + ShellQuote(file.temporary) + "\n";
            }
        }
    }
    std::string marks = passwords.key ? kPasswordMark : "";
    if (passwords.issuer) {
        marks += kIssuerPasswordMark;
    }
    if (passwords.pin) {
        marks += kPinMark;
    }
    for (const std::string& program : programs) {
        marks += kProgramMark + program + "\n";
    }
    return marks + part;
}

// Nothing is written when every level is left out of history. The file is opened for appending
// with mode 0600. A failed write or close throws FileError with errno, and Release hands the
// descriptor to close so that UniqueFd does not close it a second time.
void AppendToCommandHistory(const std::vector<PlannedLevel>& levels) {
    if (std::all_of(levels.begin(), levels.end(),
                    [](const PlannedLevel& level) { return level.plan.leftOutOfHistory; })) {
        return;
    }
    const std::string part = ShellScriptPart(levels);
    const std::string shown(DisplayPath(kCommandHistoryFile));
    UniqueFd file = OpenRegularFileToAppend(kCommandHistoryFile, 0600, shown);
    if (!WriteAll(file.Get(), part)) {
        throw FileError(errno, shown);
    }
    if (::close(file.Release()) != 0) {
        throw FileError(errno, shown);
    }
}

// A missing history gives an empty script, and any other read error propagates. In the header,
// umask 077 keeps the files the script creates private to the owner, and set -euo pipefail stops
// the script at the first failing command.
std::string CommandsScript() {
    std::string body;
    try {
        body =
            ReadRegularFile(kCommandHistoryFile, kLargestRecord, DisplayPath(kCommandHistoryFile));
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing) {
            return {};
        }
        throw;
    }
    if (body.empty()) {
        return {};
    }
    std::string script = "#!/bin/bash\n"
                         "# The OpenSSL commands Sealbright ran, most recent last. Run it in an\n"
                         "# empty folder: it makes the same files there.\n"
                         "set -euo pipefail\n"
                         "umask 077\n";
    std::vector<std::string> programs;
    // Program marks are gathered from the whole history, each program once. A path that does not
    // start with / is treated as the working folder's own program.
    for (const std::string_view line : SplitLines(body)) {
        if (line.starts_with(kProgramMark)) {
            const std::string program(line.substr(std::string_view(kProgramMark).size()));
            if (std::find(programs.begin(), programs.end(), program) == programs.end()) {
                programs.push_back(program);
            }
        }
    }
    for (const std::string& program : programs) {
        const bool local = !program.starts_with('/');
        script += "# Runs the OpenSSL program " + program +
                  (local ? " (the working folder's own).\n" : ".\n") + "if [ ! -x " +
                  ShellQuote(program) + " ]; then\n    echo " +
                  ShellQuote("The OpenSSL program " + program + " is missing here: " +
                             (local ? "copy the one of the folder these commands ran in here "
                                      "first."
                                    : "install it (Debian package openssl).")) +
                  " >&2\n    exit 1\nfi\n";
    }
    // Prompts come in the order key, issuer, PIN, so input piped in must supply those lines in
    // that order. Each prompt appears only if some recorded operation wrote its mark.
    if (body.find(kPasswordMark) != std::string::npos) {
        script += SecretRead("# The key password: asked on the terminal, or the first line of "
                             "standard input.\n",
                             "Key password", kPasswordVariable);
    }
    if (body.find(kIssuerPasswordMark) != std::string::npos) {
        script += SecretRead("# The password of the issuers' keys, where it is not the key "
                             "password: asked on the\n# terminal, or the next line of standard "
                             "input.\n",
                             "Issuer key password", kIssuerPasswordVariable);
    }
    if (body.find(kPinMark) != std::string::npos) {
        script += SecretRead("# The PIN of the token that holds the authorities' keys: asked on "
                             "the terminal, or the\n# next line of standard input.\n",
                             "Token PIN", kPinVariable);
    }
    // Certs is created before the body runs.
    script += "mkdir -p Certs\n";
    return script + body;
}

OperationOutcome ShowCommandsOperation(OperationLog& log) {
    const std::string script = CommandsScript();
    // An empty or missing history shows a notice instead of a script.
    if (script.empty()) {
        log.SetHeading("No commands recorded in this folder yet");
        return {};
    }
    log.SetHeading(script);
    return {true, {}};
}

} // namespace sealbright

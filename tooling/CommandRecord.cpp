/*
 * Keeps a shell-script record of the OpenSSL commands that operations ran, and rebuilds a runnable
 * bash script from it. ShellScriptPart renders one plan: a comment with its heading, the
 * configuration as a here-document, one env -i line per command and per read-back check, then an
 * mv or rm for each file made. RecordCommands appends that text to kCommandRecordFile.
 * CommandsScript reads the whole record back behind a bash header. kPasswordMark ties the two
 * together: ShellScriptPart writes it before a part whose commands read standard input, and
 * CommandsScript adds a password prompt only when it finds the mark.
 */
#include "CommandRecord.h"

#include "CertificatePaths.h"
#include "FileError.h"
#include "RunAndCapture.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sealbright {
namespace {

// The shell variable the script's prompt fills. Command lines refer to it instead of holding the
// key password.
constexpr const char* kPasswordVariable = "SEALBRIGHT_PASSWORD";
// Marks an operation whose commands read the password, so that the script asks for it.
constexpr const char* kPasswordMark = "# reads the key password\n";

// Builds one shell line for a command: an optional printf pipe for standard input, then env -i,
// the child environment and the arguments, each quoted.
std::string CommandLine(const Command& command, const CertParameters& parameters) {
    std::string line;
    if (command.standardInput) {
        // Only input that is exactly the key password plus a newline becomes the variable. The
        // empty check keeps a lone "\n" from matching an empty password. Any other input is
        // written into the line as quoted text.
        if (!parameters.KeyPasswd.empty() &&
            *command.standardInput == parameters.KeyPasswd + "\n") {
            line += "printf '%s\\n' \"$" + std::string(kPasswordVariable) + "\" | ";
        } else {
            line += "printf '%s' " + ShellQuote(*command.standardInput) + " | ";
        }
    }
    // env -i empties the environment, so the command sees only ChildEnvironment's entries listed
    // after it.
    line += "env -i";
    for (const std::string& variable : ChildEnvironment()) {
        line += " " + ShellQuote(variable);
    }
    for (const std::string& argument : command.arguments) {
        line += " " + ShellQuote(argument);
    }
    return line;
}

// Lengthens the delimiter with underscores until it appears nowhere in the text, so the
// configuration cannot end the here-document early. For example, text containing
// "SEALBRIGHT_OPENSSL_CFG" gets "SEALBRIGHT_OPENSSL_CFG_".
std::string HereDocumentEnd(const std::string& text) {
    std::string end = "SEALBRIGHT_OPENSSL_CFG";
    while (text.find(end) != std::string::npos) {
        end += "_";
    }
    return end;
}

} // namespace

// Inside single quotes the shell takes every character literally, so only a quote needs handling.
// It closes the quoting, adds an escaped quote and reopens. Empty text gives ''.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ShellScriptPart(const OperationPlan& plan, const CertParameters& parameters) {
    std::string part = "\n# " + plan.heading + "\n";
    // Set by any step that feeds standard input, whether or not that input is the password.
    bool password = false;
    if (plan.configuration) {
        const std::string end = HereDocumentEnd(*plan.configuration);
        // Quoting the delimiter keeps the shell from expanding $ or backslashes inside the
        // configuration.
        part += "cat > openssl.cfg <<'" + end + "'\n" + *plan.configuration;
        // The closing delimiter must start its own line.
        if (!plan.configuration->ends_with('\n')) {
            part += "\n";
        }
        part += end + "\n";
    }
    for (const Step& step : plan.steps) {
        password = password || step.command.standardInput.has_value();
        part += CommandLine(step.command, parameters) + "\n";
        // The check's output is discarded, but under the script's set -e a failing check still
        // stops the run.
        if (step.readBack != ReadBack::None) {
            part += CommandLine(step.check, parameters) + " > /dev/null\n";
        }
    }
    // A second pass, so files are moved or removed only after every command and check has run.
    // Steps that made no file add nothing.
    for (const Step& step : plan.steps) {
        if (step.madeFile.empty()) {
            continue;
        }
        part += step.putInPlace
                    ? "mv -f " + ShellQuote(step.madeFile) + " " + ShellQuote(step.target) + "\n"
                    : "rm -f " + ShellQuote(step.madeFile) + "\n";
    }
    // The mark goes before the heading so CommandsScript can find it anywhere in the record.
    return (password ? kPasswordMark : "") + part;
}

void RecordCommands(const OperationPlan& plan, const CertParameters& parameters) {
    const std::string part = ShellScriptPart(plan, parameters);
    // O_APPEND puts each part at the end of the record. O_NOFOLLOW refuses a symbolic link in the
    // record's place. A newly created record is readable and writable by its owner only.
    const int fd =
        ::open(kCommandRecordFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw FileError(errno, DisplayPath(kCommandRecordFile));
    }
    std::size_t written = 0;
    // Loops over partial writes and retries EINTR. Any other failure closes the descriptor first,
    // then throws with the saved errno.
    while (written < part.size()) {
        const ssize_t n = ::write(fd, part.data() + written, part.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw FileError(error, DisplayPath(kCommandRecordFile));
        }
        written += static_cast<std::size_t>(n);
    }
    // A write error can also surface at close, so close is checked too.
    if (::close(fd) != 0) {
        throw FileError(errno, DisplayPath(kCommandRecordFile));
    }
}

std::string CommandsScript() {
    std::ifstream file(kCommandRecordFile, std::ios::binary);
    if (!file) {
        // A missing record means nothing was recorded, not an error.
        if (errno == ENOENT) {
            return {};
        }
        throw FileError(errno, DisplayPath(kCommandRecordFile));
    }
    std::ostringstream record;
    record << file.rdbuf();
    const std::string body = record.str();
    if (body.empty()) {
        return {};
    }
    // set -euo pipefail stops at a failing command, an unset variable or a failing stage of a
    // printf pipe. umask 077 makes every file the script creates owner-only.
    std::string script = "#!/bin/bash\n"
                         "# The OpenSSL commands Sealbright ran, most recent last. Run it in an\n"
                         "# empty folder: it makes the same files there.\n"
                         "set -euo pipefail\n"
                         "umask 077\n";
    // The prompt fills the variable the recorded lines use. "|| true" keeps an empty standard
    // input from stopping the script under set -e.
    if (body.find(kPasswordMark) != std::string::npos) {
        script += std::string("# The key password: asked on the terminal, or the first line of "
                              "standard input.\n") +
                  "if [ -t 0 ]; then\n"
                  "    read -rsp 'Key password: ' " +
                  kPasswordVariable +
                  "\n"
                  "    echo >&2\n"
                  "else\n"
                  "    IFS= read -r " +
                  kPasswordVariable +
                  " || true\n"
                  "fi\n";
    }
    // mkdir -p does not fail when Certs already exists, so a rerun does not stop under set -e.
    script += "mkdir -p Certs\n";
    return script + body;
}

// On success the whole script becomes the log's heading and no files are reported as written.
OperationOutcome ShowCommandsOperation(OperationLog& log) {
    const std::string script = CommandsScript();
    if (script.empty()) {
        log.SetHeading("No commands recorded in this folder yet");
        return {};
    }
    log.SetHeading(script);
    return {true, {}};
}

} // namespace sealbright

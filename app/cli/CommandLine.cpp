#include "cli/CommandLine.h"

#include "base/FileError.h"
#include "base/WriteAll.h"
#include "cli/CommandLineParser.h"
#include "cli/Commands.h"
#include "cli/ConsoleDialogs.h"
#include "cli/ConsoleLog.h"
#include "cli/PasswordInput.h"
#include "cli/SignalCancel.h"
#include "cli/UsageText.h"
#include "cli/WindowLauncher.h"
#include "storage/OptionsFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sealbright::cli {
namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// "list --expiring": certificates end soon; and the check itself failed.
constexpr int kFound = 1;
constexpr int kCheckFailed = 3;

void Complain(const std::string& message) {
    WriteAll(STDERR_FILENO, "sealbright: " + message + "\n");
}

// Runs the command, once the key's password and the working folder's options have joined the
// invocation's parameters.
int Run(Invocation invocation) {
    CertParameters& parameters = invocation.parameters;
    try {
        // Read before the change of folder, so that a relative FILE means what the caller
        // typed.
        if (invocation.passwordFile) {
            parameters.KeyPasswd = ReadPasswordFile(*invocation.passwordFile);
        } else if (invocation.passwordStdin) {
            parameters.KeyPasswd = ReadPasswordStdin();
        }
        if (invocation.issuerPasswordFile) {
            parameters.IssuerPasswd = ReadPasswordFile(*invocation.issuerPasswordFile);
        } else if (invocation.issuerPasswordStdin) {
            parameters.IssuerPasswd = ReadPasswordStdin();
        }
        if (invocation.pinFile) {
            parameters.TokenPin = ReadPasswordFile(*invocation.pinFile, "PIN");
        } else if (invocation.pinStdin) {
            parameters.TokenPin = ReadPasswordStdin("PIN");
        }
    } catch (const PasswordError& error) {
        Complain(error.what());
        return kFailed;
    }
    if (!invocation.folder.empty() && ::chdir(invocation.folder.c_str()) != 0) {
        Complain("cannot change into the folder " + invocation.folder + ": " +
                 std::strerror(errno));
        return kFailed;
    }
    try {
        // The folder's options, read and never written here; the command line's win.
        parameters.Options = invocation.certificateOptions.Over(ReadOptionsFile("."));
        parameters.Advise = true;
    } catch (const OptionsFileError& error) {
        Complain(error.what());
        return kFailed;
    } catch (const FileError& error) {
        Complain(error.what());
        return kFailed;
    }

    CancelToken cancel;
    SignalCancel signals(cancel);
    ConsoleLog log(STDOUT_FILENO);
    ConsoleDialogs dialogs(invocation.yes, cancel);
    // "list --expiring" tells a failure from certificates that end soon, for a timer or a cron
    // job: a status of its own.
    const int failed =
        invocation.command == CommandName::List && invocation.listRequest.expiringDays
            ? kCheckFailed
            : kFailed;
    CommandEnd end = CommandEnd::Failed;
    try {
        end = RunCommand(invocation, log, dialogs, cancel);
    } catch (const std::exception& error) {
        dialogs.ShowError(error.what());
    } catch (...) {
        dialogs.ShowError("Unknown error");
    }
    // The log's last line ends as a line of a terminal does.
    log.EndLine();
    if (end == CommandEnd::Succeeded || end == CommandEnd::Found) {
        // Done, its change in place: a signal that came after the commit, or a log that could
        // not be written, changes nothing of that, and a script must not do it again.
        // A reader that stopped reading (`sealbright version | head`) has what it wanted.
        if (log.WriteError() != 0 && log.WriteError() != EPIPE) {
            Complain(std::string("warning: the operation succeeded, but its log could not be "
                                 "written to standard output: ") +
                     std::strerror(log.WriteError()));
        }
        return end == CommandEnd::Succeeded ? kSucceeded : kFound;
    }
    if (signals.Received() != 0) {
        return ExitStatusForSignal(signals.Received());
    }
    // A reader that stopped reading (`sealbright version | head`) has what it wanted: the
    // command ends as it went, without a word about the pipe.
    if (log.WriteError() == EPIPE) {
        return failed;
    }
    if (log.WriteError() != 0) {
        Complain(std::string("cannot write the log to standard output: ") +
                 std::strerror(log.WriteError()));
    }
    return failed;
}

} // namespace

int CommandLineMain(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Invocation invocation;
    try {
        invocation = ParseCommandLine(arguments);
    } catch (const UsageError& error) {
        Complain(error.what());
        WriteAll(STDERR_FILENO, ShortUsage(error.Command()));
        return kUsageError;
    }
    switch (invocation.kind) {
    case Invocation::Kind::Window:
        if (!HasDisplay(argv)) {
            WriteAll(STDERR_FILENO, kNoDisplayMessage);
            return kFailed;
        }
        return StartWindow(argv);
    case Invocation::Kind::ProgramHelp:
        WriteAll(STDOUT_FILENO, ProgramHelp());
        return kSucceeded;
    case Invocation::Kind::ProgramVersion:
        WriteAll(STDOUT_FILENO, VersionText());
        return kSucceeded;
    case Invocation::Kind::CommandHelp:
        WriteAll(STDOUT_FILENO, CommandHelp(invocation.command));
        return kSucceeded;
    case Invocation::Kind::Run:
        break;
    }
    // A reader that goes away must not kill the process while a child runs: the failed write
    // is reported instead. Children get every signal's default back from the runner.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(std::move(invocation));
    } catch (const std::exception& error) {
        Complain(error.what());
        return kFailed;
    }
}

} // namespace sealbright::cli

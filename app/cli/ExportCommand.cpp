/*
 * Runs 'sealbright export'. RunExport copies the request into an ExportChoice, refuses --publish
 * mixed with a certificate's own options and refuses the .p12 options without --p12, and gets the
 * export password before it calls ExportCertificate. The password comes from --p12-password-file
 * first; otherwise it is read from standard input when that is not a terminal; otherwise it is
 * typed twice with echo off. EchoOff puts the terminal back on each way out of AskHidden.
 */
#include "cli/ExportCommand.h"

#include "base/WriteAll.h"
#include "cli/ConsoleDialogs.h"
#include "cli/PasswordInput.h"
#include "operations/ExportOperation.h"
#include "parameters/DefaultParameters.h"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sealbright::cli {
namespace {

// Turns the terminal's echo off for the life of the object.
class EchoOff {
public:
    explicit EchoOff(int terminal) : terminal_(terminal) {
        // When tcgetattr fails, as on a non-terminal, nothing changes and active_ stays false, so
        // the destructor restores only a change that took.
        if (::tcgetattr(terminal_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = ::tcsetattr(terminal_, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(terminal_, TCSANOW, &saved_);
        }
    }
    // It is not copyable, because a copy would restore the saved settings a second time.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int terminal_;
    termios saved_{};
    bool active_ = false;
};

// A line typed on the terminal without echo; nothing when cancelled or at the end of input.
std::optional<std::string> AskHidden(const std::string& prompt, const CancelToken& cancel) {
    WriteAll(STDERR_FILENO, prompt);
    // Declared after the prompt and destroyed on every return below, so echo comes back after a
    // cancel too.
    const EchoOff echoOff(STDIN_FILENO);
    std::string line;
    for (;;) {
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {cancel.WaitDescriptor(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (watched[1].revents != 0) {
            WriteAll(STDERR_FILENO, "\n");
            return std::nullopt;
        }
        char c = 0;
        const ssize_t count = ::read(STDIN_FILENO, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Echo is off, so the typed newline was never shown; the one written here ends the
        // prompt's line.
        if (count <= 0 || c == '\n') {
            WriteAll(STDERR_FILENO, "\n");
            // End of input with nothing typed gives no answer, while end of input after some
            // characters returns them as a line.
            return count <= 0 && line.empty() ? std::nullopt : std::optional(line);
        }
        line.push_back(c);
    }
}

// The export password, or nothing after a message.
std::optional<std::string> ExportPassword(const ExportRequest& request, const std::string& p12,
                                          UserDialogs& dialogs, const CancelToken& cancel) {
    try {
        // The file takes precedence; piped standard input is read only without it.
        if (request.p12PasswordFile) {
            return ReadPasswordFile(*request.p12PasswordFile);
        }
        // Input that is not a terminal is read as the password, with no prompt and no repeat.
        if (::isatty(STDIN_FILENO) != 1) {
            return ReadPasswordStdin();
        }
    } catch (const PasswordError& error) {
        dialogs.ShowMessage(error.what());
        return std::nullopt;
    }
    const std::optional<std::string> first = AskHidden("Export password for " + p12 + ": ", cancel);
    // A cancel, end of input and an empty line all refuse the export.
    if (!first || first->empty()) {
        dialogs.ShowMessage("No export password given.");
        return std::nullopt;
    }
    const std::optional<std::string> second = AskHidden("Repeat the export password: ", cancel);
    // The two optionals are compared, so a cancelled second prompt, which gives nothing, never
    // equals a given first one.
    if (second != first) {
        dialogs.ShowMessage("The export passwords do not match.");
        return std::nullopt;
    }
    return first;
}

} // namespace

bool RunExport(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
               const CancelToken& cancel) {
    const ExportRequest& request = invocation.exportRequest;
    const CertParameters& parameters = invocation.parameters;
    ExportChoice choice;
    // Without --name the default parameters' user name is used, not
    // invocation.parameters.UserName.
    choice.name = invocation.name.value_or(DefaultParameters().UserName);
    choice.folder = request.folder.value_or(kDefaultExportFolder);
    choice.fullchain = request.fullchain;
    choice.chain = request.chain;
    choice.key = request.key;
    choice.p12 = request.p12;
    choice.p12Legacy = request.p12Legacy;
    choice.der = request.der;
    choice.crl = request.crl;
    if (request.publish) {
        // The published folder stands by itself: a web server serves all of it.
        if (request.folder || request.fullchain || request.chain || request.key || request.p12 ||
            request.der || request.crl || invocation.name) {
            dialogs.ShowMessage("'--publish' writes the authorities' files alone: export the "
                                "files of a certificate in a run of their own.");
            return false;
        }
        choice.publish = true;
        // publish holds the folder, which replaces the default export folder.
        choice.folder = *request.publish;
    }
    choice.keyPassword = parameters.KeyPasswd;
    if (!choice.p12 && (choice.p12Legacy || request.p12PasswordFile)) {
        dialogs.ShowMessage("'--p12-legacy' and '--p12-password-file' go with '--p12'.");
        return false;
    }
    if (choice.p12) {
        const std::optional<std::string> password = ExportPassword(
            request, ExportFile(choice.folder, choice.name, ".p12"), dialogs, cancel);
        if (!password) {
            return false;
        }
        choice.exportPassword = *password;
    }
    return ExportCertificate(choice, log, dialogs, &cancel).succeeded;
}

} // namespace sealbright::cli

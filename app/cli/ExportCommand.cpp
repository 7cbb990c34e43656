#include "cli/ExportCommand.h"

#include "cli/ConsoleDialogs.h"
#include "cli/PasswordInput.h"
#include "operations/ExportOperation.h"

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
        if (count <= 0 || c == '\n') {
            WriteAll(STDERR_FILENO, "\n");
            return count <= 0 && line.empty() ? std::nullopt : std::optional(line);
        }
        line.push_back(c);
    }
}

bool Has(const CommandOptions& options, std::string_view name) {
    for (const auto& option : options) {
        if (option.first == name) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> Value(const CommandOptions& options, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& option : options) {
        if (option.first == name) {
            value = option.second;
        }
    }
    return value;
}

// The export password, or nothing after a message.
std::optional<std::string> ExportPassword(const CommandOptions& options, const std::string& p12,
                                          UserDialogs& dialogs, const CancelToken& cancel) {
    try {
        if (const std::optional<std::string> file = Value(options, "--p12-password-file")) {
            return ReadPasswordFile(*file);
        }
        if (::isatty(STDIN_FILENO) != 1) {
            return ReadPasswordStdin();
        }
    } catch (const PasswordError& error) {
        dialogs.ShowMessage(error.what());
        return std::nullopt;
    }
    const std::optional<std::string> first = AskHidden("Export password for " + p12 + ": ", cancel);
    if (!first || first->empty()) {
        dialogs.ShowMessage("No export password given.");
        return std::nullopt;
    }
    const std::optional<std::string> second = AskHidden("Repeat the export password: ", cancel);
    if (second != first) {
        dialogs.ShowMessage("The export passwords do not match.");
        return std::nullopt;
    }
    return first;
}

} // namespace

bool RunExport(const CommandOptions& options, const CertParameters& parameters, OperationLog& log,
               UserDialogs& dialogs, const CancelToken& cancel) {
    ExportChoice choice;
    choice.name = Value(options, "--name").value_or("User");
    choice.caName = parameters.CAName;
    choice.subCAName = parameters.SubCAName;
    choice.folder = Value(options, "--to").value_or(kDefaultExportFolder);
    choice.fullchain = Has(options, "--fullchain");
    choice.chain = Has(options, "--chain");
    choice.key = Has(options, "--key");
    choice.p12 = Has(options, "--p12");
    choice.p12Legacy = Has(options, "--p12-legacy");
    choice.der = Has(options, "--der");
    choice.keyPassword = parameters.KeyPasswd;
    if (!choice.p12 && (choice.p12Legacy || Has(options, "--p12-password-file"))) {
        dialogs.ShowMessage("'--p12-legacy' and '--p12-password-file' go with '--p12'.");
        return false;
    }
    if (choice.p12) {
        const std::optional<std::string> password = ExportPassword(
            options, ExportFile(choice.folder, choice.name, ".p12"), dialogs, cancel);
        if (!password) {
            return false;
        }
        choice.exportPassword = *password;
    }
    return ExportCertificate(choice, log, dialogs, &cancel).succeeded;
}

} // namespace sealbright::cli

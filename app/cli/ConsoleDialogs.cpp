/*
 * Puts the dialog calls on the console. Messages and errors are written as single lines to the
 * error descriptor. Confirm answers yes under --yes, asks when both descriptors are a terminal,
 * and otherwise answers no after saying why. Password and PIN questions are never asked: each
 * prints the option that passes the secret and returns nothing.
 */
#include "cli/ConsoleDialogs.h"

#include "base/WriteAll.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace sealbright::cli {
namespace {

// Only ASCII A-Z change; every other byte, including those of other encodings, stays as it is.
std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // A non-space exists at first, so find_last_not_of also finds one, and the length is at least
    // 1.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string ErrorBoxText(const std::string& message) {
    // The compare is on unsigned bytes: 'Key missing' gets a '.', while 'Done.' and 'see (x)' do
    // not, since ')' sorts below '.'. A UTF-8 ending, whose bytes are above 127, does get one.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}

void ConsoleDialogs::ShowMessage(const std::string& message) {
    WriteAll(errors_, message + "\n");
}

void ConsoleDialogs::ShowError(const std::string& message) {
    WriteAll(errors_, ErrorBoxText(message) + "\n");
}

bool ConsoleDialogs::Confirm(const std::string& question) {
    if (yes_) {
        return true;
    }
    // The prompt goes to errors_ and the answer comes from input_, so both must be the terminal.
    if (::isatty(input_) == 1 && ::isatty(errors_) == 1) {
        return AskOnTerminal(question);
    }
    WriteAll(errors_, question + "\n" + kNoTerminalToAnswer + "\n");
    return false;
}

std::optional<std::string> ConsoleDialogs::AskPassword(const std::string& question) {
    WriteAll(errors_, question +
                          " (the command line asks for none: give the issuer's password with "
                          "'--issuer-password-file FILE' or '--issuer-password-stdin')\n");
    return std::nullopt;
}

std::optional<std::string> ConsoleDialogs::AskPin(const std::string& question) {
    WriteAll(errors_, question + " (the command line asks for none: give the token's PIN with "
                                 "'--pin-file FILE' or '--pin-stdin')\n");
    return std::nullopt;
}

bool ConsoleDialogs::AskOnTerminal(const std::string& question) {
    WriteAll(errors_, question + " (y/N) ");
    std::string answer;
    bool lineTyped = false;
    for (;;) {
        // Input and the cancel descriptor are watched together, so a cancel ends the wait without
        // a keystroke.
        pollfd watched[2] = {{input_, POLLIN, 0}, {cancel_.WaitDescriptor(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A cancel wins over pending input, and the partial answer is dropped.
        if (watched[1].revents != 0) {
            answer.clear();
            break;
        }
        char c = 0;
        // Reading one byte at a time leaves everything after the newline unread.
        const ssize_t count = ::read(input_, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // End of input or a read error ends the answer with what was typed so far.
        if (count <= 0) {
            break;
        }
        if (c == '\n') {
            lineTyped = true;
            break;
        }
        answer.push_back(c);
    }
    if (!lineTyped) {
        WriteAll(errors_, "\n"); // the prompt's line ends even when no line was typed
    }
    const std::string said = Lowered(Trimmed(answer));
    // The cancel is checked again, so one that arrives after a 'y' line still answers no.
    return !cancel_.IsCancelled() && (said == "y" || said == "yes");
}

} // namespace sealbright::cli

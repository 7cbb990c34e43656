#pragma once

#include "base/CancelToken.h"
#include "report/UserDialogs.h"

#include <string>

namespace sealbright::cli {

// The window's boxes on the console. A message is one line on standard error. A question:
//  - with --yes, answered yes without a word;
//  - when standard input and standard error are a terminal, put as "QUESTION (y/N) " and
//    answered by a line typed there: "y" or "yes" in any case means yes, anything else no;
//    a cancel while it waits answers no;
//  - otherwise written as a line on standard error and answered no, since nobody can answer,
//    with a line after it that says so and how to answer yes (kNoTerminalToAnswer). Every
//    question comes before the operation changes anything, so "no" leaves every file as it was.
inline constexpr const char* kNoTerminalToAnswer =
    "Nothing was changed: there is no terminal to answer the question on (--yes answers yes).";

class ConsoleDialogs : public UserDialogs {
public:
    ConsoleDialogs(bool yes, const CancelToken& cancel, int input = 0, int errors = 2)
        : yes_(yes), cancel_(cancel), input_(input), errors_(errors) {}

    void ShowMessage(const std::string& message) override;
    bool Confirm(const std::string& question) override;
    // Never asked here: the command line takes the issuer's password from its options. Says so
    // in a line and answers as a cancel.
    std::optional<std::string> AskPassword(const std::string& question) override;
    // Nor the token's PIN: it comes from --pin-file or --pin-stdin.
    std::optional<std::string> AskPin(const std::string& question) override;

    // The error box: its text as one line on standard error.
    void ShowError(const std::string& message);

private:
    bool AskOnTerminal(const std::string& question);

    bool yes_;
    const CancelToken& cancel_;
    int input_;
    int errors_;
};

// The error box's text: the message, with "." appended unless its last character's code is at
// most that of "." (as the window's error box shows it).
std::string ErrorBoxText(const std::string& message);

} // namespace sealbright::cli

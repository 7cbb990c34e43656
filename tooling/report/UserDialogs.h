#pragma once

#include <optional>
#include <string>

namespace sealbright {

// The questions and messages an operation puts to the user. The window shows them as modal
// boxes; tests answer them directly.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // A message with one "OK" button.
    virtual void ShowMessage(const std::string& message) = 0;
    // A yes/no question; true means yes.
    virtual bool Confirm(const std::string& question) = 0;
    // A password, typed where nobody can read it over the user's shoulder (masked); nothing when
    // the user cancels. The question ends with what is asked: "Password of Certs/sub_CA.key:".
    virtual std::optional<std::string> AskPassword(const std::string& question) = 0;
    // A token's PIN, asked as a password is: "PIN of the token 'rootca':".
    virtual std::optional<std::string> AskPin(const std::string& question) {
        return AskPassword(question);
    }
};

} // namespace sealbright

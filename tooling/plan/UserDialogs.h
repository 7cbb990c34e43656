#pragma once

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
};

} // namespace sealbright

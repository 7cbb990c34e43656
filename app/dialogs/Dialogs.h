#pragma once

#include "report/UserDialogs.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace sealbright {

inline constexpr const char* kApplicationTitle = "Sealbright";

// A modal box with no icon, the message and one "OK" button, titled with the application
// title and centred on the work area of the screen that shows `window`.
void ShowMessageBox(QWidget* window, const QString& message);

// A modal Yes/No question on `window`; true means yes. No is the default answer, since yes
// may replace a key.
bool AskYesNo(QWidget* window, const QString& question);

// A modal box on `window`, titled with the application title, that asks for a password: the
// question, a masked line (named "password") and OK and Cancel. Nothing when cancelled.
std::optional<QString> AskPasswordBox(QWidget* window, const QString& question);

// The error box's text: the message, with "." appended unless its last character's code is at
// most that of ".".
QString ErrorBoxText(const QString& message);

// The error box: a modal critical box on `window`, titled with the application title.
void ShowErrorBox(QWidget* window, const QString& message);

// The one place where what a handler throws ends up: runs `handler`, and shows the message of
// an exception it throws in the error box instead of letting it reach Qt's event loop.
void RunHandler(QWidget* window, const std::function<void()>& handler);

// The operations' dialogs as modal boxes on the window; used on the user-interface thread.
class WindowDialogs : public UserDialogs {
public:
    explicit WindowDialogs(QWidget& window) : window_(window) {}

    void ShowMessage(const std::string& message) override;
    bool Confirm(const std::string& question) override;
    // AskPasswordBox.
    std::optional<std::string> AskPassword(const std::string& question) override;

private:
    QWidget& window_;
};

} // namespace sealbright

#include "dialogs/Dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <exception>

namespace sealbright {
namespace {

QString Title() {
    return QString::fromLatin1(kApplicationTitle);
}

// A message box centred on the screen of its parent window rather than over the window. It
// knows its final size only once it is shown, so it places itself then.
class ScreenCentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QScreen* screen =
            parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
        if (screen == nullptr) {
            return;
        }
        QRect frame(QPoint(), frameGeometry().size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
};

} // namespace

void ShowMessageBox(QWidget* window, const QString& message) {
    ScreenCentredMessageBox box(QMessageBox::NoIcon, Title(), message, QMessageBox::Ok, window);
    box.exec();
}

bool AskYesNo(QWidget* window, const QString& question) {
    return QMessageBox::question(window, Title(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> AskPasswordBox(QWidget* window, const QString& question) {
    QInputDialog box(window);
    box.setObjectName(QStringLiteral("passwordBox"));
    box.setWindowTitle(Title());
    box.setLabelText(question);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    if (auto* line = box.findChild<QLineEdit*>()) {
        line->setObjectName(QStringLiteral("password"));
    }
    if (box.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return box.textValue();
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}

void ShowErrorBox(QWidget* window, const QString& message) {
    QMessageBox::critical(window, Title(), ErrorBoxText(message));
}

void RunHandler(QWidget* window, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(window, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorBox(window, QStringLiteral("Unknown error"));
    }
}

void WindowDialogs::ShowMessage(const std::string& message) {
    ShowMessageBox(&window_, QString::fromStdString(message));
}

bool WindowDialogs::Confirm(const std::string& question) {
    return AskYesNo(&window_, QString::fromStdString(question));
}

std::optional<std::string> WindowDialogs::AskPassword(const std::string& question) {
    const std::optional<QString> password =
        AskPasswordBox(&window_, QString::fromStdString(question));
    if (!password) {
        return std::nullopt;
    }
    return password->toStdString();
}

} // namespace sealbright

#include "WindowTestSupport.h"

#include "operations/ChainOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace sealbright::test {

TemporaryHome::TemporaryHome() : home_(qgetenv("HOME")), configHome_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QFile::encodeName(Path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path() + QStringLiteral("/.config")));
}

TemporaryHome::~TemporaryHome() {
    qputenv("HOME", home_);
    if (configHome_.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", configHome_);
    }
}

QLocale English() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
QLocale German() {
    return QLocale(QLocale::German, QLocale::Germany);
}

MessageBoxWatcher::MessageBoxWatcher(QMessageBox::StandardButton answer) : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxWatcher::Look);
    timer_.start(10);
}

void MessageBoxWatcher::Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    SeenBox seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons()) {
        seen.buttons << button->text().remove(u'&');
    }
    seen.frame = box->frameGeometry();
    if (const QScreen* screen = box->screen()) {
        seen.screenArea = screen->availableGeometry();
    }
    boxes_.push_back(seen);

    QAbstractButton* button = box->button(answer_);
    if (button == nullptr) {
        button = box->escapeButton();
    }
    if (button != nullptr) {
        button->click();
    } else {
        box->reject();
    }
}

PasswordBoxWatcher::PasswordBoxWatcher(std::optional<QString> answer) : answer_(std::move(answer)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start(20);
}

void PasswordBoxWatcher::Look() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QInputDialog*>(widget);
        if (box == nullptr || !box->isVisible() ||
            box->objectName() != QStringLiteral("passwordBox")) {
            continue;
        }
        texts << box->labelText();
        titles << box->windowTitle();
        masked = masked && box->textEchoMode() == QLineEdit::Password;
        if (answer_) {
            box->setTextValue(*answer_);
            box->accept();
        } else {
            box->reject();
        }
    }
}

const OperationButton kOperationButtons[6] = {
    {"GenerateCA", "Gen Root CA"},   {"bGenSubCA", "Gen Sub CA"},   {"Button1", "Gen User Cert"},
    {"generateKey", "Generate Key"}, {"getVersion", "get version"}, {"checkRootCA", "checkRootCA"},
};

bool MakeChain() {
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = "localhost";
    parameters.Options.Key = KeyType::EcdsaP256;
    TextLog log;
    ScriptedDialogs dialogs; // yes to every question
    return GenerateChain(parameters, ChainChoice{}, log, dialogs).succeeded;
}

bool ButtonsAtRest(const QWidget& window) {
    for (const OperationButton& entry : kOperationButtons) {
        const auto* button = window.findChild<QPushButton*>(QString::fromLatin1(entry.name));
        if (button == nullptr || !button->isEnabled() ||
            button->text() != QString::fromLatin1(entry.caption)) {
            return false;
        }
    }
    return true;
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace sealbright::test

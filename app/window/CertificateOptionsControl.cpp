/*
 * Ties the working folder's certificate options to the main window. It adds the menu item that
 * opens the dialog and reads the folder's options file again whenever the window reports a folder
 * change. Options that are read or edited both pass through Apply, which stores them and pushes
 * them to the form, the key-size menu items and the status summary. Reading and writing both use
 * the current folder, ".".
 */
#include "window/CertificateOptionsControl.h"

#include "dialogs/CertificateOptionsDialog.h"
#include "dialogs/Dialogs.h"
#include "storage/OptionsFile.h"
#include "window/MainWindow.h"

#include <QAction>

#include <exception>

namespace sealbright {

CertificateOptionsControl::CertificateOptionsControl(MainWindow& window,
                                                     std::vector<std::string> registeredModules)
    : QObject(&window), window_(window), registeredModules_(std::move(registeredModules)) {
    action_ = new QAction(QStringLiteral("&Options..."), &window);
    action_->setObjectName(QStringLiteral("actionCertificateOptions"));
    connect(action_, &QAction::triggered, this, &CertificateOptionsControl::EditOptions);
    window.AddCertificateOptionsAction(action_);
    connect(&window, &MainWindow::WorkingFolderChanged, this,
            &CertificateOptionsControl::ReadFolderOptions);
    // Read once here so that the window shows the folder's options before any folder change.
    ReadFolderOptions();
}

void CertificateOptionsControl::EditOptions() {
    CertificateOptionsDialog dialog(options_, &window_, registeredModules_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const CertificateOptions options = dialog.Options();
    // The file is written before Apply, so if writing throws, Apply is not reached and the options
    // in force stay as they were.
    RunHandler(&window_, [&] {
        // The working folder is the current folder.
        WriteOptionsFile(".", options);
        Apply(options);
    });
}

void CertificateOptionsControl::ReadFolderOptions() {
    CertificateOptions options;
    try {
        options = ReadOptionsFile(".");
    } catch (const std::exception& error) {
        window_.ShowNote(QString::fromUtf8(error.what()));
    }
    Apply(options);
}

void CertificateOptionsControl::Apply(const CertificateOptions& options) {
    options_ = options;
    window_.Form().SetCertificateOptions(options);
    // The stepper's menu items follow the stepper.
    const bool rsa = options.Key == KeyType::Rsa;
    for (const char* name : {"actionDoubleKeySize", "actionHalveKeySize"}) {
        if (QAction* item = window_.findChild<QAction*>(QString::fromLatin1(name))) {
            item->setEnabled(rsa);
        }
    }
    // Shows the summary anew.
    window_.SetOptionsSummary([this](const QString& keySize) {
        return QString::fromStdString(OptionsSummary(options_, keySize.toStdString()));
    });
}

} // namespace sealbright

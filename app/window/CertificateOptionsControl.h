#pragma once

#include "parameters/CertificateOptions.h"
#include "token/ModuleList.h"

#include <QObject>

class QAction;

namespace sealbright {

class MainWindow;

// Puts the certificate options into the window: the "Certificate" menu's "Options..." item, which
// opens the "Certificate Options" dialog; the options of the working folder, read from its
// sealbright.ini at start and whenever the folder changes, and written there on OK; the form's
// key-size field and its stepper items for the key type; and the status bar's summary.
class CertificateOptionsControl : public QObject {
    Q_OBJECT

public:
    // `registeredModules`: those whose tokens the dialog lists when no module is typed.
    explicit CertificateOptionsControl(
        MainWindow& window, std::vector<std::string> registeredModules = RegisteredModules());

    const CertificateOptions& Options() const { return options_; }

    // Opens the dialog on the options in force; on OK keeps what it shows.
    void EditOptions();

private:
    // Reads sealbright.ini of the working folder; a file that cannot be read is named in the
    // status bar and the defaults are used until the dialog writes a new one.
    void ReadFolderOptions();
    void Apply(const CertificateOptions& options);

    MainWindow& window_;
    QAction* action_ = nullptr;
    CertificateOptions options_;
    std::vector<std::string> registeredModules_;
};

} // namespace sealbright

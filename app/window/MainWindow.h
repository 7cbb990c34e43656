#pragma once

#include "report/OperationOutcome.h"
#include "window/TForm1.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class QPushButton;

namespace sealbright {

class BackgroundTask;
class CertificatesWindow;
class StatusLabel;
class OcspDialog;

// Sealbright's window: the form TForm1, unchanged, with a menu bar above it and a status bar
// below it. The status bar shows the working folder, what the last operation wrote, and a
// summary of the certificate options in force.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(TForm1::LocaleSource localeSource = &QLocale::system,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    TForm1& Form() const { return *form_; }

    // Makes `folder` the working folder as if Sealbright had been started there, makes the
    // certificate folder in it and remembers it for the next start from the desktop. Refused
    // while an operation runs. A folder that cannot be entered is reported in the error box and
    // the working folder stays as it was; false then.
    bool OpenFolder(const QString& folder);

    // The "Certificate" menu's first place, above the key-size items, holds "Options...".
    void AddCertificateOptionsAction(QAction* action);

    // Gives the options summary of the status bar from the key-size field's text; asked again
    // whenever that text changes and when this is called. Without a call: DefaultOptionsSummary.
    using OptionsSummary = std::function<QString(const QString& keySize)>;
    void SetOptionsSummary(OptionsSummary summary);

    // A note in the status bar's message place, which the next operation's outcome replaces.
    void ShowNote(const QString& note);

signals:
    // After "Open Folder..." (or OpenFolder) has changed the working folder.
    void WorkingFolderChanged(const QString& folder);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenus();
    void createStatusBar();

    void ChooseFolder();
    void ShowAbout();
    void ShowCommands();
    void ShowCertificates();
    // The export and trust dialogs with `preferred` chosen, and the chain's check of a name.
    void ShowExport(const QString& preferred);
    void ShowTrust(bool install, const QString& preferred);
    // "Sign Request...": the dialog, then the signing with its choice.
    void ShowSignRequest();
    // "Import...": the dialog, then the import with its choice.
    void ShowImport();
    // "Revoke..." of the certificates window: the reason, then the revocation.
    void ShowRevoke(const QString& name);
    // "Publish CRL...": the authority and the CRL's days, then the CRL.
    void ShowPublishCrl(const QString& preferred);
    void ShowServeOcsp();
    void VerifyChainOf(const QString& name);
    // The renewal dialog for Certs/NAME.crt, then the renewal.
    void ShowRenew(const QString& name);
    void ShowFolder();
    void ShowOptionsSummary();
    void OperationStarted();
    void OperationEnded(const OperationOutcome& outcome);
    void CheckChainAfter(const OperationOutcome& outcome);
    // Reads the folder's certificates off the window's thread, once for the status bar's count
    // of those that end soon and the certificates window alike.
    void ReadFolder();

    TForm1* form_;
    QMenu* certificateMenu_ = nullptr;
    QAction* optionsPlace_ = nullptr; // the separator below "Options..."
    QAction* openFolder_ = nullptr;
    QAction* import_ = nullptr;
    QAction* export_ = nullptr;
    QAction* signRequest_ = nullptr;
    QAction* trust_ = nullptr;
    QAction* untrust_ = nullptr;
    QAction* publishCrl_ = nullptr;
    CertificatesWindow* certificates_ = nullptr; // made when first shown
    OcspDialog* ocsp_ = nullptr;                 // made when first shown, serving while open
    QPushButton* cancel_ = nullptr;              // cancels an operation of the menu
    StatusLabel* folder_ = nullptr;
    StatusLabel* outcome_ = nullptr;
    StatusLabel* verdict_ = nullptr;  // the chain's, once checked after an operation
    StatusLabel* expiring_ = nullptr; // how many certificates of the folder end soon
    StatusLabel* options_ = nullptr;
    OptionsSummary optionsSummary_;
    BackgroundTask* chainCheck_ = nullptr;
    BackgroundTask* folderRead_ = nullptr;
    QString succeededText_; // the running operation's outcome when it succeeds, if not its files
};

} // namespace sealbright

/*
 * Builds the main window around the TForm1 form. Its File, Certificate and Help menus open dialogs
 * and hand the chosen work to the form as menu operations. The status bar shows the working
 * folder, the last outcome, the chain verdict, the count of certificates that end soon and an
 * options summary. Two background tasks run beside the form: folderRead_ reads the folder's
 * inventory for that count and for the certificates window, and chainCheck_ verifies the user
 * certificate's chain after an operation writes a certificate. The form's OperationStarted and
 * OperationEnded signals disable and re-enable the menu items and refresh the bar, and opening
 * another folder cancels both tasks first.
 */
#include "window/MainWindow.h"

#include "base/ReadError.h"
#include "dialogs/CommandsView.h"
#include "dialogs/CrlDialog.h"
#include "dialogs/Dialogs.h"
#include "dialogs/ExportDialog.h"
#include "dialogs/ImportDialog.h"
#include "dialogs/OcspDialog.h"
#include "dialogs/RenewDialog.h"
#include "dialogs/RevokeDialog.h"
#include "dialogs/SignRequestDialog.h"
#include "dialogs/TrustDialog.h"
#include "operations/ImportOperation.h"
#include "operations/RevocationOperations.h"
#include "parameters/CertificatePaths.h"
#include "plan/CommandHistory.h"
#include "threads/BackgroundTask.h"
#include "verify/ChainVerification.h"
#include "verify/TlsHandshake.h"
#include "widgets/StatusBarFit.h"
#include "widgets/StatusLabel.h"
#include "window/AboutText.h"
#include "window/CertificatesWindow.h"
#include "window/StatusTexts.h"
#include "window/WorkingFolder.h"
#include "x509/CertificateReader.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <ctime>

namespace sealbright {
namespace {

// The folder label ignores its size hint, so without this floor the other parts could squeeze it
// to nothing.
constexpr int kFolderMinimumWidth = 140;

// The object name lets the menu be found by name. The accessible name drops the '&' mnemonic
// marks, so "&File" is announced as "File".
QMenu* AddMenu(QMenuBar* bar, const char* name, const QString& title) {
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    menu->setAccessibleName(QString(title).remove(u'&'));
    return menu;
}

// An empty key sequence, which most items pass, leaves the action with no shortcut.
QAction* AddAction(QMenu* menu, const char* name, const QString& text, const QKeySequence& keys) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    return action;
}

} // namespace

// The form becomes the central widget and so belongs to the window. createStatusBar reads the
// form's font and key size, and the options summary function is set in the initializer, so both
// must exist before that call. ReadFolder needs folderRead_, so it comes after both tasks are
// made. The expiring count appears when that first read finishes.
MainWindow::MainWindow(TForm1::LocaleSource localeSource, QWidget* parent)
    : QMainWindow(parent), form_(new TForm1(std::move(localeSource))),
      optionsSummary_(&DefaultOptionsSummary) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowIcon(form_->windowIcon());
    setCentralWidget(form_);
    createMenus();
    createStatusBar();

    connect(form_, &TForm1::OperationStarted, this, &MainWindow::OperationStarted);
    connect(form_, &TForm1::OperationEnded, this, &MainWindow::OperationEnded);
    connect(form_, &TForm1::KeySizeChanged, this, &MainWindow::ShowOptionsSummary);
    chainCheck_ = new BackgroundTask(this);
    folderRead_ = new BackgroundTask(this);
    ReadFolder();

    // The form keeps its own size; the bars are added around it.
    resize(sizeHint());
}

// Any running operation of the form is cancelled and waited for before the members and child
// widgets are destroyed.
MainWindow::~MainWindow() {
    form_->CancelAndWait();
}

void MainWindow::createMenus() {
    QMenu* file = AddMenu(menuBar(), "menuFile", QStringLiteral("&File"));
    openFolder_ = AddAction(file, "actionOpenFolder", QStringLiteral("&Open Folder..."),
                            QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openFolder_, &QAction::triggered, this, &MainWindow::ChooseFolder);
    import_ = AddAction(file, "actionImport", QStringLiteral("&Import..."), {});
    connect(import_, &QAction::triggered, this, &MainWindow::ShowImport);
    file->addSeparator();
    QAction* quit =
        AddAction(file, "actionQuit", QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // The stepper itself takes no focus; these items give the key size to the keyboard.
    certificateMenu_ = AddMenu(menuBar(), "menuCertificate", QStringLiteral("&Certificate"));
    // AddCertificateOptionsAction inserts its actions before this separator, so they stand at the
    // top of the menu.
    optionsPlace_ = certificateMenu_->addSeparator(); // hidden while nothing stands above it
    QAction* doubleKeySize =
        AddAction(certificateMenu_, "actionDoubleKeySize", QStringLiteral("&Double Key Size"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    // The action works as a press on the stepper's up arrow, so the form's own stepping rule
    // decides the new key size.
    connect(doubleKeySize, &QAction::triggered, this,
            [this] { form_->PressKeySizeArrow(UpDown::Button::Up); });
    QAction* halveKeySize =
        AddAction(certificateMenu_, "actionHalveKeySize", QStringLiteral("&Halve Key Size"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    connect(halveKeySize, &QAction::triggered, this,
            [this] { form_->PressKeySizeArrow(UpDown::Button::Down); });

    certificateMenu_->addSeparator();
    QAction* verify =
        AddAction(certificateMenu_, "actionVerifyChain", QStringLiteral("&Verify Chain"), {});
    // The user name is read when the item is clicked. VerifyChainOf copies the form's parameters
    // into the operation at that moment.
    connect(verify, &QAction::triggered, this,
            [this] { VerifyChainOf(QString::fromStdString(form_->Parameters().UserName)); });
    QAction* handshake = AddAction(certificateMenu_, "actionTestHandshake",
                                   QStringLiteral("&Test TLS Handshake"), {});
    // The parameters are captured by value, so the operation keeps the values it started with even
    // if the form's fields change while it runs.
    connect(handshake, &QAction::triggered, this, [this] {
        form_->StartMenuOperation([parameters = form_->Parameters()](OperationLog& log,
                                                                     UserDialogs& dialogs,
                                                                     const CancelToken& cancel) {
            return HandshakeOperation(parameters, parameters.UserName, log, dialogs, &cancel);
        });
    });
    QAction* commands =
        AddAction(certificateMenu_, "actionShowCommands", QStringLiteral("Show &Commands..."), {});
    connect(commands, &QAction::triggered, this, &MainWindow::ShowCommands);
    export_ = AddAction(certificateMenu_, "actionExport", QStringLiteral("&Export..."), {});
    connect(export_, &QAction::triggered, this,
            [this] { ShowExport(QString::fromStdString(form_->Parameters().UserName)); });
    signRequest_ =
        AddAction(certificateMenu_, "actionSignRequest", QStringLiteral("Sign Re&quest..."), {});
    connect(signRequest_, &QAction::triggered, this, &MainWindow::ShowSignRequest);
    trust_ = AddAction(certificateMenu_, "actionTrustRoot", QStringLiteral("T&rust Root..."), {});
    // Trusting and removing share one dialog, chosen by the first argument. Both start from the
    // form's CA name.
    connect(trust_, &QAction::triggered, this,
            [this] { ShowTrust(true, QString::fromStdString(form_->Parameters().CAName)); });
    untrust_ = AddAction(certificateMenu_, "actionUntrustRoot",
                         QStringLiteral("Re&move Root from Trust Stores..."), {});
    connect(untrust_, &QAction::triggered, this,
            [this] { ShowTrust(false, QString::fromStdString(form_->Parameters().CAName)); });
    publishCrl_ =
        AddAction(certificateMenu_, "actionPublishCrl", QStringLiteral("&Publish CRL..."), {});
    // The sub CA name is only the starting choice: the authority that signs the CRL comes from the
    // dialog.
    connect(publishCrl_, &QAction::triggered, this,
            [this] { ShowPublishCrl(QString::fromStdString(form_->Parameters().SubCAName)); });
    QAction* serveOcsp =
        AddAction(certificateMenu_, "actionServeOcsp", QStringLiteral("Serve &OCSP..."), {});
    connect(serveOcsp, &QAction::triggered, this, &MainWindow::ShowServeOcsp);
    certificateMenu_->addSeparator();
    QAction* certificates =
        AddAction(certificateMenu_, "actionCertificates", QStringLiteral("Certificate&s..."), {});
    // This item is not among those disabled while an operation runs, so the certificates window
    // can always be opened.
    connect(certificates, &QAction::triggered, this, &MainWindow::ShowCertificates);

    QMenu* help = AddMenu(menuBar(), "menuHelp", QStringLiteral("&Help"));
    QAction* about = AddAction(help, "actionAbout", QStringLiteral("&About Sealbright"), {});
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
}

void MainWindow::createStatusBar() {
    // In the form's font, so that the folder, the outcome and the options fit beside each other
    // below it. The outcome and the options are shown whole where they can be; the folder
    // gets the rest, and never less than a readable part.
    statusBar()->setFont(form_->font());
    folder_ = new StatusLabel;
    // The Ignored policy lets the folder shrink below its text, down to kFolderMinimumWidth. Its
    // stretch of 1 in addWidget gives it whatever room the other parts leave.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folder_->setMinimumWidth(kFolderMinimumWidth);
    folder_->setObjectName(QStringLiteral("workingFolder"));
    folder_->setAccessibleName(QStringLiteral("Working folder"));
    outcome_ = new StatusLabel;
    outcome_->setObjectName(QStringLiteral("operationOutcome"));
    outcome_->setAccessibleName(QStringLiteral("What the last operation wrote"));
    // The chain's verdict is never the part that is cut: the others give way first.
    verdict_ = new StatusLabel;
    verdict_->setObjectName(QStringLiteral("chainVerdict"));
    verdict_->setAccessibleName(QStringLiteral("Chain verdict"));
    verdict_->KeepWhole();
    expiring_ = new StatusLabel;
    expiring_->setObjectName(QStringLiteral("expiringCertificates"));
    expiring_->setAccessibleName(QStringLiteral("Certificates that end soon"));
    options_ = new StatusLabel;
    options_->setObjectName(QStringLiteral("optionsSummary"));
    options_->setAccessibleName(QStringLiteral("Certificate options"));
    statusBar()->addWidget(folder_, 1);
    statusBar()->addWidget(outcome_);
    statusBar()->addWidget(verdict_);
    statusBar()->addWidget(expiring_);
    // An operation of the menu has no button of its own to turn into "Cancel": this one stands
    // in for it while such an operation runs.
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelMenuOperation"));
    cancel_->setAccessibleName(QStringLiteral("Cancel the running operation"));
    // Escape presses this button as well.
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel_->hide();
    // The button is connected straight to the form, which owns the running operation.
    connect(cancel_, &QPushButton::clicked, form_, &TForm1::CancelOperation);
    statusBar()->addWidget(cancel_);
    // A permanent widget sits at the right end, where QStatusBar's temporary messages do not cover
    // it.
    statusBar()->addPermanentWidget(options_);
    // Each part shown whole at the window's size: the options, the count of certificates that
    // end soon (the certificates window shows them), the outcome and the folder give way in
    // that order, first to their short forms; the verdict never.
    new StatusBarFit(statusBar(), {options_, expiring_, outcome_, folder_, verdict_});
    // Only the folder and options are filled at start. The outcome and verdict wait for an
    // operation, and the expiring count waits for the first folder read.
    ShowFolder();
    ShowOptionsSummary();
}

// Returns false without doing anything while the form runs an operation. entered turns true only
// after EnterFolder returns without throwing. If it throws, the later steps in the lambda are
// skipped, no read starts, and false is returned.
bool MainWindow::OpenFolder(const QString& folder) {
    if (form_->IsRunning()) {
        return false;
    }
    bool entered = false;
    // A check of the old folder's chain must not read the new folder's files.
    chainCheck_->Cancel();
    // A read still running would otherwise report the old folder's inventory.
    folderRead_->Cancel();
    RunHandler(this, [&] {
        EnterFolder(folder);
        entered = true;
        form_->EnterWorkingFolder();
        ShowFolder();
        // The old folder's outcome, verdict and expiring count no longer apply. The read started
        // below fills in the count again.
        outcome_->SetFullText({});
        verdict_->SetFullText({});
        expiring_->SetFullText({});
        emit WorkingFolderChanged(CurrentFolder());
        RememberFolder(CurrentFolder());
    });
    if (entered) {
        ReadFolder();
    }
    return entered;
}

void MainWindow::ChooseFolder() {
    if (form_->IsRunning()) {
        return;
    }
    // The dialog opens at the current folder. It is cancelled, or accepted with nothing selected,
    // then nothing changes, and only the first selected path is opened.
    QFileDialog dialog(this, QStringLiteral("Open Folder"), CurrentFolder());
    dialog.setObjectName(QStringLiteral("openFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    OpenFolder(dialog.selectedFiles().front());
}

void MainWindow::AddCertificateOptionsAction(QAction* action) {
    // Each inserted action lands just before the separator, so actions keep the order in which
    // they were added.
    certificateMenu_->insertAction(optionsPlace_, action);
}

void MainWindow::SetOptionsSummary(OptionsSummary summary) {
    // The summary is a function of the key size. It is called now and again on every
    // KeySizeChanged from the form.
    optionsSummary_ = std::move(summary);
    ShowOptionsSummary();
}

void MainWindow::ShowNote(const QString& note) {
    // A note takes the outcome's place and clears the verdict, so that no earlier verdict stands
    // beside it.
    outcome_->SetFullText(note);
    verdict_->SetFullText({});
}

void MainWindow::ShowAbout() {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setWindowTitle(QStringLiteral("About Sealbright"));
    // Plain text keeps AboutText from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(AboutText());
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::ShowCommands() {
    // The folder's recorded commands are read inside RunHandler. An empty script gets a message
    // instead of an empty view.
    RunHandler(this, [this] {
        const std::string script = CommandsScript();
        if (script.empty()) {
            QMessageBox::information(this, QStringLiteral("Commands"),
                                     QStringLiteral("No commands recorded in this folder yet"));
            return;
        }
        CommandsView view(QString::fromStdString(script), this);
        view.exec();
    });
}

// The certificates window lives beside the main window; shown again, it reads the folder anew.
void MainWindow::ShowCertificates() {
    // The window is made once, with this window as parent, and kept afterwards. Its buttons call
    // back into this window. ShowExport, ShowTrust, ShowRenew, ShowRevoke and ShowPublishCrl
    // return at once while the form runs an operation.
    if (certificates_ == nullptr) {
        CertificatesWindow::Actions actions;
        actions.exportCertificate = [this](const QString& name) { ShowExport(name); };
        actions.trustRoot = [this](const QString& name) { ShowTrust(true, name); };
        actions.verifyChain = [this](const QString& name) { VerifyChainOf(name); };
        actions.renewCertificate = [this](const QString& name) { ShowRenew(name); };
        actions.revokeCertificate = [this](const QString& name) { ShowRevoke(name); };
        actions.publishCrl = [this](const QString& name) { ShowPublishCrl(name); };
        actions.refresh = [this] { ReadFolder(); };
        certificates_ = new CertificatesWindow(std::move(actions), this);
    }
    // This also runs for a newly made window, whose first Show comes from this read. ReadFolder
    // marks the window as reading before the task starts.
    ReadFolder();
    certificates_->show();
    certificates_->raise();
    certificates_->activateWindow();
}

void MainWindow::VerifyChainOf(const QString& name) {
    // There is no IsRunning check here; whether the operation starts is left to
    // StartMenuOperation. The name is converted to std::string so the operation holds its own
    // copy.
    form_->StartMenuOperation([parameters = form_->Parameters(),
                               name = name.toStdString()](OperationLog& log, UserDialogs& dialogs,
                                                          const CancelToken& cancel) {
        return VerifyChainOperation(parameters, name, log, dialogs, &cancel);
    });
}

void MainWindow::ShowRenew(const QString& name) {
    if (form_->IsRunning()) {
        return;
    }
    // The dialog is offered the certificate's present lifetime in days, read from its file. Only
    // ReadError is caught: it shows an error box and no dialog.
    long long days = 0;
    try {
        days = LifetimeDays(ReadCertificate(CertificatePath(name.toStdString())));
    } catch (const ReadError& error) {
        ShowErrorBox(this, QString::fromStdString(error.what()));
        return;
    }
    RenewDialog dialog(name, days, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    form_->StartMenuOperation([parameters = form_->SigningParameters(),
                               choice = dialog.Choice()](OperationLog& log, UserDialogs& dialogs,
                                                         const CancelToken& cancel) {
        return RenewCertificate(parameters, choice, log, dialogs, &cancel);
    });
}

void MainWindow::ShowExport(const QString& preferred) {
    if (form_->IsRunning()) {
        return;
    }
    // The parameters are read before the dialog, which receives only the preferred name. Their key
    // password is added to the choice afterwards.
    const CertParameters parameters = form_->Parameters();
    ExportDialog dialog(preferred, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    ExportChoice choice = dialog.Choice();
    choice.keyPassword = parameters.KeyPasswd;
    form_->StartMenuOperation(
        [choice](OperationLog& log, UserDialogs& dialogs, const CancelToken& cancel) {
            return ExportCertificate(choice, log, dialogs, &cancel);
        });
}

void MainWindow::ShowSignRequest() {
    if (form_->IsRunning()) {
        return;
    }
    // The dialog starts from the signing parameters, and the operation takes the dialog's
    // parameters back rather than the form's.
    SignRequestDialog dialog(form_->SigningParameters(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    form_->StartMenuOperation([parameters = dialog.Parameters(),
                               choice = dialog.Choice()](OperationLog& log, UserDialogs& dialogs,
                                                         const CancelToken& cancel) {
        return SignRequest(parameters, choice, log, dialogs, &cancel);
    });
}

void MainWindow::ShowImport() {
    if (form_->IsRunning()) {
        return;
    }
    ImportDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    form_->StartMenuOperation([parameters = form_->SigningParameters(),
                               choice = dialog.Choice()](OperationLog& log, UserDialogs& dialogs,
                                                         const CancelToken& cancel) {
        return ImportFiles(parameters, choice, log, dialogs, &cancel);
    });
}

void MainWindow::ShowRevoke(const QString& name) {
    if (form_->IsRunning()) {
        return;
    }
    RevokeDialog dialog(name, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The name and the chosen reason are copied into the operation, so the dialog can go when this
    // method returns.
    form_->StartMenuOperation([parameters = form_->SigningParameters(), name = name.toStdString(),
                               reason = dialog.Reason()](OperationLog& log, UserDialogs& dialogs,
                                                         const CancelToken& cancel) {
        return RevokeCertificate(parameters, name, reason, log, dialogs, &cancel);
    });
}

void MainWindow::ShowPublishCrl(const QString& preferred) {
    if (form_->IsRunning()) {
        return;
    }
    CrlDialog dialog(preferred, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    form_->StartMenuOperation([parameters = form_->SigningParameters(), name = dialog.Authority(),
                               crlDays = dialog.CrlDays()](OperationLog& log, UserDialogs& dialogs,
                                                           const CancelToken& cancel) {
        return PublishCrl(parameters, name, crlDays, log, dialogs, &cancel);
    });
}

void MainWindow::ShowServeOcsp() {
    // One dialog, which goes on serving while it is open beside the window; closed, it stops.
    if (ocsp_ != nullptr && ocsp_->IsServing()) {
        ocsp_->show();
        ocsp_->raise();
        ocsp_->activateWindow();
        return;
    }
    // A dialog that stopped serving is replaced by a new one built from the current parameters. On
    // first use ocsp_ is null, and deleting null does nothing.
    delete ocsp_;
    ocsp_ = new OcspDialog(form_->SigningParameters(),
                           QString::fromStdString(form_->Parameters().SubCAName), this);
    ocsp_->show();
}

void MainWindow::ShowTrust(bool install, const QString& preferred) {
    if (form_->IsRunning()) {
        return;
    }
    // preferred is captured by reference, which is sound because only the dialog reads it, within
    // this call.
    RunHandler(this, [this, install, &preferred] {
        // The stores are built from the environment on each call and shared. The operation's copy
        // of the pointer keeps them alive after this call returns.
        const auto stores =
            std::make_shared<const TrustStores>(MakeTrustStores(TrustLocations::FromEnvironment()));
        TrustDialog dialog(install, preferred, stores, this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        // The stores' files are not the working folder's: "Nothing changed" would be wrong.
        succeededText_ = install ? QStringLiteral("Root trusted by the chosen stores")
                                 : QStringLiteral("Root removed from the chosen stores");
        const bool started = form_->StartMenuOperation(
            [choice = dialog.Choice(), stores](OperationLog& log, UserDialogs& dialogs,
                                               const CancelToken& cancel) {
                return TrustOperation(choice, *stores, log, dialogs, &cancel);
            });
        // A start that was refused must not leave this text behind for the success of a later,
        // unrelated operation.
        if (!started) {
            succeededText_.clear();
        }
    });
}

void MainWindow::ShowFolder() {
    folder_->SetFullText(CurrentFolder());
    // The short form, shown when the bar gives way, is the last element of the folder's path.
    folder_->SetShortText(QFileInfo(CurrentFolder()).fileName());
}

void MainWindow::ShowOptionsSummary() {
    const QString summary = optionsSummary_(form_->KeySize());
    options_->SetFullText(summary);
    // The short form is the summary up to its first " · ". A summary without that separator stays
    // whole.
    options_->SetShortText(summary.section(QStringLiteral(" \u00b7 "), 0, 0));
}

void MainWindow::OperationStarted() {
    // A running chain check is cancelled, since the operation may change the files it reads. The
    // Cancel button shows only for an operation the form reports as started from the menu.
    chainCheck_->Cancel();
    openFolder_->setEnabled(false);
    import_->setEnabled(false);
    export_->setEnabled(false);
    signRequest_->setEnabled(false);
    trust_->setEnabled(false);
    untrust_->setEnabled(false);
    publishCrl_->setEnabled(false);
    cancel_->setVisible(form_->RunningFromMenu());
    outcome_->SetFullText({});
    verdict_->SetFullText({});
}

void MainWindow::OperationEnded(const OperationOutcome& outcome) {
    openFolder_->setEnabled(true);
    import_->setEnabled(true);
    export_->setEnabled(true);
    signRequest_->setEnabled(true);
    trust_->setEnabled(true);
    untrust_->setEnabled(true);
    publishCrl_->setEnabled(true);
    cancel_->hide();
    // The trust text replaces the outcome only on success, and then there is no short form.
    // succeededText_ is cleared in every case, so it serves one operation only. The chain check
    // and the folder read follow, since the operation may have written files.
    const bool ownText = outcome.succeeded && !succeededText_.isEmpty();
    outcome_->SetFullText(ownText ? succeededText_ : OutcomeText(outcome));
    outcome_->SetShortText(ownText ? QString() : ShortOutcomeText(outcome));
    succeededText_.clear();
    CheckChainAfter(outcome);
    ReadFolder();
}

void MainWindow::ReadFolder() {
    // A folder may hold many certificates. Asked again while it reads, the newest read counts.
    struct FolderRead {
        std::time_t now = 0;
        Inventory inventory;
    };
    // An open certificates window shows that it is reading before the task starts.
    if (certificates_ != nullptr) {
        certificates_->ShowReading();
    }
    // The first function reads the folder and takes its own time once. The expiring count and the
    // certificates window therefore judge the same inventory against the same now. Its cancel
    // token is not consulted. The second function receives the result and updates the bar and, if
    // it exists, the window.
    folderRead_->Run(
        [](const CancelToken&) {
            FolderRead read;
            read.now = std::time(nullptr);
            read.inventory = ReadInventory(read.now);
            return read;
        },
        [this](FolderRead read) {
            expiring_->SetFullText(ExpiringText(read.inventory));
            if (certificates_ != nullptr) {
                certificates_->Show(std::move(read.inventory), read.now);
            }
        });
}

// After an operation that made a certificate, the chain of the user certificate is checked for
// the status bar, once it and an issuer of it exist.
void MainWindow::CheckChainAfter(const OperationOutcome& outcome) {
    // Any written file ending in ".crt" counts as a made certificate. A failed outcome never leads
    // to a check.
    const bool madeCertificate =
        std::any_of(outcome.writtenFiles.begin(), outcome.writtenFiles.end(),
                    [](const std::string& file) { return file.ends_with(".crt"); });
    if (!outcome.succeeded || !madeCertificate) {
        return;
    }
    const CertParameters parameters = form_->CurrentParameters();
    // A chain that stops short of a root (its root replaced by another) is checked as it is:
    // the verifiers say that it breaks.
    CertificateChain chain = ChainOf(parameters.UserName);
    // Fewer than two paths means the user certificate or any issuer of it is missing. The verdict
    // then stays empty, as OperationStarted left it.
    if (chain.paths.size() < 2) {
        return;
    }
    // The paths move into the task, and the summary is written to the verdict when the task ends.
    // OperationStarted and OpenFolder cancel this task.
    chainCheck_->Run(
        [paths = std::move(chain.paths)](const CancelToken& cancel) {
            return QString::fromStdString(
                VerificationSummary(VerifyChain(paths, FindVerifierPrograms(), &cancel)));
        },
        [this](const QString& summary) { verdict_->SetFullText(summary); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing waits for the form's operation, as the destructor also does, before the base class
    // handles the event.
    form_->CancelAndWait();
    QMainWindow::closeEvent(event);
}

} // namespace sealbright

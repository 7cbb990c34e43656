#include "dialogs/ExportDialog.h"

#include "widgets/CertificateList.h"
#include "widgets/Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace sealbright {
namespace {

QCheckBox* Box(const char* name, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLineEdit* PasswordField(const char* name, const QString& accessibleName, QWidget* parent) {
    auto* field = Named(new QLineEdit(parent), name, accessibleName);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

ExportDialog::ExportDialog(const QString& preferred, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("Export"));

    certificate_ = MakeCertificateList(QStringLiteral("exportCertificate"),
                                       QStringLiteral("Certificate"), preferred, this);

    folder_ = new QLineEdit(QString::fromLatin1(kDefaultExportFolder).mid(2), this);
    folder_->setObjectName(QStringLiteral("exportFolder"));
    folder_->setAccessibleName(QStringLiteral("Target folder"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setObjectName(QStringLiteral("exportBrowse"));
    connect(browse, &QPushButton::clicked, this, &ExportDialog::ChooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);

    fullchain_ = Box("exportFullchain", this);
    fullchain_->setChecked(true);
    chain_ = Box("exportChain", this);
    key_ = Box("exportKey", this);
    p12_ = Box("exportP12", this);
    der_ = Box("exportDer", this);
    crl_ = Box("exportCrl", this);
    publish_ = Box("exportPublish", this);
    publish_->setText(QStringLiteral("Every authority's CRL and certificate in DER, NAME.crl and "
                                     "NAME.crt (the published address)"));
    legacy_ = Box("exportP12Legacy", this);
    legacy_->setText(QStringLiteral(
        "Compatible with older systems (Windows Server 2016 and 2019, macOS keychain, Java 8)"));
    password_ = PasswordField("exportPassword", QStringLiteral("Export password"), this);
    repeated_ =
        PasswordField("exportPasswordRepeated", QStringLiteral("Repeat the export password"), this);
    for (QWidget* p12Part : std::initializer_list<QWidget*>{legacy_, password_, repeated_}) {
        p12Part->setEnabled(false);
        connect(p12_, &QCheckBox::toggled, p12Part, &QWidget::setEnabled);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Certificate:"), certificate_);
    // A row of a layout has no buddy of its own: the label points at the folder's field.
    auto* folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
    folderLabel->setObjectName(QStringLiteral("exportFolderLabel"));
    folderLabel->setBuddy(folder_);
    form->addRow(folderLabel, folderRow);
    auto* files_ = new QVBoxLayout;
    for (QCheckBox* box : {fullchain_, chain_, key_, p12_}) {
        files_->addWidget(box);
    }
    auto* p12Form = new QFormLayout;
    p12Form->setContentsMargins(24, 0, 0, 0);
    p12Form->addRow(QStringLiteral("Export &password:"), password_);
    p12Form->addRow(QStringLiteral("&Repeat:"), repeated_);
    p12Form->addRow(legacy_);
    files_->addLayout(p12Form);
    files_->addWidget(der_);
    files_->addWidget(crl_);
    files_->addWidget(publish_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(files_);
    layout->addWidget(buttons);

    connect(certificate_, &QComboBox::currentTextChanged, this, &ExportDialog::UpdateNames);
    UpdateNames();
}

void ExportDialog::UpdateNames() {
    const QString name = certificate_->currentText().isEmpty() ? QStringLiteral("NAME")
                                                               : certificate_->currentText();
    fullchain_->setText(name + QStringLiteral(".fullchain.pem: the certificate and its issuers "
                                              "but the root (servers)"));
    chain_->setText(name + QStringLiteral(".chain.pem: the issuers, the root last (CA bundle)"));
    key_->setText(name + QStringLiteral(".key.pem: the private key without password"));
    p12_->setText(name +
                  QStringLiteral(".p12: key, certificate and chain (browsers, Windows, Java)"));
    der_->setText(name + QStringLiteral(".der: the certificate in DER"));
    crl_->setText(name + QStringLiteral(".crl.pem: the CRLs of its chain (servers that check "
                                        "clients)"));
}

void ExportDialog::ChooseFolder() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Export to"), folder_->text());
    if (!chosen.isEmpty()) {
        folder_->setText(chosen);
    }
}

ExportChoice ExportDialog::Choice() const {
    ExportChoice choice;
    choice.name = certificate_->currentText().toStdString();
    choice.folder = folder_->text().toStdString();
    choice.fullchain = fullchain_->isChecked();
    choice.chain = chain_->isChecked();
    choice.key = key_->isChecked();
    choice.p12 = p12_->isChecked();
    choice.p12Legacy = choice.p12 && legacy_->isChecked();
    choice.der = der_->isChecked();
    choice.crl = crl_->isChecked();
    choice.publish = publish_->isChecked();
    if (choice.p12) {
        choice.exportPassword = password_->text().toStdString();
    }
    return choice;
}

void ExportDialog::accept() {
    if (p12_->isChecked() && password_->text() != repeated_->text()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The export passwords do not match."));
        return;
    }
    QDialog::accept();
}

} // namespace sealbright

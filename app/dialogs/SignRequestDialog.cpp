#include "dialogs/SignRequestDialog.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "widgets/Named.h"
#include "x509/CertificateReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sealbright {
namespace {

// A label that shows a fact of the request, selectable so that a key's digest can be copied.
QLabel* FactLabel(const char* name, const QString& accessibleName, QWidget* parent) {
    auto* label = Named(new QLabel(parent), name, accessibleName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QLineEdit* Field(const char* name, const QString& accessibleName, const QString& text,
                 QWidget* parent) {
    return Named(new QLineEdit(text, parent), name, accessibleName);
}

constexpr CertificatePurpose kPurposes[] = {CertificatePurpose::TlsServer,
                                            CertificatePurpose::TlsClient,
                                            CertificatePurpose::TlsServerAndClient};

} // namespace

SignRequestDialog::SignRequestDialog(const CertParameters& parameters, QWidget* parent)
    : QDialog(parent), parameters_(parameters) {
    setObjectName(QStringLiteral("signRequestDialog"));
    setWindowTitle(QStringLiteral("Sign Request"));

    file_ = Field("signRequestFile", QStringLiteral("Request file"), {}, this);
    auto* browse = new QPushButton(QStringLiteral("&Choose..."), this);
    browse->setObjectName(QStringLiteral("signRequestChoose"));
    browse->setAccessibleName(QStringLiteral("Choose the request file"));
    connect(browse, &QPushButton::clicked, this, &SignRequestDialog::ChooseRequest);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);

    subject_ = FactLabel("signRequestSubject", QStringLiteral("Subject of the request"), this);
    requestNames_ = FactLabel("signRequestNames", QStringLiteral("Names of the request"), this);
    key_ = FactLabel("signRequestKey", QStringLiteral("Key of the request"), this);
    verdict_ = FactLabel("signRequestVerdict", QStringLiteral("Signature of the request"), this);

    name_ = Field("signRequestName", QStringLiteral("Certificate name"), {}, this);
    days_ = Field("signRequestDays", QStringLiteral("Validity in days"),
                  QString::fromStdString(parameters.ValidityCA), this);
    purpose_ = new QComboBox(this);
    purpose_->setObjectName(QStringLiteral("signRequestPurpose"));
    purpose_->setAccessibleName(QStringLiteral("Purpose"));
    for (const CertificatePurpose purpose : kPurposes) {
        purpose_->addItem(QString::fromStdString(PurposeName(purpose)));
        if (purpose == parameters.Options.Purpose) {
            purpose_->setCurrentIndex(purpose_->count() - 1);
        }
    }
    names_ = new QPlainTextEdit(this);
    names_->setObjectName(QStringLiteral("signRequestAltNames"));
    names_->setAccessibleName(QStringLiteral("Subject alternative names, one per line"));
    names_->setTabChangesFocus(true);
    subCA_ = new QCheckBox(QStringLiteral("Sign as a s&ub CA (root signs)"), this);
    subCA_->setObjectName(QStringLiteral("signRequestSubCA"));
    subCA_->setAccessibleName(QStringLiteral("Sign as a sub CA (root signs)"));
    issuer_ = FactLabel("signRequestIssuer", QStringLiteral("Signed by"), this);
    connect(subCA_, &QCheckBox::toggled, this, &SignRequestDialog::ShowRole);

    auto* form = new QFormLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&Request:"), this);
    fileLabel->setObjectName(QStringLiteral("signRequestFileLabel"));
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, fileRow);
    form->addRow(QStringLiteral("Subject:"), subject_);
    form->addRow(QStringLiteral("Names:"), requestNames_);
    form->addRow(QStringLiteral("Key:"), key_);
    form->addRow(QStringLiteral("Signature:"), verdict_);
    form->addRow(subCA_);
    form->addRow(QStringLiteral("Signed by:"), issuer_);
    form->addRow(QStringLiteral("Certificate &name:"), name_);
    form->addRow(QStringLiteral("&Validity (days):"), days_);
    form->addRow(QStringLiteral("&Purpose:"), purpose_);
    form->addRow(QStringLiteral("&Subject alternative names:"), names_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    sign_ = buttons->button(QDialogButtonBox::Ok);
    sign_->setText(QStringLiteral("Si&gn"));
    sign_->setObjectName(QStringLiteral("signRequestSign"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(file_, &QLineEdit::textChanged, this, &SignRequestDialog::ReadRequestFile);
    ReadRequestFile();
}

void SignRequestDialog::SetRequestFile(const QString& file) {
    file_->setText(file);
}

void SignRequestDialog::ChooseRequest() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Sign Request"), file_->text(),
        QStringLiteral("Certificate requests (*.csr *.req *.pem *.der);;All files (*)"));
    if (!chosen.isEmpty()) {
        file_->setText(chosen);
    }
}

// What the request holds, read again whenever the file's name changes.
void SignRequestDialog::ReadRequestFile() {
    request_.reset();
    subject_->clear();
    requestNames_->clear();
    key_->clear();
    const std::string file = file_->text().toStdString();
    if (file.empty()) {
        verdict_->setText(QStringLiteral("Choose the request to sign."));
    } else {
        try {
            RequestFacts request = ReadRequest(file, DisplayPath(file));
            subject_->setText(QString::fromStdString(request.subject.text));
            key_->setText(QString::fromStdString(request.key.Description() + ", SHA-256 " +
                                                 request.key.sha256));
            QStringList lines;
            try {
                const std::vector<AltName> names = RequestAltNames(request);
                for (const AltName& name : names) {
                    lines.append(QString::fromStdString(name.Value));
                }
                requestNames_->setText(QString::fromStdString(
                    request.subjectAltNames
                        ? NamesText(names)
                        : "none: the common name, when it is a host name or an address"));
            } catch (const InputError& error) {
                requestNames_->setText(QString::fromUtf8(error.what()));
            }
            if (names_->toPlainText() == shownNames_) {
                shownNames_ = lines.join(u'\n');
                names_->setPlainText(shownNames_);
            }
            if (request.signatureValid) {
                verdict_->setText(QStringLiteral("It verifies with the request's key."));
                request_ = std::move(request);
            } else {
                verdict_->setText(QStringLiteral(
                    "It does not verify with the request's key: the request was damaged or "
                    "changed after it was made, and is not signed."));
            }
        } catch (const ReadError& error) {
            verdict_->setText(QString::fromUtf8(error.what()) + u'.');
        }
    }
    // The name follows the file until it is typed.
    if (name_->text() == shownName_) {
        shownName_ = QString::fromStdString(DefaultCertificateName(file));
        name_->setText(shownName_);
    }
    sign_->setEnabled(request_.has_value());
    ShowRole();
}

void SignRequestDialog::ShowRole() {
    // A sub CA gets no names and no TLS purpose of its own.
    const bool user = !subCA_->isChecked();
    purpose_->setEnabled(user);
    names_->setEnabled(user);
    issuer_->setText(QString::fromStdString(
        DisplayPath(CertificatePath(user ? parameters_.SubCAName : parameters_.CAName)) +
        (user ? ", as a user certificate" : ", as a subordinate certificate authority")));
}

SignRequestChoice SignRequestDialog::Choice() const {
    SignRequestChoice choice;
    choice.request = file_->text().toStdString();
    choice.name = name_->text().toStdString();
    choice.subCA = subCA_->isChecked();
    if (names_->toPlainText() != shownNames_) {
        const QStringList lines = names_->toPlainText().split(u'\n');
        std::vector<std::string> typed;
        for (const QString& line : lines) {
            typed.push_back(line.toStdString());
        }
        choice.names = std::move(typed);
    }
    if (request_) {
        choice.confirmedRequest = request_->pem;
    }
    return choice;
}

CertParameters SignRequestDialog::Parameters() const {
    CertParameters parameters = parameters_;
    parameters.ValidityCA = days_->text().toStdString();
    parameters.Options.Purpose = kPurposes[std::max(0, purpose_->currentIndex())];
    return parameters;
}

} // namespace sealbright

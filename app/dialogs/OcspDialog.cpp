#include "dialogs/OcspDialog.h"

#include "widgets/CertificateList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sealbright {
namespace {

QString NotServing() {
    return QStringLiteral("Not serving.");
}

QPlainTextEdit* MakeMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("ocspLog"));
    memo->setAccessibleName(QStringLiteral("Requests the responder answered"));
    memo->setReadOnly(true);
    memo->setMinimumSize(520, 200);
    return memo;
}

} // namespace

OcspDialog::OcspDialog(CertParameters parameters, const QString& preferred, QWidget* parent)
    : QDialog(parent), parameters_(std::move(parameters)), memo_(MakeMemo(this)), log_(*memo_),
      dialogs_(*this), runner_(log_, dialogs_, this) {
    setObjectName(QStringLiteral("ocspDialog"));
    setWindowTitle(QStringLiteral("Serve OCSP"));

    authority_ =
        MakeCertificateList(QStringLiteral("ocspAuthority"),
                            QStringLiteral("Authority the responder answers for"), preferred, this);
    authority_->insertItem(0, QStringLiteral("Every authority"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("ocspPort"));
    port_->setAccessibleName(QStringLiteral("Port of the responder"));
    port_->setRange(1, 65535);
    port_->setValue(kDefaultOcspPort);
    address_ = new QLabel(NotServing(), this);
    address_->setObjectName(QStringLiteral("ocspAddress"));
    address_->setWordWrap(true);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Authority:"), authority_);
    form->addRow(QStringLiteral("&Port:"), port_);
    form->addRow(QStringLiteral("Address:"), address_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    serve_ = buttons->addButton(QStringLiteral("&Serve"), QDialogButtonBox::ActionRole);
    serve_->setObjectName(QStringLiteral("ocspServe"));
    connect(serve_, &QPushButton::clicked, this, &OcspDialog::ServeOrStop);
    connect(buttons, &QDialogButtonBox::rejected, this, &OcspDialog::reject);
    connect(&runner_, &OperationRunner::Finished, this,
            [this](const OperationOutcome&, std::exception_ptr error) {
                Ended();
                if (error) {
                    RunHandler(this, [error] { std::rethrow_exception(error); });
                }
            });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(memo_);
    layout->addWidget(buttons);
}

OcspDialog::~OcspDialog() {
    runner_.CancelAndWait();
}

void OcspDialog::closeEvent(QCloseEvent* event) {
    runner_.CancelAndWait();
    QDialog::closeEvent(event);
}

void OcspDialog::reject() {
    runner_.CancelAndWait();
    QDialog::reject();
}

void OcspDialog::ServeOrStop() {
    if (runner_.IsRunning()) {
        runner_.Cancel();
        serve_->setEnabled(false); // until it has stopped
        return;
    }
    OcspChoice choice;
    if (authority_->currentIndex() > 0) {
        choice.authority = authority_->currentText().toStdString();
    }
    choice.port = port_->value();
    const bool started = runner_.Start([this, parameters = parameters_,
                                        choice](OperationLog& log, UserDialogs& dialogs,
                                                const CancelToken& cancel) {
        return ServeOcsp(parameters, choice, log, dialogs, cancel,
                         [this](const std::vector<ServedAuthority>& served) {
                             // From the worker: shown on the window's thread, and dropped
                             // there when the dialog has gone.
                             QMetaObject::invokeMethod(
                                 this, [this, served] { Serving(served); }, Qt::QueuedConnection);
                         });
    });
    if (started) {
        serve_->setText(QStringLiteral("&Stop"));
        authority_->setEnabled(false);
        port_->setEnabled(false);
        address_->setText(QStringLiteral("Starting..."));
    }
}

void OcspDialog::Serving(const std::vector<ServedAuthority>& served) {
    if (!runner_.IsRunning()) {
        return;
    }
    QStringList lines;
    for (const ServedAuthority& authority : served) {
        lines << QStringLiteral("http://127.0.0.1:%1/ (Certs/%2.crt)")
                     .arg(authority.port)
                     .arg(QString::fromStdString(authority.name));
    }
    lines << (served.size() == 1
                  ? QStringLiteral("The OpenSSL program's responder listens on every interface "
                                   "of this machine at that port.")
                  : QStringLiteral("The OpenSSL program's responder listens on every interface "
                                   "of this machine at those ports."));
    address_->setText(lines.join(QLatin1Char('\n')));
}

void OcspDialog::Ended() {
    serve_->setText(QStringLiteral("&Serve"));
    serve_->setEnabled(true);
    authority_->setEnabled(true);
    port_->setEnabled(true);
    address_->setText(NotServing());
}

} // namespace sealbright

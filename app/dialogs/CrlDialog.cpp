/*
 * Asks which authority publishes its CRL, or whether every authority does, and how many days
 * remain until the next update. Authority() and CrlDays() return both answers as strings, in the
 * form a command line takes them.
 */
#include "dialogs/CrlDialog.h"

#include "openssl/AuthorityCommands.h"
#include "parameters/ParameterChecks.h"
#include "widgets/CertificateList.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sealbright {

CrlDialog::CrlDialog(const QString& preferred, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("crlDialog"));
    setWindowTitle(QStringLiteral("Publish CRL"));

    authority_ =
        MakeCertificateList(QStringLiteral("crlAuthority"),
                            QStringLiteral("Authority that publishes its CRL"), preferred, this);
    // Clients that check CRLs check every level: publishing them all is the usual choice.
    authority_->insertItem(0, QStringLiteral("Every authority"));
    // Falls back to "Every authority" when there is no preferred authority or it is not listed.
    // Otherwise the list's own selection stays.
    if (preferred.isEmpty() || authority_->findText(preferred) < 0) {
        authority_->setCurrentIndex(0);
    }
    days_ = new QSpinBox(this);
    days_->setObjectName(QStringLiteral("crlDays"));
    days_->setAccessibleName(QStringLiteral("Days until the next CRL"));
    // The spin box keeps the value between 1 and kMaxCrlDays.
    days_->setRange(1, static_cast<int>(kMaxCrlDays));
    days_->setValue(kDefaultCrlDays);
    days_->setSuffix(QStringLiteral(" days"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Authority:"), authority_);
    form->addRow(QStringLiteral("&Next update in:"), days_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Publish"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CrlDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CrlDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::string CrlDialog::Authority() const {
    // Index 0 is "Every authority", and it gives an empty string. Any other index gives that
    // authority's name.
    return authority_->currentIndex() == 0 ? std::string()
                                           : authority_->currentText().toStdString();
}

std::string CrlDialog::CrlDays() const {
    // The value as decimal text: 30 becomes "30".
    return std::to_string(days_->value());
}

} // namespace sealbright

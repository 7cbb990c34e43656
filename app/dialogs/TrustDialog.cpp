#include "dialogs/TrustDialog.h"

#include "threads/BackgroundTask.h"
#include "widgets/CertificateList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>

namespace sealbright {
namespace {

const QString kChecking = QStringLiteral("checking...");

// What a store says about the root, one line per place; a store of one place says it alone.
QString StateText(const StoreStatus& status) {
    if (!status.missing.empty()) {
        return QString::fromStdString(status.missing);
    }
    QStringList lines;
    for (const StoreReport& report : status.reports) {
        const QString state = QString::fromStdString(report.state);
        lines << (report.place == status.caption
                      ? state
                      : QString::fromStdString(report.place) + QStringLiteral(": ") + state);
    }
    return lines.join(u'\n');
}

bool TrustsTheRoot(const StoreStatus& status) {
    return std::any_of(status.reports.begin(), status.reports.end(),
                       [](const StoreReport& report) { return report.state == "trusted"; });
}

} // namespace

TrustDialog::TrustDialog(bool install, const QString& preferred,
                         std::shared_ptr<const TrustStores> stores, QWidget* parent)
    : QDialog(parent), install_(install) {
    setObjectName(QStringLiteral("trustDialog"));
    setWindowTitle(install ? QStringLiteral("Trust Root")
                           : QStringLiteral("Remove Root from Trust Stores"));

    certificate_ = MakeCertificateList(QStringLiteral("trustCertificate"),
                                       QStringLiteral("Root certificate"), preferred, this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Root certificate:"), certificate_);

    auto* list = new QGridLayout;
    list->setColumnStretch(1, 1);
    for (const std::unique_ptr<TrustStore>& store : *stores) {
        StoreRow row{store->Key(), QString::fromStdString(store->Caption()), nullptr, nullptr};
        const QString key = QString::fromStdString(row.key);
        row.box = new QCheckBox(row.caption, this);
        row.box->setObjectName(QStringLiteral("trustStore_") + key);
        row.box->setEnabled(false);
        row.state = new QLabel(this);
        row.state->setObjectName(QStringLiteral("trustState_") + key);
        row.state->setAccessibleName(row.caption + QStringLiteral(": state"));
        row.state->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const int line = list->rowCount();
        list->addWidget(row.box, line, 0, Qt::AlignTop);
        list->addWidget(row.state, line, 1, Qt::AlignTop);
        connect(row.box, &QCheckBox::toggled, this, &TrustDialog::UpdateOk);
        rows_.push_back(row);
    }

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("trustNote"));
    note_->setAccessibleName(QStringLiteral("Note"));
    note_->setWordWrap(true);
    note_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(install ? QStringLiteral("&Trust") : QStringLiteral("Re&move"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TrustDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TrustDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(list);
    layout->addWidget(note_);
    layout->addWidget(buttons);

    stores_ = std::move(stores);
    check_ = new BackgroundTask(this);
    connect(certificate_, &QComboBox::currentTextChanged, this, &TrustDialog::StartCheck);
    StartCheck();
}

TrustDialog::~TrustDialog() {
    check_->Cancel();
}

TrustChoice TrustDialog::Choice() const {
    TrustChoice choice;
    choice.certificate = "./Certs/" + certificate_->currentText().toStdString() + ".crt";
    choice.install = install_;
    for (const StoreRow& row : rows_) {
        if (row.box->isEnabled() && row.box->isChecked()) {
            choice.stores.push_back(row.key);
        }
    }
    return choice;
}

void TrustDialog::StartCheck() {
    rootReady_ = false;
    note_->hide();
    for (const StoreRow& row : rows_) {
        row.box->setEnabled(false);
    }
    if (certificate_->currentText().isEmpty()) {
        check_->Cancel();
        checking_ = false;
        for (const StoreRow& row : rows_) {
            row.state->clear();
        }
        note_->setText(QStringLiteral("There is no certificate in Certs."));
        note_->show();
        UpdateOk();
        return;
    }
    checking_ = true;
    for (const StoreRow& row : rows_) {
        row.state->setText(kChecking);
        row.box->setAccessibleDescription(kChecking);
    }
    UpdateOk();
    // The stores run certutil, keytool and the OpenSSL program: the window must not wait for
    // them, and a new choice cancels their commands (which end within a second).
    check_->Run(
        [stores = stores_, certificate = Choice().certificate](const CancelToken& cancel) {
            TrustOverview overview;
            try {
                overview = CheckTrustStores(certificate, *stores, &cancel);
            } catch (const std::exception& error) {
                overview = {};
                overview.problem = "Cannot check the trust stores: " + std::string(error.what());
            }
            return overview;
        },
        [this](const TrustOverview& overview) { ShowOverview(overview); });
}

void TrustDialog::ShowOverview(const TrustOverview& overview) {
    checking_ = false;
    // The engine refuses, with its reason in `problem`, a certificate that is no root.
    const bool root = overview.problem.empty();
    rootReady_ = root;
    for (const StoreRow& row : rows_) {
        const auto status =
            std::find_if(overview.stores.begin(), overview.stores.end(),
                         [&](const StoreStatus& store) { return store.key == row.key; });
        if (status == overview.stores.end()) {
            row.state->clear();
            row.box->setAccessibleDescription({});
            continue;
        }
        const QString state = StateText(*status);
        row.state->setText(state);
        row.box->setAccessibleDescription(state);
        const bool usable = status->missing.empty();
        row.box->setEnabled(usable && root);
        if (!usable) {
            row.box->setChecked(false);
        } else if (!install_) {
            row.box->setChecked(TrustsTheRoot(*status));
        } else if (!defaultsShown_) {
            row.box->setChecked(row.key == "nss" || row.key == "firefox");
        }
    }
    if (install_ && root) {
        defaultsShown_ = true;
    }

    QString note;
    if (!overview.problem.empty()) {
        note = QString::fromStdString(overview.problem);
    } else if (install_ && !overview.root.nameConstraints) {
        note = QStringLiteral(
            "This root has no name constraints: once trusted, it can vouch for any name.");
    }
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    UpdateOk();
}

void TrustDialog::UpdateOk() {
    const bool chosen = std::any_of(rows_.begin(), rows_.end(), [](const StoreRow& row) {
        return row.box->isEnabled() && row.box->isChecked();
    });
    ok_->setEnabled(!checking_ && rootReady_ && chosen);
}

} // namespace sealbright

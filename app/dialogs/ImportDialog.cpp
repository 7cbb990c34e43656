#include "dialogs/ImportDialog.h"

#include "widgets/Named.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sealbright {
namespace {

QLineEdit* MakeField(const char* name, const QString& accessible, QWidget* parent) {
    return Named(new QLineEdit(parent), name, accessible);
}

QPushButton* MakeBrowse(const char* name, const QString& accessible, QWidget* parent) {
    return Named(new QPushButton(QStringLiteral("Browse..."), parent), name, accessible);
}

QHBoxLayout* Row(QLineEdit* field, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    return row;
}

ImportKind KindAt(int index) {
    switch (index) {
    case 1:
        return ImportKind::Pkcs12;
    case 2:
        return ImportKind::EasyRsa;
    case 3:
        return ImportKind::Certificate;
    default:
        return ImportKind::Authority;
    }
}

} // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("importDialog"));
    setWindowTitle(QStringLiteral("Import"));

    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("importKind"));
    kind_->setAccessibleName(QStringLiteral("What to import"));
    kind_->addItems({QStringLiteral("A CA's certificate and key (mkcert, cfssl, openssl ca)"),
                     QStringLiteral("A PKCS #12 file"), QStringLiteral("An easy-rsa PKI folder"),
                     QStringLiteral("A certificate an authority of the folder issued")});
    source_ = MakeField("importSource", QStringLiteral("File to import"), this);
    browseSource_ = MakeBrowse("importBrowseSource", QStringLiteral("Choose the file"), this);
    key_ = MakeField("importKey", QStringLiteral("Its key file"), this);
    browseKey_ = MakeBrowse("importBrowseKey", QStringLiteral("Choose the key file"), this);
    name_ = MakeField("importName", QStringLiteral("Name in Certs"), this);
    name_->setPlaceholderText(QStringLiteral("CA for a root, sub_CA for a CA the root signs"));
    password_ = MakeField("importPassword", QStringLiteral("Password of the key or file"), this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("none"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Import:"), kind_);
    sourceLabel_ = new QLabel(QStringLiteral("&Certificate:"), this);
    sourceLabel_->setBuddy(source_);
    form->addRow(sourceLabel_, Row(source_, browseSource_));
    keyLabel_ = new QLabel(QStringLiteral("&Key:"), this);
    keyLabel_->setBuddy(key_);
    form->addRow(keyLabel_, Row(key_, browseKey_));
    form->addRow(QStringLiteral("&Name:"), name_);
    form->addRow(QStringLiteral("&Password:"), password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ImportDialog::reject);
    connect(kind_, &QComboBox::currentIndexChanged, this, &ImportDialog::ShowFieldsOfKind);
    connect(browseSource_, &QPushButton::clicked, this,
            [this] { Browse(source_, KindAt(kind_->currentIndex()) == ImportKind::EasyRsa); });
    connect(browseKey_, &QPushButton::clicked, this, [this] { Browse(key_, false); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    ShowFieldsOfKind();
}

void ImportDialog::ShowFieldsOfKind() {
    const ImportKind kind = KindAt(kind_->currentIndex());
    sourceLabel_->setText(kind == ImportKind::Pkcs12    ? QStringLiteral("&PKCS #12 file:")
                          : kind == ImportKind::EasyRsa ? QStringLiteral("&PKI folder:")
                                                        : QStringLiteral("&Certificate:"));
    const bool key = kind == ImportKind::Authority || kind == ImportKind::Certificate;
    keyLabel_->setVisible(key);
    key_->setVisible(key);
    browseKey_->setVisible(key);
}

void ImportDialog::Browse(QLineEdit* field, bool folder) {
    const QString chosen =
        folder
            ? QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the PKI folder"),
                                                field->text())
            : QFileDialog::getOpenFileName(this, QStringLiteral("Choose the file"), field->text());
    if (!chosen.isEmpty()) {
        field->setText(chosen);
    }
}

ImportChoice ImportDialog::Choice() const {
    ImportChoice choice;
    choice.kind = KindAt(kind_->currentIndex());
    const std::string source = source_->text().toStdString();
    switch (choice.kind) {
    case ImportKind::Pkcs12:
        choice.pkcs12 = source;
        break;
    case ImportKind::EasyRsa:
        choice.easyRsa = source;
        break;
    case ImportKind::Authority:
    case ImportKind::Certificate:
        choice.certificate = source;
        choice.key = key_->text().toStdString();
        break;
    }
    choice.name = name_->text().trimmed().toStdString();
    choice.password = password_->text().toStdString();
    return choice;
}

} // namespace sealbright

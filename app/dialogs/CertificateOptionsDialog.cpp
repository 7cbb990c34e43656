/*
 * Builds the Certificate Options dialog, fills it from a CertificateOptions and reads it back. The
 * constructor creates each group of widgets, lays them out, and then ShowOptions fills the fields
 * and starts a token search. Options() casts combo box indices straight to enums, so each combo
 * box's item order must match its enum. Token searches run through BackgroundTask, and ShowTokens
 * rebuilds keyStore_ so that item i+1 stands for tokens_[i]. accept() runs the checks in field
 * order and focuses the field whose check failed.
 */
#include "dialogs/CertificateOptionsDialog.h"

#include "base/InputError.h"
#include "dialogs/Dialogs.h"
#include "threads/BackgroundTask.h"
#include "token/TokenChecks.h"
#include "widgets/Named.h"
#include "x509/SubjectAltName.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sealbright {
namespace {

// What a line edit puts around its text: its frame and its text's margin on both sides, with a
// few pixels to spare.
constexpr int kLineEditPadding = 16;

// The accessible name is the label text without its mnemonic marker, so "&Key type" is spoken as
// "Key type".
QLabel* BuddyLabel(const QString& text, QWidget* buddy, const char* name) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return Named(label, name, QString(text).remove(u'&'));
}

// Each item's index is its position in `items`. Options() and ShowOptions() cast that index to and
// from an enum.
QComboBox* Choices(const QStringList& items, const char* name, const QString& spoken) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    return Named(combo, name, spoken);
}

// A field for an http address that the certificates carry, its hint as tool tip and description.
QLineEdit* AddressField(const char* name, const QString& spoken, const QString& example,
                        const QString& hint) {
    auto* field = Named(new QLineEdit, name, spoken);
    // The example shows while the field is empty, and the hint serves both as tool tip and as
    // accessible description.
    field->setPlaceholderText(example);
    field->setAccessibleDescription(hint);
    field->setToolTip(hint);
    return field;
}

QPlainTextEdit* LinesEdit(const char* name, const QString& spoken, const QString& hint) {
    auto* edit = new QPlainTextEdit;
    // Tab goes on to the next field; a line feed is typed with Enter.
    edit->setTabChangesFocus(true);
    edit->setPlaceholderText(hint);
    edit->setAccessibleDescription(hint);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return Named(edit, name, spoken);
}

// Empty text gives no lines rather than one empty line. Otherwise empty lines are kept: "a\n\nb"
// gives "a", "", "b", and a trailing line feed gives a trailing empty line.
std::vector<std::string> Lines(const QPlainTextEdit& edit) {
    const QString text = edit.toPlainText();
    std::vector<std::string> lines;
    if (!text.isEmpty()) {
        for (const QString& line : text.split(u'\n')) {
            lines.push_back(line.toStdString());
        }
    }
    return lines;
}

// Reverses Lines: {"a", "b"} becomes "a\nb", and an empty vector gives empty text.
QString Text(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) {
        text << QString::fromStdString(line);
    }
    return text.join(u'\n');
}

} // namespace

CertificateOptionsDialog::CertificateOptionsDialog(const CertificateOptions& options,
                                                   QWidget* parent,
                                                   std::vector<std::string> registeredModules)
    : QDialog(parent), registeredModules_(std::move(registeredModules)) {
    // Created before ShowOptions, which starts the first search with it.
    finding_ = new BackgroundTask(this);
    setObjectName(QStringLiteral("CertificateOptionsDialog"));
    setWindowTitle(tr("Certificate Options"));
    setAccessibleName(windowTitle());
    // The widgets must all exist before createLayout places them. ShowOptions comes last because
    // the signals it triggers read the other fields through Options().
    createKeyType();
    createSubjectAltNames();
    createPurpose();
    createNameConstraints();
    createCrlUrl();
    createKeyStore();
    createButtons();
    createLayout();
    ShowOptions(options);
}

void CertificateOptionsDialog::createKeyType() {
    QStringList types;
    // This order must match the values of KeyType, because Options() casts the selected index to
    // KeyType.
    for (const KeyType type :
         {KeyType::Rsa, KeyType::EcdsaP256, KeyType::EcdsaP384, KeyType::Ed25519}) {
        types << QString::fromStdString(KeyTypeName(type));
    }
    keyType_ = Choices(types, "cbKeyType", tr("Key type"));
    keyTypeLabel_ = BuddyLabel(tr("&Key type"), keyType_, "lKeyType");
    keyTypeNote_ = Named(new QLabel(tr("Browsers do not accept Ed25519 for TLS.")), "lKeyTypeNote",
                         tr("Note on Ed25519"));
    keyTypeNote_->setWordWrap(true);
    // Shows or hides the Ed25519 note whenever the choice changes.
    connect(keyType_, &QComboBox::currentIndexChanged, this,
            &CertificateOptionsDialog::UpdateKeyTypeNote);
}

void CertificateOptionsDialog::createSubjectAltNames() {
    subjectAltNames_ =
        LinesEdit("mSubjectAltNames", tr("Subject alternative names"),
                  tr("One name per line: host names, IP addresses, e-mail addresses. Empty: "
                     "the names come from the common name and the e-mail address."));
    subjectAltNamesLabel_ =
        BuddyLabel(tr("Subject &alternative names"), subjectAltNames_, "lSubjectAltNames");
}

void CertificateOptionsDialog::createPurpose() {
    QStringList purposes;
    // This order must match the values of CertificatePurpose, for the same cast in Options().
    for (const CertificatePurpose purpose :
         {CertificatePurpose::TlsServer, CertificatePurpose::TlsClient,
          CertificatePurpose::TlsServerAndClient}) {
        purposes << QString::fromStdString(PurposeName(purpose));
    }
    purpose_ = Choices(purposes, "cbPurpose", tr("Purpose"));
    purposeLabel_ = BuddyLabel(tr("&Purpose"), purpose_, "lPurpose");
}

void CertificateOptionsDialog::createNameConstraints() {
    // In the order of NameConstraintsChoice.
    constraints_ = Choices(
        {tr("None"), tr("The names of the user certificate"), tr("The permitted names below")},
        "cbNameConstraints", tr("Name constraints"));
    constraintsLabel_ = BuddyLabel(tr("&Name constraints"), constraints_, "lNameConstraints");
    permittedNames_ = LinesEdit("mPermittedNames", tr("Permitted names"),
                                tr("One per line: a DNS suffix such as .test or "
                                   "example.internal, or an IP range such as 10.0.0.0/8 or "
                                   "fd00::/8."));
    permittedNamesLabel_ = BuddyLabel(tr("Pe&rmitted names"), permittedNames_, "lPermittedNames");
    // Verifiers hold a sub CA only to the kinds of name its constraints list; an exclusion of
    // every DNS name would make GnuTLS refuse every leaf with a common name.
    constraintsNote_ =
        Named(new QLabel(tr("These constraints permit addresses alone: verifiers let any DNS name "
                            "pass below the sub CA, so Sealbright refuses DNS names itself. That "
                            "binds only what this folder issues, not the leaves of a CA server "
                            "signed here as a sub CA.")),
              "lConstraintsNote", tr("Note on the name constraints"));
    constraintsNote_->setWordWrap(true);
    connect(constraints_, &QComboBox::currentIndexChanged, this,
            &CertificateOptionsDialog::UpdatePermittedNames);
    // Both lists go into Options(), from which PermittedSubtreesFor works out the subtrees, so a
    // change in either one can change whether the note shows.
    for (QPlainTextEdit* lines : {permittedNames_, subjectAltNames_}) {
        connect(lines, &QPlainTextEdit::textChanged, this,
                &CertificateOptionsDialog::UpdateConstraintsNote);
    }
}

void CertificateOptionsDialog::createCrlUrl() {
    crlUrl_ = AddressField("eCrlUrl", tr("CRL address"), tr("http://crl.lab.test/sub_CA.crl"),
                           tr("Where clients fetch the sub CA's CRL, put into the user "
                              "certificates: http://crl.lab.test/sub_CA.crl. Empty: none."));
    crlUrlLabel_ = BuddyLabel(tr("CRL a&ddress"), crlUrl_, "lCrlUrl");

    crlBaseUrl_ = AddressField(
        "eCrlBaseUrl", tr("Published address"), tr("http://pki.lab.test/"),
        tr("Where a web server publishes the folder of export --publish: each certificate gets "
           "its issuer's CRL and certificate there, http://pki.lab.test/sub_CA.crl and "
           "http://pki.lab.test/sub_CA.crt. Empty: none."));
    crlBaseUrlLabel_ = BuddyLabel(tr("Pu&blished address"), crlBaseUrl_, "lCrlBaseUrl");

    ocspUrl_ = AddressField("eOcspUrl", tr("OCSP address"), tr("http://ocsp.lab.test/"),
                            tr("Where the OCSP responders answer: each certificate gets its "
                               "issuer's, http://ocsp.lab.test/sub_CA. Empty: none."));
    ocspUrlLabel_ = BuddyLabel(tr("OCSP addr&ess"), ocspUrl_, "lOcspUrl");
}

void CertificateOptionsDialog::createKeyStore() {
    // Only "In files" at first. ShowTokens adds one item for each token.
    keyStore_ = Choices({tr("In files")}, "cbKeyStore", tr("Keys of the authorities"));
    keyStore_->setAccessibleDescription(
        tr("Where the keys of the root and the sub CA are made and kept: in files of Certs, or "
           "on a PKCS #11 token, which signs with them and never gives them out."));
    keyStoreLabel_ = BuddyLabel(tr("Keys of the a&uthorities"), keyStore_, "lKeyStore");
    module_ = Named(new QLineEdit, "eModule", tr("PKCS #11 module"));
    module_->setPlaceholderText(tr("Empty: the modules of p11-kit's list"));
    module_->setAccessibleDescription(module_->placeholderText());
    // Wide enough for the whole placeholder, with the frame and the text's own margins around it.
    module_->setMinimumWidth(module_->fontMetrics().horizontalAdvance(module_->placeholderText()) +
                             kLineEditPadding);
    moduleLabel_ = BuddyLabel(tr("PKCS #11 &module"), module_, "lModule");
    findTokens_ = Named(new QPushButton(tr("&Find Tokens")), "bFindTokens", tr("Find Tokens"));
    // Keeps Find Tokens from becoming the default button, so Enter still goes to OK.
    findTokens_->setAutoDefault(false);
    connect(findTokens_, &QPushButton::clicked, this, &CertificateOptionsDialog::FindTokens);
}

CertificateOptionsDialog::~CertificateOptionsDialog() = default;

bool CertificateOptionsDialog::FindingTokens() const {
    return finding_->IsRunning();
}

std::string CertificateOptionsDialog::ChosenToken() const {
    // Index 0 is "In files" and gives an empty label. Index n maps to tokens_[n-1]. An empty combo
    // box (index -1) also gives an empty label.
    const int index = keyStore_->currentIndex();
    return index > 0 ? tokens_[static_cast<std::size_t>(index - 1)].label : std::string();
}

void CertificateOptionsDialog::FindTokens() {
    // Trimmed, so a field holding only spaces counts as empty and the registered modules are
    // searched.
    const std::string module = module_->text().trimmed().toStdString();
    // Each module alone, in its own time limit: a module that waits (a card reader waiting for
    // a device) holds neither the others nor the dialog.
    std::vector<std::string> modules =
        module.empty() ? registeredModules_ : std::vector<std::string>{module};
    // The work gets its own copy of the module list and touches no widget. The second callback
    // receives the tokens found.
    finding_->Run(
        [modules = std::move(modules)](const CancelToken& cancel) {
            // The qualified name calls the free function that lists tokens, not this member.
            return sealbright::FindTokens(modules, &cancel);
        },
        [this](const std::vector<TokenListing>& found) {
            // The choice as it is now: it may have changed while the tokens were listed.
            ShowTokens(found, ChosenToken());
        });
}

void CertificateOptionsDialog::ShowTokens(const std::vector<TokenListing>& found,
                                          const std::string& chosen) {
    // Replaced as a whole; the combo box items below are rebuilt to match it.
    tokens_ = found;
    // A token chosen before stays a choice, found or not (it may not be inserted now).
    if (!chosen.empty() &&
        std::none_of(tokens_.begin(), tokens_.end(),
                     [&chosen](const TokenListing& token) { return token.label == chosen; })) {
        // A kept choice has no module, so Options() leaves Pkcs11Module as it was typed.
        tokens_.push_back(TokenListing{chosen, {}, {}});
    }
    // Rebuilt in the order of tokens_, so that item i+1 stays paired with tokens_[i].
    keyStore_->clear();
    keyStore_->addItem(tr("In files"));
    int current = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        keyStore_->addItem(tr("On the token '%1'").arg(QString::fromStdString(tokens_[i].label)));
        // The first match wins. With labels "A", "A" and the choice "A", the index becomes 1.
        if (current == 0 && tokens_[i].label == chosen) {
            current = static_cast<int>(i) + 1;
        }
    }
    // With no choice, or an empty one, this stays 0, which is "In files".
    keyStore_->setCurrentIndex(current);
}

void CertificateOptionsDialog::createButtons() {
    buttons_ = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel),
                     "buttons", tr("OK and Cancel"));
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    // The standard button's text without its mnemonic becomes its accessible name, so "&OK" is
    // spoken as "OK".
    Named(ok, "bOK", ok->text().remove(u'&'));
    QPushButton* cancel = buttons_->button(QDialogButtonBox::Cancel);
    Named(cancel, "bCancel", cancel->text().remove(u'&'));
    // accept is overridden, so OK runs the checks before the dialog closes.
    connect(buttons_, &QDialogButtonBox::accepted, this, &CertificateOptionsDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &CertificateOptionsDialog::reject);
}

void CertificateOptionsDialog::createLayout() {
    auto* form = new QFormLayout;
    form->setObjectName(QStringLiteral("form"));
    form->addRow(keyTypeLabel_, keyType_);
    form->addRow(nullptr, keyTypeNote_);
    form->addRow(subjectAltNamesLabel_, subjectAltNames_);
    form->addRow(purposeLabel_, purpose_);
    form->addRow(constraintsLabel_, constraints_);
    form->addRow(permittedNamesLabel_, permittedNames_);
    form->addRow(nullptr, constraintsNote_);
    form->addRow(crlUrlLabel_, crlUrl_);
    form->addRow(crlBaseUrlLabel_, crlBaseUrl_);
    form->addRow(ocspUrlLabel_, ocspUrl_);
    form->addRow(keyStoreLabel_, keyStore_);
    auto* module = new QHBoxLayout;
    // The module field takes the spare width, and Find Tokens keeps its own size.
    module->addWidget(module_, 1);
    module->addWidget(findTokens_);
    form->addRow(moduleLabel_, module);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);

    // The tab order is set explicitly and follows the rows of the form, including the nested
    // module row.
    setTabOrder(keyType_, subjectAltNames_);
    setTabOrder(subjectAltNames_, purpose_);
    setTabOrder(purpose_, constraints_);
    setTabOrder(constraints_, permittedNames_);
    setTabOrder(permittedNames_, crlUrl_);
    setTabOrder(crlUrl_, crlBaseUrl_);
    setTabOrder(crlBaseUrl_, ocspUrl_);
    setTabOrder(ocspUrl_, keyStore_);
    setTabOrder(keyStore_, module_);
    setTabOrder(module_, findTokens_);
    setTabOrder(findTokens_, buttons_);
}

void CertificateOptionsDialog::ShowOptions(const CertificateOptions& options) {
    // The enum value is used as the index, which relies on the item order in createKeyType.
    keyType_->setCurrentIndex(static_cast<int>(options.Key));
    subjectAltNames_->setPlainText(Text(options.SubjectAltNames));
    purpose_->setCurrentIndex(static_cast<int>(options.Purpose));
    constraints_->setCurrentIndex(static_cast<int>(options.Constraints));
    permittedNames_->setPlainText(Text(options.PermittedNames));
    crlUrl_->setText(QString::fromStdString(options.CrlUrl));
    crlBaseUrl_->setText(QString::fromStdString(options.CrlBaseUrl));
    ocspUrl_->setText(QString::fromStdString(options.OcspUrl));
    module_->setText(QString::fromStdString(options.Pkcs11Module));
    // Shows only the saved token at first, so that it is selected while the search runs. The
    // result then rebuilds the list around whatever is chosen when it arrives.
    ShowTokens({}, options.Token);
    FindTokens();
    // Called directly because a new combo box is already at index 0, and setCurrentIndex(0) emits
    // no currentIndexChanged.
    UpdateKeyTypeNote();
    UpdatePermittedNames();
    keyType_->setFocus();
}

void CertificateOptionsDialog::UpdateKeyTypeNote() {
    keyTypeNote_->setVisible(keyType_->currentIndex() == static_cast<int>(KeyType::Ed25519));
}

void CertificateOptionsDialog::UpdatePermittedNames() {
    // Outside the List choice the permitted names are disabled but keep their text, which
    // Options() leaves out.
    const bool list = constraints_->currentIndex() == static_cast<int>(NameConstraintsChoice::List);
    permittedNamesLabel_->setEnabled(list);
    permittedNames_->setEnabled(list);
    UpdateConstraintsNote();
}

void CertificateOptionsDialog::UpdateConstraintsNote() {
    bool addressesAlone = false;
    try {
        // PermittedSubtreesFor throws InputError for a line it cannot read. The note then stays
        // hidden.
        const std::vector<PermittedSubtree> subtrees = PermittedSubtreesFor(Options());
        addressesAlone =
            ListsKind(subtrees, AltNameType::Ip) && !ListsKind(subtrees, AltNameType::Dns);
    } catch (const InputError&) {
        // Lines still being typed: OK names them.
    }
    constraintsNote_->setVisible(addressesAlone);
}

CertificateOptions CertificateOptionsDialog::Options() const {
    CertificateOptions options;
    options.Key = static_cast<KeyType>(keyType_->currentIndex());
    options.SubjectAltNames = Lines(*subjectAltNames_);
    options.Purpose = static_cast<CertificatePurpose>(purpose_->currentIndex());
    options.Constraints = static_cast<NameConstraintsChoice>(constraints_->currentIndex());
    // Lines in the disabled list are dropped, so the checks never see text that does not apply.
    if (options.Constraints == NameConstraintsChoice::List) {
        options.PermittedNames = Lines(*permittedNames_);
    }
    // Unlike the module path, the addresses are taken untrimmed.
    options.CrlUrl = crlUrl_->text().toStdString();
    options.CrlBaseUrl = crlBaseUrl_->text().toStdString();
    options.OcspUrl = ocspUrl_->text().toStdString();
    options.Pkcs11Module = module_->text().trimmed().toStdString();
    // A store index above 0 means a token was chosen, and it maps to tokens_[store - 1].
    if (const int store = keyStore_->currentIndex(); store > 0) {
        const TokenListing& token = tokens_[static_cast<std::size_t>(store - 1)];
        options.Token = token.label;
        // Chosen from the list of every module, the token names the module that holds it.
        if (options.Pkcs11Module.empty()) {
            options.Pkcs11Module = token.module;
        }
    }
    return options;
}

void CertificateOptionsDialog::accept() {
    const CertificateOptions options = Options();
    // The field to go back to when the check fails: the names first, then what the name
    // constraints need.
    QWidget* field = subjectAltNames_;
    try {
        ParseSubjectAltNames(options.SubjectAltNames);
        field = crlUrl_;
        CheckCrlUrl(options.CrlUrl);
        field = crlBaseUrl_;
        CheckCrlBaseUrl(options.CrlBaseUrl);
        field = ocspUrl_;
        CheckOcspUrl(options.OcspUrl);
        // CheckCertificateOptions returns focus to the subject alternative names, or to the
        // permitted names when the list choice is on.
        field = subjectAltNames_;
        if (options.Constraints == NameConstraintsChoice::List) {
            field = permittedNames_;
        }
        CheckCertificateOptions(options);
        field = module_;
        // An empty module passes, which means p11-kit's list. "opensc-pkcs11.so" fails because it
        // does not start with '/'.
        if (!options.Pkcs11Module.empty() && !options.Pkcs11Module.starts_with('/')) {
            throw InputError("The PKCS #11 module must be an absolute path, such as "
                             "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");
        }
    } catch (const InputError& error) {
        // The dialog stays open, with the field of the failed check focused.
        ShowErrorBox(this, QString::fromStdString(error.what()));
        field->setFocus();
        return;
    }
    // Reached only when every check has passed.
    QDialog::accept();
}

} // namespace sealbright

#pragma once

#include "parameters/CertificateOptions.h"
#include "token/ModuleList.h"
#include "token/TokenTool.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sealbright {

class BackgroundTask;

// The "Certificate Options" dialog: "Key type", "Subject alternative names", "Purpose" and
// "Name constraints" with its list of permitted names, "CRL address", "Keys of the authorities" (in
// files, or on one of the PKCS #11 tokens found, listed again with "Find Tokens" for the module
// typed in "PKCS #11 module", or in each module of p11-kit's list), then OK and Cancel. The tokens
// are listed off the window's thread, each module in a time limit of its own; a token chosen
// from the list names its module in the options when none is typed. Each field has a label that is
// its buddy (with a mnemonic), the text fields pass Tab on, and every widget carries an objectName
// and an accessible name, so that the dialog is used by keyboard alone and by assistive technology.
// OK checks the typed lines first: a line that is no name or entry, or name constraints that would
// be empty, is shown in the error box, and the dialog stays open with the field concerned focused.
class CertificateOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // `registeredModules`: the modules whose tokens are listed while the module field is empty.
    explicit CertificateOptionsDialog(
        const CertificateOptions& options, QWidget* parent = nullptr,
        std::vector<std::string> registeredModules = RegisteredModules());
    ~CertificateOptionsDialog() override;

    // True while the tokens are being listed.
    bool FindingTokens() const;

    // The options as the fields show them, the lines as typed. The permitted names are part of
    // them with the list choice only.
    CertificateOptions Options() const;

    void accept() override;

private:
    void createKeyType();
    void createSubjectAltNames();
    void createPurpose();
    void createNameConstraints();
    void createCrlUrl();
    void createKeyStore();
    // Lists the tokens of the module typed (p11-kit's list when empty), keeping the choice.
    void FindTokens();
    void ShowTokens(const std::vector<TokenListing>& found, const std::string& chosen);
    std::string ChosenToken() const;
    void createButtons();
    void createLayout();
    void ShowOptions(const CertificateOptions& options);
    void UpdateKeyTypeNote();
    void UpdatePermittedNames();
    // Shows the note on constraints that permit addresses and no DNS name.
    void UpdateConstraintsNote();

    QLabel* keyTypeLabel_ = nullptr;
    QComboBox* keyType_ = nullptr;
    QLabel* keyTypeNote_ = nullptr;
    QLabel* subjectAltNamesLabel_ = nullptr;
    QPlainTextEdit* subjectAltNames_ = nullptr;
    QLabel* purposeLabel_ = nullptr;
    QComboBox* purpose_ = nullptr;
    QLabel* constraintsLabel_ = nullptr;
    QComboBox* constraints_ = nullptr;
    QLabel* permittedNamesLabel_ = nullptr;
    QPlainTextEdit* permittedNames_ = nullptr;
    QLabel* constraintsNote_ = nullptr;
    QLabel* crlUrlLabel_ = nullptr;
    QLineEdit* crlUrl_ = nullptr;
    QLabel* crlBaseUrlLabel_ = nullptr;
    QLineEdit* crlBaseUrl_ = nullptr;
    QLabel* ocspUrlLabel_ = nullptr;
    QLineEdit* ocspUrl_ = nullptr;
    QLabel* keyStoreLabel_ = nullptr;
    QComboBox* keyStore_ = nullptr;    // "In files", then "On the token 'LABEL'" for each found
    std::vector<TokenListing> tokens_; // keyStore_'s items after the first; a kept choice has
                                       // no module
    std::vector<std::string> registeredModules_;
    BackgroundTask* finding_ = nullptr;
    QLabel* moduleLabel_ = nullptr;
    QLineEdit* module_ = nullptr;
    QPushButton* findTokens_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace sealbright

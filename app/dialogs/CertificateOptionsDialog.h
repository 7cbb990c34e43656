#pragma once

#include "parameters/CertificateOptions.h"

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

// The "Certificate Options" dialog: "Key type", "Subject alternative names", "Purpose" and
// "Name constraints" with its list of permitted names, "CRL address", "Keys of the authorities" (in
// files, or on one of the PKCS #11 tokens found, listed again with "Find Tokens" for the module
// typed in "PKCS #11 module"), then OK and Cancel. Each field has a label that is its buddy (with a
// mnemonic), the text fields pass Tab on, and every widget carries an objectName and an accessible
// name, so that the dialog is used by keyboard alone and by assistive technology. OK checks the
// typed lines first: a line that is no name or entry, or name constraints that would be empty, is
// shown in the error box, and the dialog stays open with the field concerned focused.
class CertificateOptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit CertificateOptionsDialog(const CertificateOptions& options, QWidget* parent = nullptr);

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
    void ShowTokens(const std::vector<std::string>& labels, const std::string& chosen);
    void createButtons();
    void createLayout();
    void ShowOptions(const CertificateOptions& options);
    void UpdateKeyTypeNote();
    void UpdatePermittedNames();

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
    QLabel* crlUrlLabel_ = nullptr;
    QLineEdit* crlUrl_ = nullptr;
    QLabel* crlBaseUrlLabel_ = nullptr;
    QLineEdit* crlBaseUrl_ = nullptr;
    QLabel* ocspUrlLabel_ = nullptr;
    QLineEdit* ocspUrl_ = nullptr;
    QLabel* keyStoreLabel_ = nullptr;
    QComboBox* keyStore_ = nullptr;   // "In files", then "On the token 'LABEL'" for each found
    std::vector<std::string> tokens_; // the labels of keyStore_'s items after the first
    QLabel* moduleLabel_ = nullptr;
    QLineEdit* module_ = nullptr;
    QPushButton* findTokens_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace sealbright

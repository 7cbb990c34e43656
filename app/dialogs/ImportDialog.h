#pragma once

#include "plan/ImportPlan.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sealbright {

// "Import...": what to take in (a CA's certificate and key, a PKCS #12 file, an easy-rsa PKI, a
// certificate an authority of the folder issued), its files, the name it gets in Certs and the
// password that opens its key. The fields that the kind does not use are hidden.
class ImportDialog : public QDialog {
    Q_OBJECT

public:
    explicit ImportDialog(QWidget* parent = nullptr);

    ImportChoice Choice() const;

private:
    void ShowFieldsOfKind();
    // A file (or, for easy-rsa, a folder) for `field`, chosen in a file dialog.
    void Browse(QLineEdit* field, bool folder);

    QComboBox* kind_;
    QLabel* sourceLabel_;
    QLineEdit* source_;
    QPushButton* browseSource_;
    QLabel* keyLabel_;
    QLineEdit* key_;
    QPushButton* browseKey_;
    QLineEdit* name_;
    QLineEdit* password_;
};

} // namespace sealbright

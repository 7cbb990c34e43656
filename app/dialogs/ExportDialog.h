#pragma once

#include "operations/ExportOperation.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace sealbright {

// "Export...": which certificate of Certs, the folder, one check box per file, and for the
// PKCS #12 file its export password, typed twice, and the older systems' protection.
class ExportDialog : public QDialog {
    Q_OBJECT

public:
    // Lists the certificates of the working folder's Certs, `preferred` chosen when present.
    ExportDialog(const QString& preferred, QWidget* parent = nullptr);

    // What was chosen; the key's password and the hierarchy's names are the caller's to add.
    ExportChoice Choice() const;

    void accept() override; // refuses two different export passwords, or none for the p12

private:
    void ChooseFolder();
    void UpdateNames();

    QComboBox* certificate_;
    QLineEdit* folder_;
    QCheckBox* fullchain_;
    QCheckBox* chain_;
    QCheckBox* key_;
    QCheckBox* p12_;
    QCheckBox* legacy_;
    QCheckBox* der_;
    QCheckBox* crl_;
    QCheckBox* publish_;
    QLineEdit* password_;
    QLineEdit* repeated_;
};

} // namespace sealbright

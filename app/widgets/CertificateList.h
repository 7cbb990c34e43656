#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace sealbright {

// A combo box of the certificates of the working folder's Certs, by name ("User" for
// Certs/User.crt), sorted, `preferred` chosen when present; for the dialogs that act on one.
QComboBox* MakeCertificateList(const QString& objectName, const QString& accessibleName,
                               const QString& preferred, QWidget* parent);

} // namespace sealbright

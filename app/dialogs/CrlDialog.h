#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QComboBox;
class QSpinBox;

namespace sealbright {

// "Publish CRL...": which authority of Certs publishes its CRL ("Every authority" first: each that
// can), and for how many days it holds.
class CrlDialog : public QDialog {
    Q_OBJECT

public:
    // Lists the certificates of the working folder's Certs, `preferred` chosen when present.
    explicit CrlDialog(const QString& preferred, QWidget* parent = nullptr);

    // The chosen authority's name; empty for every authority.
    std::string Authority() const;
    // How long the CRL holds, until its next update: whole days, as PublishCrl takes them.
    std::string CrlDays() const;

private:
    QComboBox* authority_;
    QSpinBox* days_;
};

} // namespace sealbright

#pragma once

#include "dialogs/Dialogs.h"
#include "operations/OcspOperation.h"
#include "parameters/CertParameters.h"
#include "threads/OperationRunner.h"
#include "widgets/MemoLog.h"

#include <QDialog>

#include <vector>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace sealbright {

// "Serve OCSP...": the OpenSSL program's OCSP responder for an authority of Certs (or for each
// of them), served off the window's thread (ServeOcsp through an OperationRunner) while the
// dialog is open: its address once it listens, a line per answer in the dialog's own log,
// "Stop" to end it; closing the dialog ends it too.
class OcspDialog : public QDialog {
    Q_OBJECT

public:
    // `parameters` open the authority's key when a responder certificate is to be made, as for
    // any signing operation of the window (asked for when they do not).
    OcspDialog(CertParameters parameters, const QString& preferred, QWidget* parent = nullptr);
    ~OcspDialog() override;

    bool IsServing() const { return runner_.IsRunning(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ServeOrStop();
    void Serving(const std::vector<ServedAuthority>& served);
    void Ended();

    CertParameters parameters_;
    QComboBox* authority_;
    QSpinBox* port_;
    QPushButton* serve_;
    QLabel* address_;
    QPlainTextEdit* memo_;
    MemoLog log_;
    WindowDialogs dialogs_;
    OperationRunner runner_;
};

} // namespace sealbright

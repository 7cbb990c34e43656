#pragma once

#include "trust/TrustOperation.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace sealbright {

class BackgroundTask;

using TrustStores = std::vector<std::unique_ptr<TrustStore>>;

// "Trust Root..." and "Remove Root from Trust Stores...": a root certificate of Certs and one row
// per trust store, a check box with the store's caption and beside it what the store says about
// the root (read off the user-interface thread; "checking..." meanwhile). OK waits for those
// states. The question for a root without name constraints is the operation's to ask.
class TrustDialog : public QDialog {
    Q_OBJECT

public:
    // Lists the certificates of the working folder's Certs, `preferred` chosen when present.
    TrustDialog(bool install, const QString& preferred, std::shared_ptr<const TrustStores> stores,
                QWidget* parent = nullptr);
    ~TrustDialog() override;

    // The chosen root and the checked stores.
    TrustChoice Choice() const;
    // True while the states of the chosen root are being read.
    bool Checking() const { return checking_; }

private:
    struct StoreRow {
        std::string key;
        QString caption;
        QCheckBox* box;
        QLabel* state;
    };

    void StartCheck();
    void ShowOverview(const TrustOverview& overview);
    void UpdateOk();

    bool install_;
    std::shared_ptr<const TrustStores> stores_;
    BackgroundTask* check_; // what the stores say of the chosen root
    QComboBox* certificate_;
    std::vector<StoreRow> rows_;
    QLabel* note_;
    QPushButton* ok_;
    bool checking_ = false;
    bool rootReady_ = false;     // the chosen certificate reads and is a root
    bool defaultsShown_ = false; // installing: the default checks are set once
};

} // namespace sealbright

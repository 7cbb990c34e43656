#pragma once

#include "inventory/Inventory.h"

#include <QDialog>

#include <ctime>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace sealbright {

class LifetimesPicture;

// "Certificates...": the certificates of the working folder's Certs as a tree (each root, the
// sub CAs it signed, their leaves), the chosen one's facts, a picture of their lifetimes, and
// the main window's export, trust, verify, renew (a certificate in force whose issuer is in the
// folder), revoke (a certificate that is neither a root nor revoked, whose issuer is in the folder)
// and CRL (an authority) for the chosen one. The main window reads the folder for it, off the
// window's thread, with the same read that counts the certificates that end soon.
class CertificatesWindow : public QDialog {
    Q_OBJECT

public:
    // What the buttons do with the chosen certificate's name; the main window's own.
    struct Actions {
        std::function<void(const QString& name)> exportCertificate;
        std::function<void(const QString& name)> trustRoot;
        std::function<void(const QString& name)> verifyChain;
        std::function<void(const QString& name)> renewCertificate;
        std::function<void(const QString& name)> revokeCertificate;
        std::function<void(const QString& name)> publishCrl;
        // Reads the folder again; ShowReading() and Show() follow.
        std::function<void()> refresh;
    };

    // The tree's columns.
    // What a reader looks for first comes first, so that it shows at the window's own size; the
    // serial, up to 40 hexadecimal digits, last.
    enum Column { Name, StatusColumn, DaysLeft, End, Start, Subject, Names, KeyType, File, Serial };

    explicit CertificatesWindow(Actions actions, QWidget* parent = nullptr);

    // Asks for the certificate folder to be read again (Actions::refresh); the tree, the details
    // and the picture follow once it has been read.
    void Refresh();
    bool Reading() const { return reading_; }
    // The folder is being read: Refresh waits for it.
    void ShowReading();
    // The folder as read at `now`.
    void Show(Inventory inventory, std::time_t now);
    const Inventory& DisplayPath() const { return inventory_; }

    // The facts of a certificate as the details show them.
    static QString DetailsText(const InventoryEntry& entry);

signals:
    // The folder has been read and is shown.
    void InventoryShown();

private:
    void ShowDetails();
    const InventoryEntry* Chosen() const;

    Actions actions_;
    QTreeWidget* tree_;
    QPlainTextEdit* details_;
    LifetimesPicture* picture_;
    QPushButton* export_;
    QPushButton* trust_;
    QPushButton* verify_;
    QPushButton* renew_;
    QPushButton* revoke_;
    QPushButton* publishCrl_;
    QPushButton* refresh_;
    Inventory inventory_;
    bool reading_ = false;
};

} // namespace sealbright

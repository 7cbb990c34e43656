/*
 * Shows the folder's certificate inventory as a tree nested under each certificate's issuer,
 * beside a read-only details pane and a lifetimes picture. It hands the per-certificate buttons to
 * the Actions callbacks, each by certificate name. Show rebuilds everything from a new inventory
 * and keeps the choice by name. Every selection change runs ShowDetails, which enables only the
 * buttons that suit the chosen entry's role and status and refills the details and the picture's
 * highlight. Rows hold their entry's index in the inventory, so Chosen maps the selection back to
 * inventory_.
 */
#include "window/CertificatesWindow.h"

#include "widgets/LifetimesPicture.h"
#include "widgets/Named.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace sealbright {
namespace {

// Stored in the Name column of each row so that Chosen still finds the entry after sorting has
// reordered the rows.
constexpr int kEntryRole = Qt::UserRole;    // the entry's index in the inventory
constexpr int kSortRole = Qt::UserRole + 1; // a number to sort by

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Joined(const std::vector<std::string>& parts, const char* separator = ", ") {
    QStringList list;
    for (const std::string& part : parts) {
        list << Text(part);
    }
    return list.join(QString::fromLatin1(separator));
}

// A row that sorts its number columns as numbers.
class CertificateItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // When both rows carry a number in the sorted column, the numbers decide, so Days left puts 9
    // before 10 instead of comparing text. Otherwise the order falls back to locale-aware text
    // order. Without a tree, column 0 is used.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        if (mine.isValid() && theirs.isValid()) {
            return mine.toLongLong() < theirs.toLongLong();
        }
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

QString KeyUsageText(const KeyUsageFacts& usage) {
    static const char* const kNames[] = {
        "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
        "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly",
    };
    QStringList names;
    // The name at index n is shown for KeyUsage value n, so the array's order must follow the
    // enum's numbering.
    for (unsigned bit = 0; bit < std::size(kNames); ++bit) {
        if (usage.Has(static_cast<KeyUsage>(bit))) {
            names << QString::fromLatin1(kNames[bit]);
        }
    }
    return names.join(QStringLiteral(", "));
}

QString PurposeText(const std::string& oid) {
    static const std::map<std::string, const char*, std::less<>> kNames = {
        {std::string(kServerAuthOid), "serverAuth"},
        {std::string(kClientAuthOid), "clientAuth"},
        {"1.3.6.1.5.5.7.3.3", "codeSigning"},
        {"1.3.6.1.5.5.7.3.4", "emailProtection"},
        {"1.3.6.1.5.5.7.3.8", "timeStamping"},
        {"1.3.6.1.5.5.7.3.9", "OCSPSigning"},
        {std::string(kAnyExtendedKeyUsageOid), "anyExtendedKeyUsage"},
    };
    const auto known = kNames.find(oid);
    // A known purpose shows its name with the OID, as "codeSigning (1.3.6.1.5.5.7.3.3)"; any other
    // OID is shown bare.
    return known != kNames.end()
               ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(known->second), Text(oid))
               : Text(oid);
}

QString GeneralNamesText(const GeneralNames& names) {
    QStringList parts;
    // Names are grouped by kind: DNS, then IP, email and URI, then other names without a prefix.
    // An empty set reads "none".
    for (const std::string& name : names.dns) {
        parts << QStringLiteral("DNS:") + Text(name);
    }
    for (const std::string& name : names.ip) {
        parts << QStringLiteral("IP:") + Text(name);
    }
    for (const std::string& name : names.email) {
        parts << QStringLiteral("email:") + Text(name);
    }
    for (const std::string& name : names.uri) {
        parts << QStringLiteral("URI:") + Text(name);
    }
    for (const std::string& name : names.other) {
        parts << Text(name);
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

QString Critical(bool critical) {
    return critical ? QStringLiteral(" (critical)") : QString();
}

// Valid, and any value the switch does not return for, maps to Lifetime::State::Valid.
Lifetime::State StateOf(Status status) {
    switch (status) {
    case Status::Expiring:
        return Lifetime::State::Expiring;
    case Status::Expired:
        return Lifetime::State::Expired;
    case Status::Revoked:
        return Lifetime::State::Revoked;
    case Status::Superseded:
        return Lifetime::State::Superseded;
    case Status::Valid:
        break;
    }
    return Lifetime::State::Valid;
}

// What the status column's tooltip says of a certificate that is not simply valid.
QString StatusNote(const InventoryEntry& entry) {
    switch (entry.status) {
    case Status::Expiring:
        return QStringLiteral("expiring: ends in %1 days").arg(entry.daysLeft);
    case Status::Expired:
        // daysLeft is negative once a certificate has expired, so a value of -5 reads "expired 5
        // days ago".
        return QStringLiteral("expired %1 days ago").arg(-entry.daysLeft);
    case Status::Revoked:
        return entry.revocationReason.empty()
                   ? QStringLiteral("revoked by its issuer")
                   : QStringLiteral("revoked by its issuer: %1").arg(Text(entry.revocationReason));
    case Status::Superseded:
        return QStringLiteral("superseded: renewed by its issuer");
    case Status::Valid:
        break;
    }
    return {};
}

QPushButton* Button(const char* name, const QString& text, const QString& accessibleName,
                    QWidget* parent) {
    return Named(new QPushButton(text, parent), name, accessibleName);
}

} // namespace

CertificatesWindow::CertificatesWindow(Actions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("CertificatesWindow"));
    setWindowTitle(QStringLiteral("Certificates - Sealbright"));
    // Modeless, so the main window stays usable while the certificates are open.
    setModal(false);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("certificateTree"));
    tree_->setAccessibleName(QStringLiteral("Certificates of the folder"));
    tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"),
                            QStringLiteral("Days left"), QStringLiteral("End"),
                            QStringLiteral("Start"), QStringLiteral("Subject"),
                            QStringLiteral("Names"), QStringLiteral("Key type"),
                            QStringLiteral("File"), QStringLiteral("Serial")});
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setUniformRowHeights(true);
    // In the inventory's order until a header is clicked.
    tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    auto* treeLabel = new QLabel(QStringLiteral("&Certificates:"), this);
    treeLabel->setObjectName(QStringLiteral("certificateTreeLabel"));
    treeLabel->setBuddy(tree_);

    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("certificateDetails"));
    details_->setAccessibleName(QStringLiteral("Details of the chosen certificate"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* detailsLabel = new QLabel(QStringLiteral("&Details:"), this);
    detailsLabel->setObjectName(QStringLiteral("certificateDetailsLabel"));
    detailsLabel->setBuddy(details_);

    picture_ = new LifetimesPicture(this);
    auto* pictureLabel = new QLabel(QStringLiteral("Lifetimes:"), this);
    pictureLabel->setObjectName(QStringLiteral("lifetimesPictureLabel"));

    export_ = Button("exportSelected", QStringLiteral("&Export..."),
                     QStringLiteral("Export the chosen certificate"), this);
    trust_ = Button("trustSelected", QStringLiteral("&Trust..."),
                    QStringLiteral("Trust the chosen root"), this);
    verify_ = Button("verifySelected", QStringLiteral("&Verify"),
                     QStringLiteral("Verify the chosen certificate's chain"), this);
    renew_ = Button("renewSelected", QStringLiteral("Re&new..."),
                    QStringLiteral("Renew the chosen certificate"), this);
    revoke_ = Button("revokeSelected", QStringLiteral("Rev&oke..."),
                     QStringLiteral("Revoke the chosen certificate"), this);
    publishCrl_ = Button("publishCrlSelected", QStringLiteral("&Publish CRL..."),
                         QStringLiteral("Publish the chosen authority's CRL"), this);
    refresh_ = Button("refreshCertificates", QStringLiteral("&Refresh"),
                      QStringLiteral("Read the certificates again"), this);
    auto* close = Button("closeCertificates", QStringLiteral("Close"),
                         QStringLiteral("Close the certificates"), this);
    // Each button acts on the entry chosen at the moment of the click. It does nothing when
    // nothing is chosen or its callback is empty, and the callback receives the certificate's
    // name.
    connect(export_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen();
            entry != nullptr && actions_.exportCertificate) {
            actions_.exportCertificate(Text(entry->name));
        }
    });
    connect(trust_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen(); entry != nullptr && actions_.trustRoot) {
            actions_.trustRoot(Text(entry->name));
        }
    });
    connect(verify_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen(); entry != nullptr && actions_.verifyChain) {
            actions_.verifyChain(Text(entry->name));
        }
    });
    connect(renew_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen(); entry != nullptr && actions_.renewCertificate) {
            actions_.renewCertificate(Text(entry->name));
        }
    });
    connect(revoke_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen();
            entry != nullptr && actions_.revokeCertificate) {
            actions_.revokeCertificate(Text(entry->name));
        }
    });
    connect(publishCrl_, &QPushButton::clicked, this, [this] {
        if (const InventoryEntry* entry = Chosen(); entry != nullptr && actions_.publishCrl) {
            actions_.publishCrl(Text(entry->name));
        }
    });
    connect(refresh_, &QPushButton::clicked, this, &CertificatesWindow::Refresh);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CertificatesWindow::ShowDetails);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(treeLabel);
    topLayout->addWidget(tree_, 1);
    auto* middle = new QWidget(this);
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->addWidget(detailsLabel);
    middleLayout->addWidget(details_, 1);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(pictureLabel);
    bottomLayout->addWidget(picture_, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("certificatesSplitter"));
    splitter->addWidget(top);
    splitter->addWidget(middle);
    splitter->addWidget(bottom);
    // Panes cannot be collapsed to nothing, and extra height goes three to two to two among the
    // tree, the details and the picture.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 2);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {export_, trust_, verify_, renew_, revoke_, publishCrl_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    buttons->addWidget(refresh_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(960, 760);

    // Run once with nothing chosen, so every per-certificate button starts disabled and the
    // details start empty.
    ShowDetails();
}

void CertificatesWindow::Refresh() {
    // An empty refresh callback makes Refresh do nothing.
    if (actions_.refresh) {
        actions_.refresh();
    }
}

void CertificatesWindow::ShowReading() {
    reading_ = true;
    // Refresh stays disabled until Show delivers the next inventory, so clicks cannot ask for
    // another read in between.
    refresh_->setEnabled(false);
}

void CertificatesWindow::Show(Inventory inventory, std::time_t now) {
    reading_ = false;
    refresh_->setEnabled(true);
    // The chosen name is taken before inventory_ is replaced, because Chosen indexes into the
    // inventory currently held.
    const QString chosen = Chosen() != nullptr ? Text(Chosen()->name) : QString();
    inventory_ = std::move(inventory);

    const bool sorting = tree_->isSortingEnabled();
    // Sorting is off while rows are added so that inserts do not reorder the rows; the earlier
    // setting is restored once every row exists.
    tree_->setSortingEnabled(false);
    tree_->clear();
    std::map<std::string, QTreeWidgetItem*> items; // by name, for the certificates below them
    std::vector<Lifetime> lifetimes;
    QTreeWidgetItem* toChoose = nullptr;
    for (std::size_t index = 0; index < inventory_.entries.size(); ++index) {
        const InventoryEntry& entry = inventory_.entries[index];
        // An issuer is found only if it came earlier in the inventory. An entry whose issuer is
        // empty, unknown or comes later becomes a top-level row.
        const auto issuer = items.find(entry.issuer);
        QTreeWidgetItem* item = entry.issuer.empty() || issuer == items.end()
                                    ? new CertificateItem(tree_)
                                    : new CertificateItem(issuer->second);
        // A repeated name replaces the map's item, so later certificates of that issuer nest under
        // the last row with that name.
        items[entry.name] = item;
        const CertificateFacts& facts = entry.facts;
        item->setText(Name, Text(entry.name));
        item->setText(Subject, Text(facts.subject.text));
        item->setText(Names, Joined(NamesOf(facts)));
        item->setText(KeyType, Text(facts.key.Description()));
        // A negative serial is shown as a minus sign before its hex digits.
        item->setText(Serial, Text(facts.serialNegative ? "-" + facts.serialHex : facts.serialHex));
        item->setText(Start, Text(IsoTime(facts.notBefore)));
        item->setData(Start, kSortRole, static_cast<qlonglong>(facts.notBefore));
        item->setText(End, Text(IsoTime(facts.notAfter)));
        item->setData(End, kSortRole, static_cast<qlonglong>(facts.notAfter));
        item->setText(DaysLeft, QString::number(entry.daysLeft));
        item->setData(DaysLeft, kSortRole, static_cast<qlonglong>(entry.daysLeft));
        item->setTextAlignment(DaysLeft, Qt::AlignRight | Qt::AlignVCenter);
        // With its reason, as `list` says it: "revoked (keyCompromise)".
        item->setText(StatusColumn,
                      Text(StatusName(entry.status) +
                           (entry.status == Status::Revoked && !entry.revocationReason.empty()
                                ? " (" + entry.revocationReason + ")"
                                : std::string())));
        item->setText(File, Text(facts.path));
        // Rows are made again on each Show, and the index stays meaningful for as long as this
        // inventory_ is the one shown.
        item->setData(Name, kEntryRole, static_cast<qulonglong>(index));
        // Only rows that are not valid get an icon, a darkened picture colour and a note. Expiring
        // takes the warning icon; every other status takes the critical one.
        if (entry.status != Status::Valid) {
            const bool expiring = entry.status == Status::Expiring;
            item->setIcon(StatusColumn,
                          style()->standardIcon(expiring ? QStyle::SP_MessageBoxWarning
                                                         : QStyle::SP_MessageBoxCritical));
            item->setForeground(StatusColumn,
                                LifetimesPicture::Colour(StateOf(entry.status)).darker(120));
            const QString note = StatusNote(entry);
            item->setToolTip(StatusColumn, note);
            // The same note is given as accessible text, so a screen reader announces what the
            // tool tip shows.
            item->setData(StatusColumn, Qt::AccessibleTextRole, note);
        }
        // Matching by name keeps the earlier choice across Show while that name still exists; with
        // repeated names, the last row that matches wins.
        if (Text(entry.name) == chosen) {
            toChoose = item;
        }
        // One lifetime per entry, in inventory order, whether or not the row ended up nested.
        lifetimes.push_back(
            {Text(entry.name), facts.notBefore, facts.notAfter, StateOf(entry.status)});
    }
    tree_->expandAll();
    for (int column = 0; column < tree_->columnCount(); ++column) {
        tree_->resizeColumnToContents(column);
    }
    tree_->setSortingEnabled(sorting);
    // The certificate chosen before, else the first: the details never start empty.
    if (toChoose == nullptr && tree_->topLevelItemCount() > 0) {
        toChoose = tree_->topLevelItem(0);
    }
    if (toChoose != nullptr) {
        tree_->setCurrentItem(toChoose);
    }
    picture_->SetLifetimes(std::move(lifetimes), now);
    ShowDetails();
    emit InventoryShown();
}

const InventoryEntry* CertificatesWindow::Chosen() const {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    // A missing index, or one at or past the end of inventory_, yields null instead of another
    // entry.
    const QVariant index = selected.front()->data(Name, kEntryRole);
    if (!index.isValid() || index.toULongLong() >= inventory_.entries.size()) {
        return nullptr;
    }
    return &inventory_.entries[index.toULongLong()];
}

void CertificatesWindow::ShowDetails() {
    const InventoryEntry* entry = Chosen();
    // Export and Verify need only a chosen entry, Trust needs a root, and Publish CRL needs a CA.
    export_->setEnabled(entry != nullptr);
    verify_->setEnabled(entry != nullptr);
    trust_->setEnabled(entry != nullptr && entry->role == Role::Root);
    // One in force whose issuer is in the folder (a root is its own).
    renew_->setEnabled(entry != nullptr && entry->status != Status::Superseded &&
                       entry->status != Status::Revoked &&
                       (entry->role == Role::Root || !entry->issuer.empty()));
    // Revoke needs a certificate that is not a root, has an issuer in the folder and is neither
    // revoked nor superseded.
    revoke_->setEnabled(entry != nullptr && entry->role != Role::Root && !entry->issuer.empty() &&
                        entry->status != Status::Revoked && entry->status != Status::Superseded);
    publishCrl_->setEnabled(entry != nullptr && entry->facts.IsCA());
    details_->setPlainText(entry != nullptr ? DetailsText(*entry) : QString());
    picture_->SetChosen(entry != nullptr ? Text(entry->name) : QString());
}

QString CertificatesWindow::DetailsText(const InventoryEntry& entry) {
    const CertificateFacts& facts = entry.facts;
    QStringList lines;
    const auto line = [&lines](const char* field, const QString& value) {
        lines << QString::fromLatin1(field) + QStringLiteral(": ") + value;
    };
    line("Name", Text(entry.name) + QStringLiteral(" (") + Text(RoleName(entry.role)) +
                     QStringLiteral(")"));
    line("File", Text(facts.path));
    line("Subject", Text(facts.subject.text));
    line("Issuer", Text(facts.issuer.text));
    line("Serial", Text(facts.serialNegative ? "-" + facts.serialHex : facts.serialHex));
    line("Not before", Text(IsoTime(facts.notBefore)));
    line("Not after", Text(IsoTime(facts.notAfter)));
    line("Days left", QString::number(entry.daysLeft) + QStringLiteral(" (") +
                          Text(StatusName(entry.status)) + QStringLiteral(")"));
    line("Key", Text(facts.key.Description()));
    // Where the private key lives: a file of Certs, or a token that never gives it out.
    line("Private key", entry.keyPlace.starts_with("token:")
                            ? QStringLiteral("on the token '%1', never exported")
                                  .arg(Text(entry.keyPlace.substr(6)))
                            : QStringLiteral("in a file of Certs"));
    line("Signature algorithm", Text(facts.signatureAlgorithm));
    line("SHA-256 fingerprint", Text(facts.fingerprint));
    // A CA without a path length reads "CA, no path length limit", while a non-CA without one gets
    // nothing added. A CA with length 0 reads "CA, path length 0", and Critical adds " (critical)"
    // when the extension is marked critical.
    if (facts.basicConstraints) {
        const BasicConstraintsFacts& basic = *facts.basicConstraints;
        QString text = basic.ca ? QStringLiteral("CA") : QStringLiteral("not a CA");
        if (basic.pathLength) {
            text += QStringLiteral(", path length %1").arg(*basic.pathLength);
        } else if (basic.ca) {
            text += QStringLiteral(", no path length limit");
        }
        line("Basic constraints", text + Critical(basic.critical));
    } else {
        line("Basic constraints", QStringLiteral("none"));
    }
    line("Key usage", facts.keyUsage
                          ? KeyUsageText(*facts.keyUsage) + Critical(facts.keyUsage->critical)
                          : QStringLiteral("none"));
    if (facts.extendedKeyUsage) {
        QStringList purposes;
        for (const std::string& oid : facts.extendedKeyUsage->purposes) {
            purposes << PurposeText(oid);
        }
        line("Extended key usage",
             purposes.join(QStringLiteral(", ")) + Critical(facts.extendedKeyUsage->critical));
    } else {
        line("Extended key usage", QStringLiteral("none"));
    }
    line("Subject alternative names",
         facts.subjectAltNames ? GeneralNamesText(*facts.subjectAltNames) : QStringLiteral("none"));
    if (facts.nameConstraints) {
        const NameConstraintsFacts& constraints = *facts.nameConstraints;
        // Both the permitted and the excluded sets are always listed, and each reads "none" when
        // it is empty.
        line("Name constraints",
             QStringLiteral("permitted ") + GeneralNamesText(constraints.permitted) +
                 QStringLiteral("; excluded ") + GeneralNamesText(constraints.excluded) +
                 Critical(constraints.critical));
    } else {
        line("Name constraints", QStringLiteral("none"));
    }
    // One field per line in a fixed order, with absent extensions shown as "none", so every
    // certificate's details have the same lines.
    return lines.join(u'\n');
}

} // namespace sealbright

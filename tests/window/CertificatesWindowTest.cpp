// The "Certificates..." window: the tree of the folder's certificates, the chosen one's facts,
// the picture of their lifetimes and the buttons for the chosen one, on a real chain.

#include "window/CertificatesWindow.h"

#include "CertificatesWindowFixture.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"
#include "widgets/LifetimesPicture.h"
#include "window/MainWindow.h"
#include "x509/CertificateReader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

using Column = CertificatesWindow::Column;

// Names of the direct children only, in the tree's current order, which changes once a column is
// sorted.
QStringList ChildNames(const QTreeWidgetItem& item) {
    QStringList names;
    for (int child = 0; child < item.childCount(); ++child) {
        names << item.child(child)->text(Column::Name);
    }
    return names;
}

} // namespace

// QObject comes first among the bases, as moc requires; the fixture supplies the folder, the
// windows and the lookups.
class CertificatesWindowTest : public QObject, public test::CertificatesWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeOfTheFolder();
    void treeOfARenewedAndASecondSubCA();
    void sortedByDaysLeftAsNumbers();
    void detailsOfTheChosenCertificate();
    void buttonsFollowTheChoice();
    void exportChoosesTheChosenCertificate();
    void verifyChecksTheChosenCertificatesChain();
    void readAgainWhileReading();
    void pictureHasOneBarPerCertificate();
    void fitsAtItsOwnSize();
};

// CA, sub_CA and User as the chain makes them, and "soon", a leaf of sub_CA that ends in ten
// days; the window opened from the menu and the folder read.
void CertificatesWindowTest::init() {
    // Runs before every test function, so each starts from a new folder and a freshly read window;
    // an empty text means success, anything else is the reason for the failure.
    const QString failed = OpenCertificatesWindow(true);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(certificates_->isVisible());
    QVERIFY(!certificates_->isModal());
}

void CertificatesWindowTest::cleanup() {
    CloseCertificatesWindow();
}

void CertificatesWindowTest::treeOfTheFolder() {
    QTreeWidget* tree = Tree();
    QStringList headers;
    for (int column = 0; column < tree->columnCount(); ++column) {
        headers << tree->headerItem()->text(column);
    }
    QCOMPARE(headers, (QStringList{"Name", "Status", "Days left", "End", "Start", "Subject",
                                   "Names", "Key type", "File", "Serial"}));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(Column::Name), QStringLiteral("CA"));
    QCOMPARE(ChildNames(*root), QStringList{"sub_CA"});
    // Siblings in the inventory's order until a header is clicked.
    QCOMPARE(ChildNames(*root->child(0)), (QStringList{"User", "soon"}));

    // Each row's texts are those of the inventory it read (days left change as time goes by).
    const Inventory& inventory = certificates_->DisplayPath();
    // Four entries: CA, sub_CA, User and soon.
    QCOMPARE(inventory.entries.size(), std::size_t{4});
    // A second read, compared entry by entry on fingerprints, shows the window lists the same
    // certificates in the same order; days left are left out because time moves between the two
    // reads.
    const Inventory now = ReadInventory(std::time(nullptr));
    for (std::size_t index = 0; index < now.entries.size(); ++index) {
        QCOMPARE(inventory.entries[index].facts.fingerprint, now.entries[index].facts.fingerprint);
    }
    for (const InventoryEntry& entry : inventory.entries) {
        QTreeWidgetItem* row = Row(QString::fromStdString(entry.name));
        QVERIFY(row != nullptr);
        const CertificateFacts& facts = entry.facts;
        QCOMPARE(row->text(Column::Subject), QString::fromStdString(facts.subject.text));
        QCOMPARE(row->text(Column::KeyType), QStringLiteral("ECDSA P-256"));
        QCOMPARE(row->text(Column::Serial), QString::fromStdString(facts.serialHex));
        QCOMPARE(row->text(Column::Start), QString::fromStdString(IsoTime(facts.notBefore)));
        QCOMPARE(row->text(Column::End), QString::fromStdString(IsoTime(facts.notAfter)));
        QVERIFY(row->text(Column::End).endsWith(u'Z'));
        // Compared against the window's own inventory rather than the new read, so the count
        // cannot drift between reads.
        QCOMPARE(row->text(Column::DaysLeft), QString::number(entry.daysLeft));
        QCOMPARE(row->text(Column::File), QString::fromStdString(facts.path));
    }
    QCOMPARE(Row("soon")->text(Column::Names), QStringLiteral("soon.lab.test"));
    QCOMPARE(Row("User")->text(Column::Names), QStringLiteral("localhost"));
    QCOMPARE(Row("soon")->text(Column::File), QStringLiteral("Certs/soon.crt"));

    // The soon row is marked expiring, and says so to a screen reader; the others are not.
    QTreeWidgetItem* soon = Row("soon");
    const long long soonDays = soon->text(Column::DaysLeft).toLongLong();
    // Made to end in ten days, soon may show 9 or 10 depending on the time that passes before the
    // read, so either is accepted.
    QVERIFY2(soonDays >= 9 && soonDays <= 10, qPrintable(soon->text(Column::DaysLeft)));
    QCOMPARE(soon->text(Column::StatusColumn), QStringLiteral("expiring"));
    QVERIFY(!soon->icon(Column::StatusColumn).isNull());
    QVERIFY(soon->data(Column::StatusColumn, Qt::ForegroundRole).isValid());
    // With soonDays at 10, the screen reader text is "expiring: ends in 10 days".
    QCOMPARE(soon->data(Column::StatusColumn, Qt::AccessibleTextRole).toString(),
             QStringLiteral("expiring: ends in %1 days").arg(soonDays));
    for (const char* name : {"CA", "sub_CA", "User"}) {
        QTreeWidgetItem* row = Row(QString::fromLatin1(name));
        QCOMPARE(row->text(Column::StatusColumn), QStringLiteral("valid"));
        // Only the expiring row carries an icon; valid rows have none.
        QVERIFY(row->icon(Column::StatusColumn).isNull());
    }
}

// Days left are sorted as numbers: a leaf of five days before soon's ten and User's hundreds,
// where as texts "4" or "5" would come after "10" and "364".
// The tree places each certificate under the issuer that list and every operation find: a leaf of
// the renewed sub CA under it, not under the copy the renewal kept; a second sub CA under the root,
// and its leaf under it.
void CertificatesWindowTest::treeOfARenewedAndASecondSubCA() {
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = "Other CA";
    parameters.Options.Key = KeyType::EcdsaP256;
    parameters.SubCAName = "other_CA";
    TextLog log;
    test::ScriptedDialogs dialogs;
    // Built from the serial before the renewal, while Certs/sub_CA.crt still holds the old
    // certificate; the tree must show that kept copy under this name.
    const QString kept =
        QString::fromStdString("sub_CA." + ReadCertificate("Certs/sub_CA.crt").serialHex);
    QVERIFY2(
        RenewCertificate(parameters, RenewChoice{"sub_CA", "200", false}, log, dialogs, nullptr)
            .succeeded,
        log.Text().c_str());
    // With SubCAName set to other_CA, this makes the second sub CA that the test expects under the
    // root.
    QVERIFY2(GenerateSubCA(parameters, log, dialogs).succeeded, log.Text().c_str());
    parameters.CommonName = "after.lab.test";
    parameters.UserName = "after";
    // The new leaf "after", which the test expects under other_CA.
    QVERIFY2(GenerateUserCert(parameters, log, dialogs).succeeded, log.Text().c_str());
    certificates_->Refresh();
    // The tree reflects the new files only after a read started after them has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);

    // Gives empty text for a missing row or a top-level one, so a wrong shape fails the
    // comparisons instead of dereferencing null.
    const auto parent = [&](const char* name) {
        QTreeWidgetItem* row = Row(QString::fromLatin1(name));
        return row == nullptr || row->parent() == nullptr ? QString()
                                                          : row->parent()->text(Column::Name);
    };
    QCOMPARE(parent("User"), QStringLiteral("sub_CA"));
    QCOMPARE(parent("soon"), QStringLiteral("sub_CA"));
    QCOMPARE(parent("sub_CA"), QStringLiteral("CA"));
    QCOMPARE(parent("other_CA"), QStringLiteral("CA"));
    QCOMPARE(parent("after"), QStringLiteral("other_CA"));
    // Every row as list has it.
    for (const InventoryEntry& entry : ReadInventory(std::time(nullptr)).entries) {
        QTreeWidgetItem* row = Row(QString::fromStdString(entry.name));
        QVERIFY(row != nullptr);
        QCOMPARE(row->parent() == nullptr ? QString() : row->parent()->text(Column::Name),
                 QString::fromStdString(entry.issuer));
        QCOMPARE(row->text(Column::StatusColumn), QString::fromStdString(StatusName(entry.status)));
    }
    QVERIFY(Row(kept) != nullptr);
    QCOMPARE(Row(kept)->parent()->text(Column::Name), QStringLiteral("CA"));
    // The kept copy stays under the root as superseded, while the leaves hang under the live
    // sub_CA row.
    QCOMPARE(Row(kept)->text(Column::StatusColumn), QStringLiteral("superseded"));
}

void CertificatesWindowTest::sortedByDaysLeftAsNumbers() {
    // A five-day leaf of sub_CA; an empty text means it was made.
    const std::string made = test::MakeLeaf("week", "5");
    QVERIFY2(made.empty(), made.c_str());
    Button("refreshCertificates")->click();
    // The read runs in the background, so it is still going right after the click.
    QVERIFY(certificates_->Reading());
    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    QTreeWidget* tree = Tree();
    QCOMPARE(ChildNames(*Row("sub_CA")), (QStringList{"User", "soon", "week"}));
    const QString userDays = Row("User")->text(Column::DaysLeft);
    // Proves that a text order would differ: User's count, say 364, is over 100, yet "364" sorts
    // before "4" as text, so an ascending text sort would give soon ("10"), User ("364"), week
    // ("4" or "5") instead of week, soon, User.
    QVERIFY2(userDays.toLongLong() > 100 && userDays < QStringLiteral("4"), qPrintable(userDays));

    tree->header()->setSortIndicator(Column::DaysLeft, Qt::AscendingOrder); // as a click does
    QCOMPARE(tree->sortColumn(), int(Column::DaysLeft));
    QCOMPARE(ChildNames(*Row("sub_CA")), (QStringList{"week", "soon", "User"}));
    tree->header()->setSortIndicator(Column::DaysLeft, Qt::DescendingOrder);
    QCOMPARE(ChildNames(*Row("sub_CA")), (QStringList{"User", "soon", "week"}));
    // Sorting by End gives the same order as ascending days left, since fewer days left means an
    // earlier end.
    tree->header()->setSortIndicator(Column::End, Qt::AscendingOrder);
    QCOMPARE(ChildNames(*Row("sub_CA")), (QStringList{"week", "soon", "User"}));
    // The nesting stays as it is.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(Row("sub_CA")->parent(), tree->topLevelItem(0));
    QCOMPARE(Row("week")->parent(), Row("sub_CA"));
    // Read again, the rows keep the chosen order.
    tree->header()->setSortIndicator(Column::DaysLeft, Qt::AscendingOrder);
    Button("refreshCertificates")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    QCOMPARE(ChildNames(*Row("sub_CA")), (QStringList{"week", "soon", "User"}));
}

void CertificatesWindowTest::detailsOfTheChosenCertificate() {
    auto* details = Child<QPlainTextEdit>(*certificates_, "certificateDetails");
    QVERIFY(details->isReadOnly());
    // The first certificate, the root, is chosen when the window shows the folder.
    QCOMPARE(Tree()->currentItem(), Row("CA"));
    QVERIFY(details->toPlainText().contains(
        QString::fromStdString(ReadCertificate("Certs/CA.crt").fingerprint)));
    Tree()->setCurrentItem(Row("soon"));
    const CertificateFacts soon = ReadCertificate("Certs/soon.crt");
    const QString text = details->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("SHA-256 fingerprint: ") +
                           QString::fromStdString(soon.fingerprint)),
             qPrintable(text));
    // A SHA-256 digest is 32 bytes, so 64 hex digits.
    QCOMPARE(soon.fingerprint.size(), std::size_t{64});
    QVERIFY(text.contains(QStringLiteral("Subject: ") + QString::fromStdString(soon.subject.text)));
    QVERIFY(text.contains(QStringLiteral("Issuer: ") + QString::fromStdString(soon.issuer.text)));
    QVERIFY(text.contains(QStringLiteral("Serial: ") + QString::fromStdString(soon.serialHex)));
    QVERIFY(text.contains(QStringLiteral("Subject alternative names: DNS:soon.lab.test")));
    QVERIFY(text.contains(QStringLiteral("Extended key usage: serverAuth")));
    QVERIFY(text.contains(QStringLiteral("Key: ECDSA P-256")));
    QVERIFY(text.contains(QStringLiteral("Private key: in a file of Certs")));
    QVERIFY(text.contains(QStringLiteral("Signature algorithm: ecdsa-with-SHA256")));

    Tree()->setCurrentItem(Row("sub_CA"));
    const CertificateFacts sub = ReadCertificate("Certs/sub_CA.crt");
    // Checked first because the text below dereferences both optionals.
    QVERIFY(sub.basicConstraints && sub.basicConstraints->pathLength);
    const QString subText = details->toPlainText();
    QVERIFY2(subText.contains(QStringLiteral("Basic constraints: CA, path length %1")
                                  .arg(*sub.basicConstraints->pathLength)),
             qPrintable(subText));
    QVERIFY(subText.contains(QString::fromStdString(sub.fingerprint)));
    // The text is replaced on each choice, not added to.
    QVERIFY(!subText.contains(QString::fromStdString(soon.fingerprint)));
}

void CertificatesWindowTest::buttonsFollowTheChoice() {
    QPushButton* exportButton = Button("exportSelected");
    QPushButton* trust = Button("trustSelected");
    QPushButton* verify = Button("verifySelected");
    QCOMPARE(exportButton->text(), QStringLiteral("&Export..."));
    QCOMPARE(trust->text(), QStringLiteral("&Trust..."));
    QCOMPARE(verify->text(), QStringLiteral("&Verify"));
    const auto enabled = [&] {
        return QList<bool>{exportButton->isEnabled(), trust->isEnabled(), verify->isEnabled()};
    };
    // The root is chosen first.
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));
    Tree()->setCurrentItem(Row("CA"));
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));
    Tree()->setCurrentItem(Row("sub_CA"));
    // In these rows Trust is enabled only for the root, while Export and Verify are enabled for
    // any chosen certificate.
    QCOMPARE(enabled(), (QList<bool>{true, false, true}));
    Tree()->setCurrentItem(Row("soon"));
    QCOMPARE(enabled(), (QList<bool>{true, false, true}));
    Tree()->clearSelection();
    // With nothing selected, all three are disabled.
    QCOMPARE(enabled(), (QList<bool>{false, false, false}));
}

// "Export..." opens the main window's export dialog on the chosen certificate.
void CertificatesWindowTest::exportChoosesTheChosenCertificate() {
    Tree()->setCurrentItem(Row("soon"));
    QString chosen;
    // Armed before the click: it runs while the export dialog is modal, reads which certificate it
    // preselects and rejects it so nothing is exported; if no dialog of that name is active,
    // chosen stays empty and the comparison fails.
    QTimer::singleShot(0, this, [&chosen] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("exportDialog")) {
            chosen = Child<QComboBox>(*dialog, "exportCertificate")->currentText();
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    Button("exportSelected")->click();
    QCOMPARE(chosen, QStringLiteral("soon"));
}

// "Verify" checks the chain of the chosen certificate, not the form's user certificate: with
// Certs/User.crt gone, soon's chain still verifies.
void CertificatesWindowTest::verifyChecksTheChosenCertificatesChain() {
    Tree()->setCurrentItem(Row("soon"));
    // With the form's user certificate gone, verifying the form's certificate would fail, so an OK
    // with no "Cannot verify" shows that soon's chain was checked.
    QVERIFY(QFile::remove(QStringLiteral("Certs/User.crt")));
    test::MessageBoxWatcher boxes;
    Button("verifySelected")->click();
    // Waits until the form's buttons are back at rest, which the test takes as the verify having
    // finished.
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    const QString log = Child<QPlainTextEdit>(window_->Form(), "Memo1")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Verify chain ...")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(": OK")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("Cannot verify")), qPrintable(log));
    // No message box opened during the verify.
    QCOMPARE(boxes.Count(), 0);
}

// Asked to read again while it reads, the window shows the folder as it is after the last ask.
void CertificatesWindowTest::readAgainWhileReading() {
    certificates_->Refresh();
    // The second Refresh comes while the first read is still running and after soon.crt is
    // removed; only the newer read's result may reach the tree.
    QVERIFY(certificates_->Reading());
    QVERIFY(QFile::remove(QStringLiteral("Certs/soon.crt")));
    certificates_->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    QVERIFY(Row("soon") == nullptr);
    QCOMPARE(ChildNames(*Row("sub_CA")), QStringList{"User"});
    QCOMPARE(Child<LifetimesPicture>(*certificates_, "lifetimesPicture")->Bars().size(),
             std::size_t{3});
}

void CertificatesWindowTest::pictureHasOneBarPerCertificate() {
    auto* picture = Child<LifetimesPicture>(*certificates_, "lifetimesPicture");
    const std::vector<LifetimesPicture::Bar> bars = picture->Bars();
    // One bar per certificate in the inventory's order, so bars[3] is soon.
    QCOMPARE(bars.size(), std::size_t{4});
    QStringList names;
    for (const LifetimesPicture::Bar& bar : bars) {
        names << bar.name;
        QVERIFY(bar.rect.width() > 0);
        QVERIFY(bar.rect.right() <= picture->width());
    }
    QCOMPARE(names, (QStringList{"CA", "sub_CA", "User", "soon"}));
    // The soon bar ends ten days after it starts, far before the others; today lies within it.
    const LifetimesPicture::Bar& soon = bars[3];
    QCOMPARE(soon.colour, LifetimesPicture::Colour(Lifetime::State::Expiring));
    QCOMPARE(bars[0].colour, LifetimesPicture::Colour(Lifetime::State::Valid));
    QVERIFY(soon.colour != bars[0].colour);
    // Ten days against User's hundreds make soon's bar the narrower one.
    QVERIFY(soon.rect.width() < bars[2].rect.width());
    // Soon starts at about the time of the read, so today's line falls within its bar.
    QVERIFY(picture->TodayX() >= soon.rect.left() && picture->TodayX() <= soon.rect.right());
    // It scales to its width.
    const qreal before = bars[0].rect.width();
    picture->resize(picture->width() * 2, picture->height());
    // Requires the bars to grow with the width, by more than 1.5 times for a doubled width,
    // without demanding exactly 2.
    QVERIFY(picture->Bars()[0].rect.width() > before * 1.5);

    const Inventory inventory = ReadInventory(std::time(nullptr));
    // The picture's span runs from the earliest start to the latest end over all entries.
    std::time_t first = inventory.entries.front().facts.notBefore;
    std::time_t last = inventory.entries.front().facts.notAfter;
    for (const InventoryEntry& entry : inventory.entries) {
        first = std::min(first, entry.facts.notBefore);
        last = std::max(last, entry.facts.notAfter);
    }
    const QString description = picture->accessibleDescription();
    QVERIFY2(
        description.startsWith(QStringLiteral("4 certificates from %1 to %2, 1 expiring; today")
                                   .arg(QString::fromStdString(IsoTime(first)).left(10),
                                        QString::fromStdString(IsoTime(last)).left(10))),
        qPrintable(description));
    // The text between "today" and "marked" is not pinned down by this test.
    QVERIFY(description.endsWith(QStringLiteral("marked")));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(CertificatesWindowTest)
// At the window's own size: what a reader looks for shows without scrolling (Name, Status with
// the reason of a revocation, Days left, End), the serial comes last; the chosen certificate's
// bar is marked, today's line stands clear of the axis's edge with its name, and the legend
// names every colour; Renew stands once in the button row.
void CertificatesWindowTest::fitsAtItsOwnSize() {
    TextLog log;
    test::ScriptedDialogs dialogs;
    QVERIFY(
        RevokeCertificate(DefaultParameters(), "soon", "keyCompromise", log, dialogs).succeeded);
    certificates_->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    // Lets events still queued after the read run before anything is measured.
    QTest::qWait(0);

    QCOMPARE(Row("soon")->text(Column::StatusColumn), QStringLiteral("revoked (keyCompromise)"));
    QTreeWidget* tree = Tree();
    QHeaderView* header = tree->header();
    // Serial is last by its position on screen, not only by column number, and the view is not
    // scrolled sideways.
    QCOMPARE(header->visualIndex(Column::Serial), tree->columnCount() - 1);
    QCOMPARE(tree->horizontalScrollBar()->value(), 0);
    for (const int column : {Column::Name, Column::StatusColumn, Column::DaysLeft, Column::End}) {
        // Each of these columns must end inside the visible part of the view.
        QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                     tree->viewport()->width(),
                 qPrintable(tree->headerItem()->text(column)));
        // Wide enough for every row's text, after its indentation and icon.
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        // Walks every row at any depth with a stack, starting from the top-level rows of this
        // column.
        std::vector<QModelIndex> rows;
        for (int i = 0; i < tree->model()->rowCount(); ++i) {
            rows.push_back(tree->model()->index(i, column));
        }
        while (!rows.empty()) {
            const QModelIndex index = rows.back();
            rows.pop_back();
            // Children of a row hang off the index of its first column, so they are looked up
            // there and then asked for this column.
            const QModelIndex first = index.siblingAtColumn(0);
            for (int i = 0; i < tree->model()->rowCount(first); ++i) {
                rows.push_back(tree->model()->index(i, column, first));
            }
            const bool icon = !index.data(Qt::DecorationRole).isNull();
            const int needed = tree->fontMetrics().horizontalAdvance(index.data().toString()) +
                               (icon ? tree->iconSize().width() + 4 : 0);
            QVERIFY2(tree->visualRect(index).left() + needed <= right,
                     qPrintable(index.data().toString()));
        }
    }

    auto* picture = Child<LifetimesPicture>(*certificates_, "lifetimesPicture");
    QCOMPARE(Tree()->currentItem(), Row("CA"));
    const auto chosen = [&] {
        QStringList names;
        for (const LifetimesPicture::Bar& bar : picture->Bars()) {
            if (bar.chosen) {
                names << bar.name;
            }
        }
        return names;
    };
    // The chosen certificate's bar is the only marked one, and the mark follows the tree's current
    // row.
    QCOMPARE(chosen(), QStringList{"CA"});
    Tree()->setCurrentItem(Row("soon"));
    QCOMPARE(chosen(), QStringList{"soon"});

    const QRectF inside = QRectF(picture->rect());
    // The root starts today; the axis a little before it.
    QVERIFY2(picture->TodayX() > picture->AxisLeft() + 4,
             qPrintable(QString::number(picture->TodayX())));
    QVERIFY(picture->TodayX() >= picture->Bars().front().rect.left());
    QVERIFY(inside.contains(picture->TodayLabel()));
    const QImage image = picture->grab().toImage();
    QStringList words;
    for (const LifetimesPicture::LegendEntry& entry : picture->Legend()) {
        words << entry.text;
        QVERIFY2(inside.contains(entry.swatch) && inside.contains(entry.label),
                 qPrintable(entry.text));
        // The grab is in device pixels while the swatch is in widget coordinates, so its centre is
        // scaled by the device pixel ratio before the colour is read.
        const qreal scale = image.devicePixelRatio();
        QCOMPARE(image.pixelColor((entry.swatch.center() * scale).toPoint()), entry.colour);
    }
    // The legend lists exactly these five colours, in this order.
    QCOMPARE(words, (QStringList{"valid", "ending soon", "expired", "revoked", "superseded"}));

    int renews = 0;
    for (QLayout* layout : certificates_->findChildren<QLayout*>()) {
        for (int i = 0; i < layout->count(); ++i) {
            // Counts the layout slots holding the Renew button across all of the window's layouts;
            // exactly one means it is not placed twice.
            renews += layout->itemAt(i)->widget() == Button("renewSelected") ? 1 : 0;
        }
    }
    QCOMPARE(renews, 1);
}

#include "CertificatesWindowTest.moc"

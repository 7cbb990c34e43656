// "Renew..." in the certificates window: enabled for a certificate in force whose issuer is in
// the folder, and renewing through its dialog with the real OpenSSL program; the window then
// shows the old certificate as superseded.

#include "window/CertificatesWindow.h"

#include "CertificatesWindowFixture.h"
#include "WindowTestSupport.h"
#include "inventory/Inventory.h"
#include "window/MainWindow.h"
#include "x509/CertificateReader.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

constexpr long long kDay = 24 * 60 * 60;
using Column = CertificatesWindow::Column;

} // namespace

class RenewWindowTest : public QObject, public test::CertificatesWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enabledForCertificatesInForce();
    void renewsThroughItsDialog();
    void cancelledDialogChangesNothing();
    void asksForTheIssuersPassword();
    void asksBeforeAnAuthorityEndsBeforeWhatItSigned();

private:
    QPushButton* Renew() { return Button("renewSelected"); }
    // Clicks "Renew..." on the row `name`, and answers the dialog with `days` and `newKey`, or
    // cancels it; what the dialog showed at first: its days and whether a new key was checked.
    QString RenewWith(const QString& name, int days, bool newKey, bool accept);
    void Read() {
        certificates_->Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    }
};

void RenewWindowTest::init() {
    const QString failed = OpenCertificatesWindow(false);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void RenewWindowTest::cleanup() {
    CloseCertificatesWindow();
}

QString RenewWindowTest::RenewWith(const QString& name, int days, bool newKey, bool accept) {
    Tree()->setCurrentItem(Row(name));
    QString shown;
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("renewDialog")) {
            return;
        }
        auto* daysBox = Child<QSpinBox>(*dialog, "renewDays");
        auto* newKeyBox = Child<QCheckBox>(*dialog, "renewNewKey");
        shown = QString::number(daysBox->value()) +
                (newKeyBox->isChecked() ? QStringLiteral(" new key") : QString());
        daysBox->setValue(days);
        newKeyBox->setChecked(newKey);
        if (accept) {
            Child<QPushButton>(*dialog, "renewOk")->click();
        } else {
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    Renew()->click();
    return shown;
}

void RenewWindowTest::enabledForCertificatesInForce() {
    QCOMPARE(Renew()->text(), QStringLiteral("Re&new..."));
    QCOMPARE(Renew()->accessibleName(), QStringLiteral("Renew the chosen certificate"));
    QVERIFY(Renew()->isEnabled()); // the root, chosen first
    for (const char* name : {"CA", "sub_CA", "User"}) {
        Tree()->setCurrentItem(Row(QString::fromLatin1(name)));
        QVERIFY2(Renew()->isEnabled(), name);
    }
    Tree()->clearSelection();
    QVERIFY(!Renew()->isEnabled());

    // A leaf whose issuer is not in the folder has no one to sign it again.
    QVERIFY(QFile::rename(QStringLiteral("Certs/sub_CA.crt"), QStringLiteral("sub_CA.crt")));
    Read();
    Tree()->setCurrentItem(Row(QStringLiteral("User")));
    QVERIFY(!Renew()->isEnabled());
    QVERIFY(QFile::rename(QStringLiteral("sub_CA.crt"), QStringLiteral("Certs/sub_CA.crt")));
    Read();
    Tree()->setCurrentItem(Row(QStringLiteral("User")));
    QVERIFY(Renew()->isEnabled());
}

// The dialog starts at the old lifetime; the new certificate gets the days chosen and a new key,
// and the window shows the old one, kept, as superseded, with "Renew..." disabled on it.
void RenewWindowTest::renewsThroughItsDialog() {
    const CertificateFacts old = ReadCertificate("Certs/User.crt");
    const long long oldDays = (old.notAfter - old.notBefore) / kDay;
    test::MessageBoxWatcher boxes;
    QCOMPARE(RenewWith(QStringLiteral("User"), 90, true, true), QString::number(oldDays));
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    const QString log = Child<QPlainTextEdit>(window_->Form(), "Memo1")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Certs/User.crt renewed: serial ")), qPrintable(log));
    QCOMPARE(boxes.Count(), 0);

    const CertificateFacts renewed = ReadCertificate("Certs/User.crt");
    QVERIFY(renewed.serialHex != old.serialHex);
    QCOMPARE(renewed.subject.der, old.subject.der);
    QCOMPARE(renewed.notAfter - renewed.notBefore, 90 * kDay);
    QVERIFY(!(renewed.key == old.key));
    const QString kept = QStringLiteral("User.") + QString::fromStdString(old.serialHex);
    QVERIFY(QFile::exists(QStringLiteral("Certs/") + kept + QStringLiteral(".key")));

    // The window reads the folder again after the operation.
    QTRY_VERIFY_WITH_TIMEOUT(Row(kept) != nullptr && !certificates_->Reading(), kTimeout);
    QCOMPARE(Row(kept)->text(Column::StatusColumn), QStringLiteral("superseded"));
    Tree()->setCurrentItem(Row(kept));
    QVERIFY(!Renew()->isEnabled());
    Tree()->setCurrentItem(Row(QStringLiteral("User")));
    QVERIFY(Renew()->isEnabled());
}

void RenewWindowTest::cancelledDialogChangesNothing() {
    const QString before = test::ReadText(QStringLiteral("Certs/User.crt"));
    const QStringList files = QDir(QStringLiteral("Certs")).entryList(QDir::Files);
    QVERIFY(!RenewWith(QStringLiteral("User"), 30, false, false).isEmpty());
    QVERIFY(test::ButtonsAtRest(window_->Form()));
    QCOMPARE(test::ReadText(QStringLiteral("Certs/User.crt")), before);
    QCOMPARE(QDir(QStringLiteral("Certs")).entryList(QDir::Files), files);
}

// The sub CA renewed for 200 days under a user certificate of 365: the window asks whether that
// certificate may end after its issuer; "No" changes nothing.
void RenewWindowTest::asksBeforeAnAuthorityEndsBeforeWhatItSigned() {
    const QString before = test::ReadText(QStringLiteral("Certs/sub_CA.crt"));
    test::MessageBoxWatcher boxes(QMessageBox::No);
    RenewWith(QStringLiteral("sub_CA"), 200, false, true);
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    QVERIFY(boxes.Count() >= 1);
    QVERIFY2(
        boxes.Boxes().front().text.startsWith(QStringLiteral("Certs/sub_CA.crt would end on ")),
        qPrintable(boxes.Boxes().front().text));
    QVERIFY2(boxes.Boxes().front().text.contains(QStringLiteral(
                 "the certificate in force that it signed then ends after its issuer")),
             qPrintable(boxes.Boxes().front().text));
    QCOMPARE(test::ReadText(QStringLiteral("Certs/sub_CA.crt")), before);
}

// The sub CA's key under a password of its own, the key password field empty: the window asks for
// it, and the new key (the leaf's own needs none) is made without one.
void RenewWindowTest::asksForTheIssuersPassword() {
    QProcess pkey;
    pkey.start(QStringLiteral("openssl"),
               {QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("Certs/sub_CA.key"),
                QStringLiteral("-aes256"), QStringLiteral("-passout"),
                QStringLiteral("pass:issuer pass phrase"), QStringLiteral("-out"),
                QStringLiteral("encrypted.key")});
    QVERIFY(pkey.waitForFinished(kTimeout) && pkey.exitCode() == 0);
    QVERIFY(QFile::remove(QStringLiteral("Certs/sub_CA.key")));
    QVERIFY(QFile::rename(QStringLiteral("encrypted.key"), QStringLiteral("Certs/sub_CA.key")));
    const CertificateFacts old = ReadCertificate("Certs/User.crt");

    test::PasswordBoxWatcher passwords(QStringLiteral("issuer pass phrase"));
    test::MessageBoxWatcher boxes;
    QVERIFY(!RenewWith(QStringLiteral("User"), 30, true, true).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    QCOMPARE(passwords.texts,
             QStringList{QStringLiteral(
                 "Certs/sub_CA.key needs a password. Password of Certs/sub_CA.key:")});
    QVERIFY(passwords.masked);
    QCOMPARE(boxes.Count(), 0);
    const CertificateFacts renewed = ReadCertificate("Certs/User.crt");
    QVERIFY(renewed.serialHex != old.serialHex);
    QVERIFY(IsSignedBy(renewed, ReadCertificate("Certs/sub_CA.crt")));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(RenewWindowTest)
#include "RenewWindowTest.moc"

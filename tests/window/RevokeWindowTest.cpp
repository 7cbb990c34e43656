// Revoking and publishing a CRL from the window: the certificates window's "Revoke..." and
// "Publish CRL..." follow the choice, and with the menu's "Publish CRL..." they run the real
// OpenSSL program on a real chain.

#include "window/CertificatesWindow.h"

#include "CertificatesWindowFixture.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

using Column = CertificatesWindow::Column;

} // namespace

class RevokeWindowTest : public QObject, public test::CertificatesWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonsFollowTheChoice();
    void revokeThenPublish();
    void publishEveryAuthority();
};

// CA, sub_CA and User as the chain makes them, and "soon", another leaf of sub_CA.
void RevokeWindowTest::init() {
    const QString failed = OpenCertificatesWindow(true);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void RevokeWindowTest::cleanup() {
    CloseCertificatesWindow();
}

// Revoke for what an authority of the folder signed and that is not revoked; Publish CRL for an
// authority.
void RevokeWindowTest::buttonsFollowTheChoice() {
    QPushButton* revoke = Button("revokeSelected");
    QPushButton* publish = Button("publishCrlSelected");
    QCOMPARE(revoke->text(), QStringLiteral("Rev&oke..."));
    QCOMPARE(revoke->accessibleName(), QStringLiteral("Revoke the chosen certificate"));
    QCOMPARE(publish->text(), QStringLiteral("&Publish CRL..."));
    QCOMPARE(publish->accessibleName(), QStringLiteral("Publish the chosen authority's CRL"));
    const auto enabled = [&] { return QList<bool>{revoke->isEnabled(), publish->isEnabled()}; };
    QCOMPARE(enabled(), (QList<bool>{false, true})); // the root, chosen first
    Tree()->setCurrentItem(Row("CA"));
    QCOMPARE(enabled(), (QList<bool>{false, true}));
    Tree()->setCurrentItem(Row("sub_CA"));
    QCOMPARE(enabled(), (QList<bool>{true, true}));
    Tree()->setCurrentItem(Row("soon"));
    QCOMPARE(enabled(), (QList<bool>{true, false}));
    Tree()->clearSelection();
    QCOMPARE(enabled(), (QList<bool>{false, false}));
}

// The reason comes from the small dialog, the question from a message box; once revoked, the
// row says so and its Revoke rests. The menu's Publish CRL then lists it.
void RevokeWindowTest::revokeThenPublish() {
    Tree()->setCurrentItem(Row("soon"));
    QString certificate;
    QTimer::singleShot(0, this, [&certificate] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("revokeDialog")) {
            certificate = Child<QLabel>(*dialog, "revokeCertificate")->text();
            auto* reason = Child<QComboBox>(*dialog, "revokeReason");
            reason->setCurrentIndex(reason->findData(QStringLiteral("keyCompromise")));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    test::MessageBoxWatcher boxes(QMessageBox::Yes);
    Button("revokeSelected")->click();
    QCOMPARE(certificate, QStringLiteral("Certs/soon.crt"));
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    QVERIFY2(Log().contains(QStringLiteral("Certs/soon.crt revoked (keyCompromise)")),
             qPrintable(Log()));
    QCOMPARE(boxes.Count(), 1);
    QVERIFY2(boxes.LastText().startsWith(QStringLiteral("Revoke Certs/soon.crt (serial ")),
             qPrintable(boxes.LastText()));

    QTRY_VERIFY_WITH_TIMEOUT(!certificates_->Reading(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Row("soon") != nullptr &&
                                 Row("soon")->text(Column::StatusColumn).contains("revoked"),
                             kTimeout);
    Tree()->setCurrentItem(Row("soon"));
    QVERIFY(!Button("revokeSelected")->isEnabled());

    QString authority;
    QTimer::singleShot(0, this, [&authority] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("crlDialog")) {
            authority = Child<QComboBox>(*dialog, "crlAuthority")->currentText();
            Child<QSpinBox>(*dialog, "crlDays")->setValue(7);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    Child<QAction>(*window_, "actionPublishCrl")->trigger();
    QCOMPARE(authority, QStringLiteral("sub_CA"));
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    QVERIFY2(Log().contains(QStringLiteral("Certs/sub_CA.crl published: 1 revoked certificate")),
             qPrintable(Log()));
    QVERIFY(QFile::exists(QStringLiteral("Certs/sub_CA.crl")));
    QCOMPARE(boxes.Count(), 1);
}

// "Every authority", the dialog's first entry, publishes the CRL of each authority of the folder.
void RevokeWindowTest::publishEveryAuthority() {
    QString authority;
    QTimer::singleShot(0, this, [&authority] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("crlDialog")) {
            auto* list = Child<QComboBox>(*dialog, "crlAuthority");
            list->setCurrentIndex(0);
            authority = list->currentText();
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    Child<QAction>(*window_, "actionPublishCrl")->trigger();
    QCOMPARE(authority, QStringLiteral("Every authority"));
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
    // The log shows the last authority's heading and lines; the files show both.
    QVERIFY2(Log().contains(QStringLiteral("Certs/sub_CA.crl published: 0 revoked certificates")),
             qPrintable(Log()));
    QVERIFY(QFile::exists(QStringLiteral("Certs/CA.crl")));
    QVERIFY(QFile::exists(QStringLiteral("Certs/sub_CA.crl")));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(RevokeWindowTest)

#include "RevokeWindowTest.moc"

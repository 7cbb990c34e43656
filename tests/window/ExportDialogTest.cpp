// The "Export..." dialog: what it offers and what it hands to the export.

#include "dialogs/ExportDialog.h"

#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace sealbright::test {

class ExportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        folder_ = std::make_unique<WorkingFolder>();
        QDir().mkdir(QStringLiteral("Certs"));
        for (const char* name : {"CA", "sub_CA", "www"}) {
            QFile file(QStringLiteral("Certs/%1.crt").arg(QLatin1String(name)));
            // The file closes when each loop pass ends, so it stays empty; only its name matters
            // here.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    void cleanup() { folder_.reset(); }

    void ListsTheCertificatesAndChoosesThePreferred() {
        ExportDialog dialog(QStringLiteral("www"));
        auto* certificate = Child<QComboBox>(dialog, QStringLiteral("exportCertificate"));
        // The dialog's default is a full chain for the preferred name into Certs/export, with
        // every other output unticked.
        QCOMPARE(certificate->count(), 3);
        QCOMPARE(certificate->currentText(), QStringLiteral("www"));
        const ExportChoice choice = dialog.Choice();
        QCOMPARE(choice.name, std::string("www"));
        QCOMPARE(choice.folder, std::string("Certs/export"));
        QVERIFY(choice.fullchain);
        QVERIFY(!choice.chain && !choice.key && !choice.p12 && !choice.der);
        // The key box's caption starts with the chosen certificate's key file name.
        QVERIFY(Child<QCheckBox>(dialog, QStringLiteral("exportKey"))
                    ->text()
                    .startsWith(QStringLiteral("www.key.pem")));
    }

    // Every label with a shortcut moves the focus to its field; "&Folder:" to the folder's.
    void EveryLabelWithAShortcutHasItsBuddy() {
        ExportDialog dialog(QStringLiteral("www"));
        // Every label whose text holds '&' must have a buddy. The folder label is also checked by
        // name below.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().contains(u'&')) {
                QVERIFY2(label->buddy() != nullptr, qPrintable(label->text()));
            }
        }
        QCOMPARE(Child<QLabel>(dialog, QStringLiteral("exportFolderLabel"))->buddy(),
                 Child<QLineEdit>(dialog, QStringLiteral("exportFolder")));
    }

    void ThePasswordGoesWithTheP12Alone() {
        ExportDialog dialog(QStringLiteral("CA"));
        auto* p12 = Child<QCheckBox>(dialog, QStringLiteral("exportP12"));
        auto* password = Child<QLineEdit>(dialog, QStringLiteral("exportPassword"));
        auto* legacy = Child<QCheckBox>(dialog, QStringLiteral("exportP12Legacy"));
        // The password field and the legacy box stay disabled until the P12 box is ticked, and the
        // password is masked.
        QVERIFY(!password->isEnabled() && !legacy->isEnabled());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        p12->setChecked(true);
        QVERIFY(password->isEnabled() && legacy->isEnabled());
        password->setText(QStringLiteral("pw"));
        Child<QLineEdit>(dialog, QStringLiteral("exportPasswordRepeated"))
            ->setText(QStringLiteral("pw"));
        legacy->setChecked(true);
        ExportChoice choice = dialog.Choice();
        QVERIFY(choice.p12 && choice.p12Legacy);
        QCOMPARE(choice.exportPassword, std::string("pw"));
        // With matching passwords, accept closes the dialog as Accepted.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // Once P12 is unticked, Choice drops the legacy flag and the password, even though text
        // was entered earlier.
        p12->setChecked(false);
        choice = dialog.Choice();
        QVERIFY(!choice.p12Legacy);
        QVERIFY(choice.exportPassword.empty());
    }

    void TwoDifferentPasswordsAreRefused() {
        ExportDialog dialog(QStringLiteral("CA"));
        Child<QCheckBox>(dialog, QStringLiteral("exportP12"))->setChecked(true);
        Child<QLineEdit>(dialog, QStringLiteral("exportPassword"))->setText(QStringLiteral("a"));
        Child<QLineEdit>(dialog, QStringLiteral("exportPasswordRepeated"))
            ->setText(QStringLiteral("b"));
        MessageBoxWatcher watcher;
        // The result is set to Rejected first, so the comparison below shows that accept left it
        // there when the passwords differ.
        dialog.setResult(QDialog::Rejected);
        dialog.accept();
        // The watcher catches the refusal's message box, which gives the reason.
        QCOMPARE(watcher.LastText(), QStringLiteral("The export passwords do not match."));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

private:
    std::unique_ptr<WorkingFolder> folder_;
};

} // namespace sealbright::test

QTEST_MAIN(sealbright::test::ExportDialogTest)
#include "ExportDialogTest.moc"

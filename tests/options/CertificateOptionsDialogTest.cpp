// The "Certificate Options" dialog on a real window: its fields and labels, the defaults,
// options shown and given back, the keyboard, and the lines OK refuses.

#include "dialogs/CertificateOptionsDialog.h"

#include "SoftToken.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

// Registers CertificateOptions with Qt's meta-type system, so it can be a QTest data column and be
// read back with QFETCH in optionsShownAndGivenBack.
Q_DECLARE_METATYPE(sealbright::CertificateOptions)

namespace {

// Fills every option with a value that differs from the default, so a round trip through the
// dialog shows whether each one survives.
CertificateOptions EveryOptionSet() {
    CertificateOptions options;
    options.Key = KeyType::EcdsaP384;
    // The empty entry, the blanks around the address and the non-ASCII name are kept as given. The
    // field shows them joined by newlines, and Options() must give them back unchanged.
    options.SubjectAltNames = {"localhost", "", "  127.0.0.1 ", "b\u00fccher.test"};
    options.Purpose = CertificatePurpose::TlsServerAndClient;
    options.Constraints = NameConstraintsChoice::List;
    options.PermittedNames = {".test", "fd00::/8"};
    return options;
}

} // namespace

// Each slot works on a fresh dialog: Open replaces dialog_, and cleanup destroys it after every
// slot, so no state or message box carries over between cases.
class CertificateOptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this after every test function and every data row, so each dialog is deleted
    // before the next Open.
    void cleanup();

    void fieldsWithTheirLabels_data();
    void fieldsWithTheirLabels();
    void everyWidgetNamed();
    void defaults();
    void placeholdersWhole();
    void ed25519Note();
    void permittedNamesOnlyForTheList();
    void noteOnAddressesAlone_data();
    void noteOnAddressesAlone();
    void optionsShownAndGivenBack_data();
    void optionsShownAndGivenBack();
    void permittedNamesDroppedWithoutTheList();
    void byKeyboardAlone();
    void cancelLeavesTheOptions();
    void okRefusesUnusableLines_data();
    void okRefusesUnusableLines();
    void okRefusesABadCrlAddress();
    void keysOfTheAuthoritiesOnAToken();
    void moduleMustBeAbsolute();

private:
    // The dialog lists the tokens of `modules` while its module field is empty: never the
    // machine's own modules.
    CertificateOptionsDialog& Open(const CertificateOptions& options = {},
                                   std::vector<std::string> modules = {});
    // Finds widgets by object name, which is why everyWidgetNamed insists that every widget of the
    // dialog has one.
    QComboBox* Combo(const char* name) { return Child<QComboBox>(*dialog_, name); }
    QPlainTextEdit* Edit(const char* name) { return Child<QPlainTextEdit>(*dialog_, name); }

    // Owned here and replaced by each Open. It has no Qt parent, so this pointer alone ends its
    // life.
    std::unique_ptr<CertificateOptionsDialog> dialog_;
};

// The dialog is created with no parent and with the given module list, then shown, activated and
// awaited until active. The keyboard and focus checks mean nothing in an inactive window, so a
// window that never becomes active throws instead of letting those checks fail in confusing ways.
CertificateOptionsDialog& CertificateOptionsDialogTest::Open(const CertificateOptions& options,
                                                             std::vector<std::string> modules) {
    dialog_ = std::make_unique<CertificateOptionsDialog>(options, nullptr, std::move(modules));
    dialog_->show();
    dialog_->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog_.get())) {
        throw std::runtime_error("the dialog did not become active");
    }
    return *dialog_;
}

void CertificateOptionsDialogTest::cleanup() {
    dialog_.reset();
}

// Four columns: the label's object name, its text without the mnemonic marker, the object name of
// the field it is a buddy of, and the Alt letter that should focus that field.
void CertificateOptionsDialogTest::fieldsWithTheirLabels_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("mnemonic");
    QTest::newRow("key type") << "lKeyType"
                              << "Key type"
                              << "cbKeyType"
                              << "K";
    QTest::newRow("subject alternative names") << "lSubjectAltNames"
                                               << "Subject alternative names"
                                               << "mSubjectAltNames"
                                               << "A";
    QTest::newRow("purpose") << "lPurpose"
                             << "Purpose"
                             << "cbPurpose"
                             << "P";
    QTest::newRow("name constraints") << "lNameConstraints"
                                      << "Name constraints"
                                      << "cbNameConstraints"
                                      << "N";
    QTest::newRow("permitted names") << "lPermittedNames"
                                     << "Permitted names"
                                     << "mPermittedNames"
                                     << "R";
    QTest::newRow("CRL address") << "lCrlUrl"
                                 << "CRL address"
                                 << "eCrlUrl"
                                 << "D";
    QTest::newRow("published address") << "lCrlBaseUrl"
                                       << "Published address"
                                       << "eCrlBaseUrl"
                                       << "B";
    QTest::newRow("OCSP address") << "lOcspUrl"
                                  << "OCSP address"
                                  << "eOcspUrl"
                                  << "E";
    QTest::newRow("keys of the authorities") << "lKeyStore"
                                             << "Keys of the authorities"
                                             << "cbKeyStore"
                                             << "U";
    QTest::newRow("module") << "lModule"
                            << "PKCS #11 module"
                            << "eModule"
                            << "M";
}

// Each label names its field, and Alt with the label's underlined letter goes to the field.
void CertificateOptionsDialogTest::fieldsWithTheirLabels() {
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QString, mnemonic);
    // The permitted names field is enabled only for the list choice (see
    // permittedNamesOnlyForTheList), and a disabled buddy could not take the focus from Alt+R.
    CertificateOptions options;
    options.Constraints = NameConstraintsChoice::List;
    Open(options);

    const auto* shown = Child<QLabel>(*dialog_, label);
    // The ampersand that marks the mnemonic is removed before comparing, so the table gives plain
    // text.
    QCOMPARE(QString(shown->text()).remove(u'&'), text);
    QWidget* buddy = Child<QWidget>(*dialog_, field);
    QCOMPARE(shown->buddy(), buddy);
    QVERIFY(buddy->isVisible());
    // Screen readers get the same name that sighted users read on the label.
    QCOMPARE(buddy->accessibleName(), text);

    // The key type combo has the focus when the dialog opens, so the focus is moved to OK first.
    // This way the key click must be what moves it, even for the key type row.
    Child<QPushButton>(*dialog_, "bOK")->setFocus();
    // An uppercase ASCII letter's Unicode value equals its Qt key code, so "K" (0x4B) becomes
    // Qt::Key_K.
    QTest::keyClick(dialog_.get(), static_cast<Qt::Key>(mnemonic.at(0).unicode()), Qt::AltModifier);
    // The shortcut is handled through the event loop, so the focus change is polled rather than
    // read at once.
    QTRY_COMPARE(QApplication::focusWidget(), buddy);
}

// Checks that every widget placed directly on the dialog, and every button, has both an object
// name and an accessible name, and counts them. Any added or removed widget changes the count.
void CertificateOptionsDialogTest::everyWidgetNamed() {
    Open();
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Certificate Options"));
    const QList<QWidget*> widgets = dialog_->findChildren<QWidget*>();
    int named = 0;
    for (const QWidget* widget : widgets) {
        // The dialog's own widgets and the buttons; what Qt builds inside a combo box or a
        // text field is theirs.
        const bool own = widget->parentWidget() == dialog_.get() ||
                         qobject_cast<const QPushButton*>(widget) != nullptr;
        if (!own) {
            continue;
        }
        QVERIFY2(!widget->objectName().isEmpty(), widget->metaObject()->className());
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
        ++named;
    }
    // Ten labels, two combo boxes for key and purpose, the constraints' and the keys' combo
    // boxes, five text fields, the module's field and its button, the two notes, the button box
    // and its two buttons.
    QCOMPARE(named, 26);
}

// Checks the item texts in order: the enum casts in other tests rely on the constraints combo's
// indices matching the order of NameConstraintsChoice.
void CertificateOptionsDialogTest::defaults() {
    Open();
    const auto items = [](QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    };
    QCOMPARE(items(Combo("cbKeyType")),
             (QStringList{"RSA", "ECDSA P-256", "ECDSA P-384", "Ed25519"}));
    QCOMPARE(items(Combo("cbPurpose")),
             (QStringList{"TLS server", "TLS client", "TLS server and client"}));
    QCOMPARE(
        items(Combo("cbNameConstraints")),
        (QStringList{"None", "The names of the user certificate", "The permitted names below"}));
    QCOMPARE(Combo("cbKeyType")->currentText(), QStringLiteral("RSA"));
    QCOMPARE(Combo("cbPurpose")->currentText(), QStringLiteral("TLS server"));
    QCOMPARE(Combo("cbNameConstraints")->currentText(), QStringLiteral("None"));
    QVERIFY(Edit("mSubjectAltNames")->toPlainText().isEmpty());
    QVERIFY(Edit("mPermittedNames")->toPlainText().isEmpty());
    // With "None" chosen by default, the permitted names field starts disabled.
    QVERIFY(!Edit("mPermittedNames")->isEnabled());
    QVERIFY(!Child<QLabel>(*dialog_, "lKeyTypeNote")->isVisible());
    QCOMPARE(QApplication::focusWidget(), Combo("cbKeyType"));
    // An untouched dialog must give back exactly the default options, with no field adding a value
    // of its own.
    QVERIFY(dialog_->Options() == CertificateOptions{});
}

// At the dialog's own size, a field's placeholder is shown whole ("Empty: the modules of p11-kit's
// list"), inside the field's frame and its text's margins.
void CertificateOptionsDialogTest::placeholdersWhole() {
    // Only line edits are checked. The inner width is the field's width minus the frame on both
    // sides and a further 4 pixels for the text margins: a 300-pixel field with a 2-pixel frame
    // leaves 292 for the placeholder.
    Open();
    // Lets the pending layout run, so the widths read below are the final ones.
    QTest::qWait(0);
    int placeholders = 0;
    for (QLineEdit* edit : dialog_->findChildren<QLineEdit*>()) {
        if (edit->placeholderText().isEmpty()) {
            continue;
        }
        ++placeholders;
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) <=
                     edit->width() - 2 * frame - 4,
                 qPrintable(edit->objectName()));
    }
    // Makes sure the loop actually checked something and did not pass on zero fields.
    QVERIFY(placeholders >= 2);
}

// The note is shown only while Ed25519 is chosen, and every item is visited so the note also hides
// again after it.
void CertificateOptionsDialogTest::ed25519Note() {
    Open();
    const auto* note = Child<QLabel>(*dialog_, "lKeyTypeNote");
    for (int i = 0; i < Combo("cbKeyType")->count(); ++i) {
        Combo("cbKeyType")->setCurrentIndex(i);
        QCOMPARE(note->isVisible(), Combo("cbKeyType")->currentText() == "Ed25519");
    }
    Combo("cbKeyType")->setCurrentText("Ed25519");
    QCOMPARE(note->text(), QStringLiteral("Browsers do not accept Ed25519 for TLS."));
}

// The comparison with the enum's integer value relies on the combo's items following the order of
// NameConstraintsChoice.
void CertificateOptionsDialogTest::permittedNamesOnlyForTheList() {
    Open();
    QComboBox* constraints = Combo("cbNameConstraints");
    for (int i = 0; i < constraints->count(); ++i) {
        constraints->setCurrentIndex(i);
        const bool list = i == static_cast<int>(NameConstraintsChoice::List);
        QCOMPARE(Edit("mPermittedNames")->isEnabled(), list);
        QCOMPARE(Child<QLabel>(*dialog_, "lPermittedNames")->isEnabled(), list);
    }
}

void CertificateOptionsDialogTest::noteOnAddressesAlone_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("shown");
    const int list = static_cast<int>(NameConstraintsChoice::List);
    const int user = static_cast<int>(NameConstraintsChoice::UserCertificateNames);
    QTest::newRow("addresses alone") << list << "10.0.0.0/8\nfd00::/8" << true;
    QTest::newRow("suffixes alone") << list << ".lab.test" << false;
    QTest::newRow("suffixes and addresses") << list << ".lab.test\n10.0.0.0/8" << false;
    QTest::newRow("a line being typed") << list << "10.0.0.0/" << false;
    QTest::newRow("the user certificate's address") << user << "10.0.0.5" << true;
    QTest::newRow("the user certificate's host") << user << "www.lab.test\n10.0.0.5" << false;
    QTest::newRow("none") << static_cast<int>(NameConstraintsChoice::None) << "10.0.0.0/8" << false;
}

// Constraints that permit addresses and no DNS name say that they bind only what the folder
// issues: verifiers let DNS names pass below them.
void CertificateOptionsDialogTest::noteOnAddressesAlone() {
    QFETCH(int, choice);
    QFETCH(QString, names);
    QFETCH(bool, shown);
    Open();
    Combo("cbNameConstraints")->setCurrentIndex(choice);
    // The names come from the field that the chosen source reads: the subject alternative names
    // for the user certificate's names, and the permitted names for the list.
    Edit(choice == static_cast<int>(NameConstraintsChoice::UserCertificateNames)
             ? "mSubjectAltNames"
             : "mPermittedNames")
        ->setPlainText(names);
    const auto* note = Child<QLabel>(*dialog_, "lConstraintsNote");
    QCOMPARE(note->isVisible(), shown);
    // The wording is checked in every row, even where the note is hidden.
    QVERIFY(note->text().contains("binds only what this folder issues, not the leaves of a CA "
                                  "server"));
}

void CertificateOptionsDialogTest::optionsShownAndGivenBack_data() {
    QTest::addColumn<CertificateOptions>("options");
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QString>("names");
    QTest::newRow("defaults") << CertificateOptions{} << "RSA"
                              << "";
    QTest::newRow("every option set") << EveryOptionSet() << "ECDSA P-384"
                                      << "localhost\n\n  127.0.0.1 \nb\u00fccher.test";
    CertificateOptions ed25519;
    ed25519.Key = KeyType::Ed25519;
    ed25519.Purpose = CertificatePurpose::TlsClient;
    ed25519.SubjectAltNames = {"a@b.test"};
    ed25519.Constraints = NameConstraintsChoice::UserCertificateNames;
    QTest::newRow("constrained to the names") << ed25519 << "Ed25519"
                                              << "a@b.test";
}

// The options are compared both before and after OK. A pressed OK must neither change the values
// shown nor reformat the names.
void CertificateOptionsDialogTest::optionsShownAndGivenBack() {
    QFETCH(CertificateOptions, options);
    QFETCH(QString, keyType);
    QFETCH(QString, names);
    Open(options);
    QCOMPARE(Combo("cbKeyType")->currentText(), keyType);
    QCOMPARE(Edit("mSubjectAltNames")->toPlainText(), names);
    QVERIFY(dialog_->Options() == options);

    // Space activates the focused-by-proxy OK button just as a click would, and the dialog
    // accepts.
    QTest::keyClick(Child<QPushButton>(*dialog_, "bOK"), Qt::Key_Space);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QVERIFY(dialog_->Options() == options);
}

// Choosing "None" (index 0) drops the permitted names from Options(), but the field keeps its
// text. Going back to the list (index 2) therefore gives the full options again.
void CertificateOptionsDialogTest::permittedNamesDroppedWithoutTheList() {
    CertificateOptions options = EveryOptionSet();
    Open(options);
    Combo("cbNameConstraints")->setCurrentIndex(0);
    options.Constraints = NameConstraintsChoice::None;
    options.PermittedNames.clear();
    QVERIFY(dialog_->Options() == options);
    // Chosen again, the list is still there.
    Combo("cbNameConstraints")->setCurrentIndex(2);
    QVERIFY(dialog_->Options() == EveryOptionSet());
}

// Every field in turn with Tab, choices with the arrow keys, names typed, and Enter for OK.
void CertificateOptionsDialogTest::byKeyboardAlone() {
    // Down on the key type moves to the second item, ECDSA P-256. Return inside the names field
    // starts a new line, which makes two names.
    Open();
    QWidget* focus = QApplication::focusWidget();
    QCOMPARE(focus, Combo("cbKeyType"));
    QTest::keyClick(focus, Qt::Key_Down);
    QTest::keyClick(focus, Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), Edit("mSubjectAltNames"));
    QTest::keyClicks(QApplication::focusWidget(), "localhost");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "::1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), Combo("cbPurpose"));
    // Two steps down from "TLS server" reach "TLS server and client".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), Combo("cbNameConstraints"));
    // Two steps down reach the list choice, which enables the permitted names field. A disabled
    // field would be skipped by Tab, and the next check would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), Edit("mPermittedNames"));
    QTest::keyClicks(QApplication::focusWidget(), "10.0.0.0/8");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*dialog_, "eCrlUrl"));
    QTest::keyClicks(QApplication::focusWidget(), "http://crl.lab.test/sub_CA.crl");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*dialog_, "eCrlBaseUrl"));
    QTest::keyClicks(QApplication::focusWidget(), "http://pki.lab.test/");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*dialog_, "eOcspUrl"));
    QTest::keyClicks(QApplication::focusWidget(), "http://ocsp.lab.test/");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The key store and the module are only passed through, so the expected options leave Token
    // and Pkcs11Module at their defaults.
    QCOMPARE(QApplication::focusWidget(), Combo("cbKeyStore"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*dialog_, "eModule"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(*dialog_, "bFindTokens"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(*dialog_, "bOK"));

    // Enter in a choice is OK, the default button's.
    Combo("cbKeyType")->setFocus();
    QTest::keyClick(Combo("cbKeyType"), Qt::Key_Return);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    CertificateOptions expected;
    expected.Key = KeyType::EcdsaP256;
    expected.SubjectAltNames = {"localhost", "::1"};
    expected.Purpose = CertificatePurpose::TlsServerAndClient;
    expected.Constraints = NameConstraintsChoice::List;
    expected.PermittedNames = {"10.0.0.0/8"};
    expected.CrlUrl = "http://crl.lab.test/sub_CA.crl";
    expected.CrlBaseUrl = "http://pki.lab.test/";
    expected.OcspUrl = "http://ocsp.lab.test/";
    QVERIFY(dialog_->Options() == expected);
}

// Escape rejects even though the names field holds text that OK would refuse. Cancelling does not
// validate.
void CertificateOptionsDialogTest::cancelLeavesTheOptions() {
    Open();
    Edit("mSubjectAltNames")->setPlainText("not a name");
    QTest::keyClick(Combo("cbKeyType"), Qt::Key_Escape);
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    QVERIFY(!dialog_->isVisible());
}

// The constraints column is the combo index: 0 is none, 1 is the user certificate's names, 2 is
// the list. The focus column is the object name of the field that should hold the focus after the
// error.
void CertificateOptionsDialogTest::okRefusesUnusableLines_data() {
    QTest::addColumn<int>("constraints");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("permitted");
    QTest::addColumn<QString>("message"); // as the error box shows it
    QTest::addColumn<QString>("focus");
    QTest::newRow("a line that is no name")
        << 0 << "localhost\n\nhttps://localhost"
        << ""
        << "Line 3 of the subject alternative names is neither a host name, an IP address nor "
           "an e-mail address: \"https://localhost\""
        << "mSubjectAltNames";
    // Both fields are wrong, and only the subject alternative names are reported. Those lines are
    // checked first, and checking stops at the first error.
    QTest::newRow("a name before the entries")
        << 2 << "a b"
        << "x y"
        << "Line 1 of the subject alternative names is neither a host name, an IP address nor "
           "an e-mail address: \"a b\""
        << "mSubjectAltNames";
    QTest::newRow("a line that is no entry")
        << 2 << "localhost"
        << ".test\n10.0.0.1"
        << "Line 2 of the name constraints is neither a DNS suffix nor an IP range such as "
           "10.0.0.0/8: \"10.0.0.1\""
        << "mPermittedNames";
    // Lines holding only blanks do not count as entries, so this list is empty.
    QTest::newRow("an empty list") << 2 << ""
                                   << "\n  \n"
                                   << "The list of name constraints is empty."
                                   << "mPermittedNames";
    // Taking the constraints from the user certificate's names needs at least one name to take.
    QTest::newRow("no names to constrain to")
        << 1 << ""
        << ""
        << "The name constraints are to be the names of the user certificate, but no subject "
           "alternative name is listed."
        << "mSubjectAltNames";
}

void CertificateOptionsDialogTest::okRefusesUnusableLines() {
    QFETCH(int, constraints);
    QFETCH(QString, names);
    QFETCH(QString, permitted);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Open();
    Combo("cbNameConstraints")->setCurrentIndex(constraints);
    Edit("mSubjectAltNames")->setPlainText(names);
    Edit("mPermittedNames")->setPlainText(permitted);

    // Counts the message boxes that open from here on. The box appears in the event loop after the
    // click, hence the polling comparison.
    test::MessageBoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(*dialog_, "bOK"), Qt::LeftButton);
    QTRY_COMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.LastText(), message);
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    QVERIFY(dialog_->isVisible());
    // The refused OK leaves the dialog open and its result still Rejected, so the caller cannot
    // read the options as accepted.
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    // The field that gets the focus as the dialog is active again.
    QCOMPARE(dialog_->focusWidget(), Child<QWidget>(*dialog_, focus));
}

// The address is checked as the command line and the options file check it, and keeps the focus.
void CertificateOptionsDialogTest::okRefusesABadCrlAddress() {
    Open();
    // With "None" chosen, no names are checked, so the CRL address is the only line left to
    // refuse.
    Combo("cbNameConstraints")->setCurrentIndex(0);
    Child<QLineEdit>(*dialog_, "eCrlUrl")->setText("http://crl.lab.test/sub CA.crl");
    test::MessageBoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(*dialog_, "bOK"), Qt::LeftButton);
    QTRY_COMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.LastText(),
             QStringLiteral("The CRL address must not contain a blank: write it as %20."));
    QVERIFY(dialog_->isVisible());
    QCOMPARE(dialog_->focusWidget(), Child<QWidget>(*dialog_, "eCrlUrl"));
}

// The tokens found are choices of their own; a token chosen before stays one, found or not, and
// "Find Tokens" lists those of the module typed; without one, those of each module the dialog
// was given.
void CertificateOptionsDialogTest::keysOfTheAuthoritiesOnAToken() {
    // The test needs the tools that create a software token. Without them it skips with the
    // missing tools named, instead of failing.
    if (const std::string missing = test::MissingTokenTools(); !missing.empty()) {
        QSKIP(qPrintable(QString::fromStdString("Skipped: " + missing)));
    }
    // One module holding two tokens, "rootca" and "lab", both with the same PIN.
    const test::SoftToken token("rootca", "1234");
    token.AddToken("lab", "1234");
    CertificateOptions options;
    // A token name that no module holds. It must still be offered and stay chosen.
    options.Token = "gone";
    // Each module alone: one that cannot be loaded holds back none of the others' tokens.
    Open(options, {"/nonexistent/libnothing-pkcs11.so", token.Module()});
    QComboBox* store = Combo("cbKeyStore");
    // Listed off the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_->FindingTokens(), 10000);
    QStringList items;
    for (int i = 0; i < store->count(); ++i) {
        items << store->itemText(i);
    }
    // The order in which tokens are listed is not part of the contract, so the items are sorted
    // before comparing.
    items.sort();
    QCOMPARE(items, (QStringList{"In files", "On the token 'gone'", "On the token 'lab'",
                                 "On the token 'rootca'"}));
    QCOMPARE(store->currentText(), QStringLiteral("On the token 'gone'"));
    QCOMPARE(dialog_->Options().Token, std::string("gone"));
    // Kept as the options held it. No module is attached to a token that was not found.
    QVERIFY(dialog_->Options().Pkcs11Module.empty());
    // Chosen from the list with no module typed, a token names the module that holds it.
    store->setCurrentText(QStringLiteral("On the token 'lab'"));
    QCOMPARE(dialog_->Options().Token, std::string("lab"));
    QCOMPARE(dialog_->Options().Pkcs11Module, token.Module());

    // A module is typed and the search runs again. Afterwards only "In files" and the typed
    // module's two tokens remain, three items, and "gone" is dropped now that it is no longer
    // chosen.
    store->setCurrentText(QStringLiteral("On the token 'rootca'"));
    Child<QLineEdit>(*dialog_, "eModule")->setText(QString::fromStdString(token.Module()));
    QTest::keyClick(Child<QPushButton>(*dialog_, "bFindTokens"), Qt::Key_Space);
    // Checked right after the key press: the search is still under way, since it runs in the
    // background.
    QVERIFY(dialog_->FindingTokens());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_->FindingTokens(), 10000);
    QCOMPARE(store->count(), 3);
    QCOMPARE(store->currentText(), QStringLiteral("On the token 'rootca'"));
    QTest::keyClick(Child<QPushButton>(*dialog_, "bOK"), Qt::Key_Space);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(dialog_->Options().Token, std::string("rootca"));
    QCOMPARE(dialog_->Options().Pkcs11Module, token.Module());

    // Index 0 is the "In files" choice, which takes the keys from files and so names no token.
    store->setCurrentIndex(0);
    QVERIFY(dialog_->Options().Token.empty());
}

// A bare library name would be looked up in the system's search paths, so only an absolute path is
// accepted. The error also returns the focus to the module field.
void CertificateOptionsDialogTest::moduleMustBeAbsolute() {
    Open();
    Child<QLineEdit>(*dialog_, "eModule")->setText(QStringLiteral("libsofthsm2.so"));
    test::MessageBoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(*dialog_, "bOK"), Qt::LeftButton);
    QTRY_COMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.LastText(), QStringLiteral("The PKCS #11 module must be an absolute path, such "
                                              "as /usr/lib/x86_64-linux-gnu/opensc-pkcs11.so."));
    QVERIFY(dialog_->isVisible());
    QCOMPARE(dialog_->focusWidget(), Child<QWidget>(*dialog_, "eModule"));
}

// Creates a QApplication before running the slots. The dialog's widgets need one, unlike the
// window-less test that uses QTEST_APPLESS_MAIN.
QTEST_MAIN(CertificateOptionsDialogTest)
#include "CertificateOptionsDialogTest.moc"

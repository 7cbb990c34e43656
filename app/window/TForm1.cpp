/*
 * Builds the main form with every control at a fixed place, then runs the certificate operations
 * behind its buttons through an OperationRunner. The constructor's order matters: the font is set
 * before any label is sized, the controls exist before the tab order, accessible texts and
 * handlers are set up, and the runner is made after the log that wraps Memo1. A click takes a
 * snapshot of the fields and starts the operation. The clicked button then shows "Cancel" and the
 * other operation buttons are disabled until the runner's Finished signal restores them. The
 * validity field lets only digits and Backspace be typed. The certificate options switch the
 * key-size field between an RSA size and a curve name, and the RSA size is kept aside meanwhile.
 */
#include "window/TForm1.h"

#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"
#include "parameters/CertificatePaths.h"
#include "parameters/DefaultParameters.h"
#include "window/IntegerText.h"
#include "window/YearsCaption.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

// Resources compiled into a static library are registered by name.
static void InitialiseResources() {
    // Kept outside namespace sealbright because Q_INIT_RESOURCE declares and calls a function of
    // the resource file that is found at global scope.
    Q_INIT_RESOURCE(sealbright);
}

namespace sealbright {
namespace {

// Used both for the first resize and for sizeHint, so a containing window asks for the same size
// the controls were placed for.
constexpr int kClientWidth = 578;
constexpr int kClientHeight = 552;
// One stepper click changes the validity by this many days.
constexpr int kDaysPerYear = 365;

// Each entry becomes one line of Memo2, joined with newlines in createHelpText.
const char* const kHelpText[] = {
    "How to Create Certificates",
    "1. Set the Key Parameters",
    "     - Key Size (normally minimum 2048 bits)",
    "     - Password for the key file",
    "     - Validity Time for the Certificate",
    "2. Set the Distinguised Name ",
    "     - information visible in the Certificate",
    "     - set at least the Common Name",
    "3. Generate the Root Certificate",
    "     - this will use all settings from 1 and 2",
    "     - set the filename and generate the certificate",
    "     - the name.key will hold the private key",
    "     - the name.crt will hold the public certificate",
    "4. Generate the Sub CA",
    "     - this will use all settings from 1 and 2",
    "     - set the filename and generate the certificate",
    "        sigend with the Root CA identified in 3",
    "5. Generate a User Certificate",
    "     - this will use all settings from 1 and 2",
    "     - set the filename and generate the certificate",
    "        signed with the Sub CA identified in 4",
};

// Returns the widget with its own type, so callers keep a QLabel*, QLineEdit* and so on without a
// cast.
template <typename Widget> Widget* Place(Widget* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// A label keeps its place; it grows when its text needs more room than the layout gives, as
// with a font wider than the one the layout was made for.
void FitLabel(QLabel* label) {
    // expandedTo keeps the larger of each dimension: a 40×13 label whose hint is 45×15 becomes
    // 45×15, and a label never shrinks below its designed size.
    label->resize(label->size().expandedTo(label->sizeHint()));
}

QLabel* AddLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* label = Place(new QLabel(QString::fromLatin1(text), parent), name, geometry);
    FitLabel(label);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& geometry,
                   const std::string& text = {}) {
    return Place(new QLineEdit(QString::fromStdString(text), parent), name, geometry);
}

QPushButton* AddButton(QWidget* parent, const char* name, const QRect& geometry,
                       const char* caption) {
    auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), name, geometry);
    button->setAutoDefault(false); // no button reacts to Enter
    return button;
}

QGroupBox* AddGroup(QWidget* parent, const char* name, const QRect& geometry, const char* caption) {
    return Place(new QGroupBox(QString::fromLatin1(caption), parent), name, geometry);
}

// The size of a picture scaled down to fit `box` with its proportions kept, the other side
// truncated to whole pixels.
QSize FitInto(const QSize& picture, const QSize& box) {
    // Compares the two aspect ratios by cross-multiplying in 64 bits, so there is no division and
    // no int overflow. A 300×200 picture in a 155×98 box gives 29400 < 31000, so height limits it:
    // 300·98/200 = 147, giving 147×98.
    if (qint64(picture.width()) * box.height() >= qint64(picture.height()) * box.width()) {
        return {box.width(), int(qint64(picture.height()) * box.width() / picture.width())};
    }
    return {int(qint64(picture.width()) * box.height() / picture.height()), box.height()};
}

enum class Scaling { Natural, FitKeepingProportions };

QLabel* AddPicture(QWidget* parent, const char* name, const QRect& geometry,
                   const QString& resource, Scaling scaling) {
    auto* picture = Place(new QLabel(parent), name, geometry);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPixmap pixmap(resource);
    // Natural keeps the file's own size; a null pixmap is never scaled.
    if (scaling == Scaling::FitKeepingProportions && !pixmap.isNull()) {
        // The target size already keeps the proportions, so Qt is told to hit it exactly rather
        // than fit it again.
        pixmap = pixmap.scaled(FitInto(pixmap.size(), geometry.size()), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
    }
    picture->setPixmap(pixmap); // drawn from the top-left corner, cut by the label's edge
    return picture;
}

// The characters a key press types, as the digit filter sees them: Ctrl with a letter types
// the control character of that letter (Ctrl+C is 3, Ctrl+V 22), so the editing shortcuts
// count as typed characters too. Keys that type nothing give an empty text: arrows, Delete,
// Shift+Insert, Alt with a key, and Tab, which moves the focus before anything is typed.
QString TypedText(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Key_A to Key_Z are consecutive codes, so the letter's offset plus one is its control
    // character. Ctrl+Alt with a letter skips this and types nothing under the Alt case below.
    if (control && !alt && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) {
        return QString(QChar(char16_t(key.key() - Qt::Key_A + 1)));
    }
    if (alt || key.key() == Qt::Key_Delete || key.key() == Qt::Key_Tab ||
        key.key() == Qt::Key_Backtab) {
        return {};
    }
    // Anything else types what Qt reports, a digit such as "7" for example, or the backspace
    // character, the one non-digit the filter lets through.
    return key.text();
}

} // namespace

TForm1::TForm1(LocaleSource localeSource, QWidget* parent)
    : QWidget(parent), localeSource_(std::move(localeSource)), numberLocale_(localeSource_()) {
    // Must run before the icon and the pictures are loaded from ":/" paths.
    InitialiseResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/sealbright.png")));
    // Tahoma where the system has it; otherwise one of the common faces with Arial's widths,
    // which come closest to Tahoma's, before whatever the system falls back to.
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    // Set before any control is made, so each FitLabel measures its text in this font.
    setFont(font);
    resize(kClientWidth, kClientHeight);

    // Created in this order, so that the pictures lie under every other control and Image2
    // over Image3.
    createPictures();
    createLog();
    createRootCAGroup();
    createKeyParametersGroup();
    createDistinguishedNameGroup();
    createSubCAGroup();
    createTestsGroup();
    createUserCertGroup();
    createHelpText();
    createTabOrder();
    createAccessibleTexts();
    connectHandlers();

    // MemoLog wraps Memo1, so it can only be made after createLog. The runner holds the log and
    // dialogs by reference.
    memoLog_ = std::make_unique<MemoLog>(*Memo1);
    dialogs_ = std::make_unique<WindowDialogs>(*this);
    runner_ = std::make_unique<OperationRunner>(*memoLog_, *dialogs_);
    // OperationFinished restores the buttons and passes the outcome on.
    connect(runner_.get(), &OperationRunner::Finished, this, &TForm1::OperationFinished);

    Memo1->setFocus(); // the first tab stop holds the focus when the window opens
    // Makes the certificate folder in the directory the program started in; EnterWorkingFolder
    // repeats this after the working folder changes.
    FormCreate();
}

TForm1::~TForm1() {
    // Waits for a running operation to end before the form's members, which it logs to and asks
    // through, are destroyed.
    runner_->CancelAndWait();
}

QSize TForm1::sizeHint() const {
    return {kClientWidth, kClientHeight};
}

void TForm1::PressKeySizeArrow(UpDown::Button button) {
    // The stepper is disabled for non-RSA keys, so the menu's shortcuts cannot double or halve a
    // curve name.
    if (UpDown_KeySize->isEnabled()) {
        UpDown_KeySize->Press(button);
    }
}

void TForm1::EnterWorkingFolder() {
    FormCreate();
}

QString TForm1::KeySize() const {
    // For a non-RSA key the field shows a curve such as "P-256", so the RSA size saved when the
    // curve was chosen is reported instead.
    return options_.Key == KeyType::Rsa ? eKeySize->text() : rsaKeySize_;
}

void TForm1::SetCertificateOptions(const CertificateOptions& options) {
    // RSA "4096" to ECDSA P-256: "4096" is saved, the field shows "P-256" and the stepper is
    // disabled. Back to RSA: the field shows "4096" again. Between two non-RSA choices the saved
    // size is left untouched.
    const bool wasRsa = options_.Key == KeyType::Rsa;
    const bool rsa = options.Key == KeyType::Rsa;
    if (wasRsa && !rsa) {
        rsaKeySize_ = eKeySize->text();
    }
    options_ = options;
    if (rsa) {
        if (!wasRsa) {
            eKeySize->setText(rsaKeySize_);
        }
    } else {
        // "ECDSA P-256" shows as "P-256", the curve; Ed25519 is its own name.
        QString curve = QString::fromStdString(KeyTypeName(options.Key));
        curve.remove(QStringLiteral("ECDSA "));
        eKeySize->setText(curve);
    }
    UpDown_KeySize->setEnabled(rsa);
}

void TForm1::CancelAndWait() {
    // Blocks until the running operation has ended, unlike CancelOperation, which only asks it to
    // stop.
    runner_->CancelAndWait();
}

void TForm1::CancelOperation() {
    runner_->Cancel();
}

void TForm1::createPictures() {
    // Made first so that it lies under every later control.
    Image1 = AddPicture(this, "Image1", {423, 452, 155, 98}, QStringLiteral(":/image1.png"),
                        Scaling::FitKeepingProportions);
    Image3 = AddPicture(this, "Image3", {128, 32, 134, 123}, QStringLiteral(":/image3.png"),
                        Scaling::Natural);
    Image2 = AddPicture(this, "Image2", {0, 0, 153, 97}, QStringLiteral(":/image2.png"),
                        Scaling::FitKeepingProportions);
}

void TForm1::createLog() {
    Memo1 = Place(new QPlainTextEdit(this), "Memo1", {248, 0, 330, 161});
    // Lines wrap at the widget's width, so only a vertical scroll bar is ever needed.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves the focus instead of typing a tab, as the tab order in createTabOrder expects.
    Memo1->setTabChangesFocus(true);
}

void TForm1::createRootCAGroup() {
    gbRootCA = AddGroup(this, "gbRootCA", {168, 161, 143, 80}, "3 - Generate Root CA");
    Label1 = AddLabel(gbRootCA, "Label1", {3, 16, 70, 13}, "Root CA Name");
    GenerateCA = AddButton(gbRootCA, "GenerateCA", {3, 50, 75, 25}, "Gen Root CA");
    // Each starting value comes from DefaultParameters(), read afresh for every field.
    eCAName = AddEdit(gbRootCA, "eCAName", {16, 30, 121, 21}, DefaultParameters().CAName);
}

void TForm1::createKeyParametersGroup() {
    gbKeyParameters =
        AddGroup(this, "gbKeyParameters", {0, 161, 162, 123}, "1 - Set Key Parameters");
    lKeySize = AddLabel(gbKeyParameters, "lKeySize", {3, 17, 40, 13}, "Key Size");
    Label4 = AddLabel(gbKeyParameters, "Label4", {3, 50, 46, 13}, "Password");
    lYears = AddLabel(gbKeyParameters, "lYears", {94, 103, 31, 13}, "1 Year");
    Label3 = AddLabel(gbKeyParameters, "Label3", {3, 84, 104, 13}, "Validity Time (in days)");
    UpDown_KeySize =
        Place(new UpDown(-10, 10, gbKeyParameters), "UpDown_KeySize", {91, 27, 17, 25});
    eKeySize = AddEdit(gbKeyParameters, "eKeySize", {15, 29, 75, 21}, DefaultParameters().KeySize);
    // Being disabled also keeps it out of the tab order built in createTabOrder.
    eKeySize->setEnabled(false); // changed only by its stepper
    eKeyPasswd = AddEdit(gbKeyParameters, "eKeyPasswd", {15, 62, 103, 21});
    eKeyPasswd->setEchoMode(QLineEdit::Password);
    UpDown_ValidityCA =
        Place(new UpDown(-100, 100, gbKeyParameters), "UpDown_ValidityCA", {71, 98, 17, 20});
    eValidityCA =
        AddEdit(gbKeyParameters, "eValidityCA", {16, 98, 49, 21}, DefaultParameters().ValidityCA);
    // The digit filter sees typed characters as key presses; an input method would bypass it.
    eValidityCA->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The form filters the edit's events, so eventFilter sees each key press before the edit does.
    eValidityCA->installEventFilter(this);
}

void TForm1::createDistinguishedNameGroup() {
    // Labels and edits are created in alphabetical order while they sit in a different order on
    // screen; tab order is set separately.
    GroupBox1 = AddGroup(this, "GroupBox1", {0, 288, 162, 262}, "2 - Set Distinguished Name");
    lCommonName = AddLabel(GroupBox1, "lCommonName", {3, 188, 85, 13}, "Common Name");
    QFont bold = lCommonName->font();
    bold.setBold(true);
    lCommonName->setFont(bold);
    // Bold text is wider, so the label is fitted again after the font change.
    FitLabel(lCommonName);
    lCountry = AddLabel(GroupBox1, "lCountry", {3, 19, 39, 13}, "Country");
    lEmailAddress = AddLabel(GroupBox1, "lEmailAddress", {3, 221, 66, 13}, "Email Address");
    lLocation = AddLabel(GroupBox1, "lLocation", {3, 87, 40, 13}, "Location");
    lOrganisation = AddLabel(GroupBox1, "lOrganisation", {3, 120, 61, 13}, "Organisation");
    lOrganisationalUnit =
        AddLabel(GroupBox1, "lOrganisationalUnit", {3, 155, 91, 13}, "Organisational Unit");
    lState = AddLabel(GroupBox1, "lState", {3, 51, 26, 13}, "State");
    eCommonName = AddEdit(GroupBox1, "eCommonName", {16, 200, 137, 21});
    eCountry = AddEdit(GroupBox1, "eCountry", {16, 31, 137, 18});
    eEmailAddress = AddEdit(GroupBox1, "eEmailAddress", {16, 232, 137, 21});
    eLocation = AddEdit(GroupBox1, "eLocation", {16, 100, 137, 21});
    eOrganisation = AddEdit(GroupBox1, "eOrganisation", {16, 134, 137, 21});
    eOrganisationalUnit = AddEdit(GroupBox1, "eOrganisationalUnit", {16, 167, 137, 21});
    eState = AddEdit(GroupBox1, "eState", {16, 65, 137, 21});
}

void TForm1::createSubCAGroup() {
    GroupBox2 = AddGroup(this, "GroupBox2", {168, 242, 143, 88}, "4 - Generate Sub CA");
    Label2 = AddLabel(GroupBox2, "Label2", {0, 14, 65, 13}, "Sub CA Name");
    bGenSubCA = AddButton(GroupBox2, "bGenSubCA", {3, 57, 75, 25}, "Gen Sub CA");
    eSubCAName = AddEdit(GroupBox2, "eSubCAName", {13, 33, 121, 21}, DefaultParameters().SubCAName);
}

void TForm1::createTestsGroup() {
    gbTestAndVerify =
        AddGroup(this, "gbTestAndVerify", {168, 447, 249, 101}, "Tests and Verifications");
    FileName = AddLabel(gbTestAndVerify, "FileName", {3, 14, 48, 13}, "Key Name");
    Label6 = AddLabel(gbTestAndVerify, "Label6", {149, 14, 96, 13}, "Show OpenSSL Vers");
    Label10 = AddLabel(gbTestAndVerify, "Label10", {149, 54, 69, 13}, "Show Root CA");
    generateKey = AddButton(gbTestAndVerify, "generateKey", {3, 55, 75, 25}, "Generate Key");
    eKeyName = AddEdit(gbTestAndVerify, "eKeyName", {13, 33, 103, 21}, DefaultParameters().KeyName);
    getVersion = AddButton(gbTestAndVerify, "getVersion", {165, 30, 75, 23}, "get version");
    checkRootCA = AddButton(gbTestAndVerify, "checkRootCA", {165, 70, 75, 25}, "checkRootCA");
}

void TForm1::createUserCertGroup() {
    GroupBox3 = AddGroup(this, "GroupBox3", {168, 336, 143, 105}, "5 - Generate User Cert");
    Label5 = AddLabel(GroupBox3, "Label5", {0, 14, 76, 13}, "User Cert Name");
    Button1 = AddButton(GroupBox3, "Button1", {0, 48, 75, 25}, "Gen User Cert");
    eUserName = AddEdit(GroupBox3, "eUserName", {13, 28, 121, 21}, DefaultParameters().UserName);
}

void TForm1::createHelpText() {
    Memo2 = Place(new QPlainTextEdit(this), "Memo2", {317, 167, 261, 274});
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo2->setTabChangesFocus(true);
    QStringList lines;
    for (const char* line : kHelpText) {
        lines << QString::fromLatin1(line);
    }
    // Replaces the whole text, so the help appears once however often this is called.
    Memo2->setPlainText(lines.join(u'\n'));
}

void TForm1::createTabOrder() {
    // Only focusable controls appear here. eKeySize is left out because it is disabled, and labels
    // and pictures take no focus.
    QWidget* const order[] = {
        Memo1,     GenerateCA,    eCAName,     eKeyPasswd,    eValidityCA,         eCommonName,
        eCountry,  eEmailAddress, eLocation,   eOrganisation, eOrganisationalUnit, eState,
        bGenSubCA, eSubCAName,    generateKey, eKeyName,      getVersion,          checkRootCA,
        Button1,   eUserName,     Memo2,
    };
    // Links each control to the next: 21 controls give 20 calls, from Memo1→GenerateCA to
    // eUserName→Memo2.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TForm1::createAccessibleTexts() {
    // Each edit is named by its label, which is also its buddy: the label's caption has no
    // mnemonic, so nothing changes on screen.
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {Label1, eCAName},
        {lKeySize, eKeySize},
        {Label4, eKeyPasswd},
        {Label3, eValidityCA},
        {lCommonName, eCommonName},
        {lCountry, eCountry},
        {lEmailAddress, eEmailAddress},
        {lLocation, eLocation},
        {lOrganisation, eOrganisation},
        {lOrganisationalUnit, eOrganisationalUnit},
        {lState, eState},
        {Label2, eSubCAName},
        {FileName, eKeyName},
        {Label5, eUserName},
        {Label6, getVersion},
        {Label10, checkRootCA},
    };
    for (const auto& [label, control] : labelled) {
        label->setBuddy(control);
        // An edit has no text of its own that names it, so the label becomes its name; a button
        // already has its caption, so the label only describes it. For example, Label6's "Show
        // OpenSSL Vers" describes getVersion.
        if (qobject_cast<QLineEdit*>(control) != nullptr) {
            control->setAccessibleName(label->text());
        } else {
            control->setAccessibleDescription(label->text());
        }
    }

    eKeySize->setAccessibleDescription(QStringLiteral(
        "RSA key size in bits, changed with Double Key Size (Ctrl+Shift+Up) and Halve Key Size "
        "(Ctrl+Shift+Down) in the Certificate menu"));
    eKeyPasswd->setAccessibleDescription(
        QStringLiteral("Encrypts the private keys; empty leaves them unencrypted"));
    eValidityCA->setAccessibleDescription(
        QStringLiteral("How many days the certificates are valid"));
    lYears->setAccessibleDescription(QStringLiteral("The validity in years"));
    eCommonName->setAccessibleDescription(
        QStringLiteral("Required: the host name, address or name the certificate is for"));
    eCAName->setAccessibleDescription(QStringLiteral("File name of the root authority"));
    eSubCAName->setAccessibleDescription(QStringLiteral("File name of the subordinate authority"));
    eUserName->setAccessibleDescription(QStringLiteral("File name of the user certificate"));
    eKeyName->setAccessibleDescription(QStringLiteral("File name of the stand-alone key"));

    GenerateCA->setAccessibleDescription(
        QStringLiteral("Generates the root authority's key and self-signed certificate"));
    bGenSubCA->setAccessibleDescription(
        QStringLiteral("Generates the subordinate authority, signed by the root authority"));
    Button1->setAccessibleDescription(
        QStringLiteral("Generates the user certificate, signed by the subordinate authority"));
    generateKey->setAccessibleDescription(QStringLiteral("Generates a stand-alone key"));

    UpDown_KeySize->SetAccessibleTexts(QStringLiteral("Key size stepper"),
                                       QStringLiteral("Double key size"),
                                       QStringLiteral("Halve key size"));
    UpDown_ValidityCA->SetAccessibleTexts(QStringLiteral("Validity stepper"),
                                          QStringLiteral("One year more"),
                                          QStringLiteral("One year less"));

    Memo1->setAccessibleName(QStringLiteral("Log"));
    Memo1->setAccessibleDescription(
        QStringLiteral("What the OpenSSL program printed during the last operation"));
    Memo2->setAccessibleName(QStringLiteral("How to create certificates"));

    // The hierarchy picture tells what the program makes; the key and the certificate with its
    // seal are decorative and have no name.
    Image2->setAccessibleName(QStringLiteral("Certificate hierarchy"));
    Image2->setAccessibleDescription(QStringLiteral(
        "A root certificate signs a subordinate certificate, which signs a user certificate"));
}

void TForm1::connectHandlers() {
    // The list used both to disable the other buttons while an operation runs and to enable them
    // all again when it ends.
    operationButtons_ = {GenerateCA, bGenSubCA, Button1, generateKey, getVersion, checkRootCA};
    // Every handler but KeySizeChanged is connected through Guarded.
    connect(GenerateCA, &QPushButton::clicked, this, Guarded(&TForm1::GenerateCAClick));
    connect(bGenSubCA, &QPushButton::clicked, this, Guarded(&TForm1::bGenSubCAClick));
    connect(Button1, &QPushButton::clicked, this, Guarded(&TForm1::Button1Click));
    connect(generateKey, &QPushButton::clicked, this, Guarded(&TForm1::generateKeyClick));
    connect(getVersion, &QPushButton::clicked, this, Guarded(&TForm1::getVersionClick));
    connect(checkRootCA, &QPushButton::clicked, this, Guarded(&TForm1::checkRootCAClick));
    connect(UpDown_KeySize, &UpDown::Click, this, Guarded(&TForm1::UpDown_KeySizeClick));
    connect(UpDown_ValidityCA, &UpDown::Click, this, Guarded(&TForm1::UpDown_ValidityCAClick));
    connect(eValidityCA, &QLineEdit::textChanged, this, Guarded(&TForm1::eValidityCAChange));
    connect(eKeySize, &QLineEdit::textChanged, this, &TForm1::KeySizeChanged);
}

void TForm1::FormCreate() {
    // Made when missing; left alone when it is a folder (or a link to one) or cannot be looked
    // at. A plain file of that name makes mkdir fail, unnoticed: the OpenSSL program's
    // complaints about the folder then show in the log.
    struct stat info {};
    const bool present = ::stat(kCertificateFolder, &info) == 0;
    if ((present && !S_ISDIR(info.st_mode)) || (!present && errno == ENOENT)) {
        ::mkdir(kCertificateFolder, 0700);
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        // The new locale is used from the next change of the validity text onward; the years
        // caption already shown is not redrawn here.
        numberLocale_ = localeSource_();
    }
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing waits for a running operation to end first.
    runner_->CancelAndWait();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eValidityCA && event->type() == QEvent::KeyPress) {
        // Returning true swallows the key press, so the edit never sees it.
        return eValidityCAKeyPress(*static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::eValidityCAKeyPress(const QKeyEvent& key) {
    // A single disallowed character rejects the whole press. Ctrl+V types 22 and is dropped, so
    // pasting with it is blocked, while arrows type nothing, the loop never runs, and the key goes
    // through.
    for (const QChar character : TypedText(key)) {
        if (character != u'\b' && !(character >= u'0' && character <= u'9')) {
            return true;
        }
    }
    return false;
}

void TForm1::eValidityCAChange() {
    const std::int32_t days = StrToInt(eValidityCA->text());
    // The caption is recomputed from the days and formatted with the current number locale, then
    // refitted since its length can change.
    lYears->setText(YearsCaption(days, numberLocale_));
    FitLabel(lYears);
}

void TForm1::UpDown_KeySizeClick(UpDown::Button button) {
    const std::int32_t size = StrToInt(eKeySize->text());
    // Doubling wraps around like the 32-bit arithmetic it stands for; halving truncates toward
    // zero.
    const std::int32_t result =
        button == UpDown::Button::Up
            ? static_cast<std::int32_t>(static_cast<std::uint32_t>(size) * 2u)
            : size / 2;
    eKeySize->setText(QString::number(result));
}

void TForm1::UpDown_ValidityCAClick(UpDown::Button button) {
    const std::int32_t days = StrToInt(eValidityCA->text());
    if (button == UpDown::Button::Up) {
        // Tested before adding, so the sum itself never overflows: 2147483300 exceeds 2147483647 −
        // 365 = 2147483282 and throws, leaving the text unchanged.
        if (days > INT32_MAX - kDaysPerYear) {
            throw std::range_error("The validity cannot exceed 2147483647 days");
        }
        eValidityCA->setText(QString::number(days + kDaysPerYear));
    } else if (days >= kDaysPerYear) {
        eValidityCA->setText(QString::number(days - kDaysPerYear));
    }
}

CertParameters TForm1::Parameters() const {
    CertParameters parameters;
    // Goes through KeySize(), so a non-RSA choice passes the saved RSA size rather than the curve
    // shown.
    parameters.KeySize = KeySize().toStdString();
    parameters.KeyPasswd = eKeyPasswd->text().toStdString();
    parameters.ValidityCA = eValidityCA->text().toStdString();
    parameters.Country = eCountry->text().toStdString();
    parameters.State = eState->text().toStdString();
    parameters.Location = eLocation->text().toStdString();
    parameters.Organisation = eOrganisation->text().toStdString();
    parameters.OrganisationalUnit = eOrganisationalUnit->text().toStdString();
    parameters.CommonName = eCommonName->text().toStdString();
    parameters.EmailAddress = eEmailAddress->text().toStdString();
    parameters.KeyName = eKeyName->text().toStdString();
    parameters.CAName = eCAName->text().toStdString();
    parameters.SubCAName = eSubCAName->text().toStdString();
    parameters.UserName = eUserName->text().toStdString();
    parameters.Options = options_;
    parameters.Advise = true;
    return parameters;
}

CertParameters TForm1::SigningParameters() const {
    CertParameters parameters = Parameters();
    // Set only for the Sub CA and user certificate, the two operations that sign with an authority
    // made earlier.
    parameters.AskIssuerPasswd = true;
    return parameters;
}

void TForm1::GenerateCAClick() {
    // The parameters are copied into the lambda when the button is clicked, so edits made while
    // the operation runs do not reach it.
    StartOperation(GenerateCA, [parameters = Parameters()](OperationLog& log, UserDialogs& dialogs,
                                                           const CancelToken& cancel) {
        return GenerateRootCA(parameters, log, dialogs, &cancel);
    });
}

void TForm1::bGenSubCAClick() {
    StartOperation(bGenSubCA,
                   [parameters = SigningParameters()](OperationLog& log, UserDialogs& dialogs,
                                                      const CancelToken& cancel) {
                       return GenerateSubCA(parameters, log, dialogs, &cancel);
                   });
}

void TForm1::Button1Click() {
    StartOperation(Button1,
                   [parameters = SigningParameters()](OperationLog& log, UserDialogs& dialogs,
                                                      const CancelToken& cancel) {
                       return GenerateUserCert(parameters, log, dialogs, &cancel);
                   });
}

void TForm1::generateKeyClick() {
    StartOperation(generateKey, [parameters = Parameters()](OperationLog& log, UserDialogs& dialogs,
                                                            const CancelToken& cancel) {
        return GenerateKey(parameters, log, dialogs, &cancel);
    });
}

void TForm1::getVersionClick() {
    // This operation and checkRootCA ignore the dialogs argument.
    StartOperation(getVersion, [parameters = Parameters()](OperationLog& log, UserDialogs&,
                                                           const CancelToken& cancel) {
        return GetVersion(parameters, log, &cancel);
    });
}

void TForm1::checkRootCAClick() {
    StartOperation(checkRootCA, [parameters = Parameters()](OperationLog& log, UserDialogs&,
                                                            const CancelToken& cancel) {
        return CheckRootCA(parameters, log, &cancel);
    });
}

bool TForm1::StartOperation(QPushButton* button, OperationRunner::Operation operation) {
    // While an operation runs, a click on its own button, which now reads "Cancel", asks it to
    // stop. Any other start is refused. A menu operation passes no button, so it cannot be
    // cancelled this way.
    if (runner_->IsRunning()) {
        if (button != nullptr && button == runningButton_) {
            runner_->Cancel();
        }
        return false;
    }
    // If the runner refuses, nothing on the form has changed yet.
    if (!runner_->Start(std::move(operation))) {
        return false;
    }
    runningButton_ = button;
    if (button != nullptr) {
        runningCaption_ = button->text();
        button->setText(QStringLiteral("Cancel"));
    }
    // The running button stays enabled so that it can cancel; the others stay disabled until
    // OperationFinished.
    for (QPushButton* other : operationButtons_) {
        if (other != button) {
            other->setEnabled(false);
        }
    }
    emit OperationStarted();
    return true;
}

bool TForm1::StartMenuOperation(OperationRunner::Operation operation) {
    return StartOperation(nullptr, std::move(operation));
}

void TForm1::OperationFinished(const OperationOutcome& outcome, std::exception_ptr error) {
    // Only a button-started operation has a caption to put back; menu operations leave
    // runningButton_ null.
    if (runningButton_ != nullptr) {
        runningButton_->setText(runningCaption_);
        runningButton_ = nullptr;
    }
    for (QPushButton* button : operationButtons_) {
        button->setEnabled(true);
    }
    // Emitted before any error is rethrown, so listeners see the outcome even when the operation
    // failed with an exception.
    emit OperationEnded(outcome);
    if (error) {
        RunHandler(this, [&] { std::rethrow_exception(error); });
    }
}

} // namespace sealbright

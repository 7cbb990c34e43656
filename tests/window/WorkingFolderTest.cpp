// Where Sealbright works: the folder it starts in from a terminal; from the desktop entry the
// folder used last time, or ~/Sealbright, never the home folder itself. Run with a temporary
// home folder.

#include "window/WorkingFolder.h"

#include "WindowTestSupport.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>

using namespace sealbright;

namespace {

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

QString Home() {
    return QDir::homePath();
}

QString DesktopFolder() {
    return QDir(Home()).filePath("Sealbright");
}

unsigned Mode(const QString& path) {
    struct stat info {};
    return ::stat(qPrintable(path), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What the home folder holds besides the settings.
QStringList HomeEntries() {
    QStringList entries =
        QDir(Home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.removeAll(".config");
    return entries;
}

} // namespace

class WorkingFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startFolder_data();
    void startFolder();
    void desktopFolderThatCannotBeMade();
    void desktopStartMakesNothingInTheHomeFolder();
    void openFolderIsWhereTheNextDesktopStartGoes();
    void theProgram_data();
    void theProgram();
    void desktopEntryPassesTheArgument();

private:
    std::unique_ptr<test::WorkingFolder> folder_;
};

void WorkingFolderTest::initTestCase() {
    // The test's own home folder, never the user's.
    QVERIFY(Home().startsWith(QDir::tempPath()));
}

void WorkingFolderTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
}

void WorkingFolderTest::cleanup() {
    folder_.reset();
    QSettings(QStringLiteral("Sealbright"), QStringLiteral("Sealbright")).clear();
    QDir(DesktopFolder()).removeRecursively();
    QFile::remove(DesktopFolder());
}

void WorkingFolderTest::startFolder_data() {
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("remembered"); // "", "a folder", "a folder that is gone", "home"
    QTest::addColumn<bool>("desktopFolderThere");
    QTest::addColumn<QString>("expected"); // "start", "remembered" or "desktop"
    QTest::addColumn<bool>("note");

    QTest::newRow("terminal: the folder it starts in") << false << "" << false << "start" << false;
    QTest::newRow("terminal: whatever the desktop used last")
        << false << "a folder" << true << "start" << false;
    QTest::newRow("desktop, first time: ~/Sealbright made")
        << true << "" << false << "desktop" << false;
    QTest::newRow("desktop: ~/Sealbright as it is") << true << "" << true << "desktop" << false;
    QTest::newRow("desktop: the folder used last time")
        << true << "a folder" << false << "remembered" << false;
    QTest::newRow("desktop: the folder used last time is gone")
        << true << "a folder that is gone" << false << "desktop" << true;
    QTest::newRow("desktop: never the home folder itself")
        << true << "home" << false << "desktop" << false;
}

void WorkingFolderTest::startFolder() {
    QFETCH(bool, desktop);
    QFETCH(QString, remembered);
    QFETCH(bool, desktopFolderThere);
    QFETCH(QString, expected);
    QFETCH(bool, note);

    QString rememberedFolder;
    if (remembered == "a folder") {
        QVERIFY(QDir().mkdir("used"));
        rememberedFolder = folder_->File("used");
    } else if (remembered == "a folder that is gone") {
        rememberedFolder = folder_->File("gone");
    } else if (remembered == "home") {
        rememberedFolder = Home();
    }
    if (!rememberedFolder.isEmpty()) {
        RememberFolder(rememberedFolder);
    }
    if (desktopFolderThere) {
        QVERIFY(QDir().mkdir(DesktopFolder()));
        QVERIFY(::chmod(qPrintable(DesktopFolder()), 0750) == 0);
    }

    QStringList arguments{"sealbright"};
    if (desktop) {
        arguments << "--desktop";
    }
    QCOMPARE(StartedFromDesktop(arguments), desktop);
    const QString shown = EnterStartFolder(arguments);

    const QString expectedFolder = expected == "start"        ? folder_->Path()
                                   : expected == "remembered" ? rememberedFolder
                                                              : DesktopFolder();
    QCOMPARE(Canonical(CurrentFolder()), Canonical(expectedFolder));
    if (expected == "desktop") {
        QCOMPARE(Mode(DesktopFolder()), desktopFolderThere ? 0750u : 0700u);
    } else if (!desktopFolderThere) {
        QVERIFY(!QFileInfo::exists(DesktopFolder()));
    }
    if (note) {
        QCOMPARE(
            shown,
            QStringLiteral("The folder used last time, %1, is not there").arg(rememberedFolder));
    } else {
        QCOMPARE(shown, QString());
    }
    // A start remembers nothing; only a folder chosen with "Open Folder..." is remembered.
    QCOMPARE(RememberedFolder(), rememberedFolder.isEmpty()
                                     ? QString()
                                     : QFileInfo(rememberedFolder).absoluteFilePath());
}

void WorkingFolderTest::desktopFolderThatCannotBeMade() {
    QFile file(DesktopFolder());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    try {
        EnterStartFolder({"sealbright", "--desktop"});
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        QCOMPARE(
            QString::fromUtf8(error.what()),
            QStringLiteral("Cannot work in the folder %1: Not a directory").arg(DesktopFolder()));
    }
    QCOMPARE(Canonical(CurrentFolder()), Canonical(folder_->Path()));
}

void WorkingFolderTest::desktopStartMakesNothingInTheHomeFolder() {
    // The desktop starts programs in the home folder.
    QVERIFY(QDir::setCurrent(Home()));
    EnterStartFolder({"sealbright", "--desktop"});
    const MainWindow window(&test::English);
    QCOMPARE(window.windowTitle(), QStringLiteral("Sealbright"));
    QCOMPARE(Mode(DesktopFolder() + "/Certs"), 0700u);
    QCOMPARE(HomeEntries(), QStringList{"Sealbright"});
}

void WorkingFolderTest::openFolderIsWhereTheNextDesktopStartGoes() {
    QVERIFY(QDir().mkdir("chosen"));
    {
        MainWindow window(&test::English);
        QVERIFY(window.OpenFolder(folder_->File("chosen")));
    }
    QVERIFY(QDir::setCurrent(Home()));
    QCOMPARE(EnterStartFolder({"sealbright", "--desktop"}), QString());
    QCOMPARE(Canonical(CurrentFolder()), Canonical(folder_->File("chosen")));
    QVERIFY(!QFileInfo::exists(DesktopFolder()));
}

void WorkingFolderTest::theProgram_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("certificates"); // where the window makes Certs/
    QTest::newRow("from a terminal") << QStringList{} << "start";
    QTest::newRow("from the desktop entry") << QStringList{"--desktop"} << "desktop";
}

void WorkingFolderTest::theProgram() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, certificates);
    const QString expected =
        (certificates == "start" ? folder_->Path() : DesktopFolder()) + "/Certs";

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment); // with the temporary home folder
    program.setWorkingDirectory(folder_->Path());
    program.start(SEALBRIGHT_WINDOW_PROGRAM, arguments);
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(expected).isDir(), 30000);
    QCOMPARE(program.state(), QProcess::Running); // the window is open
    program.kill();
    QVERIFY(program.waitForFinished());
    if (certificates == "desktop") {
        QVERIFY(!QFileInfo::exists(folder_->File("Certs")));
    }
    QCOMPARE(HomeEntries(), certificates == "desktop" ? QStringList{"Sealbright"} : QStringList{});
}

void WorkingFolderTest::desktopEntryPassesTheArgument() {
    QFile entry(SEALBRIGHT_DESKTOP_ENTRY);
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList exec;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith("Exec=")) {
            exec << line.mid(5).split(u' ', Qt::SkipEmptyParts);
        }
    }
    QCOMPARE(exec.value(0), QStringLiteral("sealbright"));
    QVERIFY(StartedFromDesktop(exec));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(WorkingFolderTest)
#include "WorkingFolderTest.moc"

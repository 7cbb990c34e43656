/*
 * Chooses and enters the working folder at start: a desktop start goes to the remembered folder
 * while it is still a folder other than home, otherwise to a folder made under home, and any other
 * start stays where it began. The remembered folder is one QSettings value that RememberFolder
 * writes as an absolute path and RememberedFolder reads back. Failures of mkdir, chdir or the
 * settings write become std::runtime_error naming the folder.
 */
#include "window/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr const char* kFolderKey = "workingFolder";

QSettings Settings() {
    return QSettings(QStringLiteral("Sealbright"), QStringLiteral("Sealbright"));
}

[[noreturn]] void ThrowFolderError(const QString& folder, int error) {
    throw std::runtime_error("Cannot work in the folder " + folder.toStdString() + ": " +
                             std::strerror(error));
}

bool IsHomeFolder(const QString& folder) {
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // Canonical paths match the home folder also through links or a trailing slash; the emptiness
    // check keeps an unresolvable home from matching a missing folder, whose canonical path is
    // empty too.
    return !home.isEmpty() && QFileInfo(folder).canonicalFilePath() == home;
}

// A remembered folder is used only while it is still a folder other than the home folder.
bool Usable(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir() && !IsHomeFolder(folder);
}

// Makes the desktop's own folder when it is missing, for its owner alone; an existing one is
// used as it is.
void MakeDesktopFolder(const QString& folder) {
    // EEXIST is accepted so a later start reuses the folder; mode 0700 only applies when mkdir
    // makes it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        ThrowFolderError(folder, errno);
    }
}

} // namespace

bool StartedFromDesktop(const QStringList& arguments) {
    // mid(1) skips the program's own name, so only real arguments count.
    return arguments.mid(1).contains(QString::fromLatin1(kDesktopArgument));
}

QString EnterStartFolder(const QStringList& arguments) {
    if (!StartedFromDesktop(arguments)) {
        return {};
    }
    const QString remembered = RememberedFolder();
    if (Usable(remembered)) {
        EnterFolder(remembered);
        return {};
    }
    const QString own = QDir(QDir::homePath()).filePath(QString::fromLatin1(kDesktopFolderName));
    MakeDesktopFolder(own);
    EnterFolder(own);
    // No note when nothing was remembered or the remembered folder is home, which is refused
    // silently.
    if (remembered.isEmpty() || IsHomeFolder(remembered)) {
        return {};
    }
    return QStringLiteral("The folder used last time, %1, is not there").arg(remembered);
}

void EnterFolder(const QString& folder) {
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        ThrowFolderError(folder, errno);
    }
}

QString RememberedFolder() {
    return Settings().value(QString::fromLatin1(kFolderKey)).toString();
}

void RememberFolder(const QString& folder) {
    QSettings settings = Settings();
    settings.setValue(QString::fromLatin1(kFolderKey), QFileInfo(folder).absoluteFilePath());
    // sync writes now, so status() reports a failed write here rather than later.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw std::runtime_error("Cannot remember the working folder in " +
                                 settings.fileName().toStdString());
    }
}

QString CurrentFolder() {
    return QDir::currentPath();
}

} // namespace sealbright

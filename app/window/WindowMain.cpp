#include "dialogs/Dialogs.h"
#include "window/CertificateOptionsControl.h"
#include "window/MainWindow.h"
#include "window/WorkingFolder.h"

#include <QApplication>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(sealbright::kApplicationTitle));
    QApplication::setOrganizationName(QString::fromLatin1(sealbright::kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("sealbright"));

    // The folder comes first: the window makes its certificate folder where it starts.
    QString note;
    try {
        note = sealbright::EnterStartFolder(QApplication::arguments());
    } catch (const std::exception& error) {
        sealbright::ShowErrorBox(nullptr, QString::fromUtf8(error.what()));
        return 1;
    }

    sealbright::MainWindow window;
    QApplication::setWindowIcon(window.windowIcon());
    window.ShowNote(note);
    // After the note: a sealbright.ini that cannot be read is named in its place.
    sealbright::CertificateOptionsControl options(window);
    window.show();
    return QApplication::exec();
}

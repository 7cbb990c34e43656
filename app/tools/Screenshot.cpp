// Saves a picture of the main window as it opens to the PNG file given on the command line.
// Run it under Qt's offscreen platform (scripts/screenshot does). The window starts in a
// temporary folder, so that its certificate folder is made there.

#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    const QString target = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "cannot make a temporary working folder\n");
        return 1;
    }

    sealbright::MainWindow window([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(target, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return 1;
    }
    return 0;
}

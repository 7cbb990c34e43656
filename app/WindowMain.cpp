/*
 * Starts the window program: names the application and its desktop file, shows the main form,
 * gives every window the form's icon and runs Qt's event loop.
 */
#include "Dialogs.h"
#include "TForm1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(sealbright::kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("sealbright"));

    sealbright::TForm1 form;
    QApplication::setWindowIcon(form.windowIcon());
    form.show();
    return QApplication::exec();
}

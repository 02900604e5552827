#include "startup.h"

#include <QApplication>
#include <QMainWindow>

int _Main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glarvin"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Glarvin"));
    window.resize(970, 647);
    window.show();
    return application.exec();
}

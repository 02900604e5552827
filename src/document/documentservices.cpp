/*
 * Registers callbacks that ask MainWindow for its state at call time, so the services work whether
 * or not a main window exists yet.
 */
#include "documentservices.h"

#include "document/mainwindow.h"

#include "app/services.h"
#include "kit/progress.h"

namespace document {

void install()
{
    shell::Services s;
    s.mainWindowIsOpen = [] {
        return MainWindow::isOpen();
    };
    s.MainWindow = []() -> MainWindowServices & {
        return MainWindow::instance();
    };
    shell::setServices(s);
    ProgressWindow::setMainWindowProvider([]() -> QWidget * { return MainWindow::openWindow(); });
}

} // namespace document

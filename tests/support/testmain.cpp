// Main of every test binary: a headless Qt application, a private HOME and XDG folders for the
// whole run, then GoogleTest.
#include "testenv.h"

#include "framework/heappolicy.h"

#include <gmock/gmock.h>

#if GLARVIN_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char **argv)
{
    // The program's own memory keeping, which its memory check counts on.
    framework::fixHeapPolicy();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testenv::TempHome home;
    TestApplication app(argc, argv);
    // As in the program, which quits through its own path: closing the last window ends nothing.
    // Left on, a window a row closes inside the application's loop posts a quit that a later row
    // takes in, and every loop run after it returns at once.
    TestApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

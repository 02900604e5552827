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
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

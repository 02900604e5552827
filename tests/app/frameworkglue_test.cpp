// The quit signals once a quit is under way: a further one always ends the process, also when the
// quit itself waits for something that never comes.
#include "shellfixture.h"

#include "app/frameworkglue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A window whose close waits for good, as a window does whose close waits for work that hangs.
// The sender of the quit signal asks again once the quit has reached it.
class HangingWindow : public QWidget
{
public:
    explicit HangingWindow(int further)
        : m_further(further)
    {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ::raise(m_further);
        QEventLoop never;
        never.exec();
        event->accept();
    }

private:
    int m_further;
};

// In a process of its own: a quit signal, a quit that hangs, the signal again. Ends the process
// with status 3 when it is still there after the ceiling.
void quitThatHangs(RecordingApp &app, int signal)
{
    frameworkglue::handleTerminate([&app] { return app.requestQuit(0); });
    HangingWindow window(signal);
    window.show();
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] { ::_exit(3); });
    ceiling.start(30000);
    ::raise(signal);
    QEventLoop loop;
    loop.exec();
}

// The signal that comes again during the quit it started ends the process by its own action
// (within the five seconds a quit under way has): the quit that waits for good no longer keeps
// the program running past every signal.
TEST_F(ShellTest, TheSameQuitSignalAgainDuringAQuitThatHangsEndsTheProcess)
{
    // A fresh process for each: this one has threads, which a fork would leave behind.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        RecordingApp &opened = openApp();
        EXPECT_EXIT(quitThatHangs(opened, signal), testing::KilledBySignal(signal), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace

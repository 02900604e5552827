// A quit that comes from inside a loop Qt runs in the Add Photos dialog of the main window, by the
// signal a logout sends.
#include "documentfixture.h"

#include "document/mainwindow.h"

#include "app/application.h"
#include "app/frameworkglue.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace documenttest;

namespace {

// The quit signals' handling as the program installs it, put back as it was afterwards.
class QuitSignals
{
public:
    QuitSignals()
    {
        for (int i = 0; i < kCount; ++i)
            ::sigaction(kSignals[i], nullptr, &m_saved[i]);
        frameworkglue::handleTerminate([] { shell::application().requestQuit(0); });
    }
    ~QuitSignals()
    {
        frameworkglue::handleTerminate({});
        for (int i = 0; i < kCount; ++i)
            ::sigaction(kSignals[i], &m_saved[i], nullptr);
    }

private:
    static constexpr int kCount = 4;
    static constexpr int kSignals[kCount] = {SIGTERM, SIGHUP, SIGINT, SIGALRM};
    struct sigaction m_saved[kCount];
};

class QuitFromALoopTest : public WindowTest
{
};

// SIGTERM with the Add Photos dialog's File not found message open: Qt runs the message's loop
// inside the dialog's accept, and holds the message on its stack as a grandchild of the main
// window. The window is deleted neither under that loop nor never: once the application's loop
// has returned.
TEST_F(QuitFromALoopTest, TheWindowGoesOnceTheApplicationsLoopHasReturned)
{
    const QuitSignals handled;
    MainWindow &w = windowInFront();
    QPointer<MainWindow> window(&w);
    bool reached = false;
    bool aliveAfterTheLoop = false;
    // Sends the signal from inside the message's loop, once it shows.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            return;
        reached = true;
        watch.stop();
        ::raise(SIGTERM);
    });
    const auto enterTheLoop = [&] {
        choose("FileOpen");
        auto *dialog = w.findChild<QFileDialog *>();
        ASSERT_TRUE(dialog);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("no-such-photo.jpg"));
        watch.start();
        QTest::keyClick(name, Qt::Key_Return);
    };
    QTimer::singleShot(0, &w, [&] {
        enterTheLoop();
        aliveAfterTheLoop = !window.isNull();
        if (!reached)
            QCoreApplication::exit(1);
    });
    // The ceiling of a run where the message never showed.
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    ceiling.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(reached) << "the quit did not come from inside the loop";
    EXPECT_TRUE(aliveAfterTheLoop) << "the window was deleted under the loop";
    EXPECT_TRUE(window.isNull()) << "the window outlived the application's loop";
    EXPECT_FALSE(MainWindow::isOpen());
}

} // namespace

// A quit that comes from inside a loop Qt runs in the Add Photos dialog of the main window, and one
// that waits for a save, by the signal a logout sends.
#include "documentfixture.h"

#include "document/hdrsaver.h"
#include "document/mainwindow.h"

#include "app/application.h"
#include "app/frameworkglue.h"
#include "framework/systemlog.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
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
        frameworkglue::handleTerminate([] { return shell::application().requestQuit(0); });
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

// The application's loop ends only through the program's own quit, as in the program (the test
// main, like the program, does not quit when the last window closes).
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

// SIGTERM while the HDR is saved under a name no writer has: the quit waits for the save, whose
// failure then asked "could not be saved" of nobody (a logout has no one to answer it) and held
// the quit for good. A failure met by a quit asks nothing: it is logged, the window closes with
// its photos remembered, and the quit ends.
TEST_F(QuitFromALoopTest, ASaveThatFailsDuringAQuitAsksNothingAndTheQuitEnds)
{
    const QuitSignals handled;
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("night.unknown"));
    const hdrsaver::Chooser saved =
        hdrsaver::setChooser([&target](QWidget *, const QString &) { return target; });
    framework::clearSystemLog();
    bool saving = false;
    QTimer::singleShot(0, &w, [&] {
        choose("FileSave");
        saving = w.isSaving();
        if (!saving)
            QCoreApplication::exit(1);
        ::raise(SIGTERM);
    });
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    ceiling.start(60000);
    const int status = QApplication::exec();
    hdrsaver::setChooser(saved);

    ASSERT_TRUE(saving) << "the signal did not come during the save";
    EXPECT_EQ(status, 0) << "the quit did not end";
    EXPECT_TRUE(dialogs->shown().isEmpty()) << dialogs->shown().first().message.toStdString();
    EXPECT_FALSE(MainWindow::isOpen());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    QStringList logged;
    for (const framework::SystemLogEntry &entry : framework::systemLogEntries())
        logged << entry.text;
    EXPECT_TRUE(
        logged.join(QLatin1Char('\n'))
            .contains(QStringLiteral("The HDR could not be saved as \u201cnight.unknown\u201d.")))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Prefs::lastPictureCount(), 1);
    EXPECT_TRUE(CFPreferences::StringValue(QStringLiteral("lastPicture1"), QString())
                    .endsWith(QStringLiteral("/DSC08197.JPG")));
}

} // namespace

// A quit that comes from inside a loop Qt runs in the Add Photos dialog of the main window, and one
// that waits for a save, by the signal a logout sends; a save cut short by Ctrl+C twice; a quit
// while photos handed in by a second launch are read with no progress sheet up.
#include "documentfixture.h"

#include "document/hdrsaver.h"
#include "document/mainwindow.h"
#include "document/photodocument.h"
#include "document/photoloader.h"

#include "app/appkit2011.h"
#include "app/application.h"
#include "app/frameworkglue.h"
#include "app/singleinstance.h"
#include "engine/renderprogress.h"
#include "framework/folderitem.h"
#include "kit/progress.h"
#include "framework/systemlog.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <string>
#include <unistd.h>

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

// Holds the render of a save for good, as the render of a large HDR holds it for minutes: the save
// is under way whenever a signal comes. `held` runs on the render's thread once it holds.
class HeldRender : public RenderProgress
{
public:
    explicit HeldRender(std::function<void()> held)
        : m_held(std::move(held))
    {}
    void begin(const QString &, int) override {}
    void advance(const QString &) override
    {
        m_held();
        QSemaphore never;
        never.acquire();
    }
    void close() override {}

private:
    std::function<void()> m_held;
};

// Raises the signal when the window is about to close: the quit has been taken up.
class SignalOnClose : public QObject
{
public:
    explicit SignalOnClose(int signal)
        : m_signal(signal)
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close && !m_raised) {
            m_raised = true;
            ::raise(m_signal);
        }
        return false;
    }

private:
    int m_signal;
    bool m_raised = false;
};

// Holds the read of one photo of a batch (the first time it is read) until let go: the batch is
// being read then, however quick the machine. `held` runs on the GUI thread once the read holds.
class HeldRead
{
public:
    HeldRead(const QString &path, std::function<void()> held)
        : m_path(path)
        , m_held(std::move(held))
    {}
    ~HeldRead() { letGo(); }

    // On the reading thread.
    void holdIf(const shell::FileItem &file)
    {
        if (!file || file->NativePath() != m_path || m_reached.exchange(true))
            return;
        QMetaObject::invokeMethod(qApp, m_held, Qt::QueuedConnection);
        m_go.acquire();
    }
    void letGo()
    {
        if (!m_letGo.exchange(true))
            m_go.release();
    }

private:
    const QString m_path;
    const std::function<void()> m_held;
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_letGo{false};
    QSemaphore m_go;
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

// When the second Ctrl+C comes, and whether the HDR is still being saved then.
struct CutCase
{
    const char *name;
    bool held;               // the save's render is held: it never ends
    bool againDuringTheQuit; // else before the program has taken the first one up
};

// In a process of its own: `save` (File > Save HDR) as `target`; Ctrl+C once the render holds, or
// once the save has ended; Ctrl+C again. Ends with status 3 when the process outlives the ceiling,
// 4 when its loop returns.
void endAroundASave(MainWindow &w, const std::function<void()> &save, const QString &target,
                    const CutCase &c)
{
    // Ignored or blocked when the suite was started so (in the background, SIGINT is ignored).
    sigset_t used;
    sigemptyset(&used);
    for (const int number : {SIGINT, SIGALRM}) {
        ::signal(number, SIG_DFL);
        sigaddset(&used, number);
    }
    ::sigprocmask(SIG_UNBLOCK, &used, nullptr);
    shell::installLogFile();
    const QuitSignals handled;
    hdrsaver::setChooser([target](QWidget *, const QString &) { return target; });
    const auto ctrlC = [&w, c] {
        QMetaObject::invokeMethod(
            &w,
            [c] {
                ::raise(SIGINT);
                if (!c.againDuringTheQuit)
                    ::raise(SIGINT);
            },
            Qt::QueuedConnection);
    };
    if (c.held)
        RenderProgress::install(std::make_shared<HeldRender>(ctrlC));
    else
        QObject::connect(&w, &MainWindow::workEnded, &w, ctrlC);
    SignalOnClose again(SIGINT);
    if (c.againDuringTheQuit)
        w.installEventFilter(&again);
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] { ::_exit(3); });
    ceiling.start(60000);
    QTimer::singleShot(0, &w, save);
    QApplication::exec();
    ::_exit(4);
}

// Ctrl+C twice during a long save ends the program by the second signal, at once or once the
// quit's five seconds are over, as it should: whoever asks twice insists. The HDR being saved is
// lost then, and the log says so, naming the file; a save that had ended is not said lost.
TEST_F(QuitFromALoopTest, ASaveCutShortByCtrlCTwiceIsNamedInTheLog)
{
    // The death test's child runs this body again: it takes the folder its parent made.
    const testenv::DeathTestFolder shared("GLARVIN_TEST_CUT_SAVE_FOLDER");
    const QString folder = shared.path();
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    const std::function<void()> save = [this] {
        choose("FileSave");
    };
    const CutCase cases[] = {
        {"again during the quit", true, true},
        {"again before the quit is taken up", true, false},
        {"after the save has ended", false, false},
    };
    // A fresh process for each: this one has threads, which a fork would leave behind.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString row = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString log = folder + QStringLiteral("/") + row + QStringLiteral(".log");
        const QString target = folder + QStringLiteral("/") + row + QStringLiteral(" night.jpg");
        const testenv::ScopedVariable logFile("GLARVIN_LOG_FILE", QFile::encodeName(log));

        EXPECT_EXIT(endAroundASave(w, save, target, c), testing::KilledBySignal(SIGINT), "");

        QFile written(log);
        // Nothing logged leaves no file.
        const QStringList lines =
            written.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
        const QString lost = QStringLiteral("The HDR being saved as \u201c") + target +
                             QStringLiteral("\u201d is lost: the program was ended before the "
                                            "save finished.");
        EXPECT_EQ(lines.contains(lost), c.held) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QFile::exists(target), !c.held);
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// How the window is closed while the photos of a second launch are read with no sheet up.
struct GapQuit
{
    const char *name;
    std::function<void(MainWindow &)> close;
};

// The rows' names in test lists: the same from one build to the next.
void PrintTo(const GapQuit &row, std::ostream *os)
{
    *os << row.name;
}

class QuitInTheGapTest : public WindowTest, public testing::WithParamInterface<GapQuit>
{
};

// Hands the files over to the listener on `socket` as a later launch does, serving the listener
// meanwhile; true once the main window has received them.
bool launchAgain(const QString &socket, const QStringList &paths)
{
    framework::clearSystemLog();
    std::future<bool> launch = std::async(std::launch::async, [socket, paths] {
        return SingleInstance::handOver(socket, paths, 10000);
    });
    const bool received = QTest::qWaitFor(
        [&launch] {
            if (launch.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            for (const framework::SystemLogEntry &entry : framework::systemLogEntries()) {
                if (entry.text.startsWith(QLatin1String("AddPhotos ")))
                    return true;
            }
            return false;
        },
        10000);
    return launch.get() && received;
}

// A second launch hands its photos over while a batch is read: they are read as the next batch,
// which starts with the first batch's sheet still up, and goes on without a sheet once that one
// closes on its timer. Ctrl+Q or the close box then closed the window and the rest of the second
// batch was gone, as was a third launch's batch waiting behind it: the next start listed only the
// photos added so far. Whatever was handed in and not read yet is listed at the next start, after
// the photos the window had.
TEST_P(QuitInTheGapTest, PhotosStillToBeReadAreListedAtTheNextStart)
{
    const QStringList names = {
        "DSC08196.JPG", "DSC08197.JPG", "DSC08198.JPG", "DSC08199.JPG", "DSC08200.JPG"};
    const shell::FileItemList all = photos(QStringLiteral("brackets/rx100_tiny"), names);
    QStringList paths;
    for (const shell::FileItem &file : all)
        paths << file->NativePath();
    const shell::FileItemList first(all.begin(), all.begin() + 2);
    const QStringList second = paths.mid(2, 2);
    const QStringList third = paths.mid(4);

    // The program's wiring of the menus, the quit signals and the hand-over of later launches, with
    // the main window the application's documents go to.
    shell::services().mainWindowIsOpen = [] {
        return MainWindow::isOpen();
    };
    shell::services().MainWindow = []() -> MainWindowServices & {
        return MainWindow::instance();
    };
    MainWindow &w = windowInFront();
    QPointer<MainWindow> firstWindow(&w);
    int status = -1;
    bool secondQueued = false;
    bool thirdQueued = false;
    bool closedInTheGap = false;
    {
        const QuitSignals handled;
        SingleInstance instance(home().runtimeDir() + QStringLiteral("/glarvin.socket"));
        ASSERT_TRUE(instance.listen()) << instance.listenProblem().toStdString();
        frameworkglue::install(shell::application(), instance);
        // Started: the documents of later launches are not parked.
        shell::application().isOpen = true;

        HeldRead secondBatch(second[1], [&] {
            // The first batch has ended and its sheet closes on its timer; this batch is read on.
            bool inTheGap = QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 10000);
            if (inTheGap) {
                thirdQueued = launchAgain(instance.socketPath(), third);
                QApplication::setActiveWindow(&w);
                inTheGap = thirdQueued && QTest::qWaitForWindowActive(&w) && w.isAdding();
            }
            if (inTheGap) {
                GetParam().close(w);
                closedInTheGap = !MainWindow::isOpen();
            }
            // The window has closed: the batch stops once this read is done.
            secondBatch.letGo();
            if (!closedInTheGap)
                QCoreApplication::exit(3);
        });
        HeldRead firstBatch(paths[1], [&] {
            secondQueued = launchAgain(instance.socketPath(), second);
            firstBatch.letGo();
            if (!secondQueued)
                QCoreApplication::exit(4);
        });
        photoloader::setReadHookForTesting([&](const shell::FileItem &file) {
            firstBatch.holdIf(file);
            secondBatch.holdIf(file);
        });
        QTimer::singleShot(0, &w, [&] { w.AddPhotos(first, true); });
        QTimer ceiling;
        ceiling.setSingleShot(true);
        QObject::connect(&ceiling, &QTimer::timeout, [&] {
            firstBatch.letGo();
            secondBatch.letGo();
            QCoreApplication::exit(2);
        });
        ceiling.start(60000);
        status = QApplication::exec();
        photoloader::setReadHookForTesting({});
    }
    ASSERT_TRUE(secondQueued) << "the second launch's photos did not reach the window during "
                                 "the first batch";
    EXPECT_TRUE(thirdQueued) << "the third launch's photos did not reach the window";
    ASSERT_TRUE(closedInTheGap) << "the window was not closed while the second batch was read "
                                   "without a sheet";
    EXPECT_EQ(status, 0) << "the quit did not end";
    EXPECT_TRUE(firstWindow.isNull()) << "the window outlived the quit";

    // The next start reads the list from the disk.
    CFPreferences::resetForTesting();
    MainWindow &next = window();
    next.RestorePreferences();
    QStringList listed;
    for (int row = 0; row < next.document().count(); ++row)
        listed << next.document().name(row);
    EXPECT_EQ(listed.join(QStringLiteral(", ")).toStdString(),
              names.join(QStringLiteral(", ")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Routes, QuitInTheGapTest,
                         testing::Values(GapQuit{"CtrlQ",
                                                 [](MainWindow &w) {
                                                     QTest::keyClick(
                                                         &w, Qt::Key_Q, Qt::ControlModifier);
                                                 }},
                                         GapQuit{"CloseBox",
                                                 [](MainWindow &w) {
                                                     w.close();
                                                 }}),
                         [](const testing::TestParamInfo<GapQuit> &row) {
                             return std::string(row.param.name);
                         });

} // namespace

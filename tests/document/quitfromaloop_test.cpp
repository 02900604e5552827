// A quit that comes from inside a loop Qt runs in the Add Photos dialog of the main window, by the
// signal a logout sends.
#include "documentfixture.h"

#include "document/mainwindow.h"

#include "app/application.h"
#include "app/frameworkglue.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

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

// The dialog's view of the files, whichever it shows.
QAbstractItemView *shownView(QFileDialog &dialog)
{
    for (const char *name : {"treeView", "listView"}) {
        auto *view = dialog.findChild<QAbstractItemView *>(QLatin1String(name));
        if (view && view->isVisible())
            return view;
    }
    return nullptr;
}

// Where the quit comes from: a window of Qt's own that runs a loop of its own, opened from the
// Add Photos dialog, which shows the folder that holds spare.jpg.
struct Case
{
    const char *name;
    // Opens the window; returns once its loop has returned.
    std::function<void(QFileDialog &, const QString &spare)> open;
    // True for the window.
    std::function<bool(QWidget *)> isIt;
};

class QuitFromALoopTest : public WindowTest, public testing::WithParamInterface<Case>
{
};

// The window is deleted neither under the loop (Qt's window is a grandchild of it, held on the
// stack of Qt's code) nor never: once the application's loop has returned. Qt's window is
// answered as Escape answers it, so its question deletes nothing.
TEST_P(QuitFromALoopTest, TheWindowGoesOnceTheApplicationsLoopHasReturned)
{
    const QuitSignals signals;
    const QString spare = home().path() + QStringLiteral("/spare.jpg");
    ASSERT_TRUE(QFile::copy(testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08196.JPG")),
                            spare));
    MainWindow &w = windowInFront();
    QPointer<MainWindow> window(&w);
    bool reached = false;
    bool aliveAfterTheLoop = false;
    // Sends the signal from inside the loop, once the window of the case shows.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown || !GetParam().isIt(shown))
            return;
        reached = true;
        watch.stop();
        ::raise(SIGTERM);
    });
    const auto enterTheLoop = [&] {
        choose("FileOpen");
        auto *dialog = w.findChild<QFileDialog *>();
        ASSERT_TRUE(dialog);
        dialog->setDirectory(home().path());
        auto *model = dialog->findChild<QFileSystemModel *>();
        ASSERT_TRUE(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(spare).isValid(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        watch.start();
        GetParam().open(*dialog, spare);
    };
    QTimer::singleShot(0, &w, [&] {
        enterTheLoop();
        aliveAfterTheLoop = !window.isNull();
        if (!reached)
            QCoreApplication::exit(1);
    });
    // The ceiling of a run where Qt's window never showed.
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    ceiling.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(reached) << "the quit did not come from inside the loop";
    EXPECT_TRUE(aliveAfterTheLoop) << "the window was deleted under the loop";
    EXPECT_TRUE(window.isNull()) << "the window outlived the application's loop";
    EXPECT_FALSE(MainWindow::isOpen());
    EXPECT_TRUE(QFile::exists(spare)) << "the quit answered Qt's window with a yes";
}

const Case kCases[] = {
    {"FileNotFound",
     [](QFileDialog &dialog, const QString &) {
         auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
         ASSERT_TRUE(name);
         name->setFocus();
         QTest::keyClicks(name, QStringLiteral("no-such-photo.jpg"));
         QTest::keyClick(name, Qt::Key_Return);
     },
     [](QWidget *shown) { return qobject_cast<QMessageBox *>(shown) != nullptr; }},
    {"ContextMenuOfTheFiles",
     [](QFileDialog &dialog, const QString &) {
         QAbstractItemView *view = shownView(dialog);
         ASSERT_TRUE(view);
         QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(5, 5));
     },
     [](QWidget *shown) { return qobject_cast<QMenu *>(shown) != nullptr; }},
    {"DeleteQuestion",
     [](QFileDialog &dialog, const QString &spare) {
         QAbstractItemView *view = shownView(dialog);
         auto *model = dialog.findChild<QFileSystemModel *>();
         ASSERT_TRUE(view && model);
         const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
         const QModelIndex row =
             proxy ? proxy->mapFromSource(model->index(spare)) : model->index(spare);
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
         QTest::keyClick(view, Qt::Key_Delete);
     },
     [](QWidget *shown) {
         return qobject_cast<QMessageBox *>(shown) && shown->windowTitle() == "Delete";
     }},
};

INSTANTIATE_TEST_SUITE_P(Loops,
                         QuitFromALoopTest,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

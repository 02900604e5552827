/*
 * Provides the shared fixture for main-window tests. A global gtest environment initialises the
 * imaging layer once, before any test runs. photos() turns a test-data folder into file items.
 * WindowTest swaps the drop-choice menu for a recorder in SetUp. Its TearDown closes any open
 * window or progress sheet, flushes deferred deletes and restores the menu. windowInFront wires
 * menu choosing and the enabling pass, waits for the progress sheet to close, then activates the
 * window; choose runs the enabling pass itself before triggering an item.
 */
#include "documentfixture.h"

#include "document/mainwindow.h"

#include "app/application.h"
#include "app/menubarview.h"
#include "app/menuitem.h"
#include "app/startup.h"
#include "framework/folderitem.h"
#include "imaging/imagingstartup.h"
#include "kit/progress.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace documenttest {

namespace {

// Every test of this binary reads photos and draws: the imaging layer starts first.
class ImagingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { imaging::initialize(); }
};

// Registering at namespace scope adds the environment before the tests start. gtest takes
// ownership of the pointer; the variable exists only to make the call.
const auto *const s_imaging = ::testing::AddGlobalTestEnvironment(new ImagingEnvironment);

} // namespace

shell::FileItemList photos(const QString &folder, const QStringList &names)
{
    QDir dir(testenv::testdata(folder));
    QStringList files = names;
    // An empty name list means every file of the folder, sorted by name; given names keep the
    // caller's order and are used as they are.
    if (files.isEmpty())
        files = dir.entryList(QDir::Files, QDir::Name);
    shell::FileItemList items;
    for (const QString &name : files)
        items.push_back(shell::fileItem(dir.absoluteFilePath(name)));
    return items;
}

void WindowTest::SetUp()
{
    ApplicationTest::SetUp();
    // The previous handler is kept so TearDown can put it back. The replacement records each entry
    // list and answers with dropAnswer, which a test sets before the drop.
    m_savedMenu = dropchoice::setMenu([this](const QStringList &entries, QWidget *) {
        dropMenus << entries;
        return dropAnswer;
    });
}

void WindowTest::TearDown()
{
    // A window still open is closed and awaited for up to ten seconds, so the next test starts
    // with none.
    if (MainWindow *open = MainWindow::openWindow()) {
        open->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 10000));
    }
    if (ProgressWindow::isOpen())
        progress()->Close();
    // Pending deferred deletes are delivered here, so objects queued for deletion are destroyed
    // before the application fixture tears down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Clearing these undoes windowInFront's wiring, so a later test that never calls it sees none
    // of it.
    MenuItem::setChooser({});
    MenuBarView::setEnablingPass({});
    dropchoice::setMenu(m_savedMenu);
    ApplicationTest::TearDown();
}

MainWindow &WindowTest::window()
{
    return MainWindow::instance();
}

MainWindow &WindowTest::windowInFront()
{
    MenuItem::setChooser(
        [](MenuItem &item) { shell::application().dispatchMenuChoice(item.Name()); });
    MenuBarView::setEnablingPass([] { shell::application().enableMenus(); });
    EditClear()->setCommandKey(QString(QChar(8)));
    // The progress sheet of a batch is in front until it closes.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    MainWindow &w = window();
    w.show();
    QApplication::setActiveWindow(&w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
}

void WindowTest::choose(const char *itemName)
{
    shell::application().enableMenus();
    const std::shared_ptr<MenuItem> item =
        shell::application().MenuBar()->FindItem(QLatin1String(itemName));
    // A failed ASSERT returns from choose only; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->Enabled()) << itemName;
    item->action()->trigger();
}

} // namespace documenttest

#include "documentfixture.h"

#include "document/mainwindow.h"

#include "app/appkitmenubar.h"
#include "app/application.h"
#include "app/menuitem.h"
#include "app/startup.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "kit/progress.h"
#include "platform/cfbundleref.h"
#include "imaging/imagingstartup.h"
#include "platform/cfpreferences.h"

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

const auto *const s_imaging = ::testing::AddGlobalTestEnvironment(new ImagingEnvironment);

} // namespace

shell::FileItemList photos(const QString &folder, const QStringList &names)
{
    QDir dir(testenv::testdata(folder));
    QStringList files = names;
    if (files.isEmpty())
        files = dir.entryList(QDir::Files, QDir::Name);
    shell::FileItemList items;
    for (const QString &name : files)
        items.push_back(shell::fileItem(dir.absoluteFilePath(name)));
    return items;
}

void WindowTest::SetUp()
{
    TempHomeTest::SetUp();
    CFPreferences::resetForTesting();
    setMainBundleFolder(testenv::bundleDir());
    m_app = std::make_unique<class App>();
    m_app->setMenuBar(std::make_shared<class AppKitMenuBar>());
    shell::registerApplication(m_app.get());
    framework::setUnhandledExceptionHook([this](RuntimeException &error) {
        unhandled << error.Message();
        return true;
    });
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedOpener = framework::setLinkOpener(links);
    m_savedMenu = dropchoice::setMenu([this](const QStringList &entries, QWidget *) {
        dropMenus << entries;
        return dropAnswer;
    });
}

void WindowTest::TearDown()
{
    if (class MainWindow *open = MainWindow::openWindow()) {
        open->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 10000));
    }
    if (ProgressWindow::isOpen())
        progress()->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MenuItem::setChooser({});
    dropchoice::setMenu(m_savedMenu);
    framework::setDialogPresenter(m_savedPresenter);
    framework::setLinkOpener(m_savedOpener);
    framework::setUnhandledExceptionHook(nullptr);
    m_app.reset();
    setMainBundleFolder(QString());
    CFPreferences::resetForTesting();
    EXPECT_TRUE(unhandled.isEmpty()) << unhandled.join(QLatin1Char('\n')).toStdString();
    TempHomeTest::TearDown();
}

class MainWindow &WindowTest::window()
{
    return MainWindow();
}

class MainWindow &WindowTest::windowInFront()
{
    MenuItem::setChooser(
        [](MenuItem &item) { shell::application().dispatchMenuChoice(item.Name()); });
    EditClear()->setCommandKey(QString(QChar(8)));
    // The progress sheet of a batch is in front until it closes.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    class MainWindow &w = window();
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
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->Enabled()) << itemName;
    item->action()->trigger();
}

} // namespace documenttest

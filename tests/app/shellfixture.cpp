/*
 * Implements the shell test fixture: every fake and the recording application add their calls to
 * the one CallLog, the application logging each event before App handles it. SetUp swaps the
 * shell's services, dialog presenter and link opener for ones answered by the fixture's fakes, and
 * TearDown restores them along with the bundle folder and the kept pictures.
 */
#include "shellfixture.h"

#include "app/appkitmenubar.h"
#include "app/pictures.h"
#include "app/startup.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"

#include "platform/cleanonquit.h"
#include "platform/cfbundleref.h"

QStringList names(const shell::FileItemList &files)
{
    QStringList result;
    for (const auto &file : files)
        result << file->Name();
    return result;
}

void FakeMainWindow::AddPhotos(const shell::FileItemList &files, bool updatePreview)
{
    // One batch per call, as names in the order received.
    batches << names(files);
    // updatePreview appears in the log as a number: 1 for true.
    m_log.add(QStringLiteral("AddPhotos %1 %2")
                  .arg(names(files).join(QLatin1Char(',')))
                  .arg(updatePreview));
}

void FakeReporter::HandleError(const RuntimeException &error)
{
    m_log.add(QStringLiteral("HandleError ") + error.Message());
}

void RecordingApp::Open()
{
    m_log.add(QStringLiteral("Open"));
    // The failure comes before App::Open, after the call has been logged.
    if (openRaises)
        throw RuntimeException(QStringLiteral("Open failed"));
    App::Open();
}

void RecordingApp::Activate(bool reopen)
{
    m_log.add(QStringLiteral("Activate %1").arg(reopen));
    App::Activate(reopen);
}

void RecordingApp::OpenDocuments(shell::FileItemList &files)
{
    m_log.add(QStringLiteral("OpenDocuments ") + names(files).join(QLatin1Char(',')));
    App::OpenDocuments(files);
}

bool RecordingApp::CancelClose()
{
    m_log.add(QStringLiteral("CancelClose"));
    return App::CancelClose();
}

void RecordingApp::WillQuit()
{
    m_log.add(QStringLiteral("WillQuit"));
    App::WillQuit();
}

void ShellTest::SetUp()
{
    TempHomeTest::SetUp();
    // The pictures are kept per process, read from whichever bundle was the main one: every test
    // starts and ends with none kept.
    forgetPictures();
    setMainBundleFolder(testenv::bundleDir());
    // Saved so TearDown can restore the shell's services as they were.
    m_savedServices = shell::services();
    shell::Services s;
    // The lambdas capture the fixture, so each call reads the fakes' current state, and a test can
    // change main.open between calls.
    s.mainWindowIsOpen = [this] {
        return main.open;
    };
    s.MainWindow = [this]() -> MainWindowServices & {
        return main;
    };
    s.welcomeWindowIsOpen = [this] {
        return welcome.open;
    };
    s.WelcomeWindow = [this]() -> WelcomeWindowServices & {
        return welcome;
    };
    s.StreamlinedErrorReporter = [this]() -> ErrorReporterServices & {
        return reporter;
    };
    // Each call makes a new mover that logs Check and answers with checkAnswer at that moment.
    s.newPerchmover = [this] {
        struct Mover : PerchmoverServices
        {
            ShellTest *test;
            explicit Mover(ShellTest *t)
                : test(t)
            {}
            bool Check() override
            {
                test->log.add(QStringLiteral("Check"));
                return test->checkAnswer;
            }
            void Close() override { test->log.add(QStringLiteral("Perchmover Close")); }
        };
        return std::unique_ptr<PerchmoverServices>(new Mover(this));
    };
    shell::setServices(s);
    // Both setters return the object they replace, which TearDown puts back.
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedOpener = framework::setLinkOpener(links);
}

void ShellTest::TearDown()
{
    // The application is destroyed first, while the fixture's services and fakes are still
    // installed.
    app.reset();
    CleanOnQuit::release();
    shell::services() = m_savedServices;
    framework::setDialogPresenter(m_savedPresenter);
    framework::setLinkOpener(m_savedOpener);
    // An empty folder undoes the main bundle set in SetUp.
    setMainBundleFolder(QString());
    forgetPictures();
    TempHomeTest::TearDown();
}

RecordingApp &ShellTest::makeApp()
{
    // Replaces any application a previous call made.
    app = std::make_unique<RecordingApp>(log);
    // A menu bar of its own per test: the shared instance is changed by every Open.
    app->setMenuBar(std::make_shared<class AppKitMenuBar>());
    // Registered before the menu handlers are bound, in the order start-up uses.
    shell::registerApplication(app.get());
    _ApplicationAddMenuHandlers();
    return *app;
}

RecordingApp &ShellTest::openApp()
{
    // The log is cleared after opening, so tests see only what comes after Open.
    makeApp().handleOpen();
    log.calls.clear();
    return *app;
}

/*
 * Implements the program's application object on top of AppKit2011. It covers start-up in Open,
 * the activation rule, handing opened files to the main window, the crash detector's removal at
 * quit, error reporting, and the Help and File menu actions. Shell services supply the windows,
 * the engine and the error reporter. App() reaches this object through shell::application. Open
 * sets urlTag, which every tracked help link appends.
 */
#include "app.h"

#include "app/application.h"
#include "app/backupkit.h"
#include "app/services.h"
#include "app/startup.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"

#include "platform/cleanonquit.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QUrl>
#include <QWidget>

namespace {

// Joins the site address, a path and urlTag: the path /support/glarvin.php is followed by the
// tracking query carrying the build.
QString trackedLink(const QString &path)
{
    return AppKit2011::siteUrl() + path + App().urlTag;
}

void showWindow(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

class App &App()
{
    // dynamic_cast turns a registered AppKit2011 that is not an App into null, so a wrong object
    // raises NilObjectException just like a missing one.
    auto *app = dynamic_cast<class App *>(&shell::application());
    if (!app)
        throw NilObjectException(QStringLiteral("The application object is no App"));
    return *app;
}

App::App()
{
    CloseAllDocsWithoutSaving = false;
    isOpen = false;
    blockFirstNewDoc = false;
}

void App::Open()
{
    // The build comes from the float that Build() returns, printed as a number: build 42.0 gives
    // appBuild=42.
    urlTag = QStringLiteral("?utm_medium=program&utm_source=glarvin&appBuild=") +
             QString::number(double(App().Build()));

    ErrorReporterServices &reporter = shell::services().StreamlinedErrorReporter();
    reporter.init(QStringLiteral("Glarvin"));
    // The detector installed here is removed only in WillQuit, once the quit is certain.
    shell::services().StreamlinedErrorReporter().CrashDetectorInstall();

    checked(FileEditInJolliveraPhotos()).setVisible(false);
    checked(UntitledSeparator5()).setVisible(false);

    std::unique_ptr<PerchmoverServices> mover = shell::services().newPerchmover();
    // When the mover's check succeeds, the quit is queued rather than called, so Open returns and
    // the opening completes first. The mover is kept in m_installOffer, which keeps its window up
    // and makes Activate stay silent.
    if (checked(mover).Check()) {
        // Another copy opens in this one's place; the offer window stays until the quit.
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { requestQuit(0); }); }, Qt::QueuedConnection);
        m_installOffer = std::move(mover);
    } else {
        // Otherwise the mover is closed at once and normal start-up continues with the help book
        // and clean-on-quit setup.
        mover->Close();
        shell::registerHelpBook();
        CleanOnQuit::Configure(nullptr);
    }

    // QChar(8) is the backspace character, set as the command key of the Clear item.
    checked(EditClear()).setCommandKey(QString(QChar(8)));
}

bool App::UnhandledException(const RuntimeException &error)
{
    shell::services().StreamlinedErrorReporter().HandleError(error);
    return true;
}

void App::OpenDocuments(shell::FileItemList &files)
{
    shell::services().MainWindow().AddPhotos(files, true);
}

bool App::CancelClose()
{
    // The crash flag is cleared only when the quit is certain (WillQuit): a quit the review then
    // cancels must leave this run marked as running.
    return false;
}

void App::WillQuit()
{
    shell::services().StreamlinedErrorReporter().CrashDetectorRemove();
}

void App::Activate(bool /*reopen*/)
{
    // While the self-install offer has this copy quit, no window may flash up.
    if (m_installOffer || isQuitting())
        return;
    const shell::Services &s = shell::services();
    // The welcome window is shown only when neither it nor the main window is open, so activation
    // does not add a second window.
    if (!s.mainWindowIsOpen() && !s.welcomeWindowIsOpen())
        showWindow(s.WelcomeWindow().window());
}

void App::EnableMenuItems()
{
    checked(HelpWelcomeWindow()).setChecked(shell::services().welcomeWindowIsOpen());
}

bool App::_HelpGlarvinWebPage_Action()
{
    shell::openUrl(QUrl(trackedLink(QStringLiteral("/glarvin/"))),
                   QStringLiteral("the Glarvin Web Page"));
    return true;
}

bool App::_HelpGlarvinSupportPage_Action()
{
    shell::openUrl(QUrl(trackedLink(QStringLiteral("/support/glarvin.php"))),
                   QStringLiteral("the Glarvin Support Page"));
    return true;
}

bool App::_FileNew_Action()
{
    MainWindowServices &main = shell::services().MainWindow();
    showWindow(main.window());
    // New clears the list's rows, then the engine's images, then repaints the canvas. A missing
    // list, model or canvas is skipped.
    if (QAbstractItemView *list = main.Listbox1(); list && list->model())
        list->model()->removeRows(0, list->model()->rowCount());
    main.myEngine().DeleteAllImages();
    if (QWidget *canvas = main.Canvas1())
        canvas->update();
    return true;
}

bool App::_FileShowBackupFolder_Action()
{
    backupKit::ShowBackupFolder();
    return true;
}

bool App::_HelpEmailSupport_Action()
{
    shell::services().StreamlinedErrorReporter().SendFeedback(QString());
    return true;
}

bool App::_HelpWelcomeWindow_Action()
{
    showWindow(shell::services().WelcomeWindow().window());
    return true;
}

bool App::_HelpGettingStartedTutorial_Action()
{
    shell::services().WelcomeWindow().ModeAction(QStringLiteral("Getting Started Tutorial"));
    showWindow(shell::services().WelcomeWindow().window());
    return true;
}

#define GLARVIN_APP_TEXT(name, english) GLARVIN_LOCALIZED_TEXT(App, "App", name, english)

GLARVIN_APP_TEXT(kEditClear, QStringLiteral("&Remove"))
GLARVIN_APP_TEXT(
    kReadTutMessage,
    QStringLiteral("Welcome to Glarvin, would you like to see some tutorials before you start?"))
GLARVIN_APP_TEXT(
    kReadTutExpl,
    QStringLiteral("Glarvin is a fairly straightforward program, but we've prepared some tutorials "
                   "just in case you would like to see some. This dialog will only show once, but "
                   "you can get to the tutorials any time by clicking on the help button in the "
                   "bottom right hand corner of the Glarvin window."))
GLARVIN_APP_TEXT(kReadTutDefaultButton, QStringLiteral("See Tutorials"))
GLARVIN_APP_TEXT(kCancel, QStringLiteral("Cancel"))

#undef GLARVIN_APP_TEXT

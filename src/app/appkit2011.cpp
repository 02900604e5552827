#include "appkit2011.h"

#include "app/application.h"
#include "app/deletionhold.h"
#include "app/opendoctimer.h"
#include "app/services.h"
#include "app/windowlist.h"
#include "app/windowmenuitem.h"
#include "kit/ifkwindowextensions.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/nilcheck.h"
#include "framework/quitrequest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

AppKit2011 *&registered()
{
    static AppKit2011 *s_application = nullptr;
    return s_application;
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

MenuItem::Ptr separator(MenuItem::Kind kind = MenuItem::Kind::Plain)
{
    return MenuItem::make(QString(), QStringLiteral("-"), true, QString(), kind);
}

// The index of the Help menu: the last menu when its caption says so, else a new one appended.
int findOrAppendHelpMenu(MenuItem &bar)
{
    const int last = bar.Count() - 1;
    if (sameText(bar.Item(last)->Text(), AppKit2011::kHelpMenuCaption()))
        return last;
    bar.Append(std::make_shared<MenuItem>(AppKit2011::kHelpMenuCaption()));
    return bar.Count() - 1;
}

// About and its separator: application-menu items, which the desktop shows at the end of Help.
void appendAboutItems(MenuItem &help, const QString &appName)
{
    help.Append(MenuItem::make(
        QStringLiteral("HelpAboutApplication"),
        shell::replaceFirst(AppKit2011::kAboutAppName(), QStringLiteral("<appName>"), appName),
        true,
        QString(),
        MenuItem::Kind::ApplicationMenu));
    help.Append(separator(MenuItem::Kind::ApplicationMenu));
}

void appendHelpItems(MenuItem &help)
{
    help.Append(MenuItem::make(QStringLiteral("HelpSendFeedback"), AppKit2011::kEmailSupport()));
    help.Append(separator());
    help.Append(
        MenuItem::make(QStringLiteral("OtherProducts"), AppKit2011::kSeeOtherQuorvenixSoftware()));
}

void appendEditItems(MenuItem &edit)
{
    edit.Append(separator());
    edit.Append(MenuItem::make(QStringLiteral("EditSpecialCharacters"),
                               AppKit2011::kEditSpecialCharacters()));
}

MenuItem::Ptr firstMenuCaptioned(const MenuItem &bar, const QString &caption)
{
    for (int i = 0; i < bar.Count(); ++i) {
        if (sameText(bar.Item(i)->Text(), caption))
            return bar.Item(i);
    }
    return nullptr;
}

// Minimize, Zoom, Bring All to Front; the windows' entries are appended as windows open.
MenuItem::Ptr makeWindowMenu()
{
    auto window = std::make_shared<MenuItem>(AppKit2011::kWindow());
    window->Append(MenuItem::make(
        QStringLiteral("WindowMinimize"), QStringLiteral("Minimize"), false, QStringLiteral("M")));
    window->Append(MenuItem::make(QStringLiteral("WindowZoom"), QStringLiteral("Zoom"), false));
    window->Append(separator());
    window->Append(
        MenuItem::make(QStringLiteral("WindowBringAllToFront"), AppKit2011::kBringAllToFront()));
    window->Append(separator());
    return window;
}

// Closes every menu and modal dialog still open as Escape closes it, innermost first, so that the
// code waiting for each goes on with its cancel answer. A loop that is only ended gives no answer,
// which Qt's own questions can take for a yes: the file dialog's Delete question then deletes.
void cancelWhatIsOpen()
{
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (!modal->close())
            break;
    }
}

} // namespace

namespace shell {

AppKit2011 &application()
{
    if (!registered())
        throw NilObjectException(QStringLiteral("No application object"));
    return *registered();
}

AppKit2011 *applicationOrNull()
{
    return registered();
}

void registerApplication(AppKit2011 *application)
{
    registered() = application;
    // Exceptions that escape an event handler go to the application object's UnhandledException.
    framework::setUnhandledExceptionHook([](RuntimeException &error) {
        AppKit2011 *app = registered();
        return app && app->reportUnhandledException(error);
    });
}

} // namespace shell

AppKit2011::AppKit2011()
{
    if (qApp)
        qApp->installEventFilter(this);
    deletionhold::install();
}

AppKit2011::~AppKit2011()
{
    if (registered() == this)
        registered() = nullptr;
    // Its quit is over.
    if (m_quitting)
        framework::setQuitRequested(false);
}

void AppKit2011::AddMenuHandler(const QString &itemName, std::function<bool()> handler)
{
    m_menuHandlers.insert(itemName.toLower(), std::move(handler));
}

bool AppKit2011::dispatchMenuChoice(const QString &itemName)
{
    if (itemName.isEmpty())
        return false;
    if (const auto handler = windowlist::activeWindowHandler(itemName); handler && handler())
        return true;
    const auto it = m_menuHandlers.constFind(itemName.toLower());
    return it != m_menuHandlers.constEnd() && it.value() && it.value()();
}

// ---------------------------------------------------------------------------------------------
// Open

void AppKit2011::handleOpen()
{
    MenuItem &bar = checked(m_menuBar);
    // The Help menu's place is fixed before BuildMenuBar runs: menus the application adds there
    // do not move the Help additions.
    const int help = findOrAppendHelpMenu(bar);
    bar.Item(help)->Insert(
        0,
        MenuItem::make(
            QStringLiteral("HelpApplicationHelp"),
            shell::replaceFirst(kApplicationHelp(), QStringLiteral("<appName>"), DisplayName())));
    appendAboutItems(*bar.Item(help), DisplayName());
    BuildMenuBar();
    appendHelpItems(*bar.Item(help));
    appendEditItems(*bar.Item(1));
    if (const MenuItem::Ptr view = firstMenuCaptioned(bar, kViewMenuCaption()))
        appendToolbarItems(*view);
    windowMenu = makeWindowMenu();
    bar.Insert(bar.Count() - 1, windowMenu);

    runOpenEvent();
    isOpen = true;
    openParkedDocuments();
    Activate(false);
}

void AppKit2011::appendToolbarItems(MenuItem &view)
{
    view.Append(separator());
    ViewHideShowToolbar = MenuItem::make(QStringLiteral("ViewShowToolbar"),
                                         kViewShowToolbar(),
                                         false,
                                         QStringLiteral("Alt-Command-T"));
    view.Append(ViewHideShowToolbar);
    ViewCustomizeToolbarMenuItem =
        MenuItem::make(QStringLiteral("ViewCustomizeToolbar"), kViewCustomizeToolbar(), false);
    view.Append(ViewCustomizeToolbarMenuItem);
}

void AppKit2011::runOpenEvent()
{
    // An exception in the application's own start-up work is reported and the opening still
    // completes: otherwise the program would live on without a window, parking every document
    // and refusing every activation.
    try {
        Open();
    } catch (const RuntimeException &error) {
        reportUnhandledException(error);
    } catch (const std::exception &error) {
        reportUnhandledException(RuntimeException(QString::fromUtf8(error.what())));
    }
}

void AppKit2011::openParkedDocuments()
{
    if (docsToOpen.empty())
        return;
    shell::FileItemList files;
    files.swap(docsToOpen);
    OpenDocuments(files);
}

bool AppKit2011::reportUnhandledException(const RuntimeException &error)
{
    try {
        return UnhandledException(error);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Documents, events and activation

void AppKit2011::handleOpenDocument(const shell::FileItem &file)
{
    if (!myODTimer) {
        myODTimer = std::make_shared<OpenDocTimer>();
        myODTimer->setPeriod(1);
    }
    myODTimer->addImageFile(file);
    myODTimer->arm();
}

void AppKit2011::_OpenTheseDocuments(shell::FileItemList &files)
{
    if (isOpen) {
        // The list is emptied when the event returns, also when it raised.
        struct Clear
        {
            shell::FileItemList &list;
            ~Clear() { list.clear(); }
        } clear{files};
        OpenDocuments(files);
        return;
    }
    docsToOpen.insert(docsToOpen.end(), files.begin(), files.end());
}

void AppKit2011::handleActivate()
{
    if (isOpen)
        Activate(false);
}

void AppKit2011::handleDeactivate()
{
    Deactivate();
}

void AppKit2011::handleNewDocument()
{
    if (!blockFirstNewDoc)
        NewDocument();
}

bool AppKit2011::handleAppleEvent(const AppleEvent &event, const QString &eventClass,
                                  const QString &eventID)
{
    if (!isOpen)
        return false;
    if (sameText(eventClass, QStringLiteral("aevt")) && sameText(eventID, QStringLiteral("rapp"))) {
        Activate(true);
        return false;
    }
    if (!sameText(eventID, QStringLiteral("GURL")))
        return HandleAppleEvent(event, eventClass, eventID);
    return HandleURL(urlPairs(event.directParameter));
}

QList<QPair<QString, QString>> AppKit2011::urlPairs(const QString &url)
{
    const QStringList parts = url.split(QStringLiteral("://"));
    const QString query = parts.size() > 1 ? parts.at(1) : QString();
    QList<QPair<QString, QString>> pairs;
    for (const QString &field : query.split(QLatin1Char('&'))) {
        const QStringList sides = field.split(QLatin1Char('='));
        const QString name = sides.at(0);
        const QString value = sides.size() > 1 ? sides.at(1) : QString();
        pairs.append(
            {QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8())});
    }
    return pairs;
}

// ---------------------------------------------------------------------------------------------
// Quit

bool AppKit2011::handleCancelClose()
{
    if (CancelClose())
        return true;

    int changed = 0;
    for (const QWidget *w : windowlist::windows()) {
        if (w->isWindowModified())
            ++changed;
    }
    if (changed <= 1)
        return false;

    MessageDialog dialog;
    dialog.message = shell::replaceFirst(shell::replaceFirst(kAskReviewChangesMessage(),
                                                             QStringLiteral("<x>"),
                                                             QString::number(changed)),
                                         QStringLiteral("<appName>"),
                                         DisplayName());
    dialog.explanation = kAskReviewChangesExplaination();
    dialog.actionCaption = kAskReviewChangesReviewCaption();
    dialog.cancelCaption = kCancel();
    dialog.cancelVisible = true;
    dialog.alternateCaption = kAskReviewChangesDescard();
    dialog.alternateVisible = true;
    switch (ShowMessageDialog(dialog)) {
    case DialogButton::Action:
        return false;
    case DialogButton::Cancel:
        return true;
    case DialogButton::Alternate:
        CloseAllDocsWithoutSaving = true;
        PrepareToCloseAllWindowsWithoutSaving();
        return false;
    }
    return false;
}

bool AppKit2011::requestQuit(int exitCode)
{
    if (m_quitting)
        return true;
    if (handleCancelClose())
        return false;
    m_quitting = true;
    // From here on a failure that work meets is logged rather than asked about.
    framework::setQuitRequested(true);
    for (QWidget *w : windowlist::windows()) {
        // A sheet belongs to its window and goes with it (a progress sheet refuses to be closed
        // by anyone but its owner).
        if (w->parentWidget())
            continue;
        if (!w->close()) {
            m_quitting = false;
            framework::setQuitRequested(false);
            return false;
        }
    }
    cancelWhatIsOpen();
    WillQuit();
    exitEventLoop(exitCode);
    return true;
}

void AppKit2011::exitEventLoop(int exitCode)
{
    // A window closed on the way out finishes its fade first.
    ifkWindowExtensions::afterFadesEnd([exitCode] { QCoreApplication::exit(exitCode); });
}

void AppKit2011::scheduleWindowlessCheck()
{
    if (m_windowlessCheckPending)
        return;
    m_windowlessCheckPending = true;
    // Deferred, so that "the welcome window closes, the main window opens" does not count.
    QTimer::singleShot(0, this, [this] {
        m_windowlessCheckPending = false;
        guarded([this] {
            if (!isOpen || m_quitting || QApplication::activeModalWidget())
                return;
            const shell::Services &s = shell::services();
            const bool mainOpen = s.mainWindowIsOpen && s.mainWindowIsOpen();
            const bool welcomeOpen = s.welcomeWindowIsOpen && s.welcomeWindowIsOpen();
            if (!mainOpen && !welcomeOpen)
                requestQuit(0);
        });
    });
}

bool AppKit2011::eventFilter(QObject *object, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Shortcuts of items that only the enabling pass enables must work from the keyboard.
        if (m_menuBar)
            guarded([this] { enableMenus(); });
        break;
    case QEvent::Hide:
    case QEvent::Close:
        if (object->isWidgetType()) {
            const auto *w = static_cast<QWidget *>(object);
            if (w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                scheduleWindowlessCheck();
        }
        break;
    default:
        break;
    }
    return false;
}

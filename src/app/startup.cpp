#include "startup.h"

#include "app/addressspace.h"
#include "app/app.h"
#include "app/appkitmenubar.h"
#include "app/application.h"
#include "app/frameworkglue.h"
#include "app/geometrydump.h"
#include "app/messageboxpresenter.h"
#include "app/progresssheetreporter.h"
#include "app/shellbridge.h"
#include "app/singleinstance.h"
#include "app/tasklimit.h"

#include "engine/aisdelivery.h"
#include "engine/renderprogress.h"

#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "framework/heappolicy.h"
#include "framework/localized.h"
#include "framework/modulestate.h"
#include "framework/nestedloop.h"
#include "framework/nilcheck.h"
#include "framework/savejournal.h"
#include "framework/systemlog.h"

#include "imaging/imagesreadablemac.h"
#include "imaging/imagingstartup.h"
#include "imaging/imageswritablemac.h"
#include "imaging/zorezudazusupportedfiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#include <sched.h>

namespace {

std::unique_ptr<class App> &applicationObject()
{
    static std::unique_ptr<class App> s_app;
    return s_app;
}

// The last net: an exception that escaped an unguarded event handler goes to the hook. Each
// delivery is counted, so that events taken in under a handler count as a nested loop's.
class GlarvinApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const framework::EventDelivery delivery;
        return guardedNotify([&] { return QApplication::notify(receiver, event); });
    }
};

std::shared_ptr<MenuItem> menuItemNamed(const char *name)
{
    return checked(App().MenuBar()).FindItem(QString::fromLatin1(name));
}

} // namespace

void _InitFileTypes()
{
    // Image, colour and type-identifier services first: the lists below and every later layer use
    // them.
    imaging::initialize();
    zoreZudazuSupportedFiles::_Initialize();
    ImagesReadableMac::_Initialize();
    ImagesWritableMac::_Initialize();
}

void _NewAppInstance()
{
    applicationObject() = std::make_unique<class App>();
    applicationObject()->setMenuBar(AppKitMenuBar());
    shell::registerApplication(applicationObject().get());
}

void _ApplicationAddMenuHandlers()
{
    struct Row
    {
        const char *name;
        bool (App::*handler)();
    };
    static const Row rows[] = {
        {"HelpGlarvinWebPage", &App::_HelpGlarvinWebPage_Action},
        {"FileNew", &App::_FileNew_Action},
        {"FileShowBackupFolder", &App::_FileShowBackupFolder_Action},
        {"HelpGlarvinSupportPage", &App::_HelpGlarvinSupportPage_Action},
        {"HelpEmailSupport", &App::_HelpEmailSupport_Action},
        {"HelpWelcomeWindow", &App::_HelpWelcomeWindow_Action},
        {"HelpGettingStartedTutorial", &App::_HelpGettingStartedTutorial_Action},
        {"EditSpecialCharacters", &App::_EditSpecialCharacters_Action},
        {"HelpAboutApplication", &App::_HelpAboutApplication_Action},
        {"WindowBringAllToFront", &App::_WindowBringAllToFront_Action},
        {"WindowMinimize", &App::_WindowMinimize_Action},
        {"WindowZoom", &App::_WindowZoom_Action},
        {"OtherProducts", &App::_OtherProducts_Action},
        {"HelpSendFeedback", &App::_HelpSendFeedback_Action},
        {"ViewShowToolbar", &App::_ViewShowToolbar_Action},
        {"ViewCustomizeToolbar", &App::_ViewCustomizeToolbar_Action},
        {"HelpApplicationHelp", &App::_HelpApplicationHelp_Action},
    };
    for (const Row &row : rows) {
        // Virtual calls: an override in a subclass is the one that runs.
        const auto handler = row.handler;
        App().AddMenuHandler(QString::fromLatin1(row.name),
                             [handler] { return (App().*handler)(); });
    }
}

void _Startup()
{
    // The image plug-ins of the original are part of the imaging layer here; nothing to bind.
    _InitFileTypes();
    _NewAppInstance();
    _ApplicationAddMenuHandlers();
}

std::shared_ptr<MenuItem> HelpWelcomeWindow()
{
    return menuItemNamed("HelpWelcomeWindow");
}

std::shared_ptr<MenuItem> EditClear()
{
    return menuItemNamed("EditClear");
}

std::shared_ptr<MenuItem> UntitledSeparator5()
{
    return menuItemNamed("UntitledSeparator5");
}

std::shared_ptr<MenuItem> FileEditInJolliveraPhotos()
{
    return menuItemNamed("FileEditInJolliveraPhotos");
}

namespace {

// What the lower layers call that only the program provides: the dialog presenter, the progress
// sheet, and the application's folders and name for delivering the aligner.
void installWindowServices()
{
    RenderProgress::install(std::make_shared<ProgressSheetReporter>());
    AISPlaces::setApplicationPlaces([] {
        class App &running = App();
        AISPlaces places;
        places.dataFolder = running.DataFolder();
        places.resourcesFolder = running.ResourcesFolder();
        places.displayName = running.DisplayName();
        places.homePage = AppKit2011::siteUrl();
        return places;
    });
}

// Shows the refusal of a start as a Stop message; a quit signal (SIGTERM, SIGHUP, SIGINT) closes
// it.
void refuseStart(const QString &refusal, const QString &remedy)
{
    qWarning("Glarvin: %s %s", qPrintable(refusal), qPrintable(remedy));
    frameworkglue::handleTerminate([] {
        QApplication::closeAllWindows();
        return true;
    });
    MessageDialog dialog;
    dialog.icon = MessageDialog::Icon::Stop;
    dialog.message = refusal;
    dialog.explanation = remedy;
    ShowMessageDialog(dialog);
    frameworkglue::handleTerminate({});
}

// False, once the user has been told, when the address space the process may map or the threads
// it may start are too few for the program.
bool fitsTheLimits()
{
    const int threads = tasklimit::threadsToStart();
    if (const std::optional<tasklimit::Room> room = tasklimit::room();
        room && room->tasks < threads) {
        // Qt's drawing pool, made on the message's first drawing, then keeps to one thread, which
        // the room left can hold.
        const int cpu = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu >= 0 ? cpu : 0, &one);
        sched_setaffinity(0, sizeof one, &one);
        refuseStart(tasklimit::refusal(*room, threads), tasklimit::remedy(*room, threads));
        return false;
    }
    const std::optional<qint64> limit = addressspace::limit();
    if (!limit)
        return true;
    const qint64 needed = addressspace::needed();
    if (*limit >= needed)
        return true;
    refuseStart(addressspace::refusal(*limit, needed), addressspace::remedy(needed));
    return false;
}

} // namespace

int _Main(int argc, char **argv)
{
    // Before any thread starts: how the heap keeps memory, and under an address-space limit the
    // threads must fit in it.
    framework::fixHeapPolicy();
    addressspace::fitThreadsToLimit();

    // The program places its own windows, which a Wayland session does not allow: run through
    // XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    GlarvinApplication application(argc, argv);
    shell::installLogFile();
    QApplication::setApplicationName(QStringLiteral("Glarvin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvenix"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = application.arguments().mid(1);
    const framework::Result<QString> socket = SingleInstance::defaultSocketPath();
    // Without a usable folder the path is empty: handOver declines it and listen() fails.
    const QString socketPath = socket.valueOr({});
    if (SingleInstance::handOver(socketPath, arguments))
        return 0;
    framework::setDialogPresenter(std::make_shared<MessageBoxPresenter>());
    geometrydump::installIfAsked();
    if (!fitsTheLimits())
        return 1;
    SingleInstance instance(socketPath);
    if (!instance.listen()) {
        if (SingleInstance::handOver(socketPath, arguments))
            return 0;
        qWarning("Glarvin: cannot listen on %s; files opened later start a second copy",
                 qPrintable(socket ? instance.listenProblem() : socket.cause()));
    }

    if (!guarded(_Startup) || !shell::applicationOrNull())
        return 1;
    AppKit2011 &app = shell::application();
    installWindowServices();
    guarded([&app] {
        framework::setResourcesFolder(app.ResourcesPath());
        framework::setSystemLogIdent(app.DisplayName());
    });
    // Before anything is saved: remove what saves of an earlier run left when it was killed
    // during them, and record this run's saves so the next start can do the same.
    guarded([&app] {
        if (const std::shared_ptr<FolderItem> data = app.DataFolder())
            framework::SaveJournal::start(data->NativePath());
    });
    frameworkglue::install(app, instance);
    frameworkglue::deliverLaunchArguments(app, arguments);

    guardedSingleShot(0, &app, [&app] {
        app.handleOpen();
        frameworkglue::dumpMenusIfAsked(app);
    });
    const int status = application.exec();

    moduleState::releaseAll();
    applicationObject().reset();
    return status;
}

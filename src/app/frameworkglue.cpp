#include "frameworkglue.h"

#include "app/appkit2011.h"
#include "app/clipboardwatch.h"
#include "app/menubarview.h"
#include "app/singleinstance.h"
#include "app/windowlist.h"

#include "framework/guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace frameworkglue {

namespace {

// How long the GUI thread has to take up a quit signal before the process ends by it: a thread
// that waits forever (for a thread that could not start, say) must not keep a logout waiting.
constexpr unsigned kTerminateGraceSeconds = 5;

// What a logout (SIGTERM, and on many systems SIGHUP right after it), a closed terminal (SIGHUP)
// and Ctrl+C (SIGINT) send: each is a polite quit.
constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

int s_signalPipe[2] = {-1, -1};
// The quit signal that has come and is not yet taken up by the GUI thread; 0 for none.
volatile sig_atomic_t s_pending = 0;

std::function<void()> &politeTerminate()
{
    static std::function<void()> s_polite;
    return s_polite;
}

// Ends the process by the signal's own action, as if the program did not handle it.
void endBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onGraceEnded(int)
{
    endBySignal(s_pending ? int(s_pending) : SIGTERM);
}

void onQuitSignal(int signal)
{
    // The same signal again before the first was taken up ends at once: the sender insists. Another
    // one joins the quit that waits (a logout's SIGHUP right after its SIGTERM).
    if (s_pending == signal)
        endBySignal(signal);
    if (s_pending)
        return;
    s_pending = signal;
    ::alarm(kTerminateGraceSeconds);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPipe[0], &byte, 1);
}

bool ignoredByTheStarter(int signal)
{
    struct sigaction current
    {
    };
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void installHandlers()
{
    struct sigaction action
    {
    };
    // No handler interrupts another: each sees the pending signal as the other left it.
    sigemptyset(&action.sa_mask);
    for (const int signal : kQuitSignals)
        sigaddset(&action.sa_mask, signal);
    sigaddset(&action.sa_mask, SIGALRM);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onQuitSignal;
    for (const int signal : kQuitSignals) {
        // A signal ignored by whoever started the program (nohup, a background job) stays so.
        if (!ignoredByTheStarter(signal))
            ::sigaction(signal, &action, nullptr);
    }
    action.sa_handler = onGraceEnded;
    ::sigaction(SIGALRM, &action, nullptr);
}

// The GUI thread's end of the signals: runs the polite quit for each one taken up. False when no
// channel could be made.
bool takeUpSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(s_signalPipe[1], &byte, 1);
        ::alarm(0);
        s_pending = 0;
        if (const std::function<void()> quit = politeTerminate())
            guarded(quit);
    });
    return true;
}

} // namespace

void handleTerminate(std::function<void()> polite)
{
    politeTerminate() = std::move(polite);
    if (s_signalPipe[0] < 0 && !takeUpSignals())
        return;
    installHandlers();
}

namespace {

bool isUrl(const QString &argument)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(argument).hasMatch() &&
           !argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

void handOverUrl(AppKit2011 &app, const QString &url)
{
    const AppleEvent event{QStringLiteral("GURL"), QStringLiteral("GURL"), url};
    app.handleAppleEvent(event, event.eventClass, event.eventID);
}

} // namespace

void install(AppKit2011 &app, SingleInstance &instance)
{
    windowlist::install();

    MenuItem::setChooser([&app](MenuItem &item) {
        if (item.kind() == MenuItem::Kind::Quit)
            app.requestQuit(0);
        else
            app.dispatchMenuChoice(item.Name());
    });
    MenuBarView::setEnablingPass([&app] { guarded([&app] { app.enableMenus(); }); });
    // Paste follows the clipboard also in a menu already open when its owner's answer comes.
    QObject::connect(&ClipboardWatch::instance(),
                     &ClipboardWatch::changed,
                     &app,
                     guardedFunction([&app] { app.enableMenus(); }));

    // Activation, debounced to one report per real change.
    static bool s_active = false;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &app, [&app] {
        guardedSingleShot(50, &app, [&app] {
            const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
            if (active == s_active)
                return;
            s_active = active;
            if (active)
                app.handleActivate();
            else
                app.handleDeactivate();
        });
    });

    QObject::connect(&instance,
                     &SingleInstance::openRequested,
                     &app,
                     guardedFunction([&app](const QString &path) {
                         app.handleOpenDocument(shell::fileItem(path));
                     }));
    QObject::connect(&instance,
                     &SingleInstance::urlRequested,
                     &app,
                     guardedFunction([&app](const QString &url) { handOverUrl(app, url); }));
    QObject::connect(&instance, &SingleInstance::reopenRequested, &app, guardedFunction([&app] {
        const AppleEvent event{QStringLiteral("aevt"), QStringLiteral("rapp"), {}};
        app.handleAppleEvent(event, event.eventClass, event.eventID);
        // The desktop brings a reopened program to the front.
        const QList<QWidget *> windows = windowlist::windows();
        if (!windows.isEmpty()) {
            windows.first()->raise();
            windows.first()->activateWindow();
        }
    }));

    handleTerminate([&app] { app.requestQuit(0); });
}

void deliverLaunchArguments(AppKit2011 &app, const QStringList &arguments)
{
    shell::FileItemList files;
    QStringList urls;
    for (const QString &argument : arguments) {
        if (isUrl(argument)) {
            urls << argument;
            continue;
        }
        const QString path = argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                                 ? QUrl(argument).toLocalFile()
                                 : QFileInfo(argument).absoluteFilePath();
        if (QFileInfo::exists(path))
            files.push_back(shell::fileItem(QDir::cleanPath(path)));
        else
            qWarning("Glarvin: no such file: %s", qPrintable(argument));
    }
    if (!files.empty())
        app._OpenTheseDocuments(files);
    for (const QString &url : std::as_const(urls))
        guardedSingleShot(0, &app, [&app, url] { handOverUrl(app, url); });
}

void dumpMenusIfAsked(AppKit2011 &app)
{
    const QString path = qEnvironmentVariable("GLARVIN_DUMP_MENUS");
    if (path.isEmpty() || !app.MenuBar())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(dumpMenuTree(*app.MenuBar()).toUtf8());
    file.close();
    QTimer::singleShot(0, &app, [&app] { guarded([&app] { app.requestQuit(0); }); });
}

} // namespace frameworkglue

#include "frameworkglue.h"

#include "app/appkit2011.h"
#include "app/clipboardwatch.h"
#include "app/menubarview.h"
#include "app/singleinstance.h"
#include "app/textpaste.h"
#include "app/windowlist.h"

#include "framework/endingnote.h"
#include "framework/guard.h"
#include "framework/quitrequest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <ctime>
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

// Shared by the signal handlers, which may run on any thread, and the GUI thread: lock-free
// atomics. The quit signal that has come and is not yet taken up by the GUI thread, and when it
// came (monotonic seconds); 0 for none.
std::atomic<int> s_pending{0};
std::atomic<long> s_pendingSince{0};
// From its take-up until the process ends, the signal whose quit is under way and when it came; 0
// for none.
std::atomic<int> s_quitSignal{0};
std::atomic<long> s_quitSince{0};
// The signal that came during that quit and ends the process unless the quit ends first; 0 for
// none.
std::atomic<int> s_fallback{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

std::function<bool()> &politeTerminate()
{
    static std::function<bool()> s_polite;
    return s_polite;
}

long monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec);
}

// Ends the process by the signal's own action, as if the program did not handle it. Work cut
// short by it (a save) is named in the log first.
void endBySignal(int signal)
{
    framework::EndingNote::writeAll();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onGraceEnded(int)
{
    const int fallback = s_fallback.load();
    const int pending = s_pending.load();
    endBySignal(fallback ? fallback : pending ? pending : SIGTERM);
}

// A signal while the quit of an earlier one is under way. That quit may be waiting for something
// that never comes: the process ends by this signal unless the quit ends within the grace, and at
// once when yet another signal comes. A logout's second signal right after its first (SIGHUP after
// SIGTERM) is part of the same request and joins the quit instead.
void onSignalDuringQuit(int signal)
{
    if (s_fallback.load())
        endBySignal(signal);
    const int started = s_quitSignal.load();
    if (started && signal != started &&
        monotonicSeconds() - s_quitSince.load() < long(kTerminateGraceSeconds))
        return;
    s_fallback.store(signal);
    ::alarm(kTerminateGraceSeconds);
}

void onQuitSignal(int signal)
{
    // A quit asked for otherwise (File > Quit) may be under way already.
    const bool quitting = framework::quitRequested();
    framework::setQuitRequested(true);
    // The same signal again before the first was taken up ends at once: the sender insists. Another
    // one joins the quit that waits (a logout's SIGHUP right after its SIGTERM).
    const int pending = s_pending.load();
    if (pending == signal)
        endBySignal(signal);
    if (pending)
        return;
    if (quitting || s_quitSignal.load()) {
        onSignalDuringQuit(signal);
        return;
    }
    s_pendingSince.store(monotonicSeconds());
    s_pending.store(signal);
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

// Runs the polite quit for the signal that waits. Its grace ends here: the quit may take as long
// as it needs (a save finishes writing the user's file). From here on a further signal does not
// start a quit again but ends the process if this one has not ended it (onSignalDuringQuit), and
// nothing in the quit may end its wait for good.
void takeUpPendingSignal()
{
    const int signal = s_pending.load();
    if (!signal || s_quitSignal.load())
        return;
    ::alarm(0);
    s_quitSince.store(s_pendingSince.load());
    s_quitSignal.store(signal);
    s_pending.store(0);
    bool underWay = false;
    if (const std::function<bool()> quit = politeTerminate())
        guarded([&] { underWay = quit(); });
    if (underWay)
        return;
    // The quit was cancelled: a later signal asks again. A fallback armed meanwhile stays armed,
    // for its sender asked twice.
    s_quitSignal.store(0);
    if (!s_fallback.load())
        framework::setQuitRequested(false);
}

// The GUI thread's end of the signals. False when no channel could be made.
bool takeUpSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(s_signalPipe[1], &byte, 1);
        takeUpPendingSignal();
    });
    return true;
}

} // namespace

void handleTerminate(std::function<bool()> polite)
{
    politeTerminate() = std::move(polite);
    ::alarm(0);
    s_pending.store(0);
    s_quitSignal.store(0);
    s_fallback.store(0);
    framework::setQuitRequested(false);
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
    // Text fields paste through the watch too, where Qt's paste would wait on the owner.
    textpaste::install();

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

    handleTerminate([&app] { return app.requestQuit(0); });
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

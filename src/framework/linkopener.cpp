#include "linkopener.h"

#include "framework/dialogs.h"
#include "framework/guard.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

framework::ServiceSlot<LinkOpener> s_opener;
std::atomic<int> s_opening{0};

// Longer addresses (a report form carrying a whole report) are named without their query in the
// message; the whole address is in its details, to be copied.
constexpr qsizetype kLongestAddressShown = 200;
// What a failed xdg-open said is quoted up to this length.
constexpr qsizetype kLongestSaidShown = 400;
// The most its error output keeps: a browser it leaves running writes there for as long as it
// runs, and the file is memory, so it never grows past this (further writes are refused).
constexpr off_t kErrorOutputKept = 64 * 1024;

const QString kXdgOpen = QStringLiteral("xdg-open");

bool isFolder(const QUrl &url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

// A program's page in the desktop's software centre: "appstream:com.example.Program", its
// identifier as the URL's path, where its case is kept (as the host of
// "appstream://com.example.Program" a URL would lower it). The software centre is handed the
// "appstream://" form.
bool isStorePage(const QUrl &url)
{
    return url.scheme() == QLatin1String("appstream");
}

// The address as the opener is handed it: encoded, a file as a file URL, a store page as
// "appstream://<identifier>".
QByteArray handedAddress(const QUrl &url)
{
    if (isStorePage(url) && url.host().isEmpty())
        return "appstream://" + url.path(QUrl::FullyEncoded).toUtf8();
    return url.toEncoded();
}

// The program that would have shown the link: "web browser", "file manager" or "software centre".
QString programFor(const QUrl &url)
{
    if (isFolder(url))
        return QStringLiteral("file manager");
    return isStorePage(url) ? QStringLiteral("software centre") : QStringLiteral("web browser");
}

// What the link is to the user: "page", "folder" or "store page".
QString thingFor(const QUrl &url)
{
    if (isFolder(url))
        return QStringLiteral("folder");
    return isStorePage(url) ? QStringLiteral("store page") : QStringLiteral("page");
}

QString notInstalled(const QUrl &url)
{
    return QStringLiteral("No %1 is set up to open it: the program that opens links and files "
                          "(xdg-open) is not installed.")
        .arg(programFor(url));
}

// Why the desktop did not open the link; `how` says what became of xdg-open, when known.
QString notOpened(const QUrl &url, const QString &how = QString())
{
    const QString start =
        QStringLiteral("The desktop did not open it in a %1").arg(programFor(url));
    return how.isEmpty() ? start + QLatin1Char('.') : start + QStringLiteral(": ") + how;
}

// Says which link could not be opened and why (`reason`, whole sentences), so the user can open
// it by hand.
void reportUnopened(const QUrl &url, const QString &name, const QString &reason)
{
    const bool folder = isFolder(url);
    const QString thing = thingFor(url);
    MessageDialog dialog;
    QString address = folder ? url.toLocalFile() : QString::fromUtf8(handedAddress(url));
    if (address.size() > kLongestAddressShown) {
        dialog.details = address;
        address = url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery);
    }
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.message = QStringLiteral("Unable to open %1.").arg(name);
    // One multi-argument arg(): an address may hold "%2" of its own.
    dialog.explanation =
        QStringLiteral("The %1 %2 could not be opened. %3 You can open the %1 in a %4 yourself.")
            .arg(thing, address, reason, programFor(url));
    ShowMessageDialog(dialog);
}

// What xdg-open wrote to its error output that explains its failure, on one line, within
// kLongestSaidShown. Debian's xdg-open first names each program it looked for and did not find
// ("/usr/bin/xdg-open: 882: www-browser: not found"), a dozen lines and more, and says what went
// wrong last: those lines are left out when any other remains, and of a longer text the end is
// kept, where the explanation is.
QString saidBy(int output)
{
    QByteArray bytes(kErrorOutputKept, Qt::Uninitialized);
    // pread leaves the offset alone that a browser still running shares with us.
    const ssize_t got = ::pread(output, bytes.data(), bytes.size(), 0);
    bytes.truncate(qMax<ssize_t>(got, 0));
    // The file is made at its whole size: what was never written reads as zeros.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    QStringList all;
    QStringList explaining;
    for (const QString &line : QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'))) {
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        all.append(text);
        if (!text.endsWith(QLatin1String(": not found")))
            explaining.append(text);
    }
    QString said = (explaining.isEmpty() ? all : explaining).join(QLatin1Char(' '));
    if (said.size() > kLongestSaidShown)
        said = QChar(0x2026) + said.right(kLongestSaidShown - 1);
    return said;
}

// What became of an xdg-open that did not succeed, from its wait status.
QString endOf(int status, const QString &said)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("xdg-open was stopped by signal %1.").arg(WTERMSIG(status));
    if (said.isEmpty())
        return QStringLiteral("xdg-open ended with status %1.").arg(WEXITSTATUS(status));
    return QStringLiteral("xdg-open ended with status %1 and said “%2”.")
        .arg(QString::number(WEXITSTATUS(status)), said);
}

// One xdg-open for one link, watched from the main thread until it ends. It runs in a session of
// its own, so no signal for the program's terminal or process group reaches it and nothing ends
// it with the program. Its error output goes to an anonymous file rather than a pipe: a browser it
// leaves running writes there without ever blocking, and without a broken pipe once the program
// has quit. The watch is a pidfd, so nothing waits: at quit the watch is dropped and the opener
// carries on.
class DesktopOpening : public QObject
{
public:
    DesktopOpening(const QUrl &url, const QString &name, const std::function<void()> &settled,
                   pid_t pid, int pidfd, int output)
        : QObject(QCoreApplication::instance())
        , m_url(url)
        , m_name(name)
        , m_settled(settled)
        , m_pid(pid)
        , m_pidfd(pidfd)
        , m_output(output)
        , m_ended(pidfd, QSocketNotifier::Read)
    {
        ++s_opening;
        guardedConnect(&m_ended, &QSocketNotifier::activated, this, [this] { ended(); });
    }
    ~DesktopOpening() override
    {
        ::close(m_pidfd);
        ::close(m_output);
        if (m_pid)
            --s_opening;
    }

private:
    void ended()
    {
        m_ended.setEnabled(false);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = 0;
        --s_opening;
        deleteLater();
        // Nothing of this object is used once the message is up.
        const std::function<void()> settled = std::move(m_settled);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            reportUnopened(m_url, m_name, notOpened(m_url, endOf(status, saidBy(m_output))));
        if (settled)
            settled();
    }

    QUrl m_url;
    QString m_name;
    std::function<void()> m_settled;
    pid_t m_pid;
    int m_pidfd;
    int m_output;
    QSocketNotifier m_ended;
};

// Starts xdg-open (found at `program`) with the link; its input and output are /dev/null, its
// error output the anonymous file. Gives why it could not be started, or nothing; `settled` is
// called when it has ended (or at once when it cannot be watched).
QString startXdgOpen(const QString &program, const QUrl &url, const QString &name,
                     const std::function<void()> &settled)
{
    const int output = ::memfd_create("xdg-open errors", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (output < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::ftruncate(output, kErrorOutputKept) != 0 ||
        ::fcntl(output, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(output);
        return why;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // A browser it starts keeps none of the program's files or sockets open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Signals the program ignores or blocks are the program's business, not the opener's.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray file = QFile::encodeName(program);
    const QByteArray address = handedAddress(url);
    char *arguments[] = {
        const_cast<char *>(file.constData()), const_cast<char *>(address.constData()), nullptr};
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, file.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ::close(output);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Cannot watch it (a kernel before 5.3): it is left to run unwatched, as a desktop
        // launcher would start it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(output);
        qWarning("Glarvin: cannot watch xdg-open (%s)", qPrintable(why));
        if (settled)
            settled();
        return QString();
    }
    new DesktopOpening(url, name, settled, pid, pidfd, output);
    return QString();
}

// The desktop's way: xdg-open when it is installed, else whatever browser Qt finds.
bool openOnDesktop(const QUrl &url, const QString &name, const std::function<void()> &settled)
{
    const QString xdgOpen = QStandardPaths::findExecutable(kXdgOpen);
    bool opened = false;
    if (xdgOpen.isEmpty() || !QCoreApplication::instance()) {
        opened = QDesktopServices::openUrl(url);
        if (!opened)
            reportUnopened(url, name, xdgOpen.isEmpty() ? notInstalled(url) : notOpened(url));
    } else {
        const QString notStarted = startXdgOpen(xdgOpen, url, name, settled);
        if (notStarted.isEmpty())
            return true;
        reportUnopened(
            url,
            name,
            notOpened(url, QStringLiteral("xdg-open could not be started (%1).").arg(notStarted)));
    }
    if (settled)
        settled();
    return opened;
}

bool openHere(const QUrl &url, const QString &name, const std::function<void()> &settled)
{
    const std::shared_ptr<LinkOpener> opener = s_opener.get();
    if (!opener)
        return openOnDesktop(url, name, settled);
    const bool opened = opener->open(url);
    if (!opened) {
        const bool installed = !QStandardPaths::findExecutable(kXdgOpen).isEmpty();
        reportUnopened(url, name, installed ? notOpened(url) : notInstalled(url));
    }
    if (settled)
        settled();
    return opened;
}

} // namespace

namespace framework {

std::shared_ptr<LinkOpener> setLinkOpener(std::shared_ptr<LinkOpener> opener)
{
    return s_opener.exchange(std::move(opener));
}

int linksOpening()
{
    return s_opening;
}

} // namespace framework

bool ShowURL(const QUrl &url, const QString &name, const std::function<void()> &settled)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        if (settled)
            settled();
        return false;
    }
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // The message is a dialog, which only the main thread may show.
        QMetaObject::invokeMethod(
            application,
            [url, name, settled] { openHere(url, name, settled); },
            Qt::QueuedConnection);
        return true;
    }
    return openHere(url, name, settled);
}

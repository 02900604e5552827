#include "linkopener.h"

#include "framework/dialogs.h"
#include "framework/guard.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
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

// The program that would have shown the link: "web browser" or "file manager".
QString programFor(const QUrl &url)
{
    return isFolder(url) ? QStringLiteral("file manager") : QStringLiteral("web browser");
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
    const QString thing = folder ? QStringLiteral("folder") : QStringLiteral("page");
    MessageDialog dialog;
    QString address = folder ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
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

// What xdg-open wrote to its error output, on one line, shortened.
QString saidBy(int output)
{
    QByteArray bytes(4 * kLongestSaidShown, Qt::Uninitialized);
    // pread leaves the offset alone that a browser still running shares with us.
    const ssize_t got = ::pread(output, bytes.data(), bytes.size(), 0);
    bytes.truncate(qMax<ssize_t>(got, 0));
    // The file is made at its whole size: what was never written reads as zeros.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    QString said = QString::fromLocal8Bit(bytes).simplified();
    if (said.size() > kLongestSaidShown)
        said = said.left(kLongestSaidShown - 1) + QChar(0x2026);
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
    DesktopOpening(const QUrl &url, const QString &name, pid_t pid, int pidfd, int output)
        : QObject(QCoreApplication::instance())
        , m_url(url)
        , m_name(name)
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
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        reportUnopened(m_url, m_name, notOpened(m_url, endOf(status, saidBy(m_output))));
    }

    QUrl m_url;
    QString m_name;
    pid_t m_pid;
    int m_pidfd;
    int m_output;
    QSocketNotifier m_ended;
};

// Starts xdg-open (found at `program`) with the link; its input and output are /dev/null, its
// error output the anonymous file. Gives why it could not be started, or nothing.
QString startXdgOpen(const QString &program, const QUrl &url, const QString &name)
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
    // The address as Qt's own launcher hands it over: encoded, a file as a file URL.
    const QByteArray address = url.toEncoded();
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
        return QString();
    }
    new DesktopOpening(url, name, pid, pidfd, output);
    return QString();
}

// The desktop's way: xdg-open when it is installed, else whatever browser Qt finds.
bool openOnDesktop(const QUrl &url, const QString &name)
{
    const QString xdgOpen = QStandardPaths::findExecutable(kXdgOpen);
    if (xdgOpen.isEmpty() || !QCoreApplication::instance()) {
        if (QDesktopServices::openUrl(url))
            return true;
        reportUnopened(url, name, xdgOpen.isEmpty() ? notInstalled(url) : notOpened(url));
        return false;
    }
    const QString notStarted = startXdgOpen(xdgOpen, url, name);
    if (notStarted.isEmpty())
        return true;
    reportUnopened(
        url,
        name,
        notOpened(url, QStringLiteral("xdg-open could not be started (%1).").arg(notStarted)));
    return false;
}

bool openHere(const QUrl &url, const QString &name)
{
    const std::shared_ptr<LinkOpener> opener = s_opener.get();
    if (!opener)
        return openOnDesktop(url, name);
    if (opener->open(url))
        return true;
    const bool installed = !QStandardPaths::findExecutable(kXdgOpen).isEmpty();
    reportUnopened(url, name, installed ? notOpened(url) : notInstalled(url));
    return false;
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

bool ShowURL(const QUrl &url, const QString &name)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // The message is a dialog, which only the main thread may show.
        QMetaObject::invokeMethod(
            application, [url, name] { openHere(url, name); }, Qt::QueuedConnection);
        return true;
    }
    return openHere(url, name);
}

/*
 * Reads process facts straight from /proc and checks them against a serial number made of the
 * process id and its start time. serialNumberOf reads that start time, and alive compares it again
 * before answers are trusted, so an id the system has given to a newer process answers with the
 * failure results. AllProcesses walks the numeric folders of /proc, and runningExecutable filters
 * them by owner and resolved executable. Window operations act only when the handle names this
 * very process, through windowlist and Qt's top-level widgets.
 */
#include "process.h"

#include "app/windowlist.h"

#include "framework/folderitem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

QString procPath(pid_t pid, const char *entry)
{
    // An empty entry gives the process's own folder, as owner uses it: pid 42 with "stat" gives
    // "/proc/42/stat", and with "" gives "/proc/42/".
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// Field 22 of /proc/<pid>/stat; 0 when the process does not exist. The command name (field 2) may
// hold blanks and parentheses, so fields are counted after its last ")".
quint64 startTimeOf(pid_t pid)
{
    QFile stat(procPath(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    // close + 2 skips the ")" and the blank after it, so the state field comes first.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After ")": field 3 is at index 0, so field 22 is at index 19.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

int pidfdOpen(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool isOwnProcess(const Process::SerialNumber &serial)
{
    // Computed once, on the first call; the null test keeps a null handle from matching when this
    // process's own serial could not be read.
    static const Process::SerialNumber own = Process::serialNumberOf(getpid());
    return !serial.isNull() && serial == own;
}

} // namespace

Process::Process(SerialNumber handle)
    : Handle(handle)
{}

Process::SerialNumber Process::serialNumberOf(pid_t pid)
{
    const quint64 start = startTimeOf(pid);
    // startTimeOf answers 0 on any failure, so a process that cannot be read gets a null serial
    // number.
    return start ? SerialNumber{pid, start} : SerialNumber{};
}

std::shared_ptr<Process> Process::CurrentProcess()
{
    return std::make_shared<Process>(serialNumberOf(getpid()));
}

std::shared_ptr<Process> Process::FrontProcess()
{
    // activeWindow is non-null only while a window of this application has the focus.
    if (QApplication::activeWindow())
        return CurrentProcess();
    return std::make_shared<Process>(SerialNumber{});
}

std::vector<std::shared_ptr<Process>> Process::AllProcesses()
{
    std::vector<pid_t> pids;
    // The listing also holds ".", ".." and non-numeric folders; toInt rejects them.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    // Sorted as numbers, so 9 comes before 10 whatever order the folder listing gave.
    std::sort(pids.begin(), pids.end());
    std::vector<std::shared_ptr<Process>> result;
    for (pid_t pid : pids) {
        // A process that ended after the listing reads as null here and is left out.
        const SerialNumber serial = serialNumberOf(pid);
        if (!serial.isNull())
            result.push_back(std::make_shared<Process>(serial));
    }
    return result;
}

std::vector<std::shared_ptr<Process>> Process::runningExecutable(const QString &executablePath)
{
    // canonicalFilePath resolves links and is empty for a file that does not exist, which then
    // matches nothing.
    const QString wanted = QFileInfo(executablePath).canonicalFilePath();
    std::vector<std::shared_ptr<Process>> result;
    if (wanted.isEmpty())
        return result;
    for (auto &process : AllProcesses()) {
        if (process->owner() == getuid() && process->executablePath() == wanted)
            result.push_back(std::move(process));
    }
    return result;
}

bool Process::alive() const
{
    // A reused id has another start time, so a newer process never passes for this one.
    return !Handle.isNull() && startTimeOf(Handle.pid) == Handle.startTime;
}

bool Process::isSameAs(const Process &other) const
{
    // A null handle never matches, not even another null one, so the null FrontProcess is front
    // for no process.
    return !Handle.isNull() && Handle == other.Handle;
}

bool Process::isFrontMost() const
{
    return isSameAs(*FrontProcess());
}

void Process::SetFrontMost()
{
    if (!isOwnProcess(Handle))
        return;
    // Back to front, so the front window stays in front.
    const QList<QWidget *> windows = windowlist::windows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if ((*it)->isMinimized())
            (*it)->showNormal();
        (*it)->raise();
    }
    // Raised last, the first window ends on top; it then gets the keyboard focus.
    if (!windows.isEmpty())
        windows.first()->activateWindow();
}

bool Process::Kill()
{
    // owner answers uid_t(-1) for a process that cannot be read, so it is refused here.
    if (Handle.isNull() || owner() != getuid())
        return false;
    const int fd = pidfdOpen(Handle.pid);
    if (fd < 0)
        return false;
    // The descriptor pins the process the id names now; it is ours only if it started when ours
    // did.
    bool delivered = false;
    // The start time is read after the descriptor is open: if the id was reused in between, it no
    // longer matches and nothing is sent.
    if (startTimeOf(Handle.pid) == Handle.startTime)
        delivered = pidfdSendSignal(fd, SIGTERM) == 0;
    ::close(fd);
    return delivered;
}

QString Process::executablePath() const
{
    if (!alive())
        return QString();
    const QString target = QFile::symLinkTarget(procPath(Handle.pid, "exe"));
    // Checked again after reading the link, since the id may have passed to a newer process while
    // it was read.
    return alive() ? target : QString();
}

uid_t Process::owner() const
{
    struct stat info
    {
    };
    // The owner of the process's /proc folder is taken as the process's user.
    if (Handle.isNull() ||
        ::stat(QFile::encodeName(procPath(Handle.pid, "")).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

QString Process::Name() const
{
    const QString exe = executablePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    // Without a readable exe link, the kernel's short name from comm is used; trimmed drops its
    // closing newline.
    if (!alive())
        return QString();
    QFile comm(procPath(Handle.pid, "comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

int Process::PID() const
{
    return alive() ? int(Handle.pid) : 0;
}

std::shared_ptr<FolderItem> Process::Folderitem() const
{
    const QString exe = executablePath();
    if (exe.isEmpty())
        return nullptr;
    // <bundle>/Contents/MacOS/<executable>, with <bundle>/Contents/Info.plist.
    QDir dir = QFileInfo(exe).dir();
    // /opt/A.app/Contents/MacOS/a with /opt/A.app/Contents/Info.plist gives /opt/A.app; any failed
    // step falls back to the executable itself.
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() &&
        dir.dirName() == QLatin1String("Contents") && dir.exists(QStringLiteral("Info.plist")) &&
        dir.cdUp()) {
        return FolderItem::Create(dir.absolutePath());
    }
    return FolderItem::Create(exe);
}

QString Process::CreatorCode() const
{
    return QString();
}

bool Process::Visible() const
{
    // For another process only its being alive is known, so that stands for visible.
    if (!isOwnProcess(Handle))
        return alive();
    return !windowlist::windows().isEmpty();
}

void Process::setVisible(bool visible)
{
    if (!isOwnProcess(Handle))
        return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Only plain windows are shown or minimised; dialogs and other window types are left
        // alone.
        if (w->isWindow() && w->windowType() == Qt::Window) {
            if (visible)
                w->showNormal();
            else
                w->showMinimized();
        }
    }
}

QString Process::Path() const
{
    const std::shared_ptr<FolderItem> item = Folderitem();
    return item ? item->URLPath() : QString();
}

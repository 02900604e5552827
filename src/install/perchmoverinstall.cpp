#include "perchmover.h"

#include "install/authorizationshell.h"
#include "install/bundlefiles.h"
#include "install/desktoplauncher.h"
#include "install/xdgtrash.h"
#include "install/helper/helperservice.h"

#include "app/process.h"

#include "platform/cfbundle.h"
#include "platform/cfstring.h"
#include "platform/folderitemextensions.h"

#include "framework/atomicfile.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/localized.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// The install steps behind the offer's default button: the copy into the Applications folder,
// as the user or through the administrator's helper, its checks, the launcher entry and the
// launch of the installed copy.

namespace install {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

framework::Failure systemFailure(const QString &path)
{
    return framework::Failure(
        QStringLiteral("“%1”: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// Copies the regular file name of folder from into folder to, with the mode given, and flushes it
// to the disk.
framework::Status copyFile(int from, int to, const char *name, mode_t mode, const QString &path)
{
    const Descriptor in(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid())
        return systemFailure(path);
    const Descriptor out(
        ::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return systemFailure(path);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemFailure(path);
        if (n == 0)
            break;
        if (!framework::writeAll(out.get(), QByteArray::fromRawData(block.constData(), n)))
            return systemFailure(path);
    }
    if (::fchmod(out.get(), mode & 07777) != 0 || ::fsync(out.get()) != 0)
        return systemFailure(path);
    return {};
}

// Copies what the folder from holds into the empty folder to (both descriptors): folders and
// regular files with their modes, links as links. Every file and folder is flushed to the disk,
// so that once the copy takes the application's name a power cut cannot leave it with empty or
// missing files while the older copy is already in the Trash.
framework::Status copyFolder(int from, int to, const QString &path)
{
    DIR *listing = ::fdopendir(::dup(from));
    if (!listing)
        return systemFailure(path);
    const auto closeListing = qScopeGuard([listing] { ::closedir(listing); });
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString child = path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        if (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return systemFailure(child);
        framework::Status copied;
        if (S_ISREG(st.st_mode)) {
            copied = copyFile(from, to, name, st.st_mode, child);
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(from, name, target.data(), size_t(target.size()));
            if (length < 0 || length == target.size())
                return systemFailure(child);
            target.truncate(length);
            if (::symlinkat(target.constData(), to, name) != 0)
                return systemFailure(child);
        } else if (S_ISDIR(st.st_mode)) {
            if (::mkdirat(to, name, 0700) != 0)
                return systemFailure(child);
            const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            const Descriptor in(::openat(from, name, flags));
            const Descriptor out(::openat(to, name, flags));
            if (!in.valid() || !out.valid())
                return systemFailure(child);
            copied = copyFolder(in.get(), out.get(), child);
            if (copied && (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0))
                return systemFailure(child);
        } else {
            return framework::Failure(
                QStringLiteral("“%1” is not a regular file, folder or link").arg(child));
        }
        if (!copied)
            return copied;
    }
    return {};
}

// Copies the bundle folder source into the empty folder target, which then gets the bundle's
// mode; all of it is on the disk when this returns.
framework::Status copyBundle(const QString &source, const QString &target)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const Descriptor from(::open(QFile::encodeName(source).constData(), flags));
    if (!from.valid())
        return systemFailure(source);
    const Descriptor to(::open(QFile::encodeName(target).constData(), flags | O_NOFOLLOW));
    if (!to.valid())
        return systemFailure(target);
    struct stat st;
    if (::fstat(from.get(), &st) != 0)
        return systemFailure(source);
    if (const framework::Status copied = copyFolder(from.get(), to.get(), source); !copied)
        return copied;
    if (::fchmod(to.get(), st.st_mode & 07777) != 0 || ::fsync(to.get()) != 0)
        return systemFailure(target);
    return {};
}

Perchmover::Launcher &launcher()
{
    static Perchmover::Launcher s_launcher = [](const QString &executable) {
        // Started when this process has saved its preferences and is leaving its event loop, so
        // the new copy reads what this one wrote.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [executable] {
            QProcess::startDetached(executable, {}, QFileInfo(executable).path());
        });
        return true;
    };
    return s_launcher;
}

// Why a privileged request did not do its work, in the words of the elevation program or the
// helper: a refused or cancelled elevation ("Failed: …"), a helper that ended in the middle of the
// request, or its reply to a request it refused or could not do.
QString requestFailure(const SyncAuth &runner, const QByteArray &output)
{
    if (output == "Failed") {
        const QString cause = runner.failureCause();
        return cause.isEmpty() ? QStringLiteral("Failed") : QStringLiteral("Failed: ") + cause;
    }
    if (runner.exitStatus() == AuthorizationShell::kNoStatus)
        return runner.failureCause();
    const QString said = QString::fromUtf8(output).trimmed();
    if (!said.isEmpty())
        return said;
    return QStringLiteral("The install helper answered with status %1.").arg(runner.exitStatus());
}

bool succeeded(const SyncAuth &runner, const QByteArray &output)
{
    return output != "Failed" && runner.exitStatus() == 0;
}

// Why the install helper would not copy the bundle at path ("“…” is a symbolic link"), or "": the
// helper's own rule, for the running user.
QString whyNotCopyable(const QString &bundle)
{
    return QString::fromUtf8(
        installhelper::whyNotCopyable(QFile::encodeName(bundle).toStdString(), ::getuid()));
}

} // namespace

Perchmover::Launcher Perchmover::setLauncher(Launcher replacement)
{
    Launcher previous = launcher();
    launcher() = std::move(replacement);
    return previous;
}

bool Perchmover::launchInstalledCopy()
{
    const QString copy = AppInAppsFolder();
    const QString name = infoString(bundleAt(copy), "CFBundleExecutable");
    const QString executable = copy + QStringLiteral("/Contents/MacOS/") + name;
    const QFileInfo info(executable);
    if (!plainName(name) || !info.isFile() || !info.isExecutable()) {
        DebugLog(QStringLiteral("Perchmover: the installed copy has no executable to launch: %1")
                     .arg(executable));
        return false;
    }
    return launcher()(executable);
}

bool Perchmover::quitCopyInApplications()
{
    const QString copy = AppInAppsFolder();
    const QString name = infoString(bundleAt(copy), "CFBundleExecutable");
    if (!plainName(name))
        return true;
    const QString executable = copy + QStringLiteral("/Contents/MacOS/") + name;
    for (;;) {
        std::vector<std::shared_ptr<Process>> running = Process::runningExecutable(executable);
        std::erase_if(running, [](const auto &p) { return p->PID() == int(::getpid()); });
        if (running.empty())
            return true;
        const std::shared_ptr<Process> other = running.front();
        const int pid = other->PID();
        // A polite quit: the other copy saves its work and preferences on its way out.
        bool gone = false;
        if (other->Kill()) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 5000) {
                if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) ||
                    Process::runningExecutable(executable).empty()) {
                    gone = true;
                    break;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(20);
            }
        }
        if (gone)
            return true;
        MessageDialog dialog;
        dialog.message = QStringLiteral("Unable to quit the copy in the Applications Folder.");
        dialog.explanation = QStringLiteral(
            "We're unable to install your application, because the copy in the Apps folder is "
            "still running. You can Try Again or cancel the installation process.");
        dialog.actionCaption = QStringLiteral("Try Again");
        dialog.cancelVisible = true;
        dialog.parent = this;
        if (ShowMessageDialog(dialog) != DialogButton::Action)
            return false;
    }
}

framework::Status Perchmover::verify(const QString &installed) const
{
    if (!QFileInfo(installed).isDir())
        return framework::Failure(kInstalledAppDoesntExistInTheApplicationsFolder());
    if (FolderItemExtensions::TrueSize(FolderItem::Create(*thisApp)) !=
        FolderItemExtensions::TrueSize(FolderItem::Create(installed))) {
        debug(QStringLiteral("Perchmover: It doesn't match in folder size."));
        return framework::Failure(kFileSizesDontMatch());
    }
    const auto bundle = bundleAt(installed);
    const QString version =
        bundle && bundle->Version() ? bundle->Version()->StringValue() : QString();
    if (version.isEmpty() || version != m_bundleVersion) {
        debug(QStringLiteral("Perchmover: Weird -  Bundle versions don't match."));
        return framework::Failure(QStringLiteral("App bundle versions don't match ( ") +
                                  m_bundleVersion + QStringLiteral(" v.s. ") + version +
                                  QStringLiteral(" )"));
    }
    return {};
}

void Perchmover::finishInstall(const QString &installed)
{
    DesktopLauncher desktop(m_identifier);
    desktop.setSettingsProgram(m_gsettings);
    const bool wanted = m_addToDock->isChecked() && !isInDock();
    const framework::Status written = desktop.write(
        AppName, installed, m_executable, infoString(bundleAt(installed), "CFBundleIconFile"));
    if (!written) {
        DebugLog(QStringLiteral("Perchmover: could not write the launcher entry: %1")
                     .arg(written.cause()));
        MsgBox(QStringLiteral("“%1” is installed, but it has no entry among the applications: %2")
                   .arg(QFileInfo(installed).fileName(), written.cause()));
    }
    if (wanted) {
        debug(QStringLiteral("Perchmover: Add icon to dock permnant list."));
        desktop.pin();
    }
}

void Perchmover::fail(const QString &appName, const QString &reason)
{
    hide();
    MsgBox(shown(ReplaceAll(kInstallFailed(), QStringLiteral("<appName>"), appName)) +
           QLatin1Char('\n') + reason);
}

framework::Result<QString> Perchmover::copyIntoStaging(const QString &apps)
{
    const QString name = QFileInfo(*thisApp).fileName();
    if (!QDir().mkpath(apps)) {
        return framework::Failure(QStringLiteral("Could not create the folder “%1”: %2")
                                      .arg(apps, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A hidden staging folder beside the target, so a half-made copy never carries the
    // application's name. The copy runs on a worker thread while the window keeps drawing.
    QByteArray pattern =
        QFile::encodeName(apps + QStringLiteral("/.") + name + QStringLiteral(".partial-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        return framework::Failure(
            QStringLiteral("Could not copy “%1” into “%2”: %3")
                .arg(name, apps, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString staging = QFile::decodeName(pattern);
    const QString source = *thisApp;
    QFutureWatcher<framework::Status> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<framework::Status>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([source, staging] { return copyBundle(source, staging); }));
    if (!watcher.isFinished())
        loop.exec();
    if (const framework::Status copied = watcher.result(); !copied) {
        QDir(staging).removeRecursively();
        return framework::Failure(
            QStringLiteral("Could not copy “%1” into “%2”: %3").arg(name, apps, copied.cause()));
    }
    return staging;
}

void Perchmover::installAsUser()
{
    const QString name = QFileInfo(*thisApp).fileName();
    const QString target = AppInAppsFolder();
    debug(QStringLiteral("Perchmover: We're going to install"));

    if (existsNoFollow(target) && !QFileInfo(target).isSymLink() && !quitCopyInApplications()) {
        rValue = false;
        return;
    }
    const framework::Result<QString> staged = copyIntoStaging(ApplicationsFolder());
    if (!staged) {
        fail(name, staged.cause());
        return;
    }
    const QString &staging = *staged;
    if (existsNoFollow(target)) {
        debug(QStringLiteral("Perchmover: moving the copy from the apps folder to the trash"));
        const framework::Result<QString> trashed =
            XdgTrash::moveToTrash(target, bundleDisplayName(target));
        if (!trashed || existsNoFollow(target)) {
            debug(QStringLiteral("Perchmover: It's still here - abort."));
            QDir(staging).removeRecursively();
            fail(name,
                 kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors() +
                     QLatin1Char(' ') + trashed.cause());
            return;
        }
    }
    debug(QStringLiteral("Perchmover: Install the app."));
    if (std::rename(QFile::encodeName(staging).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        QDir(staging).removeRecursively();
        fail(name,
             QStringLiteral("Could not move the copy into place as “%1”: %2").arg(target, cause));
        return;
    }
    if (const framework::Status installed = verify(target); !installed) {
        fail(name, installed.cause());
        return;
    }
    finishInstall(target);
    // The running copy goes to the Trash, as a copy dragged into the folder would leave it.
    if (const auto trashed = XdgTrash::moveToTrash(*thisApp, bundleDisplayName(*thisApp)); !trashed)
        DebugLog(QStringLiteral("Perchmover: could not move the running copy to the Trash: %1")
                     .arg(trashed.cause()));
    trashLinkStartedFrom();
    rValue = launchInstalledCopy();
}

framework::Result<QString> Perchmover::helperToElevate() const
{
    const QString apps = ApplicationsFolder();
    const QString name = QFileInfo(*thisApp).fileName();
    const QString advice =
        QStringLiteral(
            " You can copy “%1” into your own Applications folder, “%2”, or move it into "
            "“%3” yourself as an administrator.")
            .arg(name, QDir::homePath() + QStringLiteral("/Applications"), apps);
    const QString &systemApps = m_systemApplications;
    if (QFileInfo(apps).canonicalFilePath() != QFileInfo(systemApps).canonicalFilePath() ||
        QFileInfo(apps).canonicalFilePath().isEmpty()) {
        return framework::Failure(
            QStringLiteral("Installing into “%1” needs administrator rights, and Glarvin "
                           "asks for them only to install into “%2”.")
                .arg(apps, systemApps) +
            advice);
    }
    const QFileInfo elevation(m_elevation);
    if (!elevation.isFile() || !elevation.isExecutable()) {
        return framework::Failure(
            QStringLiteral("Installing into “%1” needs administrator rights, and the "
                           "program that asks for them, “%2”, is not installed.")
                .arg(apps, m_elevation) +
            advice);
    }
    QString why;
    for (const QString &candidate : {m_helper, m_systemHelper}) {
        if (candidate.isEmpty())
            continue;
        framework::Result<QString> helper =
            rootOnlyProgram(candidate, m_trustedOwner, m_trustedBase);
        if (!helper) {
            if (why.isEmpty())
                why = QStringLiteral("“%1” %2").arg(candidate, helper.cause());
            continue;
        }
        if (const QString refusal = whyNotCopyable(*thisApp); !refusal.isEmpty()) {
            return framework::Failure(
                QStringLiteral(
                    "Installing into “%1” needs administrator rights, and they copy only "
                    "a bundle whose files are all yours or all the administrator's, "
                    "writable by their owner alone: %2.")
                    .arg(apps, refusal) +
                advice);
        }
        return helper;
    }
    return framework::Failure(
        QStringLiteral("Installing into “%1” needs administrator rights, and this copy "
                       "cannot ask for them safely: its install helper %2.")
            .arg(apps, why.isEmpty() ? QStringLiteral("is missing") : why) +
        advice);
}

void Perchmover::trashLinkStartedFrom()
{
    if (m_startedThroughLink.isEmpty() || !QFileInfo(m_startedThroughLink).isSymLink())
        return;
    const framework::Result<QString> trashed =
        XdgTrash::moveToTrash(m_startedThroughLink, bundleDisplayName(m_startedThroughLink));
    if (!trashed)
        DebugLog(QStringLiteral("Perchmover: could not move the link “%1” to the Trash: %2")
                     .arg(m_startedThroughLink, trashed.cause()));
}

framework::Result<QString> Perchmover::trashOldCopyWithRights(SyncAuth &runner, const QString &copy)
{
    // No permission reset (chmod) comes first: the helper gives the older copy to the user as it
    // moves it, and a reset that failed on a file nobody may change (an immutable one) would end
    // the helper's run and with it the update, where the move installs the new copy and says what
    // it left.
    debug(QStringLiteral("Perchmover: moving the copy from the apps folder to the trash"));
    // The helper moves it into the Trash of the account's home, whatever XDG_DATA_HOME says, and
    // gives it to the user, who can then empty it. Its info file is written first, so the copy is
    // never in the Trash unlisted; when it cannot be written nothing moves.
    const XdgTrash::AccountTrash accountTrash(m_accountHome.isEmpty() ? XdgTrash::accountHome()
                                                                      : m_accountHome);
    const framework::Result<QString> target = XdgTrash::reserve(copy, bundleDisplayName(copy));
    if (!target)
        return framework::Failure(target.cause());
    const QByteArray moved = runner.Auth(
        QStringLiteral("/bin/mv"), {QStringLiteral("-f"), QStringLiteral("--"), copy, *target});
    DebugLog(QString::fromLocal8Bit(moved));
    if (succeeded(runner, moved))
        return QString();
    if (moved != "Failed" && runner.exitStatus() == installhelper::kInstalledWithNoteStatus) {
        if (!existsNoFollow(*target))
            XdgTrash::release(*target);
        const QString note = QString::fromUtf8(moved).trimmed();
        return note.isEmpty() ? QStringLiteral("Not all of the older copy could be moved to your "
                                               "Trash.")
                              : note;
    }
    XdgTrash::release(*target);
    return framework::Failure(requestFailure(runner, moved));
}

framework::Status Perchmover::copyWithRights(SyncAuth &runner, const QString &source,
                                             const QString &copy)
{
    debug(QStringLiteral("Perchmover: Install the app."));
    const QByteArray output = runner.Auth(QStringLiteral("/bin/cp"),
                                          {QStringLiteral("-R"),
                                           QStringLiteral("-P"),
                                           QStringLiteral("--preserve=mode,timestamps"),
                                           QStringLiteral("--"),
                                           source,
                                           copy});
    if (succeeded(runner, output) && output.isEmpty())
        return {};
    if (output == "Failed")
        debug(QStringLiteral("Perchmover: we failed."));
    else if (runner.ErrorNumber() != 0)
        debug(QStringLiteral("Perchmover: There's an error %1").arg(runner.ErrorNumber()));
    else
        debug(QString::fromLocal8Bit(output));
    return framework::Failure(requestFailure(runner, output));
}

void Perchmover::showNoteOnOldCopy(const QString &note)
{
    MessageDialog dialog;
    dialog.message =
        QStringLiteral("%1 is installed, but some of the older copy was left behind.").arg(AppName);
    dialog.explanation = note;
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.parent = this;
    ShowMessageDialog(dialog);
}

void Perchmover::installWithAdministratorRights()
{
    if (InAppsFolder() == kStateDowngrade) {
        rValue = launchInstalledCopy();
        return;
    }
    const framework::Result<QString> helper = helperToElevate();
    if (!helper) {
        fail(AppName, helper.cause());
        return;
    }
    debug(QStringLiteral("Perchmover: We're going to install"));
    const QString apps = QFileInfo(ApplicationsFolder()).canonicalFilePath();
    const QString source = QFileInfo(*thisApp).canonicalFilePath();
    const QString copy = apps + QLatin1Char('/') + QFileInfo(source).fileName();
    const bool replacing = existsNoFollow(copy);
    if (replacing && !quitCopyInApplications()) {
        rValue = false;
        return;
    }
    SyncAuth runner(m_elevation, *helper);

    // The new copy is made beside the old one first, and the old one leaves only once the new one
    // is complete, so that any refusal or failure leaves the installed copy where it was.
    if (const framework::Status copied = copyWithRights(runner, source, copy); !copied) {
        fail(AppName, copied.cause());
        return;
    }
    QString note;
    if (replacing) {
        const framework::Result<QString> trashed = trashOldCopyWithRights(runner, copy);
        if (!trashed) {
            debug(QStringLiteral("Perchmover: It's still here - abort."));
            fail(AppName,
                 kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors() +
                     QLatin1Char(' ') + trashed.cause());
            return;
        }
        note = *trashed;
    }
    if (const framework::Status installed = verify(copy); !installed) {
        fail(AppName, note.isEmpty() ? installed.cause() : installed.cause() + "\n\n" + note);
        return;
    }
    finishInstall(copy);
    debug(QStringLiteral("Perchmover: Remove the current app."));
    const QByteArray removed = runner.Auth(QStringLiteral("/bin/rm"),
                                           {QStringLiteral("-r"),
                                            QStringLiteral("--one-file-system"),
                                            QStringLiteral("--preserve-root"),
                                            QStringLiteral("--"),
                                            source});
    // The new copy is installed either way; the one it was installed from stays where it was.
    if (!succeeded(runner, removed))
        DebugLog(QStringLiteral("Perchmover: could not remove “%1”: %2")
                     .arg(source, requestFailure(runner, removed)));
    if (!note.isEmpty())
        showNoteOnOldCopy(note);
    trashLinkStartedFrom();
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    pause.exec();
    rValue = launchInstalledCopy();
}

} // namespace install

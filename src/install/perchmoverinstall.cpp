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

#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/localized.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

// The install steps behind the offer's default button: the copy into the Applications folder,
// as the user or through the administrator's helper, its checks, the launcher entry and the
// launch of the installed copy.

namespace install {

namespace {

// Copies a bundle folder (links kept as links, modes kept) into a new folder at target.
framework::Status copyBundle(const QString &source, const QString &target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(fs::path(QFile::encodeName(source).toStdString()),
             fs::path(QFile::encodeName(target).toStdString()),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error)
        return framework::Failure(QString::fromLocal8Bit(error.message().c_str()));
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

// Runs one privileged command; the first failure's cause (a refused elevation or a refused
// request) is kept in cause for the reason the user reads.
QByteArray authNotingCause(SyncAuth &runner, const QString &tool, const QStringList &arguments,
                           QString *cause)
{
    const QByteArray output = runner.Auth(tool, arguments);
    if (cause->isEmpty()) {
        if (output == "Failed")
            *cause = runner.failureCause();
        else if (runner.exitStatus() != 0)
            *cause = QString::fromUtf8(output).trimmed();
    }
    return output;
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
    QDir(staging).removeRecursively();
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

void Perchmover::trashOldCopyWithRights(SyncAuth &runner, const QString &copy, QString *cause)
{
    debug(QStringLiteral("Perchmover: Resettting the permissions of the copy in the apps folder."));
    DebugLog(QString::fromLocal8Bit(
        authNotingCause(runner,
                        QStringLiteral("/bin/chmod"),
                        {QStringLiteral("-R"), QStringLiteral("u+rwX"), QStringLiteral("--"), copy},
                        cause)));
    debug(QStringLiteral("Perchmover: moving the copy from the apps folder to the trash"));
    // The helper moves it into the Trash of the account's home, whatever XDG_DATA_HOME says, and
    // gives it to the user, who can then empty it.
    const XdgTrash::AccountTrash accountTrash(m_accountHome.isEmpty() ? XdgTrash::accountHome()
                                                                      : m_accountHome);
    XdgTrash::filesFolder();
    const QString target = XdgTrash::target(bundleDisplayName(copy));
    DebugLog(QString::fromLocal8Bit(
        authNotingCause(runner,
                        QStringLiteral("/bin/mv"),
                        {QStringLiteral("-f"), QStringLiteral("--"), copy, target},
                        cause)));
    // Best effort: the copy is in the Trash whether or not its info file could be written.
    if (runner.exitStatus() == 0 && existsNoFollow(target))
        (void)XdgTrash::writeInfo(target, copy);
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
    if (output == "Failed") {
        debug(QStringLiteral("Perchmover: we failed."));
        const QString cause = runner.failureCause();
        return framework::Failure(cause.isEmpty() ? QStringLiteral("Failed")
                                                  : QStringLiteral("Failed: ") + cause);
    }
    if (runner.ErrorNumber() != 0) {
        debug(QStringLiteral("Perchmover: There's an error %1").arg(runner.ErrorNumber()));
        return framework::Failure(QStringLiteral("ErrorNumber: %1").arg(runner.ErrorNumber()));
    }
    if (!output.isEmpty()) {
        debug(QString::fromLocal8Bit(output));
        return framework::Failure(QString::fromLocal8Bit(output).trimmed());
    }
    if (runner.exitStatus() != 0)
        return framework::Failure(
            QStringLiteral("The copy ended with status %1.").arg(runner.exitStatus()));
    return {};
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
    if (replacing) {
        QString cause;
        trashOldCopyWithRights(runner, copy, &cause);
        if (!cause.isEmpty() || runner.exitStatus() != 0) {
            debug(QStringLiteral("Perchmover: It's still here - abort."));
            fail(AppName,
                 kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors() +
                     (cause.isEmpty() ? QString() : QLatin1Char(' ') + cause));
            return;
        }
    }
    if (const framework::Status installed = verify(copy); !installed) {
        fail(AppName, installed.cause());
        return;
    }
    finishInstall(copy);
    debug(QStringLiteral("Perchmover: Remove the current app."));
    runner.Auth(QStringLiteral("/bin/rm"),
                {QStringLiteral("-r"),
                 QStringLiteral("--one-file-system"),
                 QStringLiteral("--preserve-root"),
                 QStringLiteral("--"),
                 source});
    trashLinkStartedFrom();
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    pause.exec();
    rValue = launchInstalledCopy();
}

} // namespace install

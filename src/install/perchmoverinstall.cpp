#include "perchmover.h"

#include "install/authorizationshell.h"
#include "install/bundlecopy.h"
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
#include "framework/nestedloop.h"
#include "framework/ownthread.h"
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

// Runs work on a worker thread while the window keeps drawing, and returns its outcome; a failure
// when no thread can start.
framework::Status whileDrawing(const std::function<framework::Status()> &work)
{
    const std::optional<QFuture<framework::Status>> running = framework::runOnOwnThread(work);
    if (!running)
        return framework::Failure(QStringLiteral("There is not enough memory to start the copy."));
    QFutureWatcher<framework::Status> watcher;
    QEventLoop loop;
    QObject::connect(
        &watcher, &QFutureWatcher<framework::Status>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(*running);
    const framework::NestedLoop marked;
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

// Why the lock on folder was not taken: another update holds it only when the lock would block;
// anything else (no descriptor left to open it, say) is named as it is.
framework::Failure lockFailure(const QString &folder, int error)
{
    if (error == EWOULDBLOCK)
        return framework::Failure(QStringLiteral("“%1” is in use by another update").arg(folder));
    return framework::Failure(QStringLiteral("cannot lock “%1”: %2")
                                  .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

// Removes a staging folder this update no longer needs; what cannot go now, the next update
// removes (BundleCopy::removeStaleStaging).
void dropStaging(const QString &staging)
{
    if (const framework::Status removed = BundleCopy::removeTree(staging); !removed)
        DebugLog(QStringLiteral("Perchmover: could not remove the staging folder: %1")
                     .arg(removed.cause()));
}

// The message of an update cut short between the two renames of a file system that cannot swap
// two names in one step, when the name holds neither copy: what happened, then where each copy is.
QString nameLeftEmpty(const QString &what, const QString &target, const QString &older,
                      const QString &newer)
{
    return what + (what.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
           QStringLiteral(" Nothing is at “%1” now: the older copy is left as “%2” and the new "
                          "copy as “%3”; the next update puts a copy back at that name.")
               .arg(target, older, newer);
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

framework::Result<QString> Perchmover::copyIntoStaging(const QString &apps,
                                                       BundleCopy::FolderLock &lock)
{
    const QString name = QFileInfo(*thisApp).fileName();
    if (!QDir().mkpath(apps)) {
        return framework::Failure(QStringLiteral("Could not create the folder “%1”: %2")
                                      .arg(apps, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A hidden staging folder beside the target, so a half-made copy never carries the
    // application's name; marked as in use, so that no other update removes it as stale.
    QByteArray pattern = BundleCopy::stagingPattern(apps, name);
    if (!::mkdtemp(pattern.data())) {
        return framework::Failure(
            QStringLiteral("Could not copy “%1” into “%2”: %3")
                .arg(name, apps, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString staging = QFile::decodeName(pattern);
    lock = BundleCopy::FolderLock(staging);
    const QString source = *thisApp;
    const framework::Status copied =
        lock.held()
            ? whileDrawing([source, staging] { return BundleCopy::copyBundle(source, staging); })
            : framework::Status(lockFailure(staging, lock.error()));
    if (!copied) {
        dropStaging(staging);
        return framework::Failure(
            QStringLiteral("Could not copy “%1” into “%2”: %3").arg(name, apps, copied.cause()));
    }
    return staging;
}

framework::Result<QString> Perchmover::takeOldCopyToTrash(const QString &old,
                                                          const QString &trashed)
{
    if (std::rename(QFile::encodeName(old).constData(), QFile::encodeName(trashed).constData()) ==
        0)
        return QString();
    if (errno != EXDEV)
        return framework::Failure(QString::fromLocal8Bit(std::strerror(errno)));
    // The Trash is on another file system: a copy there, every file and folder of it on the disk,
    // and only then the older copy goes. The copy is made where the Trash lists nothing and takes
    // its name there once whole.
    const QString making = QFileInfo(QFileInfo(trashed).path()).path();
    const QString name = QFileInfo(AppInAppsFolder()).fileName();
    const framework::Status copied = whileDrawing(
        [old, trashed, making, name] { return BundleCopy::copyItem(old, trashed, making, name); });
    if (!copied)
        return framework::Failure(QStringLiteral("Could not copy it to your Trash: ") +
                                  copied.cause());
    // Whole in the Trash, it takes a staging name, so that the next update neither takes it to the
    // Trash again nor mistakes what a removal cut short leaves for a whole copy.
    const QString staging = BundleCopy::renameToStaging(old, name);
    const QString removing = staging.isEmpty() ? old : staging;
    if (const framework::Status removed = BundleCopy::removeTree(removing); !removed) {
        return QStringLiteral("The new version is installed. The older copy is in your Trash as "
                              "“%1”, but some of it could not be removed from the Applications "
                              "folder and is left in “%2” (%3); the next update %4.")
            .arg(trashed,
                 removing,
                 removed.cause(),
                 staging.isEmpty() ? QStringLiteral("takes it to your Trash")
                                   : QStringLiteral("removes it"));
    }
    return QString();
}

void Perchmover::trashSetAside(const QString &aside, const QString &target)
{
    const auto left = [&aside](const QString &why) {
        DebugLog(
            QStringLiteral("Perchmover: the copy set aside as “%1” is not all in the Trash: %2")
                .arg(aside, why));
    };
    const framework::Result<QString> reserved =
        XdgTrash::reserve(target, bundleDisplayName(target));
    if (!reserved) {
        left(reserved.cause());
        return;
    }
    const framework::Result<QString> trashed = takeOldCopyToTrash(aside, *reserved);
    if (!trashed) {
        XdgTrash::release(*reserved);
        left(trashed.cause());
    } else if (!trashed->isEmpty()) {
        left(*trashed);
    }
}

std::optional<QString> Perchmover::replaceOlderCopy(const QString &staging, const QString &target,
                                                    const QString &name)
{
    debug(QStringLiteral("Perchmover: moving the copy from the apps folder to the trash"));
    // The older copy is marked as in use while it waits under a hidden name.
    const BundleCopy::FolderLock oldLock(target);
    // Its Trash info file first: an item in the Trash without one can be neither listed nor
    // put back.
    const framework::Result<QString> reserved =
        XdgTrash::reserve(target, bundleDisplayName(target));
    if (!reserved) {
        dropStaging(staging);
        fail(name,
             kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors() +
                 QLatin1Char(' ') + reserved.cause());
        return std::nullopt;
    }
    // The name holds a whole program at every moment: the new copy takes it as the older one
    // takes a set-aside name, from which only the Trash takes it.
    debug(QStringLiteral("Perchmover: Install the app."));
    QString olderAside;
    const framework::Result<QString> swapped = BundleCopy::swapIn(staging, target, olderAside);
    if (!swapped) {
        XdgTrash::release(*reserved);
        // With the name empty, the new copy stays where it is, beside the older one.
        if (olderAside.isEmpty())
            dropStaging(staging);
        const QString why = QStringLiteral("Could not move the copy into place as “%1”: %2")
                                .arg(target, swapped.cause());
        fail(name, olderAside.isEmpty() ? why : nameLeftEmpty(why, target, olderAside, staging));
        return std::nullopt;
    }
    const framework::Result<QString> trashed = takeOldCopyToTrash(*swapped, *reserved);
    if (!trashed) {
        // The older copy takes its name back, and the update is undone.
        XdgTrash::release(*reserved);
        QString newerAside;
        if (const framework::Result<QString> back =
                BundleCopy::swapIn(*swapped, target, newerAside);
            back || !newerAside.isEmpty()) {
            if (back) {
                if (const QString left = BundleCopy::dropCopy(*back, QFileInfo(target).fileName());
                    !left.isEmpty())
                    DebugLog(
                        QStringLiteral("Perchmover: could not remove the new copy: %1").arg(left));
            }
            debug(QStringLiteral("Perchmover: It's still here - abort."));
            const QString why =
                kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors() +
                QLatin1Char(' ') + trashed.cause();
            fail(name, back ? why : nameLeftEmpty(why, target, *swapped, newerAside));
            return std::nullopt;
        }
        return QStringLiteral("The new version is installed. The older copy could not be "
                              "moved to your Trash and is left as “%1” (%2); the next update "
                              "takes it to your Trash.")
            .arg(*swapped, trashed.cause());
    }
    return *trashed;
}

void Perchmover::installAsUser()
{
    const QString name = QFileInfo(*thisApp).fileName();
    const QString apps = ApplicationsFolder();
    const QString target = AppInAppsFolder();
    const QString targetName = QFileInfo(target).fileName();
    debug(QStringLiteral("Perchmover: We're going to install"));

    // What an update cut short left here: an older copy taken out of the way goes back to the
    // name it left empty, any other copy set aside goes to the Trash, and staging folders no
    // update uses go.
    if (const QString back = BundleCopy::putBackPreviousCopy(apps, targetName, m_identifier);
        !back.isEmpty())
        DebugLog(
            QStringLiteral("Perchmover: put the older copy “%1” back as “%2”").arg(back, target));
    BundleCopy::takeStaleSetAside(
        apps, targetName, [this, &target](const QString &aside) { trashSetAside(aside, target); });
    BundleCopy::removeStaleStaging(apps, targetName);
    // And copies into a Trash on another file system that never became whole.
    BundleCopy::removeStaleTrashCopies(XdgTrash::rootFolder(), targetName);

    if (existsNoFollow(target) && !QFileInfo(target).isSymLink() && !quitCopyInApplications()) {
        rValue = false;
        return;
    }
    BundleCopy::FolderLock stagingLock;
    const framework::Result<QString> staged = copyIntoStaging(apps, stagingLock);
    if (!staged) {
        fail(name, staged.cause());
        return;
    }
    const QString &staging = *staged;
    QString note;
    if (!existsNoFollow(target)) {
        debug(QStringLiteral("Perchmover: Install the app."));
        if (std::rename(QFile::encodeName(staging).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            const QString cause = QString::fromLocal8Bit(std::strerror(errno));
            dropStaging(staging);
            fail(name,
                 QStringLiteral("Could not move the copy into place as “%1”: %2")
                     .arg(target, cause));
            return;
        }
    } else if (const std::optional<QString> left = replaceOlderCopy(staging, target, name)) {
        note = *left;
    } else {
        return;
    }
    if (const framework::Status installed = verify(target); !installed) {
        fail(name, note.isEmpty() ? installed.cause() : installed.cause() + "\n\n" + note);
        return;
    }
    finishInstall(target);
    // The running copy goes to the Trash, as a copy dragged into the folder would leave it.
    if (const auto trashed = XdgTrash::moveToTrash(*thisApp, bundleDisplayName(*thisApp)); !trashed)
        DebugLog(QStringLiteral("Perchmover: could not move the running copy to the Trash: %1")
                     .arg(trashed.cause()));
    if (!note.isEmpty())
        showNoteOnOldCopy(note);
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
    struct stat before;
    const bool known = ::lstat(QFile::encodeName(copy).constData(), &before) == 0;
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
    // The helper ended without saying how far it got (killed, or a failure of its own): the copy
    // at the name tells. Another folder there that is a whole copy of this version is the new
    // copy, which it swapped in before it ended.
    struct stat after;
    if (moved != "Failed" && known && ::lstat(QFile::encodeName(copy).constData(), &after) == 0 &&
        (after.st_dev != before.st_dev || after.st_ino != before.st_ino) && verify(copy))
        return noteOnUnfinishedMove(copy, *target, requestFailure(runner, moved));
    XdgTrash::release(*target);
    const QString cause = requestFailure(runner, moved);
    // Ended between the two renames where the file system cannot swap two names in one step.
    if (runner.exitStatus() == AuthorizationShell::kNoStatus && !existsNoFollow(copy)) {
        const QString folder = QFileInfo(copy).path();
        const QString name = QFileInfo(copy).fileName();
        const QStringList older = BundleCopy::setAsideFolders(folder, name);
        const QStringList newer = BundleCopy::stagingFolders(folder, name);
        if (!older.isEmpty() && !newer.isEmpty())
            return framework::Failure(nameLeftEmpty(cause,
                                                    copy,
                                                    older.join(QStringLiteral("”, “")),
                                                    newer.join(QStringLiteral("”, “"))));
    }
    return framework::Failure(cause);
}

QString Perchmover::noteOnUnfinishedMove(const QString &copy, const QString &trashed,
                                         const QString &how)
{
    // Whether all of a copy in the Trash got there cannot be told from here.
    const bool inTrash = existsNoFollow(trashed);
    QString note = (inTrash ? QStringLiteral("The new version is installed, but the older copy may "
                                             "not all have reached your Trash. ")
                            : QStringLiteral("The new version is installed, but not all of the "
                                             "older copy reached your Trash. ")) +
                   how;
    bool somewhere = false;
    if (inTrash) {
        somewhere = true;
        note += QStringLiteral(" The older copy, or a part of it, is in your Trash as “%1”.")
                    .arg(trashed);
        struct stat st;
        if (::lstat(QFile::encodeName(trashed).constData(), &st) == 0 && st.st_uid != ::getuid())
            note += QStringLiteral(" It is not yours, so only an administrator can remove it.");
    } else {
        // Nothing of it is in the Trash, which must not list it.
        XdgTrash::release(trashed);
    }
    const QString folder = QFileInfo(copy).path();
    const QString name = QFileInfo(copy).fileName();
    const QStringList hidden = BundleCopy::stagingFolders(folder, name);
    if (!hidden.isEmpty()) {
        somewhere = true;
        note += QStringLiteral(" The older copy is left beside the new one as “%1”; the next "
                               "update removes it.")
                    .arg(hidden.join(QStringLiteral("”, “")));
    }
    const QStringList setAside = BundleCopy::setAsideFolders(folder, name);
    if (!setAside.isEmpty()) {
        somewhere = true;
        note += QStringLiteral(" The older copy is set aside beside the new one as “%1”; the next "
                               "update takes it to your Trash, or keeps it there and says why.")
                    .arg(setAside.join(QStringLiteral("”, “")));
    }
    if (!somewhere)
        note += QStringLiteral(" The older copy is neither in your Trash nor beside the new one.");
    return note;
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
    bool replacing = existsNoFollow(copy);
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
    // The helper's start puts back an older copy that an update cut short between two renames
    // left beside an empty name; then the new copy waits for that one to be moved.
    if (!replacing && existsNoFollow(copy) && !verify(copy))
        replacing = true;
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
    // The new copy is installed either way; the one it was installed from stays where it was when
    // it cannot go.
    if (runner.exitStatus() == 0 ||
        runner.exitStatus() == installhelper::kInstalledWithNoteStatus) {
        const QByteArray removed = runner.Auth(QStringLiteral("/bin/rm"),
                                               {QStringLiteral("-r"),
                                                QStringLiteral("--one-file-system"),
                                                QStringLiteral("--preserve-root"),
                                                QStringLiteral("--"),
                                                source});
        if (!succeeded(runner, removed))
            DebugLog(QStringLiteral("Perchmover: could not remove “%1”: %2")
                         .arg(source, requestFailure(runner, removed)));
    } else if (const auto trashed = XdgTrash::moveToTrash(source, bundleDisplayName(source));
               !trashed) {
        // The helper has ended, and a new one would ask for the password again: the running copy
        // goes to the Trash where this account may move it.
        DebugLog(QStringLiteral("Perchmover: could not move the running copy “%1” to the Trash: %2")
                     .arg(source, trashed.cause()));
    }
    if (!note.isEmpty())
        showNoteOnOldCopy(note);
    trashLinkStartedFrom();
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    const framework::NestedLoop marked;
    pause.exec();
    rValue = launchInstalledCopy();
}

} // namespace install

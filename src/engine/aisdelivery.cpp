/*
 * Installs the alignment tool by unpacking a zip archive from the resources folder into the data
 * folder, and keeps track of whether that installation is still intact. Deliver unzips into a
 * temporary partial folder, checks it against the archive's manifest, writes a stamp of sizes and
 * SHA-256 sums and swaps the folder into place. Path gives the tool's path only while the stamp
 * exists and the archive and file sizes still agree with it; Check also hashes the files, caching
 * success per folder fingerprint, and falls back to Deliver. Archive checksums and verified
 * folders are kept in process-wide caches behind mutexes, one delivery runs at a time, and
 * failures are logged and shown through the dialog function.
 */
#include "aisdelivery.h"

#include "framework/atomicfile.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "framework/linkopener.h"
#include "framework/nilcheck.h"
#include "framework/servicehook.h"
#include "framework/systemlog.h"
#include "platform/folderitemextensions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <thread>

namespace {

// Written last by verifyUnpacked, so its presence marks a finished delivery; filesBelow leaves it
// out of the stamped files.
const QString kStampName = QStringLiteral(".aispackage.stamp");
const QString kManifestName = QStringLiteral("MANIFEST.sha256");
// Both prefixes mark folders that removeLeftovers deletes before each delivery.
const QString kPartialPrefix = QStringLiteral("AIS.partial-");
const QString kOldPrefix = QStringLiteral("AIS.old-");
// unzip of the real archive takes about a second; a stuck one must not hold the caller for ever.
constexpr int kUnzipTimeoutMs = 10 * 60 * 1000;
// How long a stop request waits at most before unzip is killed.
constexpr int kStopPollMs = 50;
// Number of moves to the Trash Uninstall tries before it logs that the tool is still there.
constexpr int kUninstallTries = 3;

const QString kVisitCaption = QStringLiteral("Visit Quorvenix");

struct FileStamp
{
    QString path; // relative to the tool folder, "/" separated
    qint64 size = 0;
    QByteArray sha256; // hexadecimal
};

// What was delivered: the archive it came from and every file unpacked from it.
struct Stamp
{
    // -1 until read; readStamp rejects a stamp whose size is still negative.
    qint64 archiveSize = -1;
    QByteArray archiveSha256;
    QList<FileStamp> files;
};

// Hex SHA-256 of a file's contents; empty when the file cannot be opened or read, which every
// caller treats as failure.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Checksums of the archive are kept per size and modification time: the archive is read once per
// build of the application, not on every Path.
QByteArray archiveSha256(const QFileInfo &info)
{
    static QMutex mutex;
    struct Entry
    {
        qint64 size;
        qint64 modified;
        QByteArray sha256;
    };
    // Keyed by absolute path; an entry is reused only while both size and modification time are
    // unchanged.
    static QHash<QString, Entry> cache;
    const QString path = info.absoluteFilePath();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(path);
        if (it != cache.constEnd() && it->size == info.size() && it->modified == modified)
            return it->sha256;
    }
    // Hashed outside the lock so other lookups are not held up; two threads may hash the same
    // archive at once and the later insert wins. Empty results are not cached, so an unreadable
    // archive is tried again next time.
    const QByteArray sha = sha256Of(path);
    QMutexLocker lock(&mutex);
    if (!sha.isEmpty())
        cache.insert(path, Entry{info.size(), modified, sha});
    return sha;
}

// One line "archive <size> <sha>", then one "file <size> <sha> <path>" per file; the path goes
// last so that it may hold blanks.
QByteArray stampText(const Stamp &stamp)
{
    QByteArray text =
        "archive " + QByteArray::number(stamp.archiveSize) + ' ' + stamp.archiveSha256 + '\n';
    for (const FileStamp &file : stamp.files)
        text += "file " + QByteArray::number(file.size) + ' ' + file.sha256 + ' ' +
                file.path.toUtf8() + '\n';
    return text;
}

// Parses the format of stampText; a line that is neither a well-formed archive nor file line, an
// unparsable size, a missing archive line or no file lines at all give nullopt.
std::optional<Stamp> readStamp(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + kStampName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Stamp stamp;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        if (parts.size() == 3 && parts[0] == "archive") {
            stamp.archiveSize = parts[1].toLongLong(&ok);
            stamp.archiveSha256 = parts[2];
        } else if (parts.size() >= 4 && parts[0] == "file") {
            // For the line "file 10 abc my tool" the path starts at 4 + 2 + 3 + 3 = 12, giving "my
            // tool", which splitting alone would have cut at the blank.
            FileStamp entry;
            entry.size = parts[1].toLongLong(&ok);
            entry.sha256 = parts[2];
            // A name may hold blanks: everything after the third blank.
            entry.path = QString::fromUtf8(
                line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3));
            stamp.files.append(entry);
        }
        if (!ok)
            return std::nullopt;
    }
    if (stamp.archiveSize < 0 || stamp.files.isEmpty())
        return std::nullopt;
    return stamp;
}

// The files of a folder, relative, sorted; the stamp itself left out.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden and system files are included so that every unpacked file is stamped and hashed.
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString relative = base.relativeFilePath(it.next());
        if (relative != kStampName)
            files.append(relative);
    }
    files.sort();
    return files;
}

// A cheap description of the files as they are now (size, change times): a checksum comparison
// that succeeded for one description need not be repeated until the files change.
QByteArray fingerprint(const QString &folder, const Stamp &stamp)
{
    // Only stamped files are described, so a file added to the folder later does not change the
    // fingerprint.
    QByteArray text;
    for (const FileStamp &file : stamp.files) {
        const QFileInfo info(folder + QLatin1Char('/') + file.path);
        // The metadata change time also moves when a file is rewritten and its modification time
        // set back, so such a rewrite still forces a full comparison.
        text += file.path.toUtf8() + ' ' + QByteArray::number(info.size()) + ' ' +
                QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' ' +
                QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch()) + '\n';
    }
    return text;
}

QMutex &verifiedMutex()
{
    static QMutex mutex;
    return mutex;
}

// Maps a tool folder to the fingerprint it had when its contents last matched the stamp; filled by
// contentsMatch and by Deliver after placement.
QHash<QString, QByteArray> &verifiedFolders()
{
    static QHash<QString, QByteArray> verified;
    return verified;
}

// The fingerprint is taken before hashing, so a change made while hashing leaves the stored one
// stale rather than wrongly fresh, and the next call hashes again.
bool contentsMatch(const QString &folder, const Stamp &stamp)
{
    const QByteArray now = fingerprint(folder, stamp);
    {
        QMutexLocker lock(&verifiedMutex());
        if (verifiedFolders().value(folder) == now)
            return true;
    }
    for (const FileStamp &file : stamp.files) {
        // Stops at the first mismatch, an unreadable file giving an empty sum; nothing is cached
        // then.
        if (sha256Of(folder + QLatin1Char('/') + file.path) != file.sha256) {
            SystemLog(QStringLiteral("The alignment tool's file “%1” has changed since it was "
                                     "delivered.")
                          .arg(file.path));
            return false;
        }
    }
    QMutexLocker lock(&verifiedMutex());
    verifiedFolders().insert(folder, now);
    return true;
}

// Checks the unpacked folder and stamps it. An empty result means it is fit to be put in place.
QString verifyUnpacked(const QString &folder, const QFileInfo &archive, Stamp *stamp)
{
    // The tool must sit at the archive's top level, since Path looks for it directly inside the
    // tool folder.
    const QFileInfo tool(folder + QLatin1Char('/') + AISDelivery::toolName());
    if (!tool.isFile())
        return QStringLiteral("the archive has no “%1” at its top level").arg(tool.fileName());
    if (!tool.isExecutable())
        return QStringLiteral("“%1” in the archive is not executable").arg(tool.fileName());

    stamp->archiveSize = archive.size();
    stamp->archiveSha256 = archiveSha256(archive);
    if (stamp->archiveSha256.isEmpty())
        return QStringLiteral("the archive cannot be read");
    QHash<QString, QByteArray> sums;
    // Every unpacked file, the manifest included, is hashed and stamped; sums lets the manifest be
    // checked without hashing again.
    for (const QString &relative : filesBelow(folder)) {
        const QString path = folder + QLatin1Char('/') + relative;
        const QByteArray sha = sha256Of(path);
        if (sha.isEmpty())
            return QStringLiteral("“%1” cannot be read").arg(relative);
        stamp->files.append(FileStamp{relative, QFileInfo(path).size(), sha});
        sums.insert(relative, sha);
    }

    // The archive's own manifest (sha256sum format) names what a complete unpacking holds.
    QFile manifest(folder + QLatin1Char('/') + kManifestName);
    // Without a manifest the contents are accepted as unpacked. A listed file that is absent gets
    // an empty value from sums and so fails, while unpacked files the manifest does not list are
    // not rejected.
    if (manifest.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = manifest.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            // gap <= 0 covers both a line with no double blank and one that starts with it, i.e.
            // has no checksum.
            const int gap = line.indexOf("  ");
            if (gap <= 0)
                return QStringLiteral("the archive's manifest is malformed");
            const QString relative = QString::fromUtf8(line.mid(gap + 2));
            if (sums.value(relative) != line.left(gap))
                return QStringLiteral("“%1” does not match the archive's manifest").arg(relative);
        }
    }

    // The stamp is written last and atomically, so a folder holding one has passed every check
    // above.
    const framework::Status written =
        framework::writeFileAtomically(folder + QLatin1Char('/') + kStampName, stampText(*stamp));
    if (!written)
        return QStringLiteral("the delivery stamp cannot be written: %1").arg(written.cause());
    return QString();
}

QString randomSuffix()
{
    // 64 random bits in hexadecimal, giving each moved-aside folder its own name.
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

// Puts the unpacked folder in the place of "AIS" in one step where the file system allows it (the
// old folder, if any, ends up under the unpacked folder's name and is deleted). An empty result
// means success.
QString putInPlace(const QString &unpacked, const QString &target)
{
    const QByteArray from = QFile::encodeName(unpacked);
    const QByteArray to = QFile::encodeName(target);
    // A dangling symbolic link at the target counts as present, because exists() follows links and
    // would report false for it.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // RENAME_EXCHANGE swaps both entries in one step so the target is never absent; afterwards
        // the unpacked path holds the old folder, which is then deleted.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) ==
            0) {
            FolderItem(unpacked).DeleteAll();
            return QString();
        }
        // No exchange on this file system: move the old folder aside first.
        const QString aside =
            QFileInfo(target).absolutePath() + QLatin1Char('/') + kOldPrefix + randomSuffix();
        if (::rename(to.constData(), QFile::encodeName(aside).constData()) != 0)
            return QString::fromLocal8Bit(strerror(errno));
        // If the new folder cannot take the name, the old one is moved back so the tool is not
        // left missing.
        if (::rename(from.constData(), to.constData()) != 0) {
            const QString error = QString::fromLocal8Bit(strerror(errno));
            ::rename(QFile::encodeName(aside).constData(), to.constData());
            return error;
        }
        FolderItem(aside).DeleteAll();
        return QString();
    }
    // No old folder: a plain rename suffices.
    if (::rename(from.constData(), to.constData()) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    return QString();
}

// How one run of unzip ended: why it did not succeed (empty on success), or that it was stopped.
struct UnzipOutcome
{
    QString failure;
    bool stopped = false;
};

// Runs "unzip -q <archive> -d <folder>" (null input, killed after the time limit or once `stopped`
// answers true, which is asked every kStopPollMs). Gives why it did not succeed (not started,
// killed, ended by a signal, or ended with another status than 0, with what it said), or nothing;
// what it printed on success goes to the debug log.
UnzipOutcome unzipInto(const QString &archive, const QString &folder,
                       const AISDelivery::StopTest &stopped)
{
    // Output and errors are read together so a failure message carries whatever unzip printed;
    // null input keeps any prompt from waiting for an answer.
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), archive, QStringLiteral("-d"), folder},
                QIODevice::ReadOnly);
    // -1 waits for the start without limit; a program that cannot be started is reported with Qt's
    // error text.
    if (!unzip.waitForStarted(-1))
        return {QStringLiteral("unzip: %1").arg(unzip.errorString())};
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    bool halted = false;
    while (!finished) {
        // waitForFinished also returns false when the process has already ended, so the state is
        // checked too; each pass waits at most kStopPollMs before asking stopped.
        finished = unzip.waitForFinished(kStopPollMs) || unzip.state() == QProcess::NotRunning;
        if (finished)
            break;
        halted = stopped && stopped();
        // The time limit is checked only between polls, so it may be passed by up to one poll.
        if (halted || clock.elapsed() >= kUnzipTimeoutMs)
            break;
    }
    // Killed and waited for, so no unzip outlives this call.
    if (!finished) {
        unzip.kill();
        unzip.waitForFinished(-1);
    }
    // A stop carries no failure text, so Deliver shows no failure dialog for it.
    if (halted)
        return {QString(), true};
    const QString said = QString::fromLocal8Bit(unzip.readAll()).trimmed();
    QString failure;
    // With the limit of 10 * 60 * 1000 ms this reads "within 10 minutes".
    if (!finished)
        failure =
            QStringLiteral("unzip did not finish within %1 minutes").arg(kUnzipTimeoutMs / 60000);
    else if (unzip.exitStatus() != QProcess::NormalExit)
        // Worded as the install helper words a helper that died: the number and its name.
        failure = QStringLiteral("unzip was ended by signal %1 (%2)")
                      .arg(unzip.exitCode())
                      .arg(QString::fromLocal8Bit(::strsignal(unzip.exitCode())));
    else if (unzip.exitCode() != 0)
        failure = QStringLiteral("unzip ended with status %1").arg(unzip.exitCode());
    if (failure.isEmpty()) {
        if (!said.isEmpty())
            DebugLog(QStringLiteral("unzip message: ") + said);
        return {};
    }
    // For example "unzip ended with status 9: " followed by what it printed.
    return {said.isEmpty() ? failure : failure + QStringLiteral(": ") + said};
}

// Folders of deliveries that were cut short (the program ended while unpacking).
void removeLeftovers(const QString &dataFolder)
{
    // Called only under deliveryMutex from Deliver, so no delivery of this process is still using
    // these folders.
    const QStringList names =
        QDir(dataFolder)
            .entryList({kPartialPrefix + QLatin1Char('*'), kOldPrefix + QLatin1Char('*')},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        FolderItem(dataFolder + QLatin1Char('/') + name).DeleteAll();
}

framework::ServiceSlot<const AISPlaces::Provider> &applicationPlaces()
{
    // get hands out a shared pointer, so a provider in use stays alive after setApplicationPlaces
    // exchanges it.
    static framework::ServiceSlot<const AISPlaces::Provider> s_slot;
    return s_slot;
}

QMutex &deliveryMutex()
{
    // Serialises Deliver across all AISDelivery objects of the process.
    static QMutex mutex;
    return mutex;
}

} // namespace

AISPlaces AISPlaces::ofApplication()
{
    const std::shared_ptr<const Provider> provider = applicationPlaces().get();
    // Both a provider never installed and an empty function throw.
    if (!provider || !*provider)
        throw NilObjectException(QStringLiteral("The application has not told where the alignment "
                                                "tool lives"));
    return (*provider)();
}

void AISPlaces::setApplicationPlaces(Provider provider)
{
    applicationPlaces().exchange(std::make_shared<const Provider>(std::move(provider)));
}

AISDelivery::AISDelivery(AISPlaces places, DialogFunction dialog, StopTest stopped)
    : m_places(std::move(places))
    , m_dialog(std::move(dialog))
    , m_stopped(std::move(stopped))
{
    // Without a dialog function, dialogs go to showOnGuiThread.
    if (!m_dialog)
        m_dialog = &AISDelivery::showOnGuiThread;
}

std::shared_ptr<FolderItem> AISDelivery::toolFolder() const
{
    return checked(m_places.dataFolder).TrueChild(toolFolderName());
}

std::shared_ptr<FolderItem> AISDelivery::archive() const
{
    return checked(m_places.resourcesFolder).TrueChild(archiveName());
}

// Reads no file contents except the archive, whose checksum is cached per size and modification
// time; any disagreement gives notFound().
QString AISDelivery::Path() const
{
    const std::shared_ptr<FolderItem> folder = toolFolder();
    if (!folder || !folder->Directory())
        return notFound();
    const std::shared_ptr<FolderItem> tool = folder->TrueChild(toolName());
    if (!tool || !tool->Exists())
        return notFound();

    // Without a stamp the folder was not put there by a finished delivery.
    const std::optional<Stamp> stamp = readStamp(folder->NativePath());
    if (!stamp)
        return notFound();
    const std::shared_ptr<FolderItem> package = archive();
    // A missing archive does not invalidate an installed tool; only an archive that differs from
    // the delivered one does.
    if (package && package->Exists()) {
        const QFileInfo info(package->NativePath());
        if (info.size() != stamp->archiveSize || archiveSha256(info) != stamp->archiveSha256)
            return notFound();
    }
    // Only existence and size are compared here; Check compares the contents.
    for (const FileStamp &file : stamp->files) {
        const QFileInfo info(folder->NativePath() + QLatin1Char('/') + file.path);
        if (!info.isFile() || info.size() != file.size)
            return notFound();
    }
    return FolderItemExtensions::POSIXPath(tool);
}

bool AISDelivery::Check()
{
    // A tool Path accepts is still hashed, unless its fingerprint is cached, before Check trusts
    // it; otherwise a fresh delivery replaces it.
    if (Path().compare(notFound(), Qt::CaseInsensitive) != 0) {
        const QString folder = toolFolder()->NativePath();
        const std::optional<Stamp> stamp = readStamp(folder);
        if (stamp && contentsMatch(folder, *stamp))
            return true;
    }
    return Deliver();
}

bool AISDelivery::Deliver()
{
    // Held over the whole unpack, verify and place sequence, so two deliveries never share the
    // data folder.
    QMutexLocker lock(&deliveryMutex());
    const std::shared_ptr<FolderItem> package = archive();
    if (!package || !package->Exists()) {
        // A dialog waits for the GUI thread, which may itself be waiting for this lock.
        lock.unlock();
        const DialogButton answer =
            m_dialog(missingArchiveDialog(m_places.displayName, checked(package).DisplayName()));
        // The action button is the visit caption; it opens the home page, labelled with its host.
        if (answer == DialogButton::Action) {
            const QUrl homePage(m_places.homePage);
            ShowURL(homePage, homePage.host());
        }
        return false;
    }

    const QString data = checked(m_places.dataFolder).NativePath();
    // If this folder cannot be made, the temporary folder below fails and its error names the
    // cause.
    QDir().mkpath(data);
    // Clears partial and moved-aside folders that an interrupted earlier run left behind.
    removeLeftovers(data);

    QString failure;
    // QTemporaryDir replaces XXXXXX with a unique suffix and removes the folder when it goes out
    // of scope, unless auto-removal is turned off.
    QTemporaryDir unpacked(data + QLatin1Char('/') + kPartialPrefix + QStringLiteral("XXXXXX"));
    if (!unpacked.isValid()) {
        failure = QStringLiteral("the folder to unpack into cannot be made in %1: %2")
                      .arg(data, unpacked.errorString());
    } else {
        const UnzipOutcome unzipped = unzipInto(package->NativePath(), unpacked.path(), m_stopped);
        if (unzipped.stopped) {
            // The caller gave up (its window closed): the half-unpacked folder goes, unasked.
            SystemLog(QStringLiteral("The delivery of the alignment tool was stopped."));
            // Returning here lets QTemporaryDir delete the partial folder.
            return false;
        }
        failure = unzipped.failure;
    }
    Stamp stamp;
    if (failure.isEmpty())
        failure = verifyUnpacked(unpacked.path(), QFileInfo(package->NativePath()), &stamp);
    if (failure.isEmpty()) {
        // After placement the temporary path holds the old folder or nothing, so auto-removal is
        // turned off and cleanup is done explicitly, including below on failure.
        unpacked.setAutoRemove(false);
        const QString target = data + QLatin1Char('/') + toolFolderName();
        failure = putInPlace(unpacked.path(), target);
        if (failure.isEmpty()) {
            // Just compared with the manifest: the next Check need not read the files again.
            QMutexLocker verified(&verifiedMutex());
            verifiedFolders().insert(target, fingerprint(target, stamp));
        } else {
            FolderItem(unpacked.path()).DeleteAll();
            failure = QStringLiteral("the tool cannot be put in place: %1").arg(failure);
        }
    }
    // A final Path confirms that stamp, archive and sizes agree at the tool's place.
    if (failure.isEmpty() && Path().compare(notFound(), Qt::CaseInsensitive) == 0)
        failure = QStringLiteral("the tool is not in place after unpacking");

    if (failure.isEmpty())
        return true;
    // Unlocked before the dialog for the same reason as in the missing-archive case.
    lock.unlock();
    SystemLog(QStringLiteral("The alignment tool could not be delivered: %1").arg(failure));
    m_dialog(deliveryFailureDialog(m_places.displayName, failure));
    return false;
}

void AISDelivery::Uninstall()
{
    // Each try moves the tool's folder to the Trash, or the tool alone when its parent is not
    // named toolFolderName, then looks again; the loop ends early once the tool is gone.
    for (int attempt = 0; attempt < kUninstallTries; ++attempt) {
        const std::shared_ptr<FolderItem> folder = toolFolder();
        const std::shared_ptr<FolderItem> tool = folder ? folder->TrueChild(toolName()) : nullptr;
        if (!tool || !tool->Exists())
            return;
        std::shared_ptr<FolderItem> item = tool;
        const std::shared_ptr<FolderItem> parent = tool->Parent();
        if (parent && parent->Name().compare(toolFolderName(), Qt::CaseInsensitive) == 0)
            item = parent;
        FolderItemExtensions::MoveToTrash(item);
        std::this_thread::yield();
    }
    // After kUninstallTries moves the tool is still there: this is only logged.
    const std::shared_ptr<FolderItem> folder = toolFolder();
    if (folder && folder->TrueChild(toolName())->Exists())
        SystemLog(QStringLiteral("The alignment tool in “%1” could not be moved to the Trash.")
                      .arg(folder->NativePath()));
}

// Built for the case of an absent archive; Cancel is visible, so the dialog can be dismissed
// without opening the home page.
MessageDialog AISDelivery::missingArchiveDialog(const QString &name,
                                                const QString &archiveDisplayName)
{
    MessageDialog dialog;
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.message = name + QStringLiteral(" is missing ") + QLatin1Char('"') + archiveDisplayName +
                     QLatin1Char('"') + QStringLiteral(" from it's resources folder.") +
                     QStringLiteral("Please download a fresh copy of this application from the "
                                    "Quorvenix website.");
    dialog.explanation =
        name +
        QStringLiteral(" is unable to find the image alignment module on your computer, "
                       "and as this ") +
        QStringLiteral("package is missing, ") + name +
        QStringLiteral(" is unable to provide electronic delivery of this package. You can ") +
        QStringLiteral("continue to use ") + name +
        QStringLiteral(", however it's unable to use this particular image alignment module.");
    dialog.actionCaption = kVisitCaption;
    dialog.cancelVisible = true;
    return dialog;
}

// Only an OK button; cause is quoted as it stands in the message.
MessageDialog AISDelivery::deliveryFailureDialog(const QString &name, const QString &cause)
{
    MessageDialog dialog;
    dialog.icon = MessageDialog::Icon::Stop;
    dialog.message = name +
                     QStringLiteral(" is unable to deliver the image alignment module. Error: ") +
                     QLatin1Char('"') + cause + QLatin1Char('"');
    dialog.explanation =
        name +
        QStringLiteral(" is unable to find the image alignment module on your computer, "
                       "and cannot ") +
        QStringLiteral("provide electronic delivery of this module due to the error quoted "
                       "above. You can ") +
        QStringLiteral("continue to use ") + name +
        QStringLiteral(", however it's unable to use this particular image alignment module.");
    dialog.actionCaption = QStringLiteral("OK");
    dialog.cancelVisible = false;
    return dialog;
}

// Shows the dialog directly when there is no application or the caller is already on its thread,
// where a blocking queued call would deadlock; otherwise waits until the GUI thread has shown it.
DialogButton AISDelivery::showOnGuiThread(const MessageDialog &dialog)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ShowMessageDialog(dialog);
    // Cancel when it is offered, otherwise the default button; kept unless the queued call assigns
    // a result.
    DialogButton answer = dialog.cancelVisible ? DialogButton::Cancel : dialog.defaultButton;
    // Capturing by reference works because BlockingQueuedConnection keeps this frame waiting until
    // the GUI thread has run the lambda.
    QMetaObject::invokeMethod(
        app,
        [&] { guarded([&] { answer = ShowMessageDialog(dialog); }); },
        Qt::BlockingQueuedConnection);
    return answer;
}

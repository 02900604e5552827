#include "savejournal.h"

#include "framework/atomicfile.h"
#include "framework/ownfolder.h"
#include "framework/result.h"
#include "framework/systemlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framework {

namespace {

constexpr char kPrefix[] = ".";
constexpr char kMarker[] = ".glarvin-";
constexpr char kSuffix[] = ".partial";
constexpr int kRandomLength = 8;
constexpr int kNameMax = 255;
// A journal holds two short lines per save of one process's life; anything near this is no
// journal of ours.
constexpr qint64 kJournalMax = 4 * 1024 * 1024;

QByteArray randomLetters(int count)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text(count, Qt::Uninitialized);
    for (char &c : text)
        c = kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))];
    return text;
}

bool isJournalName(const QByteArray &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+-[A-Za-z0-9]{8}\\.journal$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

QString errorText(int error)
{
    return qt_error_string(error);
}

// The journal's whole text, or why it is no file of ours to read.
framework::Result<QByteArray> readJournal(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return framework::Failure(errorText(errno));
    if (!S_ISREG(info.st_mode))
        return framework::Failure(QStringLiteral("not a regular file"));
    if (info.st_uid != ::geteuid())
        return framework::Failure(QStringLiteral("belongs to another user"));
    if (info.st_size > kJournalMax)
        return framework::Failure(QStringLiteral("too large to be a journal"));
    QByteArray text(qsizetype(info.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return framework::Failure(errorText(errno));
        if (n == 0)
            break;
        done += n;
    }
    text.truncate(done);
    return text;
}

// The names of the journals in the folder open at dir.
QList<QByteArray> journalNames(int dir)
{
    QList<QByteArray> names;
    const int listing = ::dup(dir);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (isJournalName(entry->d_name))
            names << QByteArray(entry->d_name);
    }
    ::closedir(entries);
    return names;
}

// The temporary files a journal's text lists as begun and not ended, in the order they began. A
// last line without its line end was cut short by the kill and is not an entry.
QList<QByteArray> openEntries(const QByteArray &text)
{
    QList<QByteArray> open;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.size() < 2)
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(1));
        if (line[0] == '+' && !open.contains(path))
            open.append(path);
        else if (line[0] == '-')
            open.removeAll(path);
    }
    return open;
}

// Removes one listed temporary file when every check allows it: true when it was removed, false
// when it was already gone, a failure with the reason when the entry is refused.
framework::Result<bool> removeListed(const QByteArray &path)
{
    if (path.isEmpty() || path[0] != '/' || path.contains('\0'))
        return framework::Failure(QStringLiteral("not an absolute path"));
    if (QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))) != path)
        return framework::Failure(QStringLiteral("not a clean path"));
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    const QByteArray parent = slash == 0 ? QByteArray("/") : path.left(slash);
    if (!SaveJournal::isTemporaryName(name))
        return framework::Failure(QStringLiteral("not the name of a temporary file of a save"));
    const int dir = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        return framework::Failure(errorText(errno));
    }
    struct stat info;
    framework::Result<bool> removed = false;
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            removed = framework::Failure(errorText(errno));
    } else if (!S_ISREG(info.st_mode)) {
        removed = framework::Failure(S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link")
                                                           : QStringLiteral("not a regular file"));
    } else if (info.st_uid != ::geteuid()) {
        removed = framework::Failure(QStringLiteral("belongs to another user"));
    } else if (info.st_nlink != 1) {
        removed = framework::Failure(QStringLiteral("has other links"));
    } else if (::unlinkat(dir, name.constData(), 0) != 0) {
        if (errno != ENOENT)
            removed = framework::Failure(errorText(errno));
    } else {
        removed = true;
    }
    ::close(dir);
    return removed;
}

} // namespace

// One process's journal file: created and locked when the first save of the folder begins; removed
// when the process is done with it (the folder changed and no save of it runs, or at exit).
class SaveJournal::Entry::Journal
{
public:
    explicit Journal(QString folder)
        : m_folder(std::move(folder))
    {}
    ~Journal()
    {
        if (m_fd >= 0) {
            if (m_open == 0)
                ::unlinkat(m_dir, m_name.constData(), 0);
            ::close(m_fd);
        }
        if (m_dir >= 0)
            ::close(m_dir);
    }

    const QString &folder() const { return m_folder; }

    void begin(const QByteArray &path)
    {
        QMutexLocker lock(&m_mutex);
        if (!ensureFile()) {
            SystemLog(QStringLiteral("A save runs without its safety net: %1. Should the program "
                                     "be killed during it, its temporary file “%2” stays.")
                          .arg(m_problem, QFile::decodeName(path)));
            return;
        }
        // Flushed before the temporary file exists, so a listed file is never missed.
        if (!writeAll(m_fd, '+' + path.toPercentEncoding("/") + '\n') || ::fdatasync(m_fd) != 0)
            warn(errno);
        ++m_open;
    }

    void end(const QByteArray &path)
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd < 0)
            return;
        if (m_open > 0 && --m_open == 0) {
            // Nothing in flight: start the journal afresh so it never grows over a long session.
            if (::ftruncate(m_fd, 0) != 0)
                warn(errno);
            return;
        }
        if (!writeAll(m_fd, '-' + path.toPercentEncoding("/") + '\n'))
            warn(errno);
    }

private:
    // Opens this process's journal file, locked. A clean-up of another process may take and remove
    // a file between its creation and our lock: such a file is left and another one made.
    bool ensureFile()
    {
        if (m_fd >= 0)
            return true;
        if (!m_problem.isEmpty())
            return false;
        // The journals live only in a folder of this user's own, never behind a link: the next
        // start looks for them there and nowhere else.
        if (m_dir < 0) {
            const framework::Result<int> folder = ownfolder::open(m_folder);
            if (!folder) {
                m_problem = QStringLiteral("saves are not recorded in %1").arg(folder.cause());
                return false;
            }
            m_dir = *folder;
        }
        int error = 0;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name =
                QByteArray::number(::getpid()) + '-' + randomLetters(kRandomLength) + ".journal";
            const int fd = ::openat(m_dir,
                                    name.constData(),
                                    O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                                    0600);
            if (fd < 0) {
                error = errno;
                if (error == EEXIST)
                    continue;
                break;
            }
            struct stat opened, named;
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
                ::fstatat(m_dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
                m_fd = fd;
                m_name = name;
                // The journal's own name must last too, or a listed file could be missed.
                ::fsync(m_dir);
                return true;
            }
            error = errno;
            ::close(fd);
        }
        m_problem =
            QStringLiteral("saves cannot be recorded in “%1”: %2").arg(m_folder, errorText(error));
        return false;
    }

    void warn(int error) const
    {
        qWarning("Glarvin: cannot record a save in progress in %s: %s",
                 qPrintable(m_folder),
                 qPrintable(errorText(error)));
    }

    QMutex m_mutex;
    QString m_folder;
    QString m_problem; // why this journal cannot be kept; empty while it can
    QByteArray m_name;
    int m_dir = -1;
    int m_fd = -1;
    int m_open = 0;
};

namespace {

QMutex s_currentMutex;

std::shared_ptr<SaveJournal::Entry::Journal> &currentJournal()
{
    static std::shared_ptr<SaveJournal::Entry::Journal> s_journal;
    return s_journal;
}

} // namespace

int SaveJournal::createTemporary(const QByteArray &folder, const QByteArray &targetName, int flags,
                                 std::optional<Entry> &entry, QByteArray &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + '/' + temporaryName(targetName);
        entry.reset();
        entry.emplace(path);
        const int fd =
            ::open(path.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    entry.reset();
    errno = EEXIST;
    return -1;
}

QByteArray SaveJournal::temporaryName(const QByteArray &targetName)
{
    const int room = kNameMax - int(sizeof(kPrefix) - 1) - int(sizeof(kMarker) - 1) -
                     kRandomLength - int(sizeof(kSuffix) - 1);
    qsizetype keep = qMin(targetName.size(), qsizetype(room));
    // Never cut a UTF-8 sequence: back off over continuation bytes.
    while (keep > 0 && keep < targetName.size() && (uchar(targetName[keep]) & 0xC0) == 0x80)
        --keep;
    return kPrefix + targetName.left(keep) + kMarker + randomLetters(kRandomLength) + kSuffix;
}

bool SaveJournal::isTemporaryName(const QByteArray &name)
{
    const qsizetype fixed = qsizetype(sizeof(kMarker) - 1 + kRandomLength + sizeof(kSuffix) - 1);
    if (name.size() > kNameMax || name.size() < qsizetype(sizeof(kPrefix) - 1) + 1 + fixed ||
        !name.startsWith(kPrefix) || !name.endsWith(kSuffix))
        return false;
    const QByteArray tail = name.right(fixed);
    if (!tail.startsWith(kMarker))
        return false;
    for (qsizetype i = sizeof(kMarker) - 1; i < qsizetype(sizeof(kMarker) - 1 + kRandomLength);
         ++i) {
        const char c = tail[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return !name.contains('/');
}

QString SaveJournal::folderIn(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/Saves In Progress");
}

SaveJournal::Cleanup SaveJournal::start(const QString &dataFolder)
{
    // Under a file-size limit (ulimit -f) a write past it would end the process, window and
    // document with it; ignored, the write fails with EFBIG and the save reports it.
    ::signal(SIGXFSZ, SIG_IGN);
    const QString folder = folderIn(dataFolder);
    Cleanup cleanup = removeLeftovers(folder);
    setFolder(folder);
    return cleanup;
}

SaveJournal::Cleanup SaveJournal::removeLeftovers(const QString &folder)
{
    Cleanup cleanup;
    if (!QFileInfo(folder).isSymLink() && !QFileInfo::exists(folder))
        return cleanup;
    const framework::Result<int> opened = ownfolder::open(folder);
    if (!opened) {
        cleanup.refused << opened.cause();
        SystemLog(
            QStringLiteral("The record of saves in progress is not read: %1").arg(opened.cause()));
        return cleanup;
    }
    const int dir = *opened;
    for (const QByteArray &name : journalNames(dir)) {
        const QString journalPath = folder + QLatin1Char('/') + QFile::decodeName(name);
        // Never blocking: a pipe named like a journal is refused by readJournal, not waited on.
        const int fd =
            ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP)
                cleanup.refused << journalPath + QStringLiteral(": a symbolic link");
            else if (errno != ENOENT)
                cleanup.refused << journalPath + QStringLiteral(": ") + errorText(errno);
            continue;
        }
        // A journal whose process still runs is locked: its files are still being written.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const framework::Result<QByteArray> text = readJournal(fd);
        if (!text) {
            cleanup.refused << journalPath + QStringLiteral(": ") + text.cause();
            ::close(fd);
            continue;
        }
        for (const QByteArray &path : openEntries(*text)) {
            const framework::Result<bool> removed = removeListed(path);
            if (!removed)
                cleanup.refused << QFile::decodeName(path) + QStringLiteral(": ") + removed.cause();
            else if (*removed)
                cleanup.removed << QFile::decodeName(path);
        }
        // Removed while still locked, so no process takes it up meanwhile.
        ::unlinkat(dir, name.constData(), 0);
        ::close(fd);
    }
    ::close(dir);
    for (const QString &refusal : std::as_const(cleanup.refused))
        qWarning("Glarvin: left a listed file of an unfinished save alone: %s",
                 qPrintable(refusal));
    return cleanup;
}

QString SaveJournal::setFolder(const QString &folder)
{
    QMutexLocker lock(&s_currentMutex);
    std::shared_ptr<Entry::Journal> &current = currentJournal();
    const QString before = current ? current->folder() : QString();
    if (before == folder)
        return before;
    current = folder.isEmpty() ? nullptr : std::make_shared<Entry::Journal>(folder);
    return before;
}

QString SaveJournal::folder()
{
    QMutexLocker lock(&s_currentMutex);
    return currentJournal() ? currentJournal()->folder() : QString();
}

SaveJournal::Entry::Entry(const QByteArray &temporaryPath)
    : m_path(temporaryPath)
{
    {
        QMutexLocker lock(&s_currentMutex);
        m_journal = currentJournal();
    }
    if (m_journal)
        m_journal->begin(m_path);
}

SaveJournal::Entry::~Entry()
{
    if (m_journal)
        m_journal->end(m_path);
}

} // namespace framework

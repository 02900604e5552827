#include "bundlecopy.h"

#include "install/bundlefiles.h"
#include "install/helper/helperfiles.h"
#include "install/helper/helperservice.h"

#include "framework/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace install::BundleCopy {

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

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Listing &listing()
{
    static Listing s_listing = installhelper::listFolder;
    return s_listing;
}

framework::Failure systemFailure(const QString &path, int error = errno)
{
    return framework::Failure(
        QStringLiteral("“%1”: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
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

// Copies what the folder from holds into the empty folder to (both descriptors), each file and
// folder flushed.
framework::Status copyFolder(int from, int to, const QString &path)
{
    std::vector<std::string> names;
    if (const int error = listing()(from, names); error != 0)
        return systemFailure(path, error);
    for (const std::string &entry : names) {
        const char *name = entry.c_str();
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
            const Descriptor in(::openat(from, name, kFolderFlags));
            const Descriptor out(::openat(to, name, kFolderFlags));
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

// Empties the folder open at folder (path) of everything on the file system device, children
// first; the account's own folders are made writable and searchable first.
framework::Status removeBelow(int folder, dev_t device, const QString &path)
{
    struct stat self;
    if (::fstat(folder, &self) != 0)
        return systemFailure(path);
    if (self.st_uid == ::geteuid() && (self.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder, (self.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    if (const int error = listing()(folder, names); error != 0)
        return systemFailure(path, error);
    for (const std::string &entry : names) {
        const char *name = entry.c_str();
        const QString child = path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return systemFailure(child);
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device)
                return framework::Failure(
                    QStringLiteral("“%1” is on another file system").arg(child));
            const Descriptor below(::openat(folder, name, kFolderFlags));
            if (!below.valid())
                return systemFailure(child);
            if (const framework::Status emptied = removeBelow(below.get(), device, child); !emptied)
                return emptied;
        }
        if (::unlinkat(folder, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
            errno != ENOENT)
            return systemFailure(child);
    }
    return {};
}

Exchange &exchange()
{
    static Exchange s_exchange = [](const QByteArray &a, const QByteArray &b) {
        return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0
                   ? 0
                   : errno;
    };
    return s_exchange;
}

// Flushes the entries of the folder at path.
void syncFolder(const QString &path)
{
    const Descriptor folder(::open(QFile::encodeName(path).constData(), kFolderFlags));
    if (folder.valid())
        ::fsync(folder.get());
}

const QLatin1String kStagingTag(installhelper::kStagingTag);
const QLatin1String kPreviousTag(installhelper::kSetAsideTag);

QByteArray hiddenPattern(const QString &folder, const QString &name, QLatin1String tag)
{
    return QFile::encodeName(folder + QStringLiteral("/.") + name + tag + QStringLiteral("XXXXXX"));
}

// Matches the names of the hidden folders for name with the tag.
QRegularExpression hiddenNames(const QString &name, QLatin1String tag)
{
    return QRegularExpression(QStringLiteral("^\\.") + QRegularExpression::escape(name + tag) +
                              QStringLiteral("[A-Za-z0-9]{6}$"));
}

// The hidden folders for name in folder with the tag, as full paths, sorted.
QStringList hiddenFolders(const QString &folder, const QString &name, QLatin1String tag)
{
    const QRegularExpression pattern = hiddenNames(name, tag);
    QStringList found;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : names)
        if (pattern.match(entry).hasMatch())
            found.append(folder + QLatin1Char('/') + entry);
    return found;
}

// True when path is a real folder of this account.
bool ownFolder(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0 && S_ISDIR(st->st_mode) &&
           st->st_uid == ::geteuid();
}

// True when the folder open at fd is this account's and writable by it alone.
bool ownAlone(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

// Puts the copy at from in place of the one at to in two renames, for a file system that cannot
// exchange two names in one step: the copy at to takes a new set-aside name first. The name is
// empty between the two renames, and an update cut short there is mended by the next one
// (putBackPreviousCopy). See swapIn for what it returns.
framework::Result<QString> renameTwice(const QByteArray &from, const QByteArray &to,
                                       const QString &folder, const QString &name,
                                       QString &leftAside)
{
    const auto failure = [](int error) {
        return framework::Failure(QString::fromLocal8Bit(std::strerror(error)));
    };
    QByteArray previous = hiddenPattern(folder, name, kPreviousTag);
    if (!::mkdtemp(previous.data()))
        return failure(errno);
    // A folder replaces the empty one made for its name; anything else needs the name free.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::rmdir(previous.constData());
    if (::rename(to.constData(), previous.constData()) != 0) {
        const int error = errno;
        ::rmdir(previous.constData());
        return failure(error);
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (::rename(previous.constData(), to.constData()) != 0)
            leftAside = QFile::decodeName(previous);
        return failure(error);
    }
    syncFolder(folder);
    return QFile::decodeName(previous);
}

// Renames from to the free path to; a file system that cannot be asked for that (EINVAL) gets a
// plain rename after a look.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

framework::Status copyBundle(const QString &source, const QString &target)
{
    const Descriptor from(
        ::open(QFile::encodeName(source).constData(), kFolderFlags & ~O_NOFOLLOW));
    if (!from.valid())
        return systemFailure(source);
    const Descriptor to(::open(QFile::encodeName(target).constData(), kFolderFlags));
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

framework::Status copyItem(const QString &from, const QString &to, const QString &making,
                           const QString &name)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return systemFailure(from);
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (length < 0 || length == link.size())
            return systemFailure(from);
        link.truncate(length);
        if (::symlink(link.constData(), target.constData()) != 0)
            return systemFailure(to);
    } else if (S_ISDIR(st.st_mode)) {
        // In to's own folder, hidden, when making is not on its mount or not this account's alone:
        // another account that may write there could swap the half copy for a folder of its own,
        // which would then take the name to.
        const QString folder = QFileInfo(to).path();
        const Descriptor there(::open(QFile::encodeName(making).constData(), kFolderFlags));
        const Descriptor here(::open(QFile::encodeName(folder).constData(), kFolderFlags));
        const bool beside = there.valid() && here.valid() && ownAlone(there.get()) &&
                            installhelper::sameMount(there.get(), here.get());
        const QString in = beside ? making : folder;
        QByteArray staging = stagingPattern(in, name);
        if (!::mkdtemp(staging.data()))
            return systemFailure(in);
        const QString copy = QFile::decodeName(staging);
        // Marked as in use, so that no other update removes it as stale while it is made.
        const FolderLock lock(copy);
        framework::Status copied = lock.held()
                                       ? copyBundle(from, copy)
                                       : framework::Status(systemFailure(copy, lock.error()));
        if (copied && !renameNoReplace(staging, target))
            copied = systemFailure(to);
        if (!copied) {
            if (const framework::Status removed = removeTree(copy); !removed)
                return framework::Failure(copied.cause() +
                                          QStringLiteral("; the partial copy is left: ") +
                                          removed.cause());
            return copied;
        }
        syncFolder(in);
    } else {
        return framework::Failure(QStringLiteral("“%1” is not a folder or link").arg(from));
    }
    syncFolder(QFileInfo(to).path());
    return {};
}

framework::Status removeTree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? framework::Status() : framework::Status(systemFailure(path));
    if (S_ISDIR(st.st_mode)) {
        const Descriptor folder(::open(name.constData(), kFolderFlags));
        if (!folder.valid())
            return systemFailure(path);
        if (const framework::Status emptied = removeBelow(folder.get(), st.st_dev, path); !emptied)
            return emptied;
    }
    if ((S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData())) != 0 &&
        errno != ENOENT)
        return systemFailure(path);
    return {};
}

framework::Result<QString> swapIn(const QString &staged, const QString &target, QString &leftAside)
{
    const auto failure = [](int error) {
        return framework::Failure(QString::fromLocal8Bit(std::strerror(error)));
    };
    const QString folder = QFileInfo(target).path();
    const QString name = QFileInfo(target).fileName();
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    // The staged copy takes a set-aside name first, unless it has one (an older copy going back),
    // so that the exchange hands that name to the copy at target: an update cut short at any
    // point leaves the copy that held the name set aside, never under a staging name that the next
    // update removes.
    QByteArray aside = from;
    if (QFileInfo(staged).path() != folder ||
        !hiddenNames(name, kPreviousTag).match(QFileInfo(staged).fileName()).hasMatch()) {
        aside = hiddenPattern(folder, name, kPreviousTag);
        if (!::mkdtemp(aside.data()))
            return failure(errno);
        if (::rename(from.constData(), aside.constData()) != 0) {
            const int error = errno;
            ::rmdir(aside.constData());
            return failure(error);
        }
    }
    const int exchanged = exchange()(aside, to);
    if (exchanged == 0) {
        syncFolder(folder);
        return QFile::decodeName(aside);
    }
    // Nothing has moved but the staged copy, which takes its own name back.
    if (aside != from && ::rename(aside.constData(), from.constData()) != 0)
        return failure(errno);
    if (exchanged != EINVAL)
        return failure(exchanged);
    return renameTwice(from, to, folder, name, leftAside);
}

Listing setListing(Listing replacement)
{
    Listing previous = listing();
    listing() = std::move(replacement);
    return previous;
}

Exchange setExchange(Exchange replacement)
{
    Exchange previous = exchange();
    exchange() = std::move(replacement);
    return previous;
}

QByteArray stagingPattern(const QString &folder, const QString &name)
{
    return hiddenPattern(folder, name, kStagingTag);
}

QString renameToStaging(const QString &path, const QString &name)
{
    QByteArray staging = stagingPattern(QFileInfo(path).path(), name);
    if (!::mkdtemp(staging.data()))
        return QString();
    if (::rename(QFile::encodeName(path).constData(), staging.constData()) != 0) {
        ::rmdir(staging.constData());
        return QString();
    }
    return QFile::decodeName(staging);
}

QString dropCopy(const QString &path, const QString &name)
{
    QString going = path;
    if (hiddenNames(name, kPreviousTag).match(QFileInfo(path).fileName()).hasMatch()) {
        going = renameToStaging(path, name);
        if (going.isEmpty())
            return QStringLiteral("“%1” could not take a staging name, and stays whole").arg(path);
        syncFolder(QFileInfo(path).path());
    }
    if (const framework::Status removed = removeTree(going); !removed)
        return removed.cause();
    return QString();
}

QStringList stagingFolders(const QString &folder, const QString &name)
{
    return hiddenFolders(folder, name, kStagingTag);
}

QStringList setAsideFolders(const QString &folder, const QString &name)
{
    return hiddenFolders(folder, name, kPreviousTag);
}

QString putBackPreviousCopy(const QString &folder, const QString &name, const QString &identifier)
{
    const QString target = folder + QLatin1Char('/') + name;
    if (existsNoFollow(target))
        return QString();
    // The newest first: an older one was left by an earlier update whose copy the name held since.
    QStringList previous = hiddenFolders(folder, name, kPreviousTag);
    std::sort(previous.begin(), previous.end(), [](const QString &a, const QString &b) {
        return QFileInfo(a).lastModified() > QFileInfo(b).lastModified();
    });
    for (const QString &copy : previous) {
        struct stat st;
        const FolderLock lock(copy);
        if (!ownFolder(copy, &st) || !lock.held() ||
            infoString(bundleAt(copy), "CFBundleIdentifier") != identifier)
            continue;
        if (::renameat2(AT_FDCWD,
                        QFile::encodeName(copy).constData(),
                        AT_FDCWD,
                        QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0 ||
            (errno == EINVAL && ::rename(QFile::encodeName(copy).constData(),
                                         QFile::encodeName(target).constData()) == 0)) {
            syncFolder(folder);
            return copy;
        }
    }
    return QString();
}

void removeStaleStaging(const QString &folder, const QString &name)
{
    for (const QString &hidden : hiddenFolders(folder, name, kStagingTag)) {
        struct stat st;
        const FolderLock lock(hidden);
        // What cannot go now is tried again at the next update.
        if (ownFolder(hidden, &st) && lock.held())
            static_cast<void>(removeTree(hidden));
    }
}

void removeStaleTrashCopies(const QString &trash, const QString &name)
{
    for (const QString &folder : {trash, trash + QStringLiteral("/files")}) {
        const Descriptor open(::open(QFile::encodeName(folder).constData(), kFolderFlags));
        if (open.valid() && ownAlone(open.get()))
            removeStaleStaging(folder, name);
    }
}

void takeStaleSetAside(const QString &folder, const QString &name,
                       const std::function<void(const QString &)> &take)
{
    for (const QString &hidden : hiddenFolders(folder, name, kPreviousTag)) {
        struct stat st;
        const FolderLock lock(hidden);
        if (!ownFolder(hidden, &st) || !lock.held())
            continue;
        // An empty one is a name taken for a copy that never got it.
        if (::rmdir(QFile::encodeName(hidden).constData()) != 0)
            take(hidden);
    }
}

FolderLock::FolderLock(const QString &folder)
    : m_fd(::open(QFile::encodeName(folder).constData(), kFolderFlags))
{
    if (m_fd < 0) {
        m_error = errno;
    } else if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderLock::FolderLock(FolderLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_error(std::exchange(other.m_error, 0))
{}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::exchange(other.m_error, 0);
    }
    return *this;
}

} // namespace install::BundleCopy

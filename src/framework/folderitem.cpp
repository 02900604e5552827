/*
 * Implements FolderItem on POSIX calls. Each query makes a fresh lstat, stat, statx or access call
 * on m_path and caches nothing except the sorted entry list that Count, Item and TrueItem share.
 * Operations that change the disk report through fail and succeed, which store errno in
 * m_lastError and return false or true. Copying walks the tree in copyTree, which hands regular
 * files to copyRegularFile; that function writes into a journal-tracked temporary file and then
 * renames it with renameNoReplace. MoveFileTo uses the same no-replace rename and falls back to
 * copyTree plus DeleteAll when the rename crosses file systems.
 */
#include "folderitem.h"

#include "savejournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Converts to the file-system byte encoding QFile uses, so names round-trip with the
// QFile::decodeName calls in listEntries and resolved.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a symbolic link is examined itself and never its target; false leaves errno as
// lstat set it.
bool lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(native(path).constData(), st) == 0;
}

QString joined(const QString &folder, const QString &name)
{
    // The root gets no extra separator: joined("/", "etc") gives "/etc", while joined("/home",
    // "me") gives "/home/me".
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

bool validName(const QString &name)
{
    // Rejects names that would leave or add a path level or be cut short at a NUL byte, such as
    // "", ".", ".." and "a/b".
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<Date> dateOf(const struct timespec &ts)
{
    // Nanoseconds are truncated to whole milliseconds: tv_sec 10 with tv_nsec 999999999 gives
    // 10999 ms.
    return Date::fromQDateTime(
        QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000));
}

// Renames without ever replacing an existing target.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS are taken to mean the flag or call is unavailable here and lead to the
    // link fallback; any other error, such as EEXIST for an existing target, is returned as is.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: link() refuses an existing name just as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// Copies one regular file into a temporary file beside the target, then moves it into place
// without replacing anything. Mode and modification time follow the source. The temporary file
// has a save's temporary name and is recorded in the save journal while it lives, so a copy
// killed half way (a backup of a large photo) leaves nothing the next start does not remove.
int copyRegularFile(const QString &source, const QString &target)
{
    // O_NOFOLLOW makes the open fail on a symbolic link; copyTree copies links before ever
    // reaching this function.
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    // The temporary file is created in the target's own folder, so the final rename stays on one
    // file system.
    const QByteArray folder = native(QFileInfo(target).absolutePath());
    const QByteArray name = native(QFileInfo(target).fileName());
    std::optional<framework::SaveJournal::Entry> entry;
    QByteArray temp;
    // out is the temporary file's descriptor and temp its path, which is later renamed into place
    // or unlinked.
    const int out = framework::SaveJournal::createTemporary(folder, name, O_WRONLY, entry, temp);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    // A 64 KiB stack buffer; larger files pass through it in chunks.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // Partial writes resume where they stopped. If 65536 bytes were read and write returns
        // 4096, the next write starts at offset 4096 with 61440 bytes. EINTR retries without
        // advancing.
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
        if (error)
            break;
    }
    // Only the permission, setuid, setgid and sticky bits are copied; the file-type bits are
    // masked off.
    if (!error && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    // Index 0 is the access time and index 1 the modification time, as futimens expects.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!error)
        ::futimens(out, times);
    // Flushes the data to disk before the rename makes the file visible under its final name.
    if (!error && ::fsync(out) != 0)
        error = errno;
    // close can report a deferred write error, so its failure counts unless an earlier error is
    // already recorded.
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (!error)
        error = renameNoReplace(temp, native(target));
    // On any failure the temporary file is removed, so the target name never appears half written.
    if (error)
        ::unlink(temp.constData());
    return error;
}

int copyTree(const QString &source, const QString &target)
{
    struct stat st
    {
    };
    // lstat, so a link at the source is recreated as a link below instead of being followed.
    if (!lstatOf(source, &st))
        return errno;
    struct stat existing
    {
    };
    // Any existing entry at the target, even a dangling link, stops the copy with EEXIST; this is
    // what keeps copies from overwriting anything.
    if (lstatOf(target, &existing))
        return EEXIST;
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is the length of its target text. The buffer is one byte larger, and
        // because readlink writes no NUL it is cut to the n bytes returned.
        QByteArray link(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(native(source).constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return errno;
        link.truncate(n);
        return ::symlink(link.constData(), native(target).constData()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(st.st_mode)) {
        // The folder is made with the source's permission bits before its entries are copied into
        // it.
        if (::mkdir(native(target).constData(), st.st_mode & 07777) != 0)
            return errno;
        const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            // Recurses depth-first and returns the first error; entries copied before that error
            // stay in place.
            if (const int e = copyTree(joined(source, name), joined(target, name)))
                return e;
        }
        return 0;
    }
    if (S_ISREG(st.st_mode))
        return copyRegularFile(source, target);
    // Devices, FIFOs and sockets are not copied.
    return ENOTSUP;
}

} // namespace

FolderItem::FolderItem(const QString &path)
{
    // With current directory "/home/me", "docs/../a.txt" becomes "/home/me/a.txt" after cleanPath,
    // and no links are resolved.
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    m_path = QDir::cleanPath(absolute);
}

std::shared_ptr<FolderItem> FolderItem::Create(const QString &path)
{
    return std::make_shared<FolderItem>(path);
}

std::shared_ptr<FolderItem> FolderItem::CreateFromURLPath(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    // Only file URLs are accepted; the scheme is compared case-insensitively.
    if (!u.isValid() || u.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return nullptr;
    if (!u.host().isEmpty() &&
        u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return nullptr;
    const QString path = u.toLocalFile();
    // toLocalFile gives an empty or relative path for URLs that name no local absolute file.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return nullptr;
    return Create(path);
}

bool FolderItem::Exists() const
{
    struct stat st
    {
    };
    return lstatOf(m_path, &st);
}

bool FolderItem::Directory() const
{
    struct stat st
    {
    };
    return lstatOf(m_path, &st) && S_ISDIR(st.st_mode);
}

bool FolderItem::Alias() const
{
    struct stat st
    {
    };
    return lstatOf(m_path, &st) && S_ISLNK(st.st_mode);
}

bool FolderItem::IsReadable() const
{
    // access checks against the real user and follows symbolic links.
    return ::access(native(m_path).constData(), R_OK) == 0;
}

bool FolderItem::IsWriteable() const
{
    return ::access(native(m_path).constData(), W_OK) == 0;
}

bool FolderItem::Visible() const
{
    // Only the dot prefix counts, so the root, whose name is "/", is visible.
    return !Name().startsWith(QLatin1Char('.'));
}

std::shared_ptr<FolderItem> FolderItem::Parent() const
{
    if (m_path == QLatin1String("/"))
        return nullptr;
    // "/home/me" gives "/home"; "/etc" has its slash at index 0 and gives "/".
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    return Create(slash <= 0 ? QStringLiteral("/") : m_path.left(slash));
}

std::shared_ptr<FolderItem> FolderItem::resolved(const QString &path) const
{
    struct stat st
    {
    };
    // Anything that is not a link, a missing path included, is returned unchanged.
    if (!lstatOf(path, &st) || !S_ISLNK(st.st_mode))
        return Create(path);
    // realpath resolves every link in the chain and returns malloc'd memory, which is freed below.
    char *target = ::realpath(native(path).constData(), nullptr);
    if (!target)
        return Create(path); // a dangling link stays a link
    const QString resolvedPath = QFile::decodeName(target);
    std::free(target);
    return Create(resolvedPath);
}

std::shared_ptr<FolderItem> FolderItem::Child(const QString &name) const
{
    if (!validName(name))
        return nullptr;
    // Resolves a link to its target; TrueChild below keeps the link's own path.
    return resolved(joined(m_path, name));
}

std::shared_ptr<FolderItem> FolderItem::TrueChild(const QString &name) const
{
    if (!validName(name))
        return nullptr;
    return Create(joined(m_path, name));
}

void FolderItem::listEntries() const
{
    // Clearing first leaves a missing or unreadable folder with an empty list; stamp 0 marks the
    // list as read, so TrueItem does not read the folder again.
    m_entries.clear();
    m_entriesStamp = 0;
    struct stat st
    {
    };
    if (!lstatOf(m_path, &st) || !S_ISDIR(st.st_mode))
        return;
    DIR *dir = ::opendir(native(m_path).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        m_entries.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    // readdir order is unspecified; sorting by QString comparison gives case-sensitive positions
    // that stay fixed for Item.
    std::sort(m_entries.begin(), m_entries.end());
}

int FolderItem::Count() const
{
    // Counting reads the folder afresh; Item() then uses that reading, so the usual loop
    // "for i in 1..Count(): Item(i)" sees one consistent list.
    listEntries();
    return int(m_entries.size());
}

std::shared_ptr<FolderItem> FolderItem::Item(int index) const
{
    auto item = TrueItem(index);
    // Resolves only after indexing, so the positions stay those of the listing even when entries
    // are links.
    return item ? resolved(item->m_path) : nullptr;
}

std::shared_ptr<FolderItem> FolderItem::TrueItem(int index) const
{
    // A negative stamp means the folder was never listed or MoveFileTo invalidated the list; only
    // then is the folder read here.
    if (m_entriesStamp < 0)
        listEntries();
    // Positions are 1-based: index 1 is m_entries[0], and 0 or anything past the end gives
    // nullptr.
    if (index < 1 || index > m_entries.size())
        return nullptr;
    return Create(joined(m_path, m_entries[index - 1]));
}

bool FolderItem::fail(int error)
{
    // Every disk-changing method ends with fail(errno) or succeed(), so LastErrorCode reflects the
    // most recent such call.
    m_lastError = error;
    return false;
}

bool FolderItem::succeed()
{
    m_lastError = 0;
    return true;
}

bool FolderItem::CreateAsFolder()
{
    // Mode 0777 is reduced by the process umask; an existing path fails with EEXIST.
    if (::mkdir(native(m_path).constData(), 0777) != 0)
        return fail(errno);
    return succeed();
}

bool FolderItem::Delete()
{
    struct stat st
    {
    };
    if (!lstatOf(m_path, &st))
        return fail(errno);
    // Under lstat a link to a folder is not S_ISDIR, so the link is unlinked and its target left
    // alone; rmdir fails on a folder that still has entries.
    const int result = S_ISDIR(st.st_mode) ? ::rmdir(native(m_path).constData())
                                           : ::unlink(native(m_path).constData());
    return result == 0 ? succeed() : fail(errno);
}

bool FolderItem::DeleteAll()
{
    struct stat st
    {
    };
    // Checked first because remove_all reports no error for a missing path, while here a missing
    // item must fail with errno.
    if (!lstatOf(m_path, &st))
        return fail(errno);
    std::error_code ec;
    // remove_all removes links themselves and never descends through them.
    std::filesystem::remove_all(std::filesystem::path(native(m_path).toStdString()), ec);
    return ec ? fail(ec.value()) : succeed();
}

bool FolderItem::CopyFileTo(const FolderItem &destination)
{
    if (!Exists())
        return fail(ENOENT);
    // Into an existing real folder the source keeps its name, so /a/x.jpg copied to folder /b
    // becomes /b/x.jpg; otherwise the destination is the full target path.
    const QString target =
        destination.Directory() ? joined(destination.m_path, Name()) : destination.m_path;
    // Stops copying onto itself or into its own subtree, such as /a into /a/sub; the check
    // compares path text only.
    if (target == m_path || target.startsWith(m_path + QLatin1Char('/')))
        return fail(EINVAL);
    const int error = copyTree(m_path, target);
    return error ? fail(error) : succeed();
}

bool FolderItem::MoveFileTo(const FolderItem &destination)
{
    if (!Exists())
        return fail(ENOENT);
    const QString target =
        destination.Directory() ? joined(destination.m_path, Name()) : destination.m_path;
    if (target == m_path || target.startsWith(m_path + QLatin1Char('/')))
        return fail(EINVAL);
    int error = renameNoReplace(native(m_path), native(target));
    // EXDEV means the target is on another file system. The item is copied and the source then
    // removed with DeleteAll, whose errno is used if that removal fails.
    if (error == EXDEV) {
        error = copyTree(m_path, target);
        if (!error && !DeleteAll())
            error = m_lastError;
    }
    if (error)
        return fail(error);
    m_path = target;
    // The item now names a new place, so its cached listing is invalidated for the next TrueItem.
    m_entriesStamp = -1;
    return succeed();
}

qint64 FolderItem::Length() const
{
    struct stat st
    {
    };
    // stat follows links, so a link reports its target's size; a folder, device or dangling link
    // gives 0.
    if (::stat(native(m_path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

std::optional<Date> FolderItem::ModificationDate() const
{
    struct stat st
    {
    };
    // Falls back to lstat so a dangling link still reports its own modification time.
    if (::stat(native(m_path).constData(), &st) != 0 && !lstatOf(m_path, &st))
        return std::nullopt;
    return dateOf(st.st_mtim);
}

bool FolderItem::setModificationDate(const Date &date)
{
    const qint64 ms = date.toQDateTime().toMSecsSinceEpoch();
    struct timespec times[2];
    // UTIME_OMIT leaves the access time untouched; only index 1, the modification time, is set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Floor division keeps tv_nsec non-negative before 1970: ms -1500 gives tv_sec
    // (-1500-999)/1000 = -2 and tv_nsec 500000000.
    times[1].tv_sec = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    times[1].tv_nsec = long((ms - qint64(times[1].tv_sec) * 1000) * 1000000);
    // Flags 0 follow a symbolic link, so a link's target receives the date.
    if (::utimensat(AT_FDCWD, native(m_path).constData(), times, 0) != 0)
        return fail(errno);
    return succeed();
}

std::optional<Date> FolderItem::CreationDate() const
{
    struct statx sx
    {
    };
    // Called without AT_SYMLINK_NOFOLLOW, so a link reports its target's times.
    if (::statx(AT_FDCWD, native(m_path).constData(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    // stx_mask tells which fields the file system filled; without a birth time the modification
    // time is used instead.
    const struct statx_timestamp &t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    struct timespec ts
    {
    };
    ts.tv_sec = time_t(t.tv_sec);
    ts.tv_nsec = long(t.tv_nsec);
    return dateOf(ts);
}

QString FolderItem::URLPath() const
{
    QString url = QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
    // Directory() is lstat-based, so a link to a folder gets no trailing slash.
    if (Directory() && !url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

QString FolderItem::ShellPath() const
{
    static const QString safe = QStringLiteral("/._-+,:@%=");
    QString out;
    for (const QChar c : m_path) {
        // A backslash cannot carry a newline through a shell, so the newline is written inside
        // single quotes instead.
        if (c == u'\n') {
            out += QLatin1String("'\n'");
            continue;
        }
        // Only ASCII letters and digits and the characters in safe pass unescaped; every non-ASCII
        // character gets a backslash.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !safe.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString FolderItem::Name() const
{
    if (m_path == QLatin1String("/"))
        return m_path;
    // The constructor's cleanPath leaves no trailing slash, so the text after the last slash is
    // the last component.
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderItem::DisplayName() const
{
    return Name();
}

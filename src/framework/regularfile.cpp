/*
 * Opens only regular files, following no link and never blocking on a pipe; read and append go
 * through open, and when the open itself fails, lstat names what is at the path.
 */
#include "framework/regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regularfile {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

framework::Failure failure(const QString &path, const QString &reason)
{
    return framework::Failure(QStringLiteral("“%1”: %2").arg(path, reason));
}

QString notRegularReason(const QString &kind)
{
    return kind + QStringLiteral(", not a regular file; left alone");
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> notRegular(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    return kindOf(info.st_mode);
}

framework::Result<int> open(const QString &path, int flags, int mode)
{
    // O_NONBLOCK keeps the open from waiting on a pipe with no other end; it is cleared once fstat
    // shows a regular file.
    const int fd = ::open(
        QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int cause = errno;
        // ELOOP for a link, ENXIO for a pipe nobody reads, EISDIR, ...: name what is there.
        const auto kind = notRegular(path);
        return failure(path, kind ? notRegularReason(*kind) : systemError(cause));
    }
    struct stat info = {};
    // Catches a type the flags let through, such as a folder opened read-only; if fstat itself
    // fails, the zeroed info is named "not a regular file".
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure(path, notRegularReason(kindOf(info.st_mode)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

framework::Result<QByteArray> read(const QString &path, qint64 maxBytes)
{
    const framework::Result<int> opened = open(path, O_RDONLY);
    if (!opened)
        return framework::Failure(opened.cause());
    const int fd = *opened;
    QFile file;
    // AutoCloseHandle hands fd to file, which closes it when it goes; only a failed open leaves
    // the close to this code.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failure(path, file.errorString());
    }
    QByteArray bytes = file.read(maxBytes);
    // An empty read counts as a failure only when QFile recorded an error; an empty file is an
    // empty success.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return failure(path, file.errorString());
    return bytes;
}

framework::Status append(const QString &path, const QByteArray &bytes)
{
    const framework::Result<int> opened = open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!opened)
        return opened.status();
    const int fd = *opened;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        // An interrupted write is retried; a write of zero bytes is reported as ENOSPC, so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int cause = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failure(path, systemError(cause));
        }
        done += n;
    }
    // Close can report a delayed write error, so its result decides the outcome.
    if (::close(fd) != 0)
        return failure(path, systemError(errno));
    return {};
}

} // namespace regularfile

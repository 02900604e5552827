/*
 * Opens this user's private folder by descriptor: missing parents and the folder are made, the
 * last part is opened without following a link, and type, owner and mode are then checked or set
 * on that descriptor.
 */
#include "framework/ownfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownfolder {

namespace {

framework::Failure failure(const QString &path, const QString &reason)
{
    return framework::Failure(QStringLiteral("“%1”: %2").arg(path, reason));
}

// What is at a path that cannot be opened as a folder without following a link.
QString whatIsThere(const QByteArray &native, int cause)
{
    // lstat, not stat, so a link is named as a link; when the entry tells nothing more, the open's
    // own errno stands.
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(cause));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link, not a folder; left alone");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder; left alone");
    return QString::fromLocal8Bit(std::strerror(cause));
}

} // namespace

framework::Result<int> open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(native.constData(), 0700);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failure(path, whatIsThere(native, errno));
    struct stat info = {};
    QString why;
    // Every check runs on the open descriptor, so the folder checked is the one handed back; a
    // mode such as 0755 or 02700 is reset to 0700.
    if (::fstat(fd, &info) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISDIR(info.st_mode))
        why = QStringLiteral("not a folder; left alone");
    else if (info.st_uid != ::geteuid())
        why = QStringLiteral("belongs to another user; left alone");
    else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    // why stays empty only when every check passed.
    if (why.isEmpty())
        return fd;
    ::close(fd);
    return failure(path, why);
}

} // namespace ownfolder

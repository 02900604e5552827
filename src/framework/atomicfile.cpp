#include "atomicfile.h"

#include "processstatus.h"
#include "savejournal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace framework {

namespace {

// The process's file-creation mask, read without changing it (umask() can only be read by setting
// it, which would race with other threads creating files).
mode_t currentUmask()
{
    bool ok = false;
    const uint mask = processStatus("Umask").toUInt(&ok, 8);
    return ok ? mode_t(mask & 0777) : 022;
}

// The file a save to `path` replaces: the end of a chain of symbolic links, or the path itself.
QString finalTarget(const QString &path)
{
    QString target = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 128 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    return target;
}

// Makes the folder's latest change (the rename) durable. Some file systems cannot flush a folder;
// the file is in place either way, so this never fails the save.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

framework::Status writeFileAtomically(const QString &path, const QByteArray &bytes,
                                      std::optional<int> permissions)
{
    return writeFileAtomically(
        path,
        [&bytes](int fd, const QByteArray &) -> framework::Status {
            if (!writeAll(fd, bytes))
                return framework::Failure(qt_error_string(errno));
            return {};
        },
        permissions);
}

framework::Status writeFileAtomically(const QString &path, const FileFiller &fill,
                                      std::optional<int> permissions)
{
    auto fail = [](int error) {
        return framework::Failure(qt_error_string(error));
    };
    const QString target = finalTarget(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(target).fileName());

    struct stat old;
    const mode_t mode = permissions                                   ? mode_t(*permissions & 07777)
                        : ::stat(nativeTarget.constData(), &old) == 0 ? (old.st_mode & 0777)
                                                                      : (0666 & ~currentUmask());

    // The journal entry is written before the file exists and ends after it is gone or renamed.
    // Private while it is written (0600): the old file's permissions come only with the full
    // content.
    std::optional<SaveJournal::Entry> entry;
    QByteArray temporary;
    const int fd = SaveJournal::createTemporary(folder, name, O_RDWR, entry, temporary);
    if (fd < 0)
        return fail(errno);

    // Until the rename, every way out (a failure, an exception of fill) closes the descriptor and
    // removes the temporary file; its journal entry ends with it, so nothing would sweep it later.
    struct Abandon
    {
        int fd;
        const QByteArray &path;
        bool armed = true;
        ~Abandon()
        {
            if (!armed)
                return;
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.constData());
        }
    } abandon{fd, temporary};

    const framework::Status filled = fill(fd, temporary);
    if (!filled)
        return filled;
    int error = 0;
    // A file system without permissions (a FAT card) refuses fchmod; the file is still sound.
    if (::fchmod(fd, mode) != 0 && errno != EPERM && errno != ENOTSUP)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    const int closed = ::close(fd);
    abandon.fd = -1;
    if (closed != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporary.constData(), nativeTarget.constData()) != 0)
        error = errno;
    if (error)
        return fail(error);
    abandon.armed = false;
    syncFolder(folder);
    return {};
}

} // namespace framework

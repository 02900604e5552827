/*
 * Moves items into a freedesktop Trash and picks their names there. The Trash is the one under the
 * generic data location, unless an AccountTrash has named another. Each name is claimed by writing
 * its .trashinfo file before the item moves. A name counts as taken while either the file or its
 * info entry exists. If the move fails, the info file is removed again. An item on another volume
 * goes to that volume's Trash through Qt instead.
 */
#include "xdgtrash.h"

#include "framework/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace install::XdgTrash {

namespace {

// The Trash an AccountTrash names, else "".
QString &chosenRoot()
{
    // Function-local static, shared by every call; only AccountTrash writes it.
    static QString s_root;
    return s_root;
}

QString trashRoot()
{
    if (!chosenRoot().isEmpty())
        return chosenRoot();
    // On Linux, Qt takes this from XDG_DATA_HOME or ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash");
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Only the last folder of path gets owner-only permissions (0700); parents that mkpath creates
    // keep their default permissions.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool exists(const QString &path)
{
    // QFileInfo::exists follows links, so a dangling symlink would read as absent without the
    // isSymLink check.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The info file takes only the file name of the trashed path and always lies in the current root's
// info folder.
QString infoPath(const QString &trashedPath)
{
    return trashRoot() + QStringLiteral("/info/") + QFileInfo(trashedPath).fileName() +
           QStringLiteral(".trashinfo");
}

} // namespace

QString filesFolder()
{
    const QString root = trashRoot();
    // Both folders must exist; if either fails, the result is "" even though the other may have
    // been made.
    if (!makePrivateFolder(root + QStringLiteral("/files")) ||
        !makePrivateFolder(root + QStringLiteral("/info")))
        return QString();
    return root + QStringLiteral("/files");
}

QString rootFolder()
{
    return trashRoot();
}

QString target(const QString &displayName, const QDateTime &now)
{
    const QString files = trashRoot() + QStringLiteral("/files/");
    const QString info = trashRoot() + QStringLiteral("/info/");
    auto free = [&](const QString &name) {
        // Checking the info folder too means a name claimed by reserve stays taken before its item
        // arrives.
        return !exists(files + name) && !exists(info + name + QStringLiteral(".trashinfo"));
    };
    if (free(displayName))
        return files + displayName;
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const QString base = displayName + QLatin1Char(' ') + stamp;
    // The stamp follows the whole display name, so "Foo.app" becomes "Foo.app <stamp>.app".
    if (free(base + QStringLiteral(".app")))
        return files + base + QStringLiteral(".app");
    // Counts up from 2 until a free name turns up; there is no upper bound.
    for (int n = 2;; ++n) {
        const QString name = base + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".app");
        if (free(name))
            return files + name;
    }
}

framework::Result<QString> reserve(const QString &path, const QString &displayName)
{
    if (filesFolder().isEmpty())
        return framework::Failure(
            QStringLiteral("Could not create the Trash folder “%1”.").arg(trashRoot()));
    const QString destination = target(displayName);
    // The path is percent-encoded with '/' kept, and the deletion date is local time in ISO form.
    const QByteArray text =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    const QString info = infoPath(destination);
    if (const framework::Status written = framework::writeFileAtomically(info, text); !written)
        return framework::Failure(
            QStringLiteral("Could not write “%1”: %2").arg(info, written.cause()));
    return destination;
}

void release(const QString &trashedPath)
{
    QFile::remove(infoPath(trashedPath));
}

framework::Result<QString> moveToTrash(const QString &path, const QString &displayName)
{
    const framework::Result<QString> destination = reserve(path, displayName);
    if (!destination)
        return destination;
    if (std::rename(QFile::encodeName(path).constData(),
                    QFile::encodeName(*destination).constData()) == 0)
        return destination;
    // errno is saved before release, whose file calls may change it.
    const int cause = errno;
    release(*destination);
    if (cause == EXDEV) {
        // Another file system: its own Trash keeps the item on that volume.
        QString inTrash;
        if (QFile::moveToTrash(path, &inTrash))
            return inTrash;
    }
    // If the cross-volume move also fails, the message still gives the cause of the first rename
    // failure.
    return framework::Failure(QString::fromLocal8Bit(std::strerror(cause)));
}

QString accountHome()
{
    const struct passwd *account = ::getpwuid(::getuid());
    // An entry with no home, or one that is not an absolute path, gives "".
    if (!account || !account->pw_dir || account->pw_dir[0] != '/')
        return QString();
    return QFile::decodeName(account->pw_dir);
}

AccountTrash::AccountTrash(const QString &home)
    : m_previous(chosenRoot())
{
    // An empty home leaves the current root unchanged.
    if (!home.isEmpty())
        chosenRoot() = home + QStringLiteral("/.local/share/Trash");
}

AccountTrash::~AccountTrash()
{
    // Restoring the saved root lets nested instances unwind in reverse order.
    chosenRoot() = m_previous;
}

} // namespace install::XdgTrash

#include "xdgtrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace install::XdgTrash {

namespace {

QString trashRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash");
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

QString filesFolder()
{
    const QString root = trashRoot();
    if (!makePrivateFolder(root + QStringLiteral("/files")) ||
        !makePrivateFolder(root + QStringLiteral("/info")))
        return QString();
    return root + QStringLiteral("/files");
}

QString target(const QString &displayName, const QDateTime &now)
{
    const QString files = trashRoot() + QStringLiteral("/files/");
    const QString info = trashRoot() + QStringLiteral("/info/");
    auto free = [&](const QString &name) {
        return !exists(files + name) && !exists(info + name + QStringLiteral(".trashinfo"));
    };
    if (free(displayName))
        return files + displayName;
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const QString base = displayName + QLatin1Char(' ') + stamp;
    if (free(base + QStringLiteral(".app")))
        return files + base + QStringLiteral(".app");
    for (int n = 2;; ++n) {
        const QString name = base + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".app");
        if (free(name))
            return files + name;
    }
}

bool writeInfo(const QString &trashedPath, const QString &originalPath, QString *error)
{
    const QString name = QFileInfo(trashedPath).fileName();
    QSaveFile file(trashRoot() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    const QByteArray text =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(originalPath, "/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString moveToTrash(const QString &path, const QString &displayName, QString *error)
{
    if (filesFolder().isEmpty()) {
        if (error)
            *error = QStringLiteral("Could not create the Trash folder “%1”.").arg(trashRoot());
        return QString();
    }
    const QString destination = target(displayName);
    if (std::rename(QFile::encodeName(path).constData(),
                    QFile::encodeName(destination).constData()) == 0) {
        if (!writeInfo(destination, path, error))
            return QString();
        return destination;
    }
    const int cause = errno;
    if (cause == EXDEV) {
        // Another file system: its own Trash keeps the item on that volume.
        QString inTrash;
        if (QFile::moveToTrash(path, &inTrash))
            return inTrash;
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(cause));
    return QString();
}

} // namespace install::XdgTrash

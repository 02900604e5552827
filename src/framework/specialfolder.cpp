#include "specialfolder.h"

#include "framework/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString s_applications;

QString home()
{
    const QString h = qEnvironmentVariable("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

// An XDG base variable when it holds an absolute path, else the default below the home folder.
QString xdg(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return value;
    return home() + QLatin1Char('/') + QLatin1String(fallback);
}

// The first 64 KB of user-dirs.dirs (a file of a few lines), read only when it is a regular file:
// a pipe at its place would block the lookup for good. A link is followed, as it is only read and
// people keep their settings files in a folder of their own.
QByteArray readUserDirs()
{
    const QString path =
        QFileInfo(xdg("XDG_CONFIG_HOME", ".config") + QStringLiteral("/user-dirs.dirs"))
            .canonicalFilePath();
    return path.isEmpty() ? QByteArray() : regularfile::read(path, 64 * 1024).valueOr({});
}

// XDG_DESKTOP_DIR="$HOME/Desktop" in user-dirs.dirs.
QString desktopFromUserDirs()
{
    static const QRegularExpression line(QStringLiteral(R"(^\s*XDG_DESKTOP_DIR\s*=\s*"([^"]*)\")"));
    for (const QByteArray &bytes : readUserDirs().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(bytes));
        if (!m.hasMatch())
            continue;
        QString path = m.captured(1);
        if (path.startsWith(QLatin1String("$HOME")))
            path = home() + path.mid(5);
        return QDir::isAbsolutePath(path) ? path : QString();
    }
    return QString();
}

} // namespace

std::shared_ptr<FolderItem> SpecialFolder::Home()
{
    return FolderItem::Create(home());
}

std::shared_ptr<FolderItem> SpecialFolder::Temporary()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    return FolderItem::Create(QDir::isAbsolutePath(tmp) ? tmp : QStringLiteral("/tmp"));
}

std::shared_ptr<FolderItem> SpecialFolder::Desktop()
{
    const QString direct = qEnvironmentVariable("XDG_DESKTOP_DIR");
    if (QDir::isAbsolutePath(direct))
        return FolderItem::Create(direct);
    const QString configured = desktopFromUserDirs();
    return FolderItem::Create(configured.isEmpty() ? home() + QStringLiteral("/Desktop")
                                                   : configured);
}

std::shared_ptr<FolderItem> SpecialFolder::ApplicationData()
{
    return FolderItem::Create(xdg("XDG_DATA_HOME", ".local/share"));
}

std::shared_ptr<FolderItem> SpecialFolder::Caches()
{
    return FolderItem::Create(xdg("XDG_CACHE_HOME", ".cache"));
}

std::shared_ptr<FolderItem> SpecialFolder::Preferences()
{
    return FolderItem::Create(xdg("XDG_CONFIG_HOME", ".config"));
}

std::shared_ptr<FolderItem> SpecialFolder::State()
{
    return FolderItem::Create(xdg("XDG_STATE_HOME", ".local/state"));
}

std::shared_ptr<FolderItem> SpecialFolder::Runtime()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? FolderItem::Create(runtime) : nullptr;
}

std::shared_ptr<FolderItem> SpecialFolder::Applications()
{
    if (!s_applications.isEmpty())
        return FolderItem::Create(s_applications);
    const QString fromEnvironment = qEnvironmentVariable("GLARVIN_APPLICATIONS_DIR");
    if (QDir::isAbsolutePath(fromEnvironment))
        return FolderItem::Create(fromEnvironment);
    return FolderItem::Create(home() + QStringLiteral("/Applications"));
}

void SpecialFolder::setApplicationsFolder(const QString &path)
{
    s_applications = path;
}

std::shared_ptr<FolderItem> SpecialFolder::Backups()
{
    return FolderItem::Create(xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Backups"));
}

std::shared_ptr<FolderItem> SpecialFolder::Trash()
{
    return FolderItem::Create(xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Trash"));
}

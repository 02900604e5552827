#include "shellbridge.h"

#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/systemlog.h"

#include <QFile>
#include <QTextStream>

namespace shell {

QString localized(const QString &qualifiedName, const QString &english, const QString &language)
{
    return Localized(qualifiedName.toUtf8().constData(), english, language);
}

QString replaceFirst(const QString &text, const QString &placeholder, const QString &value)
{
    return Replace(text, placeholder, value);
}

QString replaceAll(const QString &text, const QString &placeholder, const QString &value)
{
    return ReplaceAll(text, placeholder, value);
}

void systemLog(const QString &line)
{
    SystemLog(line);
    const QString path = qEnvironmentVariable("GLARVIN_LOG_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&file) << line << '\n';
}

void openUrl(const QUrl &url)
{
    ShowURL(url);
}

void reveal(const QString &path)
{
    ShowURL(QUrl::fromLocalFile(path));
}

void registerHelpBook()
{
}

bool showHelpBook()
{
    return false;
}

FileItem fileItem(const QString &path)
{
    return FolderItem::Create(path);
}

QString filePath(const FileItem &item)
{
    return item ? item->NativePath() : QString();
}

QString fileName(const FileItem &item)
{
    return item ? item->Name() : QString();
}

} // namespace shell

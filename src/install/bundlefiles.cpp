/*
 * Opens bundles through the CFBundle wrapper and answers file questions with POSIX stat. bundleAt
 * turns any exception from opening a folder into null, and infoString accepts that null, so a path
 * that is not a bundle gives empty texts rather than an error.
 */
#include "bundlefiles.h"

#include "platform/cfbundle.h"
#include "platform/cfstring.h"

#include "framework/folderitem.h"

#include <QFile>

#include <sys/stat.h>

namespace install {

QString shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString infoString(const std::shared_ptr<CFBundle> &bundle, const char *key)
{
    if (!bundle)
        return QString();
    return CFString::ConvertToString(bundle->GetValue(std::make_shared<CFString>(key)), true);
}

std::shared_ptr<CFBundle> bundleAt(const QString &path)
{
    try {
        return CFBundle::CreateWithFolderitem(FolderItem::Create(path));
    } catch (const std::exception &) {
        return nullptr;
    }
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    // Equal device and inode numbers mean one file; when either path cannot be stat'ed the answer
    // is false.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool existsNoFollow(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool plainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

} // namespace install

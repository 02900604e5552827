/*
 * Forwards the shell's helpers to framework and platform calls, so the shell depends on them only
 * here. installLogFile is the one with logic of its own: it sends every system log line to the
 * file named by the environment, and reports a write failure once for each run of failures.
 */
#include "shellbridge.h"

#include "framework/endingnote.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/regularfile.h"
#include "framework/systemlog.h"

#include "platform/cfstring.h"
#include "platform/corefoundation.h"
#include "platform/folderitemextensions.h"

#include <atomic>

namespace shell {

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
}

void installLogFile()
{
    const QString path = qEnvironmentVariable("GLARVIN_LOG_FILE");
    // Unset or empty: the system log is left unchanged.
    if (path.isEmpty())
        return;
    framework::EndingNote::setLogFile(path);
    // Shared by every copy of the sink, so all calls see the same failure state.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    framework::setSystemLogSink([path, failing](const QString &line) {
        const framework::Status written = regularfile::append(path, line.toUtf8() + '\n');
        // The line saying so comes back here: it is not said again while the file still fails.
        // It goes to standard error as well: without a log daemon the system log keeps nothing.
        if (!written && !failing->exchange(true)) {
            const QString said =
                QStringLiteral("The log file %1 cannot be written: %2").arg(path, written.cause());
            qWarning("Glarvin: %s", qUtf8Printable(said));
            SystemLog(said);
        } else if (written)
            failing->store(false);
    });
}

void openUrl(const QUrl &url, const QString &name)
{
    ShowURL(url, name);
}

void reveal(const QString &path, const QString &name)
{
    FolderItemExtensions::Reveal(FolderItem::Create(path), name);
}

void registerHelpBook()
{
    CoreFoundation::AppleHelpRegister();
}

bool showHelpBook()
{
    // Registered on demand; the name is tested again afterwards to tell whether registering
    // worked.
    if (!CoreFoundation::HelpBookName())
        CoreFoundation::AppleHelpRegister();
    const bool registered = bool(CoreFoundation::HelpBookName());
    CoreFoundation::AppleHelpDisplayPage(QString(), QString());
    return registered;
}

void showHelpPage(const QString &page)
{
    if (!CoreFoundation::HelpBookName())
        CoreFoundation::AppleHelpRegister();
    CoreFoundation::AppleHelpDisplayPage(page, QString());
}

FileItem fileItem(const QString &path)
{
    return FolderItem::Create(path);
}

QString filePath(const FileItem &item)
{
    // A null item gives an empty path; fileName below does the same with the name.
    return item ? item->NativePath() : QString();
}

QString fileName(const FileItem &item)
{
    return item ? item->Name() : QString();
}

} // namespace shell

#pragma once

// The few services the application shell reaches through one door: localised texts, the system
// log, links, the file manager, the help book and file items.

#include "framework/dialogs.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class FolderItem;

namespace shell {

using FileItem = std::shared_ptr<FolderItem>;
using FileItemList = std::vector<FileItem>;

// Placeholder replacement ignoring case: the first occurrence, or all of them.
QString replaceFirst(const QString &text, const QString &placeholder, const QString &value);
QString replaceAll(const QString &text, const QString &placeholder, const QString &value);

// One line to the system log.
void systemLog(const QString &line);
// When GLARVIN_LOG_FILE names a file, every line of the system log, from every layer, is appended
// to it from now on (a line per line). A file that cannot be written is said once, on standard
// error and in the system log, each time it stops taking lines. The lines of framework::EndingNote
// go there too.
void installLogFile();

// Opens a link in the user's browser (or the opener tests installed); when it cannot, a message
// names it (`name`, as the user knows it: "the Glarvin Web Page") and says why.
void openUrl(const QUrl &url, const QString &name);

// Shows a file or folder in the file manager; when it cannot, a message names it (`name`, by
// default the item's folder or quoted name) and says why.
void reveal(const QString &path, const QString &name = QString());

// Registers the application's help book (failures go to the system log).
void registerHelpBook();
// Opens the help book at its start page; False when it cannot be shown.
bool showHelpBook();
// Opens a page of the help book ("GettingStarted.html").
void showHelpPage(const QString &page);

// A file item for an absolute path, and its path and name back.
FileItem fileItem(const QString &path);
QString filePath(const FileItem &item);
QString fileName(const FileItem &item);

} // namespace shell

#pragma once

// The few framework services the application shell calls, gathered in one place: localised texts,
// the system log, links, message dialogs, guarded calls and file items.

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class FolderItem;
class QWidget;

namespace shell {

using FileItem = std::shared_ptr<FolderItem>;
using FileItemList = std::vector<FileItem>;

// The text stored under a qualified name ("AppKit2011.kWindow") for the language (empty: the
// user's), or the English default.
QString localized(const QString &qualifiedName, const QString &english,
                  const QString &language = QString());

// Placeholder replacement ignoring case: the first occurrence, or all of them.
QString replaceFirst(const QString &text, const QString &placeholder, const QString &value);
QString replaceAll(const QString &text, const QString &placeholder, const QString &value);

// One line to the system log.
void systemLog(const QString &line);

// Shows a file or folder in the file manager.
void reveal(const QString &path);

// Opens a link in the user's browser (or the handler tests installed).
void openUrl(const QUrl &url);

// A message dialog: message, explanation, a default action button, an optional cancel button and
// an optional alternate button. Application-modal unless a parent is given for a sheet.
struct MessageDialog
{
    QString title;
    QString message;
    QString explanation;
    QString actionCaption;
    QString cancelCaption; // empty: the dialog's own caption
    QString alternateCaption;
    bool cancelVisible = false;
    bool alternateVisible = false;
    bool caution = false;
};

enum class DialogButton { Action, Cancel, Alternate, Other };

DialogButton showMessageDialog(const MessageDialog &dialog);
// Tests answer dialogs through this instead of showing them; empty restores the real dialogs.
using DialogAnswerer = std::function<DialogButton(const MessageDialog &)>;
void setDialogAnswerer(DialogAnswerer answerer);
// A message box with one OK button.
void showMessageBox(const QString &text);

// Registers the application's help book (failures go to the system log).
void registerHelpBook();

// Opens the help book at its start page; False when it cannot be shown.
bool showHelpBook();

// A file item for an absolute path, and its path back.
FileItem fileItem(const QString &path);
QString filePath(const FileItem &item);
QString fileName(const FileItem &item);

} // namespace shell

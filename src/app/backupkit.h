#pragma once

#include "framework/result.h"

#include <QDateTime>
#include <QString>

#include <memory>

class FolderItem;

// Keeps a copy of a file that a save is about to overwrite, in
// $XDG_DATA_HOME/Backups/<display name>/<date time>/<file name>, when the user asks for one.
namespace backupKit {

// Asks whether to back the file up before it is overwritten. True: the user cancelled and the
// caller must not overwrite the file. False: go on (backed up, declined, or no such file). A backup
// that could not be made is reported, and the user chooses between cancelling (True) and
// overwriting without a backup (False); it is never reported as made.
bool BackupFile(const std::shared_ptr<FolderItem> &file, const QString &type);

// The Backups folder, created when missing.
std::shared_ptr<FolderItem> rootBackupFolder();

// Shows the Backups folder in the file manager, or explains that there are none.
void ShowBackupFolder();

// Copies the file into a new backup folder named by the moment; returns the copy's path, or the
// reason.
framework::Result<QString> makeBackup(const FolderItem &file, const QDateTime &now);

// The backup folder name of a moment: the short date, a blank and the long time, with ":", "/" and
// "\" written as "-" so that it is one folder name.
QString folderName(const QDateTime &now);

QString BackupMessage(const QString &language = QString());
QString BackupExplaination(const QString &language = QString());
QString kBackup(const QString &language = QString());
QString kDontBackup(const QString &language = QString());

} // namespace backupKit

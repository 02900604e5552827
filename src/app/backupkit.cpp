/*
 * Offers a backup before a file is replaced, and makes that backup. BackupFile asks the user with
 * three buttons. On Backup it calls makeBackup, which copies the file into a new date-and-time
 * folder inside a folder named for the application under the Backups special folder. If that
 * fails, BackupFile asks once more whether to overwrite without a backup. makeBackup returns
 * either the copy's path or a Failure whose cause text goes into that second dialog, and
 * ShowBackupFolder reveals the root backups folder.
 */
#include "backupkit.h"

#include "app/appkit2011.h"
#include "app/application.h"
#include "app/shellbridge.h"

#include "framework/folderitem.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/specialfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstring>

namespace backupKit {

std::shared_ptr<FolderItem> rootBackupFolder()
{
    // The folder is made along with any missing parents and is returned either way; callers test
    // Exists themselves.
    const std::shared_ptr<FolderItem> root = SpecialFolder::Backups();
    if (!checked(root).Exists())
        QDir().mkpath(root->NativePath());
    return root;
}

// Joins the system locale's short date and long time. Colons and both kinds of slash become
// hyphens, so the stamp forms a single path component.
QString folderName(const QDateTime &now)
{
    const QLocale locale = QLocale::system();
    QString name = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                   locale.toString(now.time(), QLocale::LongFormat);
    for (const QChar c : {QLatin1Char(':'), QLatin1Char('/'), QLatin1Char('\\')})
        name.replace(c, QLatin1Char('-'));
    return name.trimmed();
}

framework::Result<QString> makeBackup(const FolderItem &file, const QDateTime &now)
{
    // A failure carries the text alone, or the text plus the C library's description of the error
    // code. For example, code ENOSPC in an English locale gives "The file could not be copied (No
    // space left on device)".
    const auto fail = [](const QString &what, int code) {
        return framework::Failure(
            code ? QStringLiteral("%1 (%2)").arg(what, QString::fromLocal8Bit(strerror(code)))
                 : what);
    };

    // Backups are grouped under a folder named after the application's display name.
    const std::shared_ptr<FolderItem> appFolder =
        checked(rootBackupFolder()).TrueChild(shell::application().DisplayName());
    if (!checked(appFolder).Exists() && !appFolder->CreateAsFolder())
        return fail(QStringLiteral("The backup folder could not be made"),
                    appFolder->LastErrorCode());

    // A new folder of its own, never one that exists already.
    const QString base = folderName(now);
    std::shared_ptr<FolderItem> stampFolder;
    // Tries the base name, then "base 2" and so on up to "base 999". Only EEXIST moves on to the
    // next name; any other error ends the backup, and a null candidate is skipped.
    for (int n = 1; n < 1000 && !stampFolder; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n);
        auto candidate = appFolder->TrueChild(name);
        if (candidate && candidate->CreateAsFolder())
            stampFolder = candidate;
        else if (candidate && candidate->LastErrorCode() != EEXIST)
            return fail(QStringLiteral("The backup folder could not be made"),
                        candidate->LastErrorCode());
    }
    // When all 999 names are taken, the failure is reported as EEXIST.
    if (!stampFolder)
        return fail(QStringLiteral("The backup folder could not be made"), EEXIST);

    const std::shared_ptr<FolderItem> copy = stampFolder->TrueChild(file.Name());
    // CopyFileTo is not const: copy through a fresh item. A link is copied as a link, so a linked
    // file is copied from the file it names: the save replaces that file's content.
    const QString resolved = QFileInfo(file.NativePath()).canonicalFilePath();
    // When the path cannot be resolved, canonicalFilePath is empty (for example, the file no
    // longer exists), and the original path is used.
    const std::shared_ptr<FolderItem> source =
        FolderItem::Create(resolved.isEmpty() ? file.NativePath() : resolved);
    // On any failure the partial copy and the new stamp folder are both deleted, so no broken
    // backup is left behind. The error code is read before those deletes can change it.
    if (!checked(source).CopyFileTo(checked(copy))) {
        const int code = source->LastErrorCode();
        copy->Delete();
        stampFolder->Delete();
        return fail(QStringLiteral("The file could not be copied"), code);
    }
    // A size mismatch counts as a failure even when the copy call succeeded.
    if (copy->Length() != source->Length()) {
        copy->Delete();
        stampFolder->Delete();
        return fail(QStringLiteral("The copy is incomplete"), 0);
    }
    return copy->NativePath();
}

// Returns True only when the user cancels, either at the first dialog or at the failure dialog. It
// returns False when the backup is made, when Don't Backup is chosen, or when Overwrite Without
// Backup is chosen.
bool BackupFile(const std::shared_ptr<FolderItem> &file, const QString &type)
{
    if (!checked(file).Exists())
        return false;

    const QString name = file->DisplayName();
    MessageDialog dialog;
    // <filename> is replaced by the file's display name and <type> by the caller's word.
    dialog.message =
        shell::replaceAll(shell::replaceAll(BackupMessage(), QStringLiteral("<filename>"), name),
                          QStringLiteral("<type>"),
                          type);
    dialog.explanation =
        shell::replaceAll(BackupExplaination(), QStringLiteral("<filename>"), name);
    dialog.actionCaption = shell::replaceAll(kBackup(), QStringLiteral("<type>"), type);
    dialog.cancelVisible = true;
    dialog.alternateCaption = kDontBackup();
    dialog.alternateVisible = true;

    switch (ShowMessageDialog(dialog)) {
    case DialogButton::Action: {
        const framework::Result<QString> backup = makeBackup(*file, QDateTime::currentDateTime());
        if (backup)
            return false;
        MessageDialog failed;
        failed.icon = MessageDialog::Icon::Caution;
        failed.message = QStringLiteral("\u201C%1\u201D could not be backed up.").arg(name);
        failed.explanation =
            backup.cause() +
            QStringLiteral(". If you overwrite it now, the original cannot be brought back.");
        failed.actionCaption = QStringLiteral("Overwrite Without Backup");
        failed.cancelVisible = true;
        // With Cancel as the default, only an explicit Overwrite choice lets the call return
        // False.
        failed.defaultButton = DialogButton::Cancel;
        return ShowMessageDialog(failed) != DialogButton::Action;
    }
    case DialogButton::Cancel:
        return true;
    case DialogButton::Alternate:
        break;
    }
    return false;
}

void ShowBackupFolder()
{
    const std::shared_ptr<FolderItem> root = rootBackupFolder();
    // rootBackupFolder tries to make the folder first, so the message below shows only when the
    // folder still does not exist after that attempt.
    if (checked(root).Exists()) {
        shell::reveal(checked(rootBackupFolder()).NativePath(),
                      QStringLiteral("the backup folder"));
        return;
    }
    MsgBox(QStringLiteral("Currently there are not any backups") + QStringLiteral("\n\n") +
           QStringLiteral("When you try to overwrite a file ") +
           QStringLiteral("you are asked if you want to backup the original, if you "
                          "choose to backup the file, you can find ") +
           QStringLiteral("it here."));
}

} // namespace backupKit

// Defines the localisable texts of backupKit in the backupKit group; BackupFile fills in their
// <type> and <filename> placeholders.
#define GLARVIN_BACKUPKIT_TEXT(name, english)                                                      \
    GLARVIN_LOCALIZED_TEXT(backupKit, "backupKit", name, english)

GLARVIN_BACKUPKIT_TEXT(
    BackupMessage,
    QStringLiteral("You're about to replace the <type> \"<filename>\", would you like to take a "
                   "backup incase you want the original <type> back at some point?"))
GLARVIN_BACKUPKIT_TEXT(
    BackupExplaination,
    QStringLiteral(
        "Taking a backup of \"<filename>\" is the safest bet as it means you'll be able to "
        "retreive the original when you need it. If you don't backup and decide that you don't "
        "like the new version, you may not be able to go back to the older version."))
GLARVIN_BACKUPKIT_TEXT(kBackup, QStringLiteral("&Backup <type>"))
GLARVIN_BACKUPKIT_TEXT(kDontBackup, QStringLiteral("&Don't Backup"))

#undef GLARVIN_BACKUPKIT_TEXT

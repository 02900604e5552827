/*
 * Tests backupKit's dialog-driven BackupFile and the lower-level makeBackup and folderName inside
 * a temporary home. The dialogs stub is loaded with answers in the order the dialogs will be
 * shown. The tests then check the dialogs shown, the return value and the dated folders under
 * dataHome/Backups/Glarvin. BackupFile returns true only when the user cancelled, both after the
 * first question and after a failed backup; declining, a finished backup and a missing file all
 * return false.
 */
#include "shellfixture.h"

#include "app/backupkit.h"

#include "framework/folderitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Results of open and write are not checked; the path is returned so a call can be used inline.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QStringList backupFolders(const QString &dataHome)
{
    // Returns only subfolder names; a missing Backups folder gives an empty list.
    return QDir(dataHome + QStringLiteral("/Backups/Glarvin"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(ShellTest, BackupCopiesTheFileByteForByte)
{
    makeApp();
    QByteArray bytes;
    // i * 7 runs through all 256 byte values, since 7 has no common factor with 256, and the file
    // is over 64 KiB, so cmp catches a copy that is cut short or has any byte changed.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7));
    const QString original = writeFile(home().path() + QStringLiteral("/Sunset.jpg"), bytes);
    // Action is the "Backup file" button; false means the caller may go on and replace the file.
    dialogs->answer(DialogButton::Action);
    EXPECT_FALSE(backupKit::BackupFile(FolderItem::Create(original), QStringLiteral("file")));

    ASSERT_EQ(dialogs->shown().size(), 1);
    const MessageDialog &d = dialogs->shown().first();
    EXPECT_EQ(
        d.message,
        QStringLiteral("You're about to replace the file \"Sunset.jpg\", would you like "
                       "to take a backup incase you want the original file back at some point?"));
    EXPECT_EQ(d.actionCaption, QStringLiteral("&Backup file"));
    EXPECT_EQ(d.alternateCaption, QStringLiteral("&Don't Backup"));
    EXPECT_TRUE(d.explanation.startsWith(
        QStringLiteral("Taking a backup of \"Sunset.jpg\" is the safest bet")));

    const QStringList folders = backupFolders(home().dataHome());
    ASSERT_EQ(folders.size(), 1);
    // The dated folder name must carry no colon.
    EXPECT_FALSE(folders.first().contains(QLatin1Char(':')));
    const QString copy = home().dataHome() + QStringLiteral("/Backups/Glarvin/") + folders.first() +
                         QStringLiteral("/Sunset.jpg");
    // cmp -s exits with 0 only when both files are identical.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), original, copy}), 0);
}

TEST_F(ShellTest, BackupOfALinkedFileHoldsTheContentNotTheLink)
{
    // A save replaces what the link points to; a backup that is only a copy of the link would
    // show the new picture (or, for a relative link, nothing at all).
    makeApp();
    QDir().mkpath(home().path() + QStringLiteral("/shoots"));
    const QString real =
        writeFile(home().path() + QStringLiteral("/shoots/Dusk.jpg"), "old picture");
    const struct
    {
        const char *name;
        QString target;
    } cases[] = {{"Absolute.jpg", real}, {"Relative.jpg", QStringLiteral("shoots/Dusk.jpg")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = home().path() + QLatin1Char('/') + QLatin1String(c.name);
        // One absolute link and one relative link, the relative one resolved against the folder
        // holding the link.
        ASSERT_TRUE(QFile::link(c.target, link));
        const framework::Result<QString> made =
            backupKit::makeBackup(*FolderItem::Create(link), QDateTime::currentDateTime());
        // An empty path means makeBackup failed; its cause is printed with the assertion.
        const QString copy = made.valueOr({});
        ASSERT_FALSE(copy.isEmpty()) << made.cause().toStdString();
        EXPECT_EQ(QFileInfo(copy).fileName(), QLatin1String(c.name));
        EXPECT_FALSE(QFileInfo(copy).isSymLink());
        // The real file is rewritten after the backup; the backup must still hold the old bytes,
        // and it is put back for the next case.
        writeFile(real, "new picture");
        QFile backup(copy);
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_EQ(backup.readAll(), QByteArray("old picture"));
        writeFile(real, "old picture");
    }
}

TEST_F(ShellTest, CancelAndDontBackupCopyNothing)
{
    makeApp();
    const QString original = writeFile(home().path() + QStringLiteral("/a.jpg"), "x");
    // Cancel returns true, telling the caller to stop; Alternate ("Don't Backup") returns false
    // and copies nothing.
    dialogs->answer(DialogButton::Cancel);
    EXPECT_TRUE(backupKit::BackupFile(FolderItem::Create(original), QStringLiteral("file")));
    dialogs->answer(DialogButton::Alternate);
    EXPECT_FALSE(backupKit::BackupFile(FolderItem::Create(original), QStringLiteral("file")));
    EXPECT_TRUE(backupFolders(home().dataHome()).isEmpty());
    // A file that does not exist: nothing shown, go on.
    EXPECT_FALSE(backupKit::BackupFile(
        FolderItem::Create(home().path() + QStringLiteral("/none.jpg")), QStringLiteral("file")));
    // Only the two questions above were shown: a missing file asks nothing.
    EXPECT_EQ(dialogs->shown().size(), 2);
}

TEST_F(ShellTest, AFailedBackupIsReportedAndTheUserChooses)
{
    makeApp();
    const QString original = writeFile(home().path() + QStringLiteral("/Sunset.jpg"), "photo");
    // Backups cannot be made: the Backups folder is a file.
    writeFile(home().dataHome() + QStringLiteral("/Backups"), "not a folder");
    // Each row pairs the answer given on the failure dialog with the value BackupFile must return.
    for (const auto &[answer, cancelled] :
         {std::pair{DialogButton::Cancel, true}, std::pair{DialogButton::Action, false}}) {
        dialogs->clear();
        dialogs->answer(DialogButton::Action); // back up
        dialogs->answer(answer);               // then, on the failure
        EXPECT_EQ(backupKit::BackupFile(FolderItem::Create(original), QStringLiteral("file")),
                  cancelled);
        ASSERT_EQ(dialogs->shown().size(), 2);
        const MessageDialog &failure = dialogs->shown().at(1);
        EXPECT_TRUE(failure.message.contains(QStringLiteral("Sunset.jpg")));
        EXPECT_EQ(failure.actionCaption, QStringLiteral("Overwrite Without Backup"));
        EXPECT_TRUE(failure.cancelVisible);
        // The failure dialog offers to overwrite without a backup, but Cancel is its default
        // button.
        EXPECT_EQ(failure.defaultButton, DialogButton::Cancel);
    }
}

TEST_F(ShellTest, BackupsOfOneMomentNeverCollideAndNamesHoldNoSlash)
{
    makeApp();
    const QString original = writeFile(home().path() + QStringLiteral("/a.jpg"), "one");
    // A fixed moment gives both calls the same folderName, so the second must take the " 2"
    // variant instead of overwriting the first.
    const QDateTime moment(QDate(2026, 12, 14), QTime(8, 30, 15));
    const QString first = backupKit::makeBackup(*FolderItem::Create(original), moment).valueOr({});
    const QString second = backupKit::makeBackup(*FolderItem::Create(original), moment).valueOr({});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.contains(backupKit::folderName(moment) + QStringLiteral(" 2/")));
    EXPECT_FALSE(backupKit::folderName(moment).contains(QLatin1Char('/')));
    EXPECT_FALSE(backupKit::folderName(moment).contains(QLatin1Char(':')));
}

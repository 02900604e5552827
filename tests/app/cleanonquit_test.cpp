/*
 * Tests CleanOnQuit inside a temporary home. Child(name) gives an item that does not exist yet,
 * placed in a fresh private folder named by 18 hex digits under the configured root, or under
 * TMPDIR when no root can be made. moduleState::releaseAll() runs the end-of-program cleanup,
 * which removes the current root or those fallback folders, together with links they hold, but not
 * what the links point to. deletableRoot and GnerateUID are tested directly.
 */
#include "shellfixture.h"

#include "framework/folderitem.h"
#include "framework/modulestate.h"
#include "platform/cleanonquit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

TEST_F(ShellTest, EveryChildLivesInAFreshPrivateFolderAndTheRootGoesAtTheEnd)
{
    makeApp();
    // The same name twice must still give two separate folders.
    const auto first = CleanOnQuit::Child(QStringLiteral("alignedImages"));
    const auto second = CleanOnQuit::Child(QStringLiteral("alignedImages"));
    ASSERT_TRUE(first && second);
    const QString root = home().cacheHome() + QStringLiteral("/Cleanup At Startup/Glarvin");
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{18}$"));
    for (const auto &child : {first, second}) {
        EXPECT_FALSE(child->Exists());
        EXPECT_EQ(child->Name(), QStringLiteral("alignedImages"));
        const QFileInfo folder(child->Parent()->NativePath());
        EXPECT_TRUE(folder.isDir());
        EXPECT_EQ(folder.absolutePath(), root);
        EXPECT_TRUE(hex.match(folder.fileName()).hasMatch()) << folder.fileName().toStdString();
        // The folder must not be readable by group or others.
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    EXPECT_NE(first->Parent()->NativePath(), second->Parent()->NativePath());

    // Contents of every kind, and a link to a file outside that must survive.
    QDir().mkpath(first->NativePath() + QStringLiteral("/nested"));
    QFile(first->NativePath() + QStringLiteral("/nested/a.tif")).open(QIODevice::WriteOnly);
    const QString outside = home().path() + QStringLiteral("/keep.jpg");
    {
        QFile keep(outside);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("photo");
    }
    // Links to a file and to the home folder: the cleanup may remove the links but never their
    // targets.
    ASSERT_TRUE(QFile::link(outside, first->NativePath() + QStringLiteral("/link.jpg")));
    ASSERT_TRUE(QFile::link(home().path(), first->NativePath() + QStringLiteral("/home-link")));

    moduleState::releaseAll();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(home().path() + QStringLiteral("/home")));
}

TEST_F(ShellTest, ARootRemovedWhileRunningIsMadeAgain)
{
    makeApp();
    CleanOnQuit::Configure(nullptr);
    // RootFolder is read right after, so Configure(nullptr) leaves a root set.
    const QString root = CleanOnQuit::RootFolder->NativePath();
    ASSERT_TRUE(QDir(root).removeRecursively());
    // Child makes the removed root again and places its folder inside it.
    const auto child = CleanOnQuit::Child(QStringLiteral("x"));
    EXPECT_TRUE(QFileInfo(child->Parent()->NativePath()).isDir());
    EXPECT_TRUE(child->NativePath().startsWith(root + QLatin1Char('/')));
}

TEST_F(ShellTest, ARootChosenAfterTheFirstIsGoneIsTheOneDeletedAtTheEnd)
{
    makeApp();
    const QString cleanup = home().path() + QStringLiteral("/Cleanup At Startup");
    ASSERT_TRUE(QDir().mkpath(cleanup));
    CleanOnQuit::Configure(FolderItem::Create(cleanup + QStringLiteral("/first")));
    ASSERT_TRUE(QDir(cleanup + QStringLiteral("/first")).removeRecursively());
    const QString second = cleanup + QStringLiteral("/second");
    // The second root replaces the removed first, so releaseAll must remove this one.
    CleanOnQuit::Configure(FolderItem::Create(second));
    const auto child = CleanOnQuit::Child(QStringLiteral("x"));
    ASSERT_TRUE(child->NativePath().startsWith(second + QLatin1Char('/')));
    moduleState::releaseAll();
    EXPECT_FALSE(QFileInfo::exists(second)) << "the scratch files of the new root stay behind";
}

TEST_F(ShellTest, WhenTheRootCannotBeMadeChildUsesAFreshPrivateFolderDeletedAtTheEnd)
{
    makeApp();
    // The cache folder is a file: no root can be made there.
    QDir(home().cacheHome()).removeRecursively();
    // Replaces the cache folder with a regular file, so no root can be made under it.
    QFile(home().cacheHome()).open(QIODevice::WriteOnly);
    const auto child = CleanOnQuit::Child(QStringLiteral("unalignedImages"));
    ASSERT_TRUE(child);
    const QFileInfo folder(child->Parent()->NativePath());
    EXPECT_TRUE(folder.isDir());
    // The fallback folder sits directly in TMPDIR.
    EXPECT_TRUE(folder.absolutePath() == QDir(qEnvironmentVariable("TMPDIR")).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    const auto again = CleanOnQuit::Child(QStringLiteral("unalignedImages"));
    // A second Child gets another fresh folder rather than reusing the first.
    EXPECT_NE(again->Parent()->NativePath(), folder.absoluteFilePath())
        << "never a fixed shared name";
    moduleState::releaseAll();
    EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath()));
}

// Only a folder strictly inside "Cleanup At Startup" is deletable, with or without a trailing
// slash; the folder itself, its "..", another parent and "/" are not.
TEST(CleanOnQuitRoot, OnlyFoldersStrictlyInsideCleanupAtStartupAreDeleted)
{
    const struct
    {
        const char *path;
        bool deletable;
    } cases[] = {
        {"/home/u/.cache/Cleanup At Startup/Glarvin", true},
        {"/home/u/.cache/Cleanup At Startup/Glarvin/", true},
        {"/home/u/.cache/Cleanup At Startup/", false},
        {"/home/u/.cache/Cleanup At Startup", false},
        {"/home/u/.cache/Cleanup At Startup/..", false},
        {"/home/u/.cache/Other/Glarvin", false},
        {"/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanOnQuit::DestructionManager::deletableRoot(QString::fromLatin1(c.path)),
                  c.deletable)
            << c.path;
}

TEST(CleanOnQuitUid, EighteenLowerCaseHexDigitsThatDiffer)
{
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{18}$"));
    QSet<QString> seen;
    // 200 calls must give 200 distinct values, each exactly 18 lower-case hex digits.
    for (int i = 0; i < 200; ++i) {
        const QString uid = CleanOnQuit::GnerateUID();
        EXPECT_TRUE(hex.match(uid).hasMatch()) << uid.toStdString();
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 200);
}

/*
 * Exercises FolderItem and SpecialFolder against a temporary home folder with a work folder inside
 * it. The covered ground is path cleaning, sorted 1-based listing, how Child and Item follow links
 * while TrueChild and TrueItem keep them, deleting, copying and moving without following or
 * replacing anything, errno results in LastErrorCode, dates, file URLs and shell escaping. Special
 * folders are shown to reread the environment and the user-dirs settings file on every call. The
 * fixture's helpers create files with their parent folders, read files back, and make symbolic
 * links.
 */
#include "framework/folderitem.h"
#include "framework/specialfolder.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

class FolderItemTest : public testenv::TempHomeTest
{
protected:
    QString root() const { return m_root; }
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Test files go in a work folder under the temporary home, so counts of entries in root()
        // are not affected by anything the base fixture puts in the home folder.
        m_root = home().path() + QStringLiteral("/work");
        QDir().mkpath(m_root);
    }
    QString write(const QString &relative, const QByteArray &content)
    {
        const QString path = m_root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing file reads as "<missing>" rather than empty, so a deleted file cannot be
        // mistaken for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void link(const QString &target, const QString &at)
    {
        // symlink takes the target first and the new link's path second. Dangling targets are
        // allowed.
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

private:
    QString m_root;
};

} // namespace

TEST_F(FolderItemTest, AMissingPathAnswersWithoutRaising)
{
    // Name is taken from the path text alone, so it works on an item that does not exist. Child of
    // a missing folder still gives an item, just one that does not exist either.
    FolderItem missing(root() + QStringLiteral("/nowhere/file.jpg"));
    EXPECT_FALSE(missing.Exists());
    EXPECT_FALSE(missing.Directory());
    EXPECT_EQ(missing.Length(), 0);
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_EQ(missing.Item(1), nullptr);
    EXPECT_FALSE(missing.ModificationDate().has_value());
    EXPECT_EQ(missing.Name(), QStringLiteral("file.jpg"));
    ASSERT_NE(missing.Child(QStringLiteral("x")), nullptr);
    EXPECT_FALSE(missing.Child(QStringLiteral("x"))->Exists());
    EXPECT_FALSE(missing.Delete());
    // A failed Delete reports through its return value and leaves the errno-style cause in
    // LastErrorCode instead of raising.
    EXPECT_EQ(missing.LastErrorCode(), ENOENT);
}

TEST_F(FolderItemTest, PathsAreCleanedWithoutResolvingLinks)
{
    // "." and "b/.." are collapsed and the trailing slash is dropped purely as text. Root has no
    // parent, and "/a" has root as its parent.
    EXPECT_EQ(FolderItem(QStringLiteral("/a/b/../c/./d/")).NativePath(), QStringLiteral("/a/c/d"));
    EXPECT_EQ(FolderItem(QStringLiteral("/")).Parent(), nullptr);
    EXPECT_EQ(FolderItem(QStringLiteral("/a")).Parent()->NativePath(), QStringLiteral("/"));
    EXPECT_EQ(FolderItem(QStringLiteral("/a/b")).Parent()->NativePath(), QStringLiteral("/a"));
    const FolderItem folder(root());
    // Only a single plain name is a valid child. Empty names, "." and "..", and anything with a
    // slash give null, which keeps Child from leaving the folder.
    for (const char *bad : {"", ".", "..", "a/b", "../x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(folder.Child(QString::fromLatin1(bad)), nullptr);
        EXPECT_EQ(folder.TrueChild(QString::fromLatin1(bad)), nullptr);
    }
}

TEST_F(FolderItemTest, ItemsAreSortedOneBasedAndChildResolvesLinksWhileTrueChildDoesNot)
{
    write(QStringLiteral("b.jpg"), "b");
    write(QStringLiteral("a.jpg"), "a");
    QDir().mkpath(root() + QStringLiteral("/target"));
    link(root() + QStringLiteral("/target"), root() + QStringLiteral("/c-link"));
    const FolderItem folder(root());
    // The four entries sort as a.jpg, b.jpg, c-link and target. Indexes start at 1, so 0 and 5 are
    // out of range.
    ASSERT_EQ(folder.Count(), 4);
    EXPECT_EQ(folder.Item(1)->Name(), QStringLiteral("a.jpg"));
    EXPECT_EQ(folder.Item(2)->Name(), QStringLiteral("b.jpg"));
    EXPECT_EQ(folder.Item(0), nullptr);
    EXPECT_EQ(folder.Item(5), nullptr);
    // Item 3 is the link: resolved by Item, kept by TrueItem.
    EXPECT_EQ(folder.Item(3)->NativePath(), root() + QStringLiteral("/target"));
    // Item follows the link to its target folder. TrueItem keeps the link itself, which is an
    // alias and not a directory.
    EXPECT_TRUE(folder.Item(3)->Directory());
    EXPECT_TRUE(folder.TrueItem(3)->Alias());
    EXPECT_FALSE(folder.TrueItem(3)->Directory());
    EXPECT_TRUE(folder.Child(QStringLiteral("c-link"))->Directory());
    EXPECT_FALSE(folder.TrueChild(QStringLiteral("c-link"))->Directory());
    // A dangling link exists and stays a link.
    link(root() + QStringLiteral("/gone"), root() + QStringLiteral("/dangling"));
    // Exists is true for the link even though its target is missing, so existence here means the
    // path entry is there, not that the link resolves.
    EXPECT_TRUE(folder.Child(QStringLiteral("dangling"))->Exists());
    EXPECT_TRUE(folder.Child(QStringLiteral("dangling"))->Alias());
    // Count reads the folder afresh.
    EXPECT_EQ(folder.Count(), 5);
}

TEST_F(FolderItemTest, DeletingALinkNeverTouchesItsTarget)
{
    write(QStringLiteral("keep/photo.jpg"), "precious");
    link(root() + QStringLiteral("/keep"), root() + QStringLiteral("/folder-link"));
    link(root() + QStringLiteral("/keep/photo.jpg"), root() + QStringLiteral("/file-link"));
    write(QStringLiteral("doomed/inner.txt"), "x");
    link(root() + QStringLiteral("/keep"), root() + QStringLiteral("/doomed/escape"));

    FolderItem folderLink(root() + QStringLiteral("/folder-link"));
    // Delete on a link to a folder removes only the link, and DeleteAll on a file link also
    // removes only the link.
    EXPECT_TRUE(folderLink.Delete());
    FolderItem fileLink(root() + QStringLiteral("/file-link"));
    EXPECT_TRUE(fileLink.DeleteAll());
    FolderItem doomed(root() + QStringLiteral("/doomed"));
    EXPECT_TRUE(doomed.DeleteAll());

    EXPECT_FALSE(folderLink.Exists());
    EXPECT_FALSE(fileLink.Exists());
    EXPECT_FALSE(doomed.Exists());
    EXPECT_EQ(read(root() + QStringLiteral("/keep/photo.jpg")), QByteArray("precious"));
}

TEST_F(FolderItemTest, DeleteRemovesAFolderOnlyWhenItIsEmpty)
{
    write(QStringLiteral("full/a.txt"), "a");
    FolderItem full(root() + QStringLiteral("/full"));
    // Delete refuses a folder that still has entries and reports ENOTEMPTY. Use DeleteAll to
    // remove a whole tree.
    EXPECT_FALSE(full.Delete());
    EXPECT_EQ(full.LastErrorCode(), ENOTEMPTY);
    EXPECT_TRUE(full.Exists());
    FolderItem empty(root() + QStringLiteral("/empty"));
    EXPECT_TRUE(empty.CreateAsFolder());
    // A successful call resets LastErrorCode to 0. Creating a folder that already exists fails
    // with EEXIST.
    EXPECT_EQ(empty.LastErrorCode(), 0);
    EXPECT_FALSE(empty.CreateAsFolder());
    EXPECT_EQ(empty.LastErrorCode(), EEXIST);
    EXPECT_TRUE(empty.Delete());
    EXPECT_FALSE(empty.Exists());
}

TEST_F(FolderItemTest, CopyGoesIntoAFolderOrToANameAndNeverReplaces)
{
    const QByteArray content(100000, 'p');
    write(QStringLiteral("src/photo.jpg"), content);
    write(QStringLiteral("existing.jpg"), "old");
    QDir().mkpath(root() + QStringLiteral("/dest"));
    FolderItem photo(root() + QStringLiteral("/src/photo.jpg"));

    // When the destination is an existing folder the copy goes inside it under the same name.
    // Otherwise the destination path becomes the copy's name.
    EXPECT_TRUE(photo.CopyFileTo(FolderItem(root() + QStringLiteral("/dest"))));
    EXPECT_EQ(read(root() + QStringLiteral("/dest/photo.jpg")), content);
    EXPECT_TRUE(photo.CopyFileTo(FolderItem(root() + QStringLiteral("/renamed.jpg"))));
    EXPECT_EQ(read(root() + QStringLiteral("/renamed.jpg")), content);

    // An existing file is never replaced. The call fails with EEXIST and the old content stays as
    // it was.
    EXPECT_FALSE(photo.CopyFileTo(FolderItem(root() + QStringLiteral("/existing.jpg"))));
    EXPECT_EQ(photo.LastErrorCode(), EEXIST);
    EXPECT_EQ(read(root() + QStringLiteral("/existing.jpg")), QByteArray("old"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files).size(), 2);
}

TEST_F(FolderItemTest, CopyOfAFolderKeepsLinksAsLinks)
{
    write(QStringLiteral("tree/sub/a.txt"), "a");
    write(QStringLiteral("outside.txt"), "out");
    link(root() + QStringLiteral("/outside.txt"), root() + QStringLiteral("/tree/sub/ln"));
    FolderItem tree(root() + QStringLiteral("/tree"));
    // Copying a folder recurses into subfolders and recreates links as links, rather than copying
    // what they point to.
    ASSERT_TRUE(tree.CopyFileTo(FolderItem(root() + QStringLiteral("/copy"))));
    EXPECT_EQ(read(root() + QStringLiteral("/copy/sub/a.txt")), QByteArray("a"));
    EXPECT_TRUE(FolderItem(root() + QStringLiteral("/copy/sub/ln")).Alias());
    // A folder cannot be copied into itself.
    EXPECT_FALSE(tree.CopyFileTo(FolderItem(root() + QStringLiteral("/tree/sub"))));
}

TEST_F(FolderItemTest, MoveRenamesAndFollowsTheItem)
{
    write(QStringLiteral("a.txt"), "a");
    write(QStringLiteral("b.txt"), "b");
    FolderItem a(root() + QStringLiteral("/a.txt"));
    // Moving onto an existing file fails the same way a copy does, leaving b.txt as it was.
    EXPECT_FALSE(a.MoveFileTo(FolderItem(root() + QStringLiteral("/b.txt"))));
    EXPECT_EQ(read(root() + QStringLiteral("/b.txt")), QByteArray("b"));
    QDir().mkpath(root() + QStringLiteral("/dest"));
    EXPECT_TRUE(a.MoveFileTo(FolderItem(root() + QStringLiteral("/dest"))));
    // After a successful move the item's own path is updated to the new location, so later calls
    // on it act on the moved file.
    EXPECT_EQ(a.NativePath(), root() + QStringLiteral("/dest/a.txt"));
    EXPECT_EQ(read(a.NativePath()), QByteArray("a"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/a.txt")));
}

TEST_F(FolderItemTest, LengthAndModificationDate)
{
    write(QStringLiteral("f.bin"), QByteArray(1234, 'x'));
    FolderItem f(root() + QStringLiteral("/f.bin"));
    EXPECT_EQ(f.Length(), 1234);
    // A folder reports length 0, not the size of what it holds.
    EXPECT_EQ(FolderItem(root()).Length(), 0);
    const Date when(2020, 7, 1, 12, 30, 15);
    // The date has whole seconds, so the test expects to read back exactly the same Date.
    ASSERT_TRUE(f.setModificationDate(when));
    ASSERT_TRUE(f.ModificationDate().has_value());
    EXPECT_EQ(*f.ModificationDate(), when);
    EXPECT_TRUE(f.CreationDate().has_value());
}

TEST_F(FolderItemTest, UrlPathIsPercentEncodedAndReadBack)
{
    struct Case
    {
        const char *path;
        const char *url;
    };
    // Spaces, UTF-8 bytes and the URL-special characters # ? % are percent-encoded, with UTF-8
    // bytes in uppercase hex. Reading the URL back must give the original path.
    const Case cases[] = {
        {"/tmp/My Photos/a.jpg", "file:///tmp/My%20Photos/a.jpg"},
        {"/tmp/caf\xc3\xa9.jpg", "file:///tmp/caf%C3%A9.jpg"},
        {"/tmp/a#b?c%d.jpg", "file:///tmp/a%23b%3Fc%25d.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const FolderItem item(QString::fromUtf8(c.path));
        EXPECT_EQ(item.URLPath(), QLatin1String(c.url));
        auto back = FolderItem::CreateFromURLPath(QLatin1String(c.url));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->NativePath(), QString::fromUtf8(c.path));
    }
    // A folder's URL ends with a slash.
    EXPECT_TRUE(FolderItem(root()).URLPath().endsWith(QLatin1Char('/')));
    // Only local file URLs convert back. Other schemes, plain relative names, empty text and a
    // file URL naming another host all give null.
    for (const char *notFile :
         {"https://example.com/a.jpg", "a.jpg", "", "file://otherhost/a.jpg"}) {
        SCOPED_TRACE(notFile);
        EXPECT_EQ(FolderItem::CreateFromURLPath(QLatin1String(notFile)), nullptr);
    }
}

TEST_F(FolderItemTest, ShellPathEscapesEveryShellCharacter)
{
    const FolderItem item(QStringLiteral("/tmp/a b$(x)`y`\"z'.jpg"));
    // Each shell-special character, including space, $, parentheses, backquotes and both quote
    // marks, gets its own backslash rather than being wrapped in quotes.
    EXPECT_EQ(item.ShellPath(), QStringLiteral("/tmp/a\\ b\\$\\(x\\)\\`y\\`\\\"z\\'.jpg"));
}

TEST_F(FolderItemTest, SpecialFoldersFollowTheEnvironmentAtEveryCall)
{
    // Each special folder comes from the environment the fixture set up. Backups lives under the
    // data folder and Applications under home unless overridden.
    EXPECT_EQ(SpecialFolder::Home()->NativePath(), home().home());
    EXPECT_EQ(SpecialFolder::ApplicationData()->NativePath(), home().dataHome());
    EXPECT_EQ(SpecialFolder::Caches()->NativePath(), home().cacheHome());
    EXPECT_EQ(SpecialFolder::Preferences()->NativePath(), home().configHome());
    EXPECT_EQ(SpecialFolder::State()->NativePath(), home().stateHome());
    EXPECT_EQ(SpecialFolder::Backups()->NativePath(),
              home().dataHome() + QStringLiteral("/Backups"));
    EXPECT_EQ(SpecialFolder::Applications()->NativePath(),
              home().home() + QStringLiteral("/Applications"));

    // A relative XDG value is ignored.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    // XDG values must be absolute, so a relative cache value falls back to ~/.cache.
    EXPECT_EQ(SpecialFolder::Caches()->NativePath(), home().home() + QStringLiteral("/.cache"));

    // The desktop: the variable, else user-dirs.dirs, else ~/Desktop.
    qunsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(SpecialFolder::Desktop()->NativePath(), home().home() + QStringLiteral("/Desktop"));
    QFile dirs(home().configHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The settings file is parsed as shell-like assignments. Comment lines are skipped and $HOME
    // is expanded to the home folder.
    dirs.write("# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    dirs.close();
    EXPECT_EQ(SpecialFolder::Desktop()->NativePath(),
              home().home() + QStringLiteral("/Schreibtisch"));
    // Settings files are often links into a folder of the user's own: followed.
    const QString kept = home().path() + QStringLiteral("/dotfiles-user-dirs.dirs");
    ASSERT_TRUE(QFile::rename(dirs.fileName(), kept));
    // The settings file becomes a link to a file elsewhere, and the desktop must still be read
    // through it.
    ASSERT_TRUE(QFile::link(kept, dirs.fileName()));
    EXPECT_EQ(SpecialFolder::Desktop()->NativePath(),
              home().home() + QStringLiteral("/Schreibtisch"));
    // The environment variable takes precedence over the settings file.
    qputenv("XDG_DESKTOP_DIR", "/somewhere/desk");
    EXPECT_EQ(SpecialFolder::Desktop()->NativePath(), QStringLiteral("/somewhere/desk"));

    const testenv::ScopedVariable applications("GLARVIN_APPLICATIONS_DIR", "/opt/apps");
    EXPECT_EQ(SpecialFolder::Applications()->NativePath(), QStringLiteral("/opt/apps"));
    // A folder set in code takes precedence over the GLARVIN_APPLICATIONS_DIR variable.
    SpecialFolder::setApplicationsFolder(QStringLiteral("/set/apps"));
    EXPECT_EQ(SpecialFolder::Applications()->NativePath(), QStringLiteral("/set/apps"));
    SpecialFolder::setApplicationsFolder(QString());
}

/*
 * Tests the URL wrapper against real files under a temporary home folder: paths must survive the
 * trip to URL text and back, folder URLs gain a trailing slash, refused text gives no URL, and
 * file-system references must stop resolving once their file is gone. The make helper creates
 * missing parent folders, writes the given bytes and returns the full path, so each test works
 * with files that exist.
 */
#include "platform/cfurl.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

namespace {

class CFURLTest : public testenv::TempHomeTest
{
protected:
    QString make(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString path = home().home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // EXPECT rather than ASSERT because the helper returns a value; a failed open is recorded
        // and the path is still returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

} // namespace

TEST_F(CFURLTest, PathsSurviveTheRoundTripThroughURLText)
{
    // The names mix spaces, non-ASCII letters, characters special in URL text and quotes with a
    // backslash.
    const QString names[] = {
        QStringLiteral("My Photos/Sunset 1.jpg"),
        QStringLiteral("Ünïcødé/日本の夕日.jpg"),
        QStringLiteral("100% sure/a#b?c&d=e;f.jpg"),
        QStringLiteral("quote\"and'back\\slash.tif"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = make(name);
        // Path style 0 is the POSIX style, the only one accepted here.
        const auto fromPath = CFURL::CreateWithPath(path, 0, false);
        ASSERT_TRUE(fromPath);
        const QString text = fromPath->GetString()->StringValue();
        EXPECT_TRUE(text.startsWith(QStringLiteral("file:///")));
        // Spaces and # must be percent-encoded, or the text would break at the space or gain a
        // fragment.
        EXPECT_FALSE(text.contains(QLatin1Char(' ')));
        EXPECT_FALSE(text.contains(QLatin1Char('#')));
        EXPECT_EQ(fromPath->POSIXPath(), path);

        const auto fromItem = CFURL::CreateWithFolderitem(FolderItem::Create(path));
        ASSERT_TRUE(fromItem) << FolderItem(path).URLPath().toStdString();
        EXPECT_EQ(fromItem->POSIXPath(), path);
        EXPECT_EQ(fromItem->FolderitemValue()->POSIXPath(), path);
        EXPECT_EQ(CFURL::ConvertToString(fromItem->Handle(), true),
                  fromItem->GetString()->StringValue());
    }
}

TEST_F(CFURLTest, FolderURLsEndWithASlashAndTheirPathsDoNot)
{
    const QString folder = home().home() + QStringLiteral("/My Folder");
    QDir().mkpath(folder);
    const auto url = CFURL::CreateWithFolderitem(FolderItem::Create(folder));
    ASSERT_TRUE(url);
    // The folder URL ends with the encoded name and a slash, while POSIXPath gives the path
    // without it; the root keeps its single slash.
    EXPECT_TRUE(url->GetString()->StringValue().endsWith(QStringLiteral("/My%20Folder/")));
    EXPECT_EQ(url->POSIXPath(), folder);
    EXPECT_EQ(CFURL::CreateWithPath(QStringLiteral("/"), 0, true)->POSIXPath(),
              QStringLiteral("/"));
}

TEST_F(CFURLTest, RefusedTextGivesNoURL)
{
    EXPECT_EQ(CFURL::CreateWithFolderitem(nullptr), nullptr);
    EXPECT_EQ(CFURL::CreateWithPath(QString(), 0, false), nullptr);
    EXPECT_EQ(CFURL::CreateWithPath(QStringLiteral("/tmp"), 1, true), nullptr); // no HFS paths here
    // An unencoded space, empty text, a missing scheme and a bad percent escape each make the
    // system constructor return null.
    for (const char *text : {"file:///a b.jpg", "", "no scheme", "file:///a%zz"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CFURLCreateWithString(nullptr, CFString(text).stringRef(), nullptr), nullptr);
    }
    // A URL that names no file has no path.
    CFURL web(
        CFURLCreateWithString(nullptr, CFString("https://example.org/x").stringRef(), nullptr),
        false);
    ASSERT_TRUE(web.Handle());
    EXPECT_EQ(web.POSIXPath(), QString());
}

TEST_F(CFURLTest, FileSystemReferencesExistOnlyForExistingFiles)
{
    const QString path = make(QStringLiteral("photo.jpg"));
    const auto url = CFURL::CreateWithPath(path, 0, false);
    const auto ref = url->FSRef();
    ASSERT_TRUE(ref);
    EXPECT_EQ(CFURL::CreateWithFSRef(ref)->POSIXPath(), path);
    EXPECT_TRUE(url->Reachable());
    EXPECT_EQ(url->CopyQuarantineProperties(), nullptr);

    // Another file under the same name is not the file the reference was made for. The old file is
    // held open so that its inode number cannot go to the new file.
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    QFile::remove(path);
    // Once the file is removed every query needing it gives null or false, except
    // CopyQuarantineProperties, which throws.
    EXPECT_FALSE(url->Reachable());
    EXPECT_FALSE(url->FSRef());
    EXPECT_EQ(url->FolderitemValue(), nullptr);
    EXPECT_EQ(url->Kind(), nullptr);
    EXPECT_THROW(url->CopyQuarantineProperties(), NilObjectException);
    make(QStringLiteral("photo.jpg"), "new");
    EXPECT_EQ(CFURL::CreateWithFSRef(ref), nullptr);

    // An empty optional counts as a nil reference.
    EXPECT_THROW(CFURL::CreateWithFSRef(std::nullopt), NilObjectException);
}

TEST_F(CFURLTest, KindNamesTheFileType)
{
    const QString jpeg = make(QStringLiteral("a.jpg"), QByteArray("\xff\xd8\xff\xe0", 4));
    const auto kind = CFURL::CreateWithPath(jpeg, 0, false)->Kind();
    ASSERT_TRUE(kind);
    EXPECT_TRUE(kind->StringValue().contains(QStringLiteral("JPEG")))
        << kind->StringValue().toStdString();
}

TEST_F(CFURLTest, ConvertToStringTakesOverAnOwnedReference)
{
    CFURLRef ref = CFURLCreateWithFileSystemPath(
        nullptr, CFString("/tmp").stringRef(), kCFURLPOSIXPathStyle, true);
    CFRetain(ref);
    ASSERT_EQ(CFGetRetainCount(ref), 2);
    // Retain true leaves the count at 2; retain false gives up one reference, leaving 1 for the
    // final release.
    EXPECT_EQ(CFURL::ConvertToString(ref, true), QStringLiteral("file:///tmp/"));
    EXPECT_EQ(CFGetRetainCount(ref), 2);
    EXPECT_EQ(CFURL::ConvertToString(ref, false), QStringLiteral("file:///tmp/"));
    EXPECT_EQ(CFGetRetainCount(ref), 1);
    CFRelease(ref);
    EXPECT_EQ(CFURL::ConvertToString(nullptr, false), QString());
}

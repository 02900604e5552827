/*
 * Tests MDItem on files in a temporary home whose metadata is stored in Linux user extended
 * attributes set with setxattr. The origin URL attribute is read as kMDItemWhereFroms and the
 * comment as kMDItemFinderComment. Tests skip where the file system rejects user attributes.
 */
#include "platform/mditem.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "support/testenv.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace {

class MDItemTest : public testenv::TempHomeTest
{
protected:
    QString make(const QString &name)
    {
        const QString path = home().home() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }

    // False (and the test skipped) when the file system keeps no user attributes.
    bool setAttribute(const QString &path, const char *name, const QByteArray &value)
    {
        // Flags 0 create the attribute or replace an existing one.
        if (::setxattr(
                QFile::encodeName(path).constData(), name, value.constData(), value.size(), 0) == 0)
            return true;
        // Any error other than ENOTSUP fails the test, yet false is still returned so the caller
        // skips.
        EXPECT_EQ(errno, ENOTSUP) << "setxattr " << name;
        return false;
    }
};

} // namespace

// From gives the origin URL, and the referrer is not returned by From. AttributeNames lists the
// where-froms key first and the comment key second.
TEST_F(MDItemTest, FromGivesTheFirstDownloadAddress)
{
    const QString path = make(QStringLiteral("Sunset.jpg"));
    if (!setAttribute(path, "user.xdg.origin.url", "https://example.org/Sunset.jpg") ||
        !setAttribute(path, "user.xdg.referrer.url", "https://example.org/gallery.html"))
        GTEST_SKIP() << "no user extended attributes on this file system";
    setAttribute(path, "user.xdg.comment", "Taken from the pier");

    const auto item = MDItem::CreateWithFile(FolderItem::Create(path));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->From(), QStringLiteral("https://example.org/Sunset.jpg"));
    EXPECT_EQ(item->Comment(), QStringLiteral("Taken from the pier"));
    const auto names = item->AttributeNames();
    ASSERT_EQ(names->Count(), 2);
    EXPECT_EQ(CFString::ConvertToString(names->GetValue(0), true),
              QStringLiteral("kMDItemWhereFroms"));
    EXPECT_EQ(CFString::ConvertToString(names->GetValue(1), true),
              QStringLiteral("kMDItemFinderComment"));

    // Every reference CopyAttribute hands out belongs to the caller alone.
    CFTypeRef froms = item->CopyAttribute(std::make_shared<CFString>("kMDItemWhereFroms"));
    // The returned reference has a retain count of 1, so the single CFRelease below ends it.
    EXPECT_EQ(CFGetRetainCount(froms), 1);
    CFRelease(froms);
}

// Without attributes, the strings are empty, the attribute lookup gives null and no names are
// listed. A null key throws.
TEST_F(MDItemTest, AFileNeverDownloadedHasNoAddressAndNoComment)
{
    const auto item = MDItem::CreateWithFile(FolderItem::Create(make(QStringLiteral("local.jpg"))));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->From(), QString());
    EXPECT_EQ(item->Comment(), QString());
    EXPECT_EQ(item->CopyAttribute(std::make_shared<CFString>("kMDItemWhereFroms")), nullptr);
    EXPECT_EQ(item->AttributeNames()->Count(), 0);
    EXPECT_THROW(item->CopyAttribute(nullptr), NilObjectException);
}

TEST_F(MDItemTest, OnlyExistingFilesHaveItems)
{
    // A path with nothing on disk gives no item, while a folder such as home does get one.
    EXPECT_EQ(
        MDItem::CreateWithFile(FolderItem::Create(home().home() + QStringLiteral("/gone.jpg"))),
        nullptr);
    EXPECT_THROW(MDItem::CreateWithFile(nullptr), NilObjectException);
    const auto item = MDItem::CreateWithFile(FolderItem::Create(home().home()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->TypeID(), MDItem::MDItemGetTypeID());
}

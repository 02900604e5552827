/*
 * Checks UTType, which wraps the uti table in string objects, and FileTypeSet built from a list of
 * identifiers. UTType::CreateWithFile takes the type from the file name's extension alone, answers
 * null for a name without one, and throws NilObjectException for a null item. Its Description,
 * MacType and Extension give string objects that are empty, not null, for a dynamic type.
 * FileTypeSet::CreateFromUTIList makes one entry per identifier in list order, and All puts ";"
 * before each entry's name.
 */
#include "imaging/filetypeset.h"
#include "imaging/imagingstartup.h"
#include "imaging/uttype.h"

#include "framework/collection.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "os/cfconstants.h"
#include "platform/cfarray.h"

#include <gtest/gtest.h>

namespace {

class UTTypeTest : public ::testing::Test
{
protected:
    // Runs the imaging start-up before each test, so every case sees it done whatever order the
    // tests run in.
    void SetUp() override { imaging::initialize(); }
};

std::shared_ptr<FolderItem> file(const QString &name)
{
    // The file is never opened; it need not exist.
    return std::make_shared<FolderItem>(QStringLiteral("/nonexistent/folder/") + name);
}

// "(nil)" keeps a null type apart from an empty tag in a failure message.
QString extensionTagOf(const std::shared_ptr<UTType> &type)
{
    return type ? type->Extension()->StringValue() : QStringLiteral("(nil)");
}

} // namespace

TEST_F(UTTypeTest, IdentifierOfAFileFromItsExtension)
{
    struct Case
    {
        QString name, identifier, tag;
    };
    // The last suffix counts ("a.b.tiff"), a leading dot counts as one (".profile"), and a known
    // type's tag is its preferred extension in lower case, so "JPG" gives "jpeg".
    const Case cases[] = {
        {QStringLiteral("Sunset.JPG"), QStringLiteral("public.jpeg"), QStringLiteral("jpeg")},
        {QStringLiteral("a.b.tiff"), QStringLiteral("public.tiff"), QStringLiteral("tiff")},
        {QStringLiteral("IMG_5952.CR2"),
         QStringLiteral("com.canon.cr2-raw-image"),
         QStringLiteral("cr2")},
        // Unknown extensions get dynamic identifiers that give their tag back as it stood.
        {QStringLiteral(".profile"), QString(), QStringLiteral("profile")},
        {QStringLiteral("notes.Glarv"), QString(), QStringLiteral("Glarv")},
        {QStringLiteral("trailing."), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto type = UTType::CreateWithFile(file(c.name));
        ASSERT_NE(type, nullptr);
        if (c.identifier.isEmpty())
            EXPECT_TRUE(type->StringValue().startsWith(QStringLiteral("dyn.")));
        else
            EXPECT_EQ(type->StringValue(), c.identifier);
        EXPECT_EQ(extensionTagOf(type), c.tag);
    }
    // A name with no dot at all has no extension and gives null, unlike "trailing.", whose empty
    // extension still makes a dynamic type.
    EXPECT_EQ(UTType::CreateWithFile(file(QStringLiteral("README"))), nullptr);
    EXPECT_THROW(UTType::CreateWithFile(nullptr), NilObjectException);
}

TEST_F(UTTypeTest, DescriptionAndTagsAreEmptyStringsNotNil)
{
    const UTType tiff(QStringLiteral("public.tiff"));
    EXPECT_EQ(tiff.Description()->StringValue(), QStringLiteral("TIFF image"));
    EXPECT_EQ(tiff.MacType()->StringValue(), QStringLiteral("TIFF"));
    EXPECT_EQ(tiff.Extension()->StringValue(), QStringLiteral("tiff"));

    const auto dynamic = UTType::CreateWithFile(file(QStringLiteral("x.glarv")));
    const auto description = dynamic->Description();
    ASSERT_NE(description, nullptr);
    // The empty description still wraps a real handle, so callers can pass it on without a null
    // check.
    ASSERT_NE(description->Handle(), nullptr);
    EXPECT_EQ(description->StringValue(), QString());
    const auto type = dynamic->MacType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->StringValue(), QString());

    // A null tag class throws rather than answering an empty tag.
    EXPECT_THROW(tiff.PrefferedTagWithClass(nullptr), NilObjectException);
}

TEST_F(UTTypeTest, FileTypeSetFromAnIdentifierList)
{
    auto identifiers = std::make_shared<Collection>();
    identifiers->Add(QStringLiteral("public.jpeg"));
    identifiers->Add(QStringLiteral("public.tiff"));
    // The dynamic identifier of "x.glarv" stands in the list beside two known ones.
    identifiers->Add(UTType::CreateWithFile(file(QStringLiteral("x.glarv")))->StringValue());
    const auto set = FileTypeSet::CreateFromUTIList(std::make_shared<CFArray>(identifiers));
    ASSERT_EQ(set->item.size(), 3u);
    struct Expected
    {
        const char *name, *extensions, *macType;
    };
    const Expected expected[] = {{"JPEG image", "jpeg", "JPEG"},
                                 {"TIFF image", "tiff", "TIFF"},
                                 {"", "glarv", ""}}; // a dynamic type keeps its tag
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set->item[i]->MacCreator(), QStringLiteral("????"));
        EXPECT_EQ(set->item[i]->Name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(set->item[i]->Extensions(), QString::fromLatin1(expected[i].extensions));
        EXPECT_EQ(set->item[i]->MacType(), QString::fromLatin1(expected[i].macType));
    }
    // The last type has an empty name, so the text ends in ";".
    EXPECT_EQ(set->All(), QStringLiteral(";JPEG image;TIFF image;"));

    const auto empty =
        FileTypeSet::CreateFromUTIList(std::make_shared<CFArray>(std::make_shared<Collection>()));
    EXPECT_TRUE(empty->item.empty());
    EXPECT_EQ(empty->All(), QString());
    EXPECT_THROW(FileTypeSet::CreateFromUTIList(nullptr), NilObjectException);
    // A null entry makes All throw instead of being skipped.
    empty->item.push_back(nullptr);
    EXPECT_THROW(empty->All(), NilObjectException);
}

/*
 * Checks the uti table's lookups in both directions: a tag of one class (filename extension, OS
 * type code or MIME type) to its preferred identifier, and an identifier back to its description
 * or its preferred tag of a class. Known extensions match in any case, and unknown tags get "dyn."
 * identifiers that stay the same on each call, keep case and class apart, use only lower-case
 * letters, digits and dots, and give their tag back.
 */
#include "imaging/utitable.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// The tag classes as QStrings, built from the table's Latin-1 constants, because each lookup below
// takes them as QString.
const QString kExt = QString::fromLatin1(uti::kFilenameExtensionClass);
const QString kOS = QString::fromLatin1(uti::kOSTypeClass);
const QString kMime = QString::fromLatin1(uti::kMIMETypeClass);
} // namespace

TEST(UtiTable, IdentifiersOfKnownTags)
{
    struct Case
    {
        QString tagClass, tag, identifier;
    };
    // Upper-, lower- and mixed-case extensions all reach one identifier, and a short extension
    // like "pic" maps to its own type.
    const Case cases[] = {
        {kExt, QStringLiteral("JPG"), QStringLiteral("public.jpeg")},
        {kExt, QStringLiteral("jpeg"), QStringLiteral("public.jpeg")},
        {kExt, QStringLiteral("tif"), QStringLiteral("public.tiff")},
        {kExt, QStringLiteral("Tiff"), QStringLiteral("public.tiff")},
        {kExt, QStringLiteral("CR2"), QStringLiteral("com.canon.cr2-raw-image")},
        {kExt, QStringLiteral("pic"), QStringLiteral("com.apple.pict")},
        {kOS, QStringLiteral("TIFF"), QStringLiteral("public.tiff")},
        {kMime, QStringLiteral("image/png"), QStringLiteral("public.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        EXPECT_EQ(uti::preferredIdentifierForTag(c.tagClass, c.tag), c.identifier);
    }
}

TEST(UtiTable, DescriptionsAndPreferredTags)
{
    EXPECT_EQ(uti::description(QStringLiteral("public.jpeg")), QStringLiteral("JPEG image"));
    EXPECT_EQ(uti::description(QStringLiteral("public.tiff")), QStringLiteral("TIFF image"));
    // The preferred extension is "jpeg", although "JPG" and "jpeg" both lead to public.jpeg.
    EXPECT_EQ(uti::preferredTag(QStringLiteral("public.jpeg"), kExt), QStringLiteral("jpeg"));
    EXPECT_EQ(uti::preferredTag(QStringLiteral("public.tiff"), kOS), QStringLiteral("TIFF"));
    EXPECT_EQ(uti::preferredTag(QStringLiteral("public.tiff"), kMime),
              QStringLiteral("image/tiff"));
    // A type without a type code answers an empty tag.
    EXPECT_EQ(uti::preferredTag(QStringLiteral("org.webmproject.webp"), kOS), QString());
    // An unknown tag class answers an empty tag rather than failing.
    EXPECT_EQ(uti::preferredTag(QStringLiteral("public.jpeg"), QStringLiteral("no.such.class")),
              QString());
}

TEST(UtiTable, UnknownTagsGetStableDynamicIdentifiers)
{
    const QString id = uti::preferredIdentifierForTag(kExt, QStringLiteral("Glarv"));
    EXPECT_TRUE(id.startsWith(QStringLiteral("dyn.")));
    EXPECT_EQ(uti::preferredIdentifierForTag(kExt, QStringLiteral("Glarv")), id);
    EXPECT_NE(uti::preferredIdentifierForTag(kExt, QStringLiteral("glarv")), id); // case is kept
    EXPECT_NE(uti::preferredIdentifierForTag(kOS, QStringLiteral("Glarv")), id);  // class is kept
    EXPECT_FALSE(uti::isKnown(id));
    EXPECT_EQ(uti::description(id), QString());
    // The dynamic identifier carries its tag and class, so the tag comes back only for the class
    // it was made with; asking with kOS gives empty.
    EXPECT_EQ(uti::preferredTag(id, kExt), QStringLiteral("Glarv"));
    EXPECT_EQ(uti::preferredTag(id, kOS), QString());
    // An empty extension (a name ending in ".") is a tag like any other.
    const QString empty = uti::preferredIdentifierForTag(kExt, QString());
    EXPECT_TRUE(empty.startsWith(QStringLiteral("dyn.")));
    EXPECT_EQ(uti::preferredTag(empty, kExt), QString());
    // Identifiers use only the characters identifiers may hold.
    const QString odd = uti::preferredIdentifierForTag(kExt, QStringLiteral("ä b/c"));
    // "ä b/c" holds a non-ASCII letter, a space and a slash, yet the identifier keeps to [a-z0-9.]
    // and still decodes back to the exact tag.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9.]+$")).match(odd).hasMatch());
    EXPECT_EQ(uti::preferredTag(odd, kExt), QStringLiteral("ä b/c"));
}

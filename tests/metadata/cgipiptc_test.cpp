/*
 * Checks the IPTC group's accessors. Each text field reads and writes its own dictionary key. List
 * fields store CF arrays and come back as a Collection. StarRating is stored as a 32-bit integer
 * and DateCreated as a date, and values of the wrong kind read as absent. Groups come either from
 * CGImageProperties::IPTC, where true creates the group and false only looks it up, or from a
 * fixture dictionary wrapped with as<>. The readable view keeps raw keys as labels and joins lists
 * with ", ".
 */
#include "propertyfixture.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgipiptc.h"

#include "framework/collection.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

using propertyfixture::as;

namespace {

// Collection is indexed from 1 through Count(), so the loop bound is inclusive.
QStringList textsOf(const std::shared_ptr<Collection> &items)
{
    QStringList texts;
    for (int i = 1; i <= items->Count(); ++i)
        texts << items->Item(i).StringValue();
    return texts;
}

} // namespace

TEST(IptcGroup, TextFieldsUseTheirOwnKeys)
{
    using Getter = QString (CGIPIPTC::*)() const;
    using Setter = void (CGIPIPTC::*)(const QString &);
    struct Case
    {
        const char *key;
        Getter get;
        Setter set;
    };
    const Case cases[] = {
        {"ObjectName", &CGIPIPTC::ObjectName, &CGIPIPTC::setObjectName},
        {"Source", &CGIPIPTC::Source, &CGIPIPTC::setSource},
        {"CopyrightNotice", &CGIPIPTC::Copyright, &CGIPIPTC::setCopyright},
        {"Caption/Abstract", &CGIPIPTC::CaptionAbstract, &CGIPIPTC::setCaptionAbstract},
        {"ObjectAttributeReference",
         &CGIPIPTC::AttributeReference,
         &CGIPIPTC::setAttributeReference},
        {"ObjectTypeReference", &CGIPIPTC::ObjectTypeReference, &CGIPIPTC::setObjectTypeReference},
        {"OriginatingProgram", &CGIPIPTC::OriginatingProgram, &CGIPIPTC::setOriginatingProgram},
        {"ContentLocationName", &CGIPIPTC::ContentLocation, &CGIPIPTC::setContentLocation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        CGImageProperties props;
        // IPTC(true) creates the group in a fresh property set. A new props for each case keeps
        // Count() at exactly 1.
        const auto iptc = props.IPTC(true);
        EXPECT_EQ((*iptc.*c.get)(), QString());
        (*iptc.*c.set)(QStringLiteral("Julie Doe"));
        EXPECT_EQ(iptc->Count(), 1);
        EXPECT_EQ(CFString::ConvertToString(
                      propertyfixture::stored(*iptc, QString::fromLatin1(c.key)), true),
                  QStringLiteral("Julie Doe"));
        // A second lookup with false must see the value written above, so the setter wrote into
        // the group the property set holds.
        EXPECT_EQ((*props.IPTC(false).*c.get)(), QStringLiteral("Julie Doe"));
    }
}

// Real files hold the location and attribute data sets as lists (they repeat); the text getters
// read "" for them before.
TEST(IptcGroup, TextFieldsReadTheListsRealFilesHold)
{
    // This dictionary is immutable at every level, as the reader hands it out. Two list items join
    // as "Paris, Louvre", and a one-item list reads as its only item.
    const auto props = propertyfixture::immutableDictionary(
        {{"{IPTC}",
          QVariantMap{{"ContentLocationName", QVariantList{"Paris", "Louvre"}},
                      {"ObjectAttributeReference", QVariantList{"001:Current"}}}}});
    const auto iptc = as<CGImageProperties>(props)->IPTC(false);
    ASSERT_NE(iptc, nullptr);
    EXPECT_EQ(iptc->ContentLocation(), QStringLiteral("Paris, Louvre"));
    EXPECT_EQ(iptc->AttributeReference(), QStringLiteral("001:Current"));
}

TEST(IptcGroup, ListsRoundTripAndNilStoresAnEmptyList)
{
    using Getter = std::shared_ptr<Collection> (CGIPIPTC::*)() const;
    using Setter = void (CGIPIPTC::*)(const std::shared_ptr<Collection> &);
    struct Case
    {
        const char *key;
        Getter get;
        Setter set;
    };
    const Case cases[] = {
        {"Keywords", &CGIPIPTC::Keywords, &CGIPIPTC::setKeywords},
        {"By-line", &CGIPIPTC::ByLine, &CGIPIPTC::setByLine},
        {"Contact", &CGIPIPTC::Contact, &CGIPIPTC::setContact},
        {"SubjectReference", &CGIPIPTC::SubjectReference, &CGIPIPTC::setSubjectReference},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        CGIPIPTC iptc;
        // With the key unset, a list getter returns nullptr rather than an empty collection.
        EXPECT_EQ((iptc.*c.get)(), nullptr);

        (iptc.*c.set)(std::make_shared<Collection>(
            std::initializer_list<Variant>{Variant("sky"), Variant("statue")}));
        const CFTypeRef array = propertyfixture::stored(iptc, QString::fromLatin1(c.key));
        ASSERT_NE(array, nullptr);
        // The value must be stored as a CF array, not as one joined string.
        EXPECT_EQ(CFGetTypeID(array), CFTypeID(CFArrayGetTypeID()));
        const auto items = (iptc.*c.get)();
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(textsOf(items), QStringList({QStringLiteral("sky"), QStringLiteral("statue")}));

        (iptc.*c.set)(nullptr);
        const auto empty = (iptc.*c.get)();
        ASSERT_NE(empty, nullptr) << "a stored empty list reads as an empty collection";
        EXPECT_EQ(empty->Count(), 0);
    }
}

TEST(IptcGroup, RatingDateAndValuesOfTheWrongKind)
{
    CGIPIPTC iptc;
    EXPECT_EQ(iptc.StarRating(), 0);
    iptc.setStarRating(3);
    EXPECT_EQ(iptc.StarRating(), 3);
    // 3 is the 32-bit integer number type.
    EXPECT_EQ(propertyfixture::storedNumberType(iptc, QStringLiteral("StarRating")), 3);

    EXPECT_FALSE(iptc.DateCreated().has_value());
    iptc.setDateCreated(Date(2009, 6, 24, 9, 41, 7));
    EXPECT_EQ(iptc.DateCreated()->SQLDateTime(), QStringLiteral("2009-06-24 09:41:07"));
    // Clearing the date with nullopt throws NilObjectException, and the stored date survives, as
    // the next line checks.
    EXPECT_THROW(iptc.setDateCreated(std::nullopt), NilObjectException);
    EXPECT_EQ(iptc.DateCreated()->SQLDateTime(), QStringLiteral("2009-06-24 09:41:07"));

    // Every key holds the wrong kind: a string where a list belongs, a string for a number, an
    // integer for a date and an integer for text. Each getter reads these as absent.
    const auto odd = as<CGIPIPTC>(propertyfixture::mutableDictionary(
        {{"Keywords", "sky"}, {"StarRating", "5"}, {"DateCreated", 20090624}, {"Source", 1}}));
    EXPECT_EQ(odd->Keywords(), nullptr);
    EXPECT_EQ(odd->StarRating(), 0);
    EXPECT_FALSE(odd->DateCreated().has_value());
    EXPECT_EQ(odd->Source(), QString());
}

TEST(IptcGroup, ReadableFormKeepsKeysAndJoinsLists)
{
    // Keywords come out as "sky, sun". Both labels are the raw keys, slash included.
    const auto iptc = as<CGIPIPTC>(propertyfixture::mutableDictionary(
        {{"Keywords", QVariantList{"sky", "sun"}}, {"Caption/Abstract", "A statue"}}));
    const auto keywords = propertyfixture::readable(*iptc, QStringLiteral("Keywords"));
    EXPECT_EQ(keywords.label, QStringLiteral("Keywords"));
    EXPECT_EQ(keywords.text, QStringLiteral("sky, sun"));
    const auto caption = propertyfixture::readable(*iptc, QStringLiteral("Caption/Abstract"));
    EXPECT_EQ(caption.label, QStringLiteral("Caption/Abstract"));
    EXPECT_EQ(caption.text, QStringLiteral("A statue"));
}

/*
 * Tests the CGImageProperties top-level dictionary through dictionaries built from QVariantMaps by
 * the property fixture. The tests cover finding or creating the TIFF, EXIF and IPTC groups, group
 * setters that refuse null, and typed readers that treat wrongly typed values as absent. They also
 * check that a dictionary handed out by the reader stays unchanged by edits, and that MakeReadable
 * and ReadableValue produce titles and texts. Further tests cover the static date helpers ZvDate,
 * MDDate and MetaDateToLocalDate, and ForNewPicture, which copies a photo's metadata minus its
 * pixel layout.
 */
#include "fixedclock.h"
#include "propertyfixture.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"
#include "metadata/cgipgps.h"
#include "metadata/cgipiptc.h"
#include "metadata/cgiptiff.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

using propertyfixture::as;
using propertyfixture::key;

namespace {

// Builds a changeable dictionary from the entries and wraps it, so a test can store values of any
// kind, including wrongly typed ones.
std::shared_ptr<CGImageProperties> properties(const QVariantMap &entries)
{
    return as<CGImageProperties>(propertyfixture::mutableDictionary(entries));
}

// Date helpers take a CFString, so each case text is wrapped from UTF-8.
std::shared_ptr<CFString> text(const char *utf8)
{
    return std::make_shared<CFString>(QString::fromUtf8(utf8));
}

} // namespace

// Asking with create false returns nullptr and adds nothing. Asking with create true adds the
// group once, and later calls return a fresh wrapper over the same stored dictionary.
TEST(PropertyDictionary, GroupsAreFoundOrCreatedOverTheParentsOwnDictionary)
{
    CGImageProperties props;
    EXPECT_EQ(props.Tiff(false), nullptr);
    EXPECT_EQ(props.EXIF(false), nullptr);
    EXPECT_EQ(props.IPTC(false), nullptr);
    EXPECT_EQ(props.Count(), 0) << "asking without create must not add a group";

    const auto first = props.Tiff(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(props.Count(), 1);
    const auto second = props.Tiff(true);
    ASSERT_NE(second, nullptr);
    // The two wrappers are distinct objects, yet a write through the first is seen through the
    // second and through a later lookup.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Handle(), second->Handle()) << "both wrappers must share the stored group";
    EXPECT_EQ(first->Handle(), propertyfixture::stored(props, QStringLiteral("{TIFF}")));

    first->setSoftware(QStringLiteral("Glarvin 1.0"));
    EXPECT_EQ(second->Software(), QStringLiteral("Glarvin 1.0"));
    EXPECT_EQ(props.Tiff(false)->Software(), QStringLiteral("Glarvin 1.0"));

    // Each group lands under its own key.
    props.EXIF(true)->setFocalLengthIn35mm(28);
    props.IPTC(true)->setStarRating(4);
    // Three entries, one each under "{TIFF}", "{Exif}" and "{IPTC}"; a repeated Tiff(true) added
    // no second entry.
    EXPECT_EQ(props.Count(), 3);
    // The integer 28 written by the setter reads back as the float 28.0.
    EXPECT_EQ(props.EXIF(false)->FocalLengthIn35mm(), 28.0f);
    EXPECT_EQ(props.IPTC(false)->StarRating(), 4);
    EXPECT_NE(propertyfixture::stored(props, QStringLiteral("{Exif}")), nullptr);
    EXPECT_NE(propertyfixture::stored(props, QStringLiteral("{IPTC}")), nullptr);
}

// setEXIF stores the given group's own dictionary, shown by the matching handle. Each null
// assignment throws NilObjectException and leaves the count at 1.
TEST(PropertyDictionary, GroupAssignmentStoresTheGroupAndRefusesNil)
{
    CGImageProperties props;
    auto group = std::make_shared<CGIPEXIF>();
    group->setUserComment(QStringLiteral("hello"));
    props.setEXIF(group);
    EXPECT_EQ(props.EXIF(false)->UserComment(), QStringLiteral("hello"));
    EXPECT_EQ(props.EXIF(false)->Handle(), group->Handle());

    EXPECT_THROW(props.setTiff(nullptr), NilObjectException);
    EXPECT_THROW(props.setIPTC(nullptr), NilObjectException);
    EXPECT_THROW(props.setEXIF(nullptr), NilObjectException);
    EXPECT_EQ(props.Count(), 1);
}

TEST(PropertyDictionary, AnEntryThatIsNoDictionaryIsNoGroup)
{
    // A malformed file may store a text where a group belongs.
    const auto props = properties({{"{TIFF}", "not a group"}, {"{Exif}", 5}});
    // A text under "{TIFF}" and a number under "{Exif}" read as no group. Tiff(true) then makes a
    // real group in place of the text, as the Make read shows.
    EXPECT_EQ(props->Tiff(false), nullptr);
    EXPECT_EQ(props->EXIF(false), nullptr);
    const auto made = props->Tiff(true);
    ASSERT_NE(made, nullptr);
    made->setMake(QStringLiteral("NIKON"));
    EXPECT_EQ(props->Tiff(false)->Make(), QStringLiteral("NIKON"));
}

TEST(PropertyDictionary, TypedTopLevelEntries)
{
    CGImageProperties props;
    // On an empty dictionary every reader returns its empty value: 0, false or nullptr.
    EXPECT_EQ(props.Orientation(), 0);
    EXPECT_EQ(props.DPIWidth(), 0);
    EXPECT_EQ(props.DPIHeight(), 0);
    EXPECT_FALSE(props.HasAlpha());
    EXPECT_EQ(props.LosslessQuality(), 0.0f);
    EXPECT_EQ(props.ColorModel(), nullptr);
    EXPECT_EQ(props.ColorProfile(), nullptr);

    props.setOrientation(1);
    props.setDPIWidth(72);
    props.setDPIHeight(300);
    props.setHasAlpha(true);
    props.setLosslessQuality(0.8f);
    EXPECT_EQ(props.Orientation(), 1);
    // The stored number type codes pin down how each setter stores its value. Orientation and
    // DPIHeight share one code, and the quality setter uses another.
    EXPECT_EQ(propertyfixture::storedNumberType(props, QStringLiteral("Orientation")), 3);
    EXPECT_EQ(props.DPIWidth(), 72);
    EXPECT_EQ(props.DPIHeight(), 300);
    EXPECT_EQ(propertyfixture::storedNumberType(props, QStringLiteral("DPIHeight")), 3);
    EXPECT_TRUE(props.HasAlpha());
    EXPECT_EQ(props.LosslessQuality(), 0.8f);
    // LosslessQuality reads and writes the "kCGImageDestinationLossyCompressionQuality" key.
    EXPECT_EQ(propertyfixture::storedNumberType(
                  props, QStringLiteral("kCGImageDestinationLossyCompressionQuality")),
              5);

    const auto described =
        properties({{"ColorModel", "RGB"}, {"ProfileName", "sRGB IEC61966-2.1"}});
    // ColorModel reads the "ColorModel" key and ColorProfile reads "ProfileName", both as
    // CFStrings.
    EXPECT_EQ(described->ColorModel()->StringValue(), QStringLiteral("RGB"));
    EXPECT_EQ(described->ColorProfile()->StringValue(), QStringLiteral("sRGB IEC61966-2.1"));

    // Values of the wrong kind read as absent.
    const auto odd = properties({{"Orientation", "6"}, {"HasAlpha", 1}, {"DPIWidth", "72"}});
    // Orientation given as the text "6", HasAlpha as the number 1 and DPIWidth as the text "72"
    // all read as absent: 0, false and 0.
    EXPECT_EQ(odd->Orientation(), 0);
    EXPECT_FALSE(odd->HasAlpha());
    EXPECT_EQ(odd->DPIWidth(), 0);
}

TEST(PropertyDictionary, ReadersPropertiesAreNotChangedByEdits)
{
    // What the image reader hands out is immutable at every level; edits store nothing and
    // nothing crashes, so the source photo keeps its metadata.
    const auto props = as<CGImageProperties>(propertyfixture::immutableDictionary(
        {{"Orientation", 6}, {"{TIFF}", QVariantMap{{"Orientation", 6}}}}));
    // These setters throw nothing and store nothing, at the top level and inside the group.
    props->setOrientation(1);
    props->Tiff(false)->setOrientation(1);
    EXPECT_EQ(props->Orientation(), 6);
    EXPECT_EQ(props->Tiff(false)->Orientation(), 6);
    EXPECT_EQ(props->EXIF(false), nullptr);
}

TEST(PropertyDictionary, ReadableFormGivesGroupsTitlesAndOrientationNames)
{
    // Mixes known group keys, a lowercase "{exif}", an unknown maker group and plain entries.
    const auto props = properties({
        {"{GPS}", QVariantMap{{"Latitude", 48.5}}},
        {"{exif}", QVariantMap{{"FNumber", 4.0}}},
        {"{IPTC}", QVariantMap{}},
        {"{TIFF}", QVariantMap{}},
        {"{ExifAux}", QVariantMap{}},
        {"{JFIF}", QVariantMap{}},
        {"{MakerNikon}", QVariantMap{{"Quality", "FINE"}}},
        {"Orientation", 6},
        {"DPIWidth", 72},
    });
    struct Case
    {
        const char *key;
        const char *label;
    };
    // The lowercase "{exif}" still gets a title, while the unknown "{MakerNikon}" keeps its key as
    // its label.
    const Case titled[] = {
        {"{GPS}", "GPS Info"},
        {"{exif}", "Camera Settings"},
        {"{IPTC}", "Creator Details"},
        {"{TIFF}", "Device & Image Info"},
        {"{ExifAux}", "Lens Info"},
        {"{JFIF}", "JPEG Info"},
        {"{MakerNikon}", "{MakerNikon}"},
    };
    for (const Case &c : titled) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(propertyfixture::readable(*props, QString::fromLatin1(c.key)).label,
                  QString::fromUtf8(c.label));
    }

    // The group comes back as its typed class over the same dictionary.
    std::shared_ptr<CFString> gpsKey = key(QStringLiteral("{GPS}"));
    // MakeReadable takes the key and value by reference and rewrites them in place. Here the plain
    // dictionary value becomes a CGIPGPS over the stored "{GPS}" dictionary, whose Latitude reads
    // 48.5.
    Variant gpsValue = CFType::CreateCorrectCFType(props->GetValue(gpsKey), true);
    props->MakeReadable(gpsKey, gpsValue);
    const auto gps = gpsValue.ObjectValue<CGIPGPS>();
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->Handle(), propertyfixture::stored(*props, QStringLiteral("{GPS}")));
    EXPECT_EQ(gps->Latitude(), 48.5f);

    std::shared_ptr<CFString> makerKey = key(QStringLiteral("{MakerNikon}"));
    Variant makerValue = CFType::CreateCorrectCFType(props->GetValue(makerKey), true);
    props->MakeReadable(makerKey, makerValue);
    const auto maker = makerValue.ObjectValue<CFDictionary>();
    ASSERT_NE(maker, nullptr);
    const CFDictionary &makerGroup = *maker;
    // typeid on the reference checks the dynamic type, so a subclass of CFDictionary would fail
    // here.
    EXPECT_EQ(typeid(makerGroup), typeid(CFDictionary)) << "an unknown group keeps its plain class";

    // A plain number entry with no name table reads as its digits: 72 gives "72".
    EXPECT_EQ(props->ReadableValue(key(QStringLiteral("DPIWidth"))), QStringLiteral("72"));
}

TEST(PropertyDictionary, ReadableOrientationNamesKnownCodesOnly)
{
    // Codes 1, 4, 5, 6 and 8 have names. The unnamed code 9 and the text "6" come back as they
    // were stored. The lowercase key is named too, but its label keeps its own spelling.
    const propertyfixture::ReadableCase cases[] = {
        {"Orientation", 1, "Orientation", "Normal"},
        {"Orientation", 4, "Orientation", "Upsidedown Mirrored"},
        {"Orientation", 5, "Orientation", "90 deg CW Mirrored"},
        {"orientation", 6, "orientation", "90 deg CCW"},
        {"Orientation", 8, "Orientation", "90 deg CW"},
        {"Orientation", 9, "Orientation", "9"},
        {"Orientation", "6", "Orientation", "6"}, // a text where a number belongs, as it came
    };
    propertyfixture::expectReadable<CGImageProperties>(cases);
}

TEST(MetadataDate, ReadsTheSixFieldsAtOnce)
{
    struct Case
    {
        const char *text;
        Date expected;
    };
    // A date without a time reads as midnight, 31 April is clamped to 30 April, and a zero month
    // and day become 1 January.
    const Case cases[] = {
        {"2011:05:06 07:08:09", Date(2011, 5, 6, 7, 8, 9)},
        {"2011:05:06", Date(2011, 5, 6)},
        {"2011:04:06 07:08:09", Date(2011, 4, 6, 7, 8, 9)},
        {"2012:02:29 23:59:59", Date(2012, 2, 29, 23, 59, 59)},
        {"2011:04:31 10:00:00", Date(2011, 4, 30, 10)}, // no 31 April: the month's last day
        {"2011:00:00 00:00:00", Date(2011, 1, 1)},
    };
    // On the 31st of a month, setting the fields one at a time on "now" rolls 6 April over into
    // May (and a February date into March); the fields must not depend on today at all.
    const QDateTime todays[] = {
        QDateTime(QDate(2011, 1, 31), QTime(12, 0), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59), Qt::LocalTime),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::LocalTime),
    };
    // Each "today" is a day that would expose field-by-field setting: two 31sts and a leap day.
    for (const QDateTime &today : todays) {
        FixedClock clock(today);
        // Guards the test itself: a default Date must read the injected day, or the loop proves
        // nothing.
        ASSERT_EQ(Date().Day(), today.date().day()) << "the injected clock must be in effect";
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.text << " on " << today.toString().toStdString());
            // Every case must parse; the comparison goes through the SQL form, which covers all
            // six fields.
            const auto date = CGImageProperties::ZvDate(text(c.text));
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(date->SQLDateTime(), c.expected.SQLDateTime());
        }
    }
}

TEST(MetadataDate, WritesAndShowsDates)
{
    // MDDate writes zero-padded "YYYY:MM:DD HH:MM:SS": 6 May 2011 07:08:09 gives "2011:05:06
    // 07:08:09".
    EXPECT_EQ(CGImageProperties::MDDate(Date(2011, 5, 6, 7, 8, 9))->StringValue(),
              QStringLiteral("2011:05:06 07:08:09"));
    EXPECT_EQ(CGImageProperties::MDDate(Date(2011, 12, 31, 23, 0, 0))->StringValue(),
              QStringLiteral("2011:12:31 23:00:00"));

    const Date d(2004, 6, 21, 23, 37, 53);
    // A valid date is shown as the abbreviated date, a comma and blank, then the long time, all
    // built from the same Date.
    EXPECT_EQ(CGImageProperties::MetaDateToLocalDate(text("2004:06:21 23:37:53")),
              d.AbbreviatedDate() + QStringLiteral(", ") + d.LongTime());
    // A camera without a clock writes a blank or all-zero date: shown as it came.
    EXPECT_EQ(CGImageProperties::MetaDateToLocalDate(text("0000:00:00 00:00:00")),
              QStringLiteral("0000:00:00 00:00:00"));
    EXPECT_EQ(CGImageProperties::MetaDateToLocalDate(text("    :  :     :  :  ")),
              QStringLiteral("    :  :     :  :  "));

    // Each helper throws NilObjectException on a null argument instead of returning an empty
    // result.
    EXPECT_THROW(CGImageProperties::ZvDate(nullptr), NilObjectException);
    EXPECT_THROW(CGImageProperties::MDDate(std::nullopt), NilObjectException);
    EXPECT_THROW(CGImageProperties::MetaDateToLocalDate(nullptr), NilObjectException);
}

// A picture made from a photo keeps the photo's camera metadata but not the entries describing the
// photo's own pixels; the photo's dictionary (immutable, as read) stays as it was.
TEST(PropertyDictionary, ForANewPictureTheCameraStaysAndThePixelLayoutGoes)
{
    // Five pixel-layout entries, one plain entry (Orientation) and one group ({TIFF}) that must
    // survive the copy.
    const QVariantMap photo{
        {QStringLiteral("PixelWidth"), 6000},
        {QStringLiteral("PixelHeight"), 4000},
        {QStringLiteral("Depth"), 8},
        {QStringLiteral("HasAlpha"), 1},
        {QStringLiteral("IsFloat"), 0},
        {QStringLiteral("Orientation"), 6},
        {QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Make"), QStringLiteral("Canon")}}}};
    const auto source = as<CGImageProperties>(propertyfixture::immutableDictionary(photo));
    // ForNewPicture leaves out PixelWidth, PixelHeight, Depth, HasAlpha and IsFloat and keeps the
    // rest, including groups and their contents. The source still holds every entry.
    const std::shared_ptr<CGImageProperties> copy = CGImageProperties::ForNewPicture(source);
    ASSERT_NE(copy, nullptr);
    for (const char *gone : {"PixelWidth", "PixelHeight", "Depth", "HasAlpha", "IsFloat"}) {
        EXPECT_EQ(propertyfixture::stored(*copy, QString::fromLatin1(gone)), nullptr) << gone;
        EXPECT_NE(propertyfixture::stored(*source, QString::fromLatin1(gone)), nullptr) << gone;
    }
    EXPECT_EQ(copy->Orientation(), 6);
    ASSERT_NE(copy->Tiff(false), nullptr);
    EXPECT_NE(propertyfixture::stored(*copy->Tiff(false), QStringLiteral("Make")), nullptr);
    // The copy is the caller's to change.
    copy->setOrientation(1);
    EXPECT_EQ(copy->Orientation(), 1);
    EXPECT_EQ(source->Orientation(), 6);

    // Nothing to copy: a new, empty, changeable dictionary.
    const std::shared_ptr<CGImageProperties> fresh = CGImageProperties::ForNewPicture(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Count(), 0);
    fresh->setOrientation(3);
    EXPECT_EQ(fresh->Orientation(), 3);
}

/*
 * Checks the TIFF group. Typed getters read absent keys as empty text, 0 or no date. Setters write
 * into the group that Tiff(false) later finds. Values of the wrong kind read as absent. The
 * readable view maps codes for Orientation, Compression, PhotometricInterpretation and
 * ResolutionUnit to labels and texts. Each entry of the table test is stored alone in a new group
 * and checked through expectReadable.
 */
#include "propertyfixture.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

using propertyfixture::as;

TEST(TiffGroup, TypedFieldsReadAbsentAsEmptyAndWriteIntoTheGroup)
{
    CGImageProperties props;
    const auto tiff = props.Tiff(true);
    EXPECT_EQ(tiff->Software(), QString());
    EXPECT_EQ(tiff->Make(), QString());
    EXPECT_EQ(tiff->Compression(), 0);
    EXPECT_EQ(tiff->Orientation(), 0);
    EXPECT_FALSE(tiff->DateTimeModified().has_value());

    // What the main window sets before saving.
    tiff->setSoftware(QStringLiteral("Glarvin 1.0"));
    tiff->setImageDescription(QStringLiteral("HDR"));
    tiff->setCompression(5);
    tiff->setDateTimeModified(Date(2011, 7, 4, 18, 30, 5));
    tiff->setHostComputer(QStringLiteral("host"));
    tiff->setArtist(QStringLiteral("artist"));
    tiff->setCopyright(QStringLiteral("(c)"));
    tiff->setDocumentName(QStringLiteral("doc"));
    tiff->setMake(QStringLiteral("NIKON"));
    tiff->setModel(QStringLiteral("D70"));
    tiff->setOrientation(1);

    // The lookup with false must find the group filled above, so every value checked below is read
    // through it.
    const auto again = props.Tiff(false);
    struct Case
    {
        const char *key;
        QString stored;
        QString read;
    };
    // Each case pairs the text expected under the key with what the getter returned. DateTime goes
    // through MDDate to get its stored colon form back.
    const Case texts[] = {
        {"Software", QStringLiteral("Glarvin 1.0"), again->Software()},
        {"ImageDescription", QStringLiteral("HDR"), again->ImageDescription()},
        {"HostComputer", QStringLiteral("host"), again->HostComputer()},
        {"Artist", QStringLiteral("artist"), again->Artist()},
        {"Copyright", QStringLiteral("(c)"), again->Copyright()},
        {"DocumentName", QStringLiteral("doc"), again->DocumentName()},
        {"Make", QStringLiteral("NIKON"), again->Make()},
        {"Model", QStringLiteral("D70"), again->Model()},
        {"DateTime",
         QStringLiteral("2011:07:04 18:30:05"),
         CGImageProperties::MDDate(again->DateTimeModified())->StringValue()},
    };
    for (const Case &c : texts) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.read, c.stored);
        EXPECT_EQ(CFString::ConvertToString(
                      propertyfixture::stored(*again, QString::fromLatin1(c.key)), true),
                  c.stored);
    }
    EXPECT_EQ(again->Compression(), 5);
    // Compression is stored as a 32-bit integer, number type 3.
    EXPECT_EQ(propertyfixture::storedNumberType(*again, QStringLiteral("Compression")), 3);
    EXPECT_EQ(again->Orientation(), 1);
    EXPECT_EQ(again->DateTimeModified()->SQLDateTime(), QStringLiteral("2011-07-04 18:30:05"));

    // As with IPTC dates, nullopt throws and the previous date is kept.
    EXPECT_THROW(again->setDateTimeModified(std::nullopt), NilObjectException);
    EXPECT_EQ(again->DateTimeModified()->SQLDateTime(), QStringLiteral("2011-07-04 18:30:05"));
}

TEST(TiffGroup, ValuesOfTheWrongKindReadAsAbsent)
{
    // A number for text, a string for a number and an integer for a date each read as absent.
    const auto tiff = as<CGIPTiff>(propertyfixture::mutableDictionary(
        {{"Software", 12}, {"Compression", "5"}, {"DateTime", 20110704}}));
    EXPECT_EQ(tiff->Software(), QString());
    EXPECT_EQ(tiff->Compression(), 0);
    EXPECT_FALSE(tiff->DateTimeModified().has_value());
}

TEST(TiffGroup, ReadableLabelsAndTexts)
{
    // Unknown codes fall back in different ways. Orientation 9, PhotometricInterpretation 7 and
    // ResolutionUnit 1 show the bare number, while Compression 8 shows "Unknown (8)". Compression
    // 6 and 7 both read JPEG. An upper-case key still maps its value but keeps its own spelling as
    // the label.
    const propertyfixture::ReadableCase cases[] = {
        {"Orientation", 1, "Orientation", "Normal"},
        {"Orientation", 5, "Orientation", "90\u02D9 CW Mirrored"},
        {"Orientation", 6, "Orientation", "90\u02D9 CCW"},
        {"Orientation", 8, "Orientation", "90\u02D9 CW"},
        {"Orientation", 9, "Orientation", "9"},
        {"Compression", 1, "Compression", "None"},
        {"Compression", 5, "Compression", "LZW"},
        {"Compression", 6, "Compression", "JPEG"},
        {"Compression", 7, "Compression", "JPEG"},
        {"Compression", 32773, "Compression", "PackBits"},
        {"Compression", 8, "Compression", "Unknown (8)"},
        {"COMPRESSION", 5, "COMPRESSION", "LZW"},
        {"PhotometricInterpretation", 2, "Photometric Interpretation", "RGB"},
        {"PhotometricInterpretation", 7, "Photometric Interpretation", "7"},
        {"PhotometricInterpretation", 8, "Photometric Interpretation", "1976 CIE L*a*b*"},
        {"PhotometricInterpretation", 34892, "Photometric Interpretation", "LinearRaw"},
        {"ResolutionUnit", 2, "Resolution Unit", "Inch"},
        {"ResolutionUnit", 3, "Resolution Unit", "Metric"},
        {"ResolutionUnit", 1, "Resolution Unit", "1"},
        {"XResolution", 72, "XResolution", "72"},
        {"Make", "NIKON", "Make", "NIKON"},
        // A value of an unexpected kind is shown as it came, never raised into the panel.
        {"Compression", "LZW?", "Compression", "LZW?"},
        {"Orientation", QVariantList{6}, "Orientation", "6"},
        {"DateTime", 5, "Date & Time", "5"},
        {"DateTime", "2008:11:01 21:15:07", "Date & Time", nullptr},
    };
    // The null-text case expects abbreviated date, comma, long time. The expected text is built
    // from the same Date calls, so it follows whatever formats those use.
    const Date modified(2008, 11, 1, 21, 15, 7);
    propertyfixture::expectReadable<CGIPTiff>(
        cases, modified.AbbreviatedDate() + QStringLiteral(", ") + modified.LongTime());
}

TEST(TiffGroup, OrientationTextUsesTheDotAboveSign)
{
    const auto tiff = as<CGIPTiff>(propertyfixture::mutableDictionary({{"Orientation", 6}}));
    // Comparing the exact UTF-8 bytes makes a look-alike sign with another code point fail.
    EXPECT_EQ(tiff->ReadableValue(propertyfixture::key(QStringLiteral("Orientation"))).toUtf8(),
              QByteArray("\x39\x30\xCB\x99\x20\x43\x43\x57"));
}

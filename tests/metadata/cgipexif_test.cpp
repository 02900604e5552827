/*
 * Tests the CGIPEXIF group wrapper over dictionaries built from QVariantMaps. Typed getters read
 * their EXIF keys and convert numbers to float or int. Absent or wrongly typed values read as
 * zero, empty or no date. Setters write into the group stored in the parent CGImageProperties.
 * MakeReadable's display table turns keys into labels and values into text, checked key by key
 * through propertyfixture::expectReadable, including values of an unexpected kind, which are shown
 * as stored.
 */
#include "propertyfixture.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

using propertyfixture::as;

namespace {

// Wraps a changeable dictionary built from the entries as an EXIF group.
std::shared_ptr<CGIPEXIF> exif(const QVariantMap &entries)
{
    return as<CGIPEXIF>(propertyfixture::mutableDictionary(entries));
}

} // namespace

TEST(ExifGroup, TypedFieldsReadTheirKeys)
{
    // Several keys differ from their getters: ISOSpeedRatings feeds ISO, FocalLenIn35mmFilm feeds
    // FocalLengthIn35mm, and ShutterSpeedValue feeds ShutterSpeed.
    const auto group = exif({
        {"ISOSpeedRatings", QVariantList{100, 200}},
        {"ExposureTime", 0.004},
        {"FNumber", 5.6},
        {"ShutterSpeedValue", 7.97},
        {"ApertureValue", 4.97},
        {"ExposureBiasValue", -0.3333333},
        {"FocalLenIn35mmFilm", 63},
        {"FocalLength", 42.0},
        {"DateTimeOriginal", "2011:07:04 18:30:05"},
        {"UserComment", "hello"},
        {"MakerNote", QByteArray("Nikon\0\x02\x10\0\0", 10)},
        {"DeviceSettingDescription", QByteArray("\0\1", 2)},
    });
    // ISO takes the first element of the list: {100, 200} gives 100.
    EXPECT_EQ(group->ISO(), 100);
    // Stored doubles are compared against float literals, so the getters return the value
    // converted to float.
    EXPECT_EQ(group->ExposureTime(), 0.004f);
    EXPECT_EQ(group->FNumber(), 5.6f);
    EXPECT_EQ(group->ShutterSpeed(), 7.97f);
    EXPECT_EQ(group->Aperture(), 4.97f);
    EXPECT_EQ(group->ExposureBias(), -0.3333333f);
    EXPECT_EQ(group->FocalLengthIn35mm(), 63.0f);
    EXPECT_EQ(group->FocalLength(), 42.0f);
    EXPECT_EQ(group->OriginalDate()->SQLDateTime(), QStringLiteral("2011-07-04 18:30:05"));
    EXPECT_EQ(group->UserComment(), QStringLiteral("hello"));
    // The explicit length keeps the embedded zero bytes, and the getter returns all 10 bytes
    // unchanged.
    EXPECT_EQ(group->MakerNote(), QByteArray("Nikon\0\x02\x10\0\0", 10));
    EXPECT_EQ(group->DeviceSettingDescription(), QByteArray("\0\1", 2));
}

TEST(ExifGroup, AbsentOrOddValuesReadAsEmpty)
{
    struct Case
    {
        const char *what;
        QVariantMap stored;
    };
    // Each case is a fresh group, so a value from one case cannot leak into the next.
    const Case cases[] = {
        {"nothing", {}},
        {"empty ISO list", {{"ISOSpeedRatings", QVariantList{}}}},
        {"ISO not a list", {{"ISOSpeedRatings", 100}}},
        {"ISO list of texts", {{"ISOSpeedRatings", QVariantList{"100"}}}},
        {"texts under numbers", {{"ExposureTime", "1/250"}, {"FocalLength", "42 mm"}}},
        {"number under the date", {{"DateTimeOriginal", 20110704}}},
        {"text under the maker note", {{"MakerNote", "Nikon"}}},
        // Cameras without a set clock: read as 1 January of year 1 before.
        {"date of all zeros", {{"DateTimeOriginal", "0000:00:00 00:00:00"}}},
        {"blank date", {{"DateTimeOriginal", "    :  :     :  :  "}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto group = exif(c.stored);
        EXPECT_EQ(group->ISO(), 0);
        EXPECT_EQ(group->ExposureTime(), 0.0f);
        EXPECT_EQ(group->FocalLength(), 0.0f);
        EXPECT_EQ(group->FocalLengthIn35mm(), 0.0f);
        // An all-zero or blank date yields no date at all, just like a missing key or a number.
        EXPECT_FALSE(group->OriginalDate().has_value());
        EXPECT_EQ(group->MakerNote(), QByteArray());
        EXPECT_EQ(group->UserComment(), QString());
    }
}

TEST(ExifGroup, SettersWriteIntoTheParentsGroup)
{
    CGImageProperties props;
    // Asking with create true on an empty dictionary gives an empty group whose readers return
    // their empty values.
    const auto made = props.EXIF(true);
    EXPECT_EQ(made->Count(), 0);
    EXPECT_EQ(made->ISO(), 0);

    made->setFocalLengthIn35mm(28);
    made->setOriginalDate(Date(2011, 7, 4, 18, 30, 5));
    made->setUserComment(QStringLiteral("comment"));
    made->setMakerNote(QByteArray("ab\0cd", 5));
    made->setDeviceSettingDescription(QByteArray("\xff\0", 2));

    const auto group = props.EXIF(false);
    EXPECT_EQ(group->FocalLengthIn35mm(), 28.0f);
    // The integer 28 is stored with the same number type code as the top-level quality setter, not
    // as an integer.
    EXPECT_EQ(propertyfixture::storedNumberType(*group, QStringLiteral("FocalLenIn35mmFilm")), 5);
    // The date is stored as text in the colon form, while OriginalDate reads it back as a Date.
    EXPECT_EQ(CFString::ConvertToString(
                  propertyfixture::stored(*group, QStringLiteral("DateTimeOriginal")), true),
              QStringLiteral("2011:07:04 18:30:05"));
    EXPECT_EQ(group->OriginalDate()->SQLDateTime(), QStringLiteral("2011-07-04 18:30:05"));
    EXPECT_EQ(group->UserComment(), QStringLiteral("comment"));
    EXPECT_EQ(group->MakerNote().size(), 5);
    EXPECT_EQ(group->MakerNote(), QByteArray("ab\0cd", 5));
    EXPECT_EQ(group->DeviceSettingDescription(), QByteArray("\xff\0", 2));

    // An empty byte array removes the MakerNote key instead of storing zero bytes.
    group->setMakerNote(QByteArray());
    EXPECT_EQ(propertyfixture::stored(*group, QStringLiteral("MakerNote")), nullptr);
    // A null date throws and leaves the stored date as it was.
    EXPECT_THROW(group->setOriginalDate(std::nullopt), NilObjectException);
    EXPECT_EQ(group->OriginalDate()->SQLDateTime(), QStringLiteral("2011-07-04 18:30:05"));
}

TEST(ExifLabels, EveryKeyOfTheDisplayTable)
{
    // Each row gives a key, a stored value, the expected label and the expected text. Exposure
    // 0.004 gives 1/0.004 = 250, so "1/250", and 0.3 gives 3.33, rounded to "1/3". Flash 25 is 1 +
    // 8 + 16, which gives "Flash Fired, Auto Mode". Flash 128 alone gives an empty text, and 0x109
    // reads like 9. A LensInfo range collapses when both ends are equal. In
    // ComponentsConfiguration the non-number "x" is skipped, so the result is "YCr".
    // FocalLenIn35mmFilm 62.6 is rounded to "63 mm", and -0.6666666 is shown to four places as
    // "-.6667".
    const propertyfixture::ReadableCase cases[] = {
        // Exposure times: below one second as a reciprocal, otherwise seconds.
        {"ExposureTime", 0.004, "Exposure Time", "1/250"},
        {"ExposureTime", 0.0125, "Exposure Time", "1/80"},
        {"ExposureTime", 0.3, "Exposure Time", "1/3"},
        {"ExposureTime", 2, "Exposure Time", "2"},
        {"ExposureTime", 1.5, "Exposure Time", "1.5"},
        {"ExposureTime", 0, "Exposure Time", ""},       // no division by zero: 0 stays 0
        {"ExposureTime", -0.5, "Exposure Time", "-.5"}, // no reciprocal of a negative time
        {"exposuretime", 0.004, "Exposure Time", "1/250"},
        {"MaxApertureValue", 2.97, "Max Aperture", "2.97"},
        // Colour space: two names, other codes spelled out.
        {"ColorSpace", 1, "Color Space", "sRGB"},
        {"ColorSpace", 65535, "Color Space", "Uncalibrated"},
        {"ColorSpace", 2, "Color Space", "Other (2)"},
        {"FlashCompensation", 3, "FlashCompensation", "Red-eye reduction"},
        {"FlashCompensation", 16, "FlashCompensation", "External flash"},
        {"FlashCompensation", 7, "FlashCompensation", "7"},
        // Flash bits.
        {"Flash", 0, "Flash", ""},
        {"Flash", 1, "Flash", "Flash Fired"},
        {"Flash", 5, "Flash", "Flash Fired, Strobe return light not detected"},
        {"Flash", 16, "Flash", "Compulsory flash suppression"},
        {"Flash", 25, "Flash", "Flash Fired, Auto Mode"},
        {"Flash", 32, "Flash", "No flash function"},
        {"Flash", 65, "Flash", "Flash Fired, Red-eye reduction supported"},
        {"Flash",
         127,
         "Flash",
         "Flash Fired, Strobe return light detected, Auto Mode, No flash function, "
         "Red-eye reduction supported"},
        {"Flash", 128, "Flash", ""},
        {"Flash", 0x109, "Flash", "Flash Fired, Compulsory flash firing"},
        {"ExposureProgram", 0, "Exposure Program", "Not Defined"},
        {"ExposureProgram", 3, "Exposure Program", "Aperture priority"},
        {"ExposureProgram", 8, "Exposure Program", "Landscape mode"},
        {"ExposureProgram", 9, "Exposure Program", "Unknown"},
        {"MeteringMode", 2, "Metering", "Center Weighted Average"},
        {"MeteringMode", 255, "Metering", "Other"},
        {"MeteringMode", 9, "Metering", "9"},
        {"LightSource", 10, "Light Source", "Cloudy Weather"},
        {"LightSource", 12, "Light Source", "Daylight Fluorescent (D 5700 - 7100K)"},
        {"LightSource", 15, "Light Source", "White fluorescent (WW 3200 \u2013 3700K)"},
        {"LightSource", 255, "Light Source", "other light source"},
        {"LightSource", 16, "Light Source", "16"},
        {"LightSource", 5, "Light Source", "5"},
        {"FocalLenIn35mmFilm", 28, "35mmn Focal Length", "28 mm"},
        {"FocalLenIn35mmFilm", 62.6, "35mmn Focal Length", "63 mm"},
        {"ISOSpeedRatings", QVariantList{200, 400}, "ISO", "200"},
        {"ISOSpeedRatings", QVariantList{64}, "ISO", "64"},
        {"ISOSpeedRatings", QVariantList{}, "ISO", ""}, // an empty list reads nothing past its end
        {"SensingMethod", 2, "Sensing Method", "One-chip color area sensor"},
        {"SensingMethod", 6, "Sensing Method", "6"},
        {"WhiteBalance", 0, "White Balance", "Auto"},
        {"WhiteBalance", 1, "White Balance", "Manual"},
        {"WhiteBalance", 2, "White Balance", "2"},
        {"SceneCaptureType", 3, "Scene Capture Type", "Night Scene"},
        {"Contrast", 1, "Contrast", "Soft"},
        {"Saturation", 2, "Saturation", "High saturation"},
        {"Sharpness", 2, "Sharpness", "Hard"},
        {"ExposureMode", 0, "Exposure Mode", "Auto Exposure"},
        {"ExposureMode", 2, "Exposure Mode", "Auto bracket"},
        {"ExposureMode", 3, "Exposure Mode", "3"},
        {"DateTimeDigitized", "2008:10:22 16:28:39", "Digitized Date & Time", nullptr},
        {"DateTimeOriginal", "2008:10:22 16:28:39", "Original Date & Time", nullptr},
        {"FocalLength", 24.0, "Focal Length", "24"},
        {"FNumber", 5.9, "F Number", "5.9"},
        {"CompressedBitsPerPixel", 4, "Compressed BPP", "4"},
        {"PixelYDimension", 480, "Height", "480"},
        {"PixelXDimension", 640, "Width", "640"},
        {"CustomRendered", 0, "Rendered", "Normal"},
        {"CustomRendered", 1, "Rendered", "Custom"},
        // A lens as a photographer reads it; unknown parts (0, from 0/0) left out.
        {"LensInfo", QVariantList{18.0, 70.0, 3.5, 4.5}, "Lens Info", "18-70 mm f/3.5-4.5"},
        {"LensInfo", QVariantList{15.0, 85.0, 0.0, 0.0}, "Lens Info", "15-85 mm"},
        {"LensInfo", QVariantList{50.0, 50.0, 1.8, 1.8}, "Lens Info", "50 mm f/1.8"},
        {"LensInfo", QVariantList{4.5, 0.0, 2.8, 0.0}, "Lens Info", "4.5 mm f/2.8"},
        {"LensInfo", QVariantList{0.0, 0.0, 0.0, 0.0}, "Lens Info", ", , , "},
        {"LensInfo", QVariantList{"wide"}, "Lens Info", "wide"},
        {"SerialNumber", "A12345", "Serial Number", "A12345"},
        {"FocalPlaneResolutionUnit", 2, "Resolution Unit", "Inch"},
        {"FocalPlaneResolutionUnit", 3, "Resolution Unit", "Metric"},
        {"FocalPlaneResolutionUnit", 1, "Resolution Unit", "Metric"},
        {"SceneType", 1, "Scene Type", "Directly photographed image"},
        {"FileSource", 3, "File Source", "Digital Camera"},
        {"GainControl", 0, "Gain Control", "none"},
        {"GainControl", 4, "Gain Control", "High gain down"},
        {"CFAPattern", QVariantList{0, 1, 1, 2}, "CFAPattern", "RGGB"},
        {"ComponentsConfiguration", QVariantList{1, 2, 3, 0}, "Components Config.", "YCbCr"},
        {"ComponentsConfiguration", QVariantList{4, 5, 6, 0}, "Components Config.", "RGB"},
        {"ComponentsConfiguration", QVariantList{}, "Components Config.", ""},
        {"ExposureBiasValue", -0.6666666, "Exposure Bias", "-.6667"},
        {"FocusMode", 3, "Focus Mode", "Manual Focus"},
        {"FocusMode", 6, "Focus Mode", "Manual Focus"},
        {"FocusMode", 16, "Focus Mode", "Pan Focus"},
        {"_ImageStabilization", 2, "Stabilization", "On, Shot Only"},
        // Keys outside the table keep their names and native values.
        {"SubjectDistance", 3.5, "SubjectDistance", "3.5"},
        {"ExifVersion", QVariantList{2, 2, 1}, "ExifVersion", "2, 2, 1"},
        // Values of an unexpected kind are shown as they came; none of them raises.
        {"ExposureTime", "1/250", "Exposure Time", "1/250"},
        {"ColorSpace", "sRGB", "Color Space", "sRGB"},
        {"ExposureProgram", "Manual", "Exposure Program", "Manual"},
        {"Flash", "Fired", "Flash", "Fired"},
        {"ISOSpeedRatings", 100, "ISO", "100"},
        {"ISOSpeedRatings", QVariantList{"high"}, "ISO", "high"},
        {"CFAPattern", "RGGB", "CFAPattern", "RGGB"},
        {"ComponentsConfiguration", QVariantList{1, "x", 3}, "Components Config.", "YCr"},
        {"DateTimeOriginal", 5, "Original Date & Time", "5"},
        {"FocalLenIn35mmFilm", "28mm", "35mmn Focal Length", "28mm"},
    };
    // The two date rows carry nullptr as their text, and this string, built from the same moment,
    // is the text expected for them.
    const Date taken(2008, 10, 22, 16, 28, 39);
    propertyfixture::expectReadable<CGIPEXIF>(
        cases, taken.AbbreviatedDate() + QStringLiteral(", ") + taken.LongTime());
}

// Serial numbers that are all digits, whether stored as numbers or text, are shown without leading
// zeros and with one trailing blank: "0012345" gives "12345 ". A value containing a letter is
// shown unchanged, with no blank.
TEST(ExifLabels, SerialNumberIsItsDigitsAndOneBlank)
{
    struct Case
    {
        QVariant stored;
        const char *text;
    };
    const Case cases[] = {
        {1234567, "1234567 "},
        {"2010123", "2010123 "},
        {"0012345", "12345 "},
        {"A12345", "A12345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        const auto group = exif({{"SerialNumber", c.stored}});
        std::shared_ptr<CFString> key = propertyfixture::key(QStringLiteral("SerialNumber"));
        Variant value = CFType::CreateCorrectCFType(group->GetValue(key), true);
        group->MakeReadable(key, value);
        // MakeReadable replaces the key in place with its label.
        EXPECT_EQ(key->StringValue(), QStringLiteral("Serial Number"));
        EXPECT_EQ(value.StringValue(), QString::fromLatin1(c.text));
    }
}

TEST(ExifLabels, AuxiliaryGroupIsShownByTheSameTable)
{
    // A two-element LensInfo and a FlashCompensation of 0 inside the auxiliary group.
    const auto props = as<CGImageProperties>(propertyfixture::mutableDictionary(
        {{"{ExifAux}",
          QVariantMap{{"LensInfo", QVariantList{18.0, 55.0}}, {"FlashCompensation", 0}}}}));
    std::shared_ptr<CFString> key = propertyfixture::key(QStringLiteral("{ExifAux}"));
    Variant value = CFType::CreateCorrectCFType(props->GetValue(key), true);
    // The "{ExifAux}" entry is relabelled "Lens Info" and its value becomes a CGIPEXIF, so its
    // entries go through the same display table.
    props->MakeReadable(key, value);
    EXPECT_EQ(key->StringValue(), QStringLiteral("Lens Info"));
    const auto aux = value.ObjectValue<CGIPEXIF>();
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(propertyfixture::readable(*aux, QStringLiteral("LensInfo")).label,
              QStringLiteral("Lens Info"));
    // A FlashCompensation of 0 is shown as "Off", while the table above shows the unlisted code 7
    // as "7".
    EXPECT_EQ(propertyfixture::readable(*aux, QStringLiteral("FlashCompensation")).text,
              QStringLiteral("Off"));
}

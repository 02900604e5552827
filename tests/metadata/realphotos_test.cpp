// The display texts of real camera files agree with exiv2's own interpretation of the same tags.
//
// The properties come from the image reader; the exiv2 tool gives the texts they are compared with.

#include "exiv2fixture.h"
#include "propertyfixture.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"
#include "metadata/cgipgps.h"
#include "metadata/cgipiptc.h"
#include "metadata/cgiptiff.h"
#include "support/testenv.h"

#include "framework/collection.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The properties the image reader hands out with the photo's first image.
std::shared_ptr<CGImageProperties> propertiesOf(const QString &path)
{
    // Returns nullptr when the source cannot be created or has no image 0.
    const auto source = CGImageSource::CreateWithFile(FolderItem::Create(path));
    const auto image = source ? source->Image(0) : nullptr;
    return image ? image->Properties : nullptr;
}

QString readableText(CFDictionary &group, const char *key)
{
    return propertyfixture::readable(group, QString::fromLatin1(key)).text;
}

// exiv2's "43deg 28' 3\"" as decimal degrees, signed by its reference ("South", "West").
double exiv2Degrees(const QString &text, const QString &ref)
{
    // Degrees, minutes and seconds combine: "43deg 28' 3\"" gives 43 + 28/60 + 3/3600 ≈ 43.4675.
    static const QRegularExpression pattern(QStringLiteral(R"((\d+)deg (\d+)' ([\d.]+)\")"));
    const auto match = pattern.match(text);
    // A text that does not match fails the test but still returns 0, since empty captures convert
    // to 0.
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    const double degrees = match.captured(1).toDouble() + match.captured(2).toDouble() / 60 +
                           match.captured(3).toDouble() / 3600;
    return (ref == QLatin1String("South") || ref == QLatin1String("West")) ? -degrees : degrees;
}

// The leading number of exiv2's "24.0 mm" or "F5.9".
double exiv2Number(QString text)
{
    // A leading F is dropped, then the first space-separated part is read: "F5.9" gives 5.9 and
    // "24.0 mm" gives 24.
    text.remove(QRegularExpression(QStringLiteral("^F")));
    return text.section(u' ', 0, 0).toDouble();
}

// The flags record whether the photo carries the ISO tag, a GPS position and an IPTC group. The
// tests check the reader agrees.
struct Photo
{
    const char *file;
    bool hasIso;
    bool hasGps;
    bool hasIptc;
};

const Photo kPhotos[] = {
    {"meta/Reagan.jpg", false, false, true},
    {"meta/DSCN0010.jpg", true, true, false},
    {"meta/iptc-agency-photographer-example.jpg", true, true, true},
    {"meta/exiv2-nikon-d70.jpg", false, false, false},
};

class RealPhotos : public ::testing::TestWithParam<Photo>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running.
        if (!exiv2fixture::available())
            GTEST_SKIP() << "the exiv2 tool is not installed";
        m_path = testenv::testdata(QString::fromLatin1(GetParam().file));
        m_props = propertiesOf(m_path);
    }

    QString exiv2(const char *tag) const
    {
        // value(0) gives an empty string when exiv2 prints nothing, so an absent tag compares as
        // empty text.
        return exiv2fixture::interpreted(m_path, QString::fromLatin1(tag)).value(0);
    }

    QString m_path;
    std::shared_ptr<CGImageProperties> m_props;
};

} // namespace

TEST_P(RealPhotos, CameraAndDateTaken)
{
    const auto tiff = m_props->Tiff(false);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->Make(), exiv2("Exif.Image.Make"));
    EXPECT_EQ(tiff->Model(), exiv2("Exif.Image.Model"));
    EXPECT_EQ(readableText(*tiff, "Make"), exiv2("Exif.Image.Make"));
    EXPECT_EQ(readableText(*tiff, "Model"), exiv2("Exif.Image.Model"));

    const auto exif = m_props->EXIF(false);
    ASSERT_NE(exif, nullptr);
    // exiv2 prints the date in the EXIF colon form, and an unparsable text stops the test.
    const QDateTime taken = QDateTime::fromString(exiv2("Exif.Photo.DateTimeOriginal"),
                                                  QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    ASSERT_TRUE(taken.isValid());
    const auto date = exif->OriginalDate();
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->SQLDateTime(), taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const auto shown = propertyfixture::readable(*exif, QStringLiteral("DateTimeOriginal"));
    EXPECT_EQ(shown.label, QStringLiteral("Original Date & Time"));
    EXPECT_EQ(shown.text, date->AbbreviatedDate() + QStringLiteral(", ") + date->LongTime());
}

TEST_P(RealPhotos, ExposureSettings)
{
    const auto exif = m_props->EXIF(false);
    ASSERT_NE(exif, nullptr);

    // exiv2 writes "1/125 s"; the panel shows "1/125".
    QString exposure = exiv2("Exif.Photo.ExposureTime");
    // Removing the unit leaves only "1/125" to compare with the panel.
    ASSERT_TRUE(exposure.endsWith(QLatin1String(" s"))) << exposure.toStdString();
    exposure.chop(2);
    EXPECT_EQ(readableText(*exif, "ExposureTime"), exposure);

    // exiv2 writes "F5.9" and "F5"; the panel "5.9" and "5".
    const QString fNumber = exiv2("Exif.Photo.FNumber");
    ASSERT_TRUE(fNumber.startsWith(u'F')) << fNumber.toStdString();
    EXPECT_EQ(readableText(*exif, "FNumber"), fNumber.mid(1));
    EXPECT_FLOAT_EQ(exif->FNumber(), float(exiv2Number(fNumber)));

    const QString iso = exiv2("Exif.Photo.ISOSpeedRatings");
    // ISO presence must match the table. When the tag is absent both texts are empty and ISO()
    // must be 0, because an empty string converts to 0.
    EXPECT_EQ(!iso.isEmpty(), GetParam().hasIso);
    EXPECT_EQ(readableText(*exif, "ISOSpeedRatings"), iso);
    EXPECT_EQ(exif->ISO(), iso.toInt());

    // exiv2 writes "42.0 mm"; the panel the number of millimetres.
    const double focalLength = exiv2Number(exiv2("Exif.Photo.FocalLength"));
    ASSERT_GT(focalLength, 0);
    EXPECT_DOUBLE_EQ(readableText(*exif, "FocalLength").toDouble(), focalLength);
    EXPECT_FLOAT_EQ(exif->FocalLength(), float(focalLength));
    // The 35 mm length keeps its unit. QString::number drops the ".0", so exiv2's "36.0 mm" is
    // expected as "36 mm".
    EXPECT_EQ(readableText(*exif, "FocalLenIn35mmFilm"),
              QString::number(exiv2Number(exiv2("Exif.Photo.FocalLengthIn35mmFilm"))) +
                  QStringLiteral(" mm"));
}

TEST_P(RealPhotos, GpsPosition)
{
    // The group is wrapped straight from the {GPS} value, which may be null, so the no-GPS branch
    // can accept an absent handle.
    const auto gps = propertyfixture::as<CGIPGPS>(std::make_shared<CFDictionary>(
        m_props->GetValue(propertyfixture::key(QStringLiteral("{GPS}"))), true));
    if (!GetParam().hasGps) {
        // A GPS block may exist (a version only) but holds no position.
        EXPECT_TRUE(!gps->Handle() ||
                    !gps->HasKey(propertyfixture::key(QStringLiteral("Latitude"))));
        return;
    }
    ASSERT_NE(gps->Handle(), nullptr);
    const double latitude =
        exiv2Degrees(exiv2("Exif.GPSInfo.GPSLatitude"), exiv2("Exif.GPSInfo.GPSLatitudeRef"));
    const double longitude =
        exiv2Degrees(exiv2("Exif.GPSInfo.GPSLongitude"), exiv2("Exif.GPSInfo.GPSLongitudeRef"));
    // exiv2 rounds to whole seconds of arc, the panel to four decimals of a degree.
    const double tolerance = 0.5 / 3600 + 0.00005;
    // The panel shows the unsigned size of the angle, with the hemisphere in the Ref entries, so
    // the absolute value is compared.
    EXPECT_NEAR(readableText(*gps, "Latitude").toDouble(), std::abs(latitude), tolerance);
    EXPECT_NEAR(readableText(*gps, "Longitude").toDouble(), std::abs(longitude), tolerance);
    // exiv2 writes the whole word, such as "South", so only the first letters are compared.
    EXPECT_EQ(readableText(*gps, "LatitudeRef").at(0), exiv2("Exif.GPSInfo.GPSLatitudeRef").at(0));
    EXPECT_EQ(readableText(*gps, "LongitudeRef").at(0),
              exiv2("Exif.GPSInfo.GPSLongitudeRef").at(0));

    // The map opens at the signed position: the photo in Washington is west of Greenwich.
    auto recorder = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(recorder);
    gps->Reveal();
    ASSERT_EQ(recorder->opened().size(), 1);
    // The q value is read back from the opened link and split at the comma into latitude and
    // longitude.
    const QStringList position =
        QUrlQuery(recorder->opened().first()).queryItemValue(QStringLiteral("q")).split(u',');
    ASSERT_EQ(position.size(), 2);
    EXPECT_NEAR(position[0].toDouble(), latitude, tolerance);
    EXPECT_NEAR(position[1].toDouble(), longitude, tolerance);
}

TEST_P(RealPhotos, CaptionAndKeywords)
{
    const auto iptc = m_props->IPTC(false);
    // The IPTC group must exist exactly for the photos marked hasIptc.
    EXPECT_EQ(iptc != nullptr, GetParam().hasIptc);
    if (!iptc)
        return;
    // The reader trims the blanks around texts.
    const QString caption = exiv2("Iptc.Application2.Caption").trimmed();
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_EQ(iptc->CaptionAbstract(), caption);
    EXPECT_EQ(readableText(*iptc, "Caption/Abstract"), caption);

    const QStringList keywords =
        exiv2fixture::interpreted(m_path, QStringLiteral("Iptc.Application2.Keywords"));
    ASSERT_GT(keywords.size(), 1);
    EXPECT_EQ(readableText(*iptc, "Keywords"), keywords.join(QStringLiteral(", ")));
    // Keywords repeat in the file, and the collection must hold one item for each line exiv2
    // prints.
    EXPECT_EQ(iptc->Keywords()->Count(), keywords.size());
}

// Test names come from the file name, with every character other than a letter or digit turned
// into "_", since gtest accepts only such names. "DSCN0010.jpg" becomes "DSCN0010_jpg".
INSTANTIATE_TEST_SUITE_P(Exiv2Agrees, RealPhotos, ::testing::ValuesIn(kPhotos),
                         [](const testing::TestParamInfo<Photo> &photo) {
                             QString name = QString::fromLatin1(photo.param.file).section(u'/', -1);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                          QStringLiteral("_"));
                             return name.toStdString();
                         });

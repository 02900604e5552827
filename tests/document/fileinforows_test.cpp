/*
 * Tests fileinforows, which turns a file address and its decoded image into the titled label/value
 * rows of the file-information panel. Number, device, aspect-ratio and rating texts are first
 * checked against tables of cases. rowsFor then collects the rows that addRows reports through its
 * callback. This is done for a PNG written to disk, for pictures whose property groups each case
 * fills, for a file removed after reading, and for a file with an origin attribute. A last test
 * compares the rows of real photos with the tag values the exiv2 tool prints.
 */
#include "document/fileinforows.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"
#include "metadata/cgipiptc.h"
#include "metadata/cgiptiff.h"
#include "platform/cfarray.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"
#include "platform/corefoundation.h"
#include "platform/folderitemextensions.h"
#include "support/testenv.h"

#include "framework/collection.h"
#include "framework/folderitem.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/xattr.h>

namespace {

using Rows = QList<QPair<QString, QString>>;

// Holds what addRows reports: the title it returns and the rows it passed to the callback, in call
// order, without the empty ones.
struct Result
{
    QString title;
    Rows rows;

    QStringList labels() const
    {
        QStringList out;
        for (const auto &row : rows)
            out << row.first;
        return out;
    }
    // The value of the first row with that label; a null text when there is none.
    QString value(const QString &label) const
    {
        for (const auto &row : rows) {
            if (row.first == label)
                return row.second;
        }
        return QString();
    }
    bool has(const QString &label) const { return labels().contains(label); }
};

Result rowsFor(const QString &path, const std::shared_ptr<CGImage> &image)
{
    Result result;
    result.title =
        fileinforows::addRows(path, image, [&](const QString &label, const QString &value) {
            // Empty values are dropped here, so a row reported with an empty value counts as
            // missing in every test. A single blank is kept, and that is how spacer and
            // section-title rows arrive.
            if (!value.isEmpty())
                result.rows.append({label, value});
        });
    return result;
}

QString urlOf(const QString &file)
{
    // FullyEncoded percent-encodes the blank in a name such as "Sunset shot.png", so the title
    // expected later shows that addRows decodes the address before taking the name.
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

std::shared_ptr<CGImage> readPhoto(const QString &file)
{
    const auto source = CGImageSource::CreateWithFile(FolderItem::Create(file));
    // When no source can be made from the file, a null image comes back, and the callers catch it
    // with ASSERT_TRUE.
    return source ? source->Image(0) : nullptr;
}

// A 40 x 30 picture whose property dictionary holds the groups `fill` makes.
std::shared_ptr<CGImage> picture(const std::function<void(CGImageProperties &)> &fill)
{
    // The pixels only give the size; the rows after Depth come from the properties, which the file
    // at the address does not carry.
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    auto properties = std::make_shared<CGImageProperties>();
    fill(*properties);
    return CGImage::createWithPicture(pixels, properties);
}

void setNumber(CFDictionary &group, const char *key, const Variant &value)
{
    group.SetValue(CoreFoundation::k(QLatin1String(key)), std::make_shared<CFNumber>(value));
}

void setText(CFDictionary &group, const char *key, const QString &value)
{
    group.SetValue(CoreFoundation::k(QLatin1String(key)), std::make_shared<CFString>(value));
}

// m_dir is a QTemporaryDir, so the folder and every file written into it are deleted when the
// fixture is destroyed.
class FileInfoRowsTest : public testenv::TempHomeTest
{
protected:
    // A small PNG in a temporary folder, with no camera data.
    QString writePng(const QString &name = QStringLiteral("plain.png"))
    {
        const QString path = m_dir.filePath(name);
        QImage pixels(64, 48, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        EXPECT_TRUE(pixels.save(path, "PNG"));
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(FileInfoNumbers, PatternsGiveTheRowsTexts)
{
    struct Case
    {
        double value;
        const char *pattern;
        bool dropPointZero;
        const char *expected;
    };
    // Worked cases: 1.67 with "-#.0" gives "1.7"; 1.0 loses its ".0" and gives "1"; 0.0 and -0.04
    // give an empty text, so a zero never makes a row. An ISO of 1234567 gets a separator every
    // three digits. The "0" pattern rounds, so 2.5 gives "3", and it keeps zero as "0". In the
    // last case, 3.05 with "#.00" is "3.05", and removing the first ".0" leaves "35".
    const Case cases[] = {
        // Exposure bias
        {0.7, "-#.0", true, ".7"},
        {-0.3, "-#.0", true, "-.3"},
        {1.0, "-#.0", true, "1"},
        {-1.0, "-#.0", true, "-1"},
        {1.67, "-#.0", true, "1.7"},
        {0.0, "-#.0", true, ""},
        {-0.04, "-#.0", true, ""}, // rounds to zero: no lone minus sign
        {1.0 / 3.0, "-#.0", true, ".3"},
        // F number
        {2.8, "##.0", true, "2.8"},
        {8.0, "##.0", true, "8"},
        {11.0, "##.0", true, "11"},
        {0.0, "##.0", true, ""},
        {10.05, "##.0", true, "10.1"},
        // ISO
        {100, "###,###", false, "100"},
        {1600, "###,###", false, "1,600"},
        {0, "###,###", false, ""},
        {1234567, "###,###", false, "1,234,567"},
        // Focal length, before " mm"
        {50.0, "#.0", true, "50"},
        {4.5, "#.0", true, "4.5"},
        {0.0, "#.0", true, ""},
        // Aspect-ratio terms
        {2.5, "0", false, "3"},
        {0.0, "0", false, "0"},
        {16.0 / 9.0 * 9.0, "0", false, "16"},
        // The first ".0" only: 10.0 loses ".0" of the decimals, not of the whole part
        {100.0, "#.0", true, "100"},
        {3.05, "#.00", true, "35"},
    };
    // One test covers every case, so SCOPED_TRACE prints the value and the pattern with any
    // failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.pattern);
        const QString pattern = QLatin1String(c.pattern);
        // dropPointZero picks the function: formatPattern returns the pattern's output as it is,
        // while formatWithoutPointZero also takes out the first ".0".
        const QString text = c.dropPointZero
                                 ? fileinforows::formatWithoutPointZero(c.value, pattern)
                                 : fileinforows::formatPattern(c.value, pattern);
        EXPECT_EQ(text, QLatin1String(c.expected));
    }
}

TEST(FileInfoNumbers, DeviceAspectAndRatingTexts)
{
    struct Device
    {
        const char *make, *model, *expected;
    };
    // Both parts are trimmed, and an empty part leaves no stray blank. A make that the model
    // already starts with, compared without regard to case, is left out. A make that is longer
    // than the model's first word is kept in front of the model.
    const Device devices[] = {
        {"Canon", "Canon EOS 5D", "Canon EOS 5D"},
        {"NIKON CORPORATION", "NIKON D700", "NIKON CORPORATION NIKON D700"},
        {"CANON", "Canon EOS 7D", "Canon EOS 7D"},
        {"  NIKON  ", "COOLPIX P6000 ", "NIKON COOLPIX P6000"},
        {"", "", ""},
        {"Acme", "", "Acme"},
        {"", " Model X", "Model X"},
    };
    for (const Device &d : devices) {
        SCOPED_TRACE(d.make);
        EXPECT_EQ(fileinforows::deviceText(QLatin1String(d.make), QLatin1String(d.model)),
                  QLatin1String(d.expected));
    }

    struct Aspect
    {
        int width, height;
        const char *expected;
    };
    // The ratio is not always reduced to lowest terms: 1920 x 1080 gives 16 : 9, but 1600 x 2000
    // gives 8 : 10 rather than 4 : 5.
    const Aspect aspects[] = {{3000, 2000, "3 : 2"},
                              {4000, 3000, "4 : 3"},
                              {1920, 1080, "16 : 9"},
                              {2000, 2000, "1 : 1"},
                              {1600, 2000, "8 : 10"},
                              {3, 1, "3 : 1"}};
    for (const Aspect &a : aspects) {
        SCOPED_TRACE(a.expected);
        EXPECT_EQ(fileinforows::aspectRatioText(a.width, a.height), QLatin1String(a.expected));
    }

    // A zero or negative rating gives a null text, which rowsFor drops, so no Rating row appears.
    // The largest int is capped at five stars.
    EXPECT_EQ(fileinforows::ratingText(0), QString());
    EXPECT_EQ(fileinforows::ratingText(-1), QString());
    EXPECT_EQ(fileinforows::ratingText(3), QStringLiteral("★★★"));
    // A hostile rating must not build a text of two thousand million stars.
    EXPECT_EQ(fileinforows::ratingText(INT32_MAX), QStringLiteral("★★★★★"));
}

TEST_F(FileInfoRowsTest, AnAddressThatIsNoFileGivesTheTitleAndNoRows)
{
    // The picture does carry camera data, so the absence of rows comes from the address alone. A
    // web address, an empty text and a bare path without a file scheme each give the generic
    // title.
    const auto image = picture([](CGImageProperties &p) { p.Tiff(true)->setMake("Canon"); });
    for (const QString &path : {QStringLiteral("https://example.org/p.jpg"),
                                QString(),
                                QStringLiteral("/not/a/url.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        const Result r = rowsFor(path, image);
        EXPECT_EQ(r.title, QStringLiteral("File Information"));
        EXPECT_TRUE(r.rows.isEmpty());
    }
}

TEST_F(FileInfoRowsTest, APngWithoutCameraDataHasFileAndImageRowsOnly)
{
    const QString path = writePng(QStringLiteral("Sunset shot.png"));
    const auto image = readPhoto(path);
    ASSERT_TRUE(image);
    const Result r = rowsFor(urlOf(path), image);

    EXPECT_EQ(r.title, QStringLiteral("Sunset shot.png info"));
    // File rows come first, then a spacer and the "Image Info" title, then the image rows. With no
    // TIFF or EXIF group, nothing follows Depth.
    EXPECT_EQ(r.labels(),
              (QStringList{"Name:",
                           "Kind:",
                           "Size:",
                           "Where:",
                           "Modified",
                           " ",
                           "Image Info",
                           "Dimensions:",
                           "Aspect ratio:",
                           "Depth:"}));
    EXPECT_EQ(r.value("Name:"), QStringLiteral("Sunset shot.png"));
    // The expected size is AsFileSize of the size on disk with two decimals, so the test does not
    // depend on how many bytes the PNG encoder wrote.
    EXPECT_EQ(r.value("Size:"), FolderItemExtensions::AsFileSize(QFileInfo(path).size(), ".00"));
    EXPECT_EQ(r.value("Where:"), QDir(m_dir.path()).absolutePath());
    // The file was written moments ago, so its modification time falls today.
    EXPECT_TRUE(r.value("Modified").startsWith(QStringLiteral("Today at ")))
        << r.value("Modified").toStdString();
    // Spacer and section-title rows carry a single blank as their value, which is why rowsFor
    // keeps them.
    EXPECT_EQ(r.value(" "), QStringLiteral(" "));
    EXPECT_EQ(r.value("Image Info"), QStringLiteral(" "));
    EXPECT_EQ(r.value("Dimensions:"), QStringLiteral("64 x 48"));
    EXPECT_EQ(r.value("Aspect ratio:"), QStringLiteral("4 : 3"));
    EXPECT_EQ(r.value("Depth:"), QStringLiteral("32 Bits Per Pixel"));
    EXPECT_FALSE(r.has("Camera Info"));
}

TEST_F(FileInfoRowsTest, SectionsFollowTheGroupsThePhotoHas)
{
    struct Case
    {
        const char *what;
        std::function<void(CGImageProperties &)> fill;
        QStringList tail; // the labels after Depth
    };
    // Each case lists the labels expected after Depth. A TIFF group, even an empty one, adds the
    // spacer and "Camera Info" title, plus Device when it has a make or model. Without TIFF, EXIF
    // rows follow the image rows directly. A profile name and the TIFF texts add rows before the
    // camera block.
    const Case cases[] = {
        {"EXIF without TIFF: exposure rows straight after the image rows",
         [](CGImageProperties &p) {
             auto exif = p.EXIF(true);
             setNumber(*exif, "kCGImagePropertyExifExposureTime", Variant(0.005));
             setNumber(*exif, "kCGImagePropertyExifFNumber", Variant(2.8));
         },
         {"Exp. Time:", "F number:"}},
        {"TIFF without EXIF: spacer, title and device end the list",
         [](CGImageProperties &p) {
             auto tiff = p.Tiff(true);
             tiff->setMake("Canon");
             tiff->setModel("Canon EOS 5D");
         },
         {" ", "Camera Info", "Device:"}},
        {"TIFF with nothing in it: the title stays, the device row goes",
         [](CGImageProperties &p) { p.Tiff(true); },
         {" ", "Camera Info"}},
        {"no groups at all", [](CGImageProperties &) {}, {}},
        {"everything, in the panel's order",
         [](CGImageProperties &p) {
             setText(p, "kCGImagePropertyProfileName", "sRGB IEC61966-2.1");
             auto tiff = p.Tiff(true);
             tiff->setArtist("Julie Doe");
             tiff->setImageDescription("A statue");
             tiff->setHostComputer("Mac");
             tiff->setSoftware("Editor 5");
             tiff->setMake("NIKON CORPORATION");
             tiff->setModel("NIKON D2X");
             p.IPTC(true)->setStarRating(2);
             auto exif = p.EXIF(true);
             setText(*exif, "kCGImagePropertyExifDateTimeOriginal", "2009:06:24 09:41:07");
             setNumber(*exif, "kCGImagePropertyExifExposureTime", Variant(0.00625));
             setNumber(*exif, "kCGImagePropertyExifExposureProgram", Variant(1));
             setNumber(*exif, "kCGImagePropertyExifExposureBiasValue", Variant(0.33));
             setNumber(*exif, "kCGImagePropertyExifExposureMode", Variant(1));
             setNumber(*exif, "kCGImagePropertyExifFNumber", Variant(4.0));
             auto iso = std::make_shared<CFArray>(
                 std::make_shared<Collection>(std::initializer_list<Variant>{Variant(1600)}));
             exif->SetValue(CoreFoundation::k("kCGImagePropertyExifISOSpeedRatings"), iso);
             setNumber(*exif, "kCGImagePropertyExifFocalLength", Variant(130.0));
             setNumber(*exif, "kCGImagePropertyExifLightSource", Variant(10));
             setNumber(*exif, "kCGImagePropertyExifWhiteBalance", Variant(0));
         },
         {"Color profile:",
          "Taken:",
          "Artist:",
          "Description:",
          "Computer:",
          "Software:",
          "Rating:",
          " ",
          "Camera Info",
          "Device:",
          "Exp. Time:",
          "Exp. Program:",
          "Exp. Bias:",
          "Exp. Mode:",
          "F number:",
          "ISO:",
          "Focal Length:",
          "Light Source:",
          "White Balance:"}},
    };
    // One PNG serves every case: the file rows come from the file, and the rows after Depth come
    // from each case's picture.
    const QString path = writePng();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = rowsFor(urlOf(path), picture(c.fill));
        const QStringList labels = r.labels();
        // Comparing only the labels after Depth keeps the cases apart from the file rows, whose
        // set depends on the file system; From: appears only when the file has an origin
        // attribute.
        const qsizetype depth = labels.indexOf(QStringLiteral("Depth:"));
        ASSERT_GE(depth, 0);
        EXPECT_EQ(labels.mid(depth + 1), c.tail);
    }

    // The full case again, now checking values. Exposure time 0.00625 gives "1/160", since 1 /
    // 0.00625 = 160. Bias 0.33 gives ".3" through "-#.0", and F number 4.0 loses its ".0". The
    // one-element ISO array holding 1600 gives "1,600". The EXIF codes 1, 1, 10 and 0 are shown by
    // their names.
    const Result all = rowsFor(urlOf(path), picture(cases[4].fill));
    const QMap<QString, QString> expected = {
        {"Color profile:", "sRGB IEC61966-2.1"},
        {"Rating:", "★★"},
        {"Device:", "NIKON CORPORATION NIKON D2X"},
        {"Exp. Time:", "1/160"},
        {"Exp. Program:", "Manual"},
        {"Exp. Bias:", ".3"},
        {"Exp. Mode:", "Manual Exposure"},
        {"F number:", "4"},
        {"ISO:", "1,600"},
        {"Focal Length:", "130 mm"},
        {"Light Source:", "Cloudy Weather"},
        {"White Balance:", "Auto"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(all.value(it.key()), it.value()) << it.key().toStdString();
    // The EXIF date text is parsed to a date and shown through RelativeDateTime, so the
    // expectation changes with the day the test runs only through that function.
    EXPECT_EQ(all.value("Taken:"),
              FolderItemExtensions::RelativeDateTime(Date(2009, 6, 24, 9, 41, 7)));
}

TEST_F(FileInfoRowsTest, ValuesThatAreNoValuesLeaveTheirRowsOut)
{
    struct Case
    {
        const char *what;
        std::function<void(CGIPEXIF &)> fill;
        const char *missing;
    };
    // Each case holds a value that carries no information: a zero or negative exposure time, an
    // all-zero camera date, or a zero bias, F number or focal length. Each of them must leave its
    // row out instead of showing "0" or a date.
    const Case cases[] = {
        {"exposure time 0",
         [](CGIPEXIF &e) { setNumber(e, "kCGImagePropertyExifExposureTime", Variant(0)); },
         "Exp. Time:"},
        {"negative exposure time",
         [](CGIPEXIF &e) { setNumber(e, "kCGImagePropertyExifExposureTime", Variant(-2.0)); },
         "Exp. Time:"},
        {"camera date of all zeros",
         [](CGIPEXIF &e) {
             setText(e, "kCGImagePropertyExifDateTimeOriginal", "0000:00:00 00:00:00");
         },
         "Taken:"},
        {"exposure bias 0",
         [](CGIPEXIF &e) { setNumber(e, "kCGImagePropertyExifExposureBiasValue", Variant(0)); },
         "Exp. Bias:"},
        {"F number 0",
         [](CGIPEXIF &e) { setNumber(e, "kCGImagePropertyExifFNumber", Variant(0)); },
         "F number:"},
        {"focal length 0",
         [](CGIPEXIF &e) { setNumber(e, "kCGImagePropertyExifFocalLength", Variant(0)); },
         "Focal Length:"},
    };
    const QString path = writePng();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r =
            rowsFor(urlOf(path), picture([&](CGImageProperties &p) {
                        auto exif = p.EXIF(true);
                        c.fill(*exif);
                        // One row that stays, so the group is seen to be read.
                        setNumber(*exif, "kCGImagePropertyExifWhiteBalance", Variant(1));
                    }));
        EXPECT_FALSE(r.has(QLatin1String(c.missing)));
        // White balance 1 reads as "Manual".
        EXPECT_EQ(r.value("White Balance:"), QStringLiteral("Manual"));
    }
}

TEST_F(FileInfoRowsTest, APhotoWhoseFileHasGoneShowsTheRowsItStillCan)
{
    const QString path = writePng(QStringLiteral("gone.png"));
    const auto image = readPhoto(path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(QFile::remove(path));

    // Once the file is removed, Size and Modified go. Name, Kind and Where come from the address
    // and stay, the image rows come from the already decoded picture, and the title still uses the
    // name.
    Result r;
    // Reading facts about a missing file must not throw, since the panel is filled from whatever
    // address the selection gives.
    EXPECT_NO_THROW(r = rowsFor(urlOf(path), image));
    EXPECT_EQ(r.title, QStringLiteral("gone.png info"));
    EXPECT_EQ(r.labels(),
              (QStringList{"Name:",
                           "Kind:",
                           "Where:",
                           " ",
                           "Image Info",
                           "Dimensions:",
                           "Aspect ratio:",
                           "Depth:"}));

    // Not even its folder is left.
    const QString deep = m_dir.filePath(QStringLiteral("sub/photo.png"));
    EXPECT_NO_THROW(r = rowsFor(urlOf(deep), image));
    EXPECT_TRUE(r.has(QStringLiteral("Dimensions:")));
    EXPECT_FALSE(r.has(QStringLiteral("Size:")));
    EXPECT_FALSE(r.has(QStringLiteral("Modified")));

    // No picture either: the file rows alone.
    EXPECT_NO_THROW(r = rowsFor(urlOf(deep), nullptr));
    EXPECT_FALSE(r.has(QStringLiteral("Dimensions:")));
}

TEST_F(FileInfoRowsTest, ADownloadedFileShowsWhereItCameFrom)
{
    const QString path = writePng(QStringLiteral("download.png"));
    const QByteArray url = "https://example.org/p.jpg";
    // A nonzero return means the attribute could not be set, which happens on file systems without
    // user extended attributes; the test is then skipped, not failed.
    if (::setxattr(QFile::encodeName(path).constData(),
                   "user.xdg.origin.url",
                   url.constData(),
                   size_t(url.size()),
                   0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    const Result r = rowsFor(urlOf(path), readPhoto(path));
    const QStringList labels = r.labels();
    EXPECT_EQ(r.value("From:"), QString::fromLatin1(url));
    // From: sits directly after Modified.
    EXPECT_EQ(labels.indexOf(QStringLiteral("From:")),
              labels.indexOf(QStringLiteral("Modified")) + 1);

    const QString plain = writePng(QStringLiteral("local.png"));
    // A file without the origin attribute gets no From: row.
    EXPECT_FALSE(rowsFor(urlOf(plain), readPhoto(plain)).has(QStringLiteral("From:")));
}

namespace {

// exiv2's own reading of a photo: key -> interpreted value (the first of a repeated key).
QMap<QString, QString> exiv2Tags(const QString &file)
{
    // The -P flags print Exif, IPTC and XMP tags, one per line, as the key and then the
    // interpreted value; -q silences warnings. The pattern splits each line at its first run of
    // whitespace.
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-PEIXkt"), file});
    exiv2.closeWriteChannel();
    // If exiv2 is not installed, the process never starts, waitForFinished returns false and the
    // map comes back empty. The model assertion in the test then fails.
    EXPECT_TRUE(exiv2.waitForFinished(30000));
    QMap<QString, QString> tags;
    const QStringList lines = QString::fromUtf8(exiv2.readAllStandardOutput()).split('\n');
    static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(.*)$"));
    for (const QString &text : lines) {
        const auto match = line.match(text);
        // Only the first occurrence of a key is kept, since a key can repeat.
        if (match.hasMatch() && !tags.contains(match.captured(1)))
            tags.insert(match.captured(1), match.captured(2).trimmed());
    }
    return tags;
}

// "F5.9" -> 5.9, "130.0 mm" -> 130, "1/160 s" stays a text.
double leadingNumber(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("^F")));
    return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

} // namespace

TEST(FileInfoRealPhotos, RowsAgreeWithExiv2)
{
    const QStringList files = {QStringLiteral("meta/iptc-agency-photographer-example.jpg"),
                               QStringLiteral("meta/DSCN0010.jpg"),
                               QStringLiteral("meta/Reagan.tiff")};
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString file = testenv::testdata(name);
        const auto image = readPhoto(file);
        ASSERT_TRUE(image);
        const QMap<QString, QString> tags = exiv2Tags(file);
        // Every listed photo must carry a camera model; otherwise the device comparison would pass
        // on two empty texts.
        ASSERT_TRUE(tags.contains(QStringLiteral("Exif.Image.Model")));
        const Result r = rowsFor(urlOf(file), image);

        // Camera
        EXPECT_EQ(r.value("Device:"),
                  fileinforows::deviceText(tags.value("Exif.Image.Make"),
                                           tags.value("Exif.Image.Model")));
        EXPECT_TRUE(r.value("Device:").contains(tags.value("Exif.Image.Model").trimmed()));
        // Date
        const auto taken = CGImageProperties::ZvDate(
            std::make_shared<CFString>(tags.value("Exif.Photo.DateTimeOriginal")));
        EXPECT_EQ(r.value("Taken:"), FolderItemExtensions::RelativeDateTime(taken));
        // Exposure
        QString time = tags.value("Exif.Photo.ExposureTime");
        time.chop(2); // " s"
        EXPECT_EQ(r.value("Exp. Time:"), time);
        // Aperture, ISO, focal length
        EXPECT_DOUBLE_EQ(r.value("F number:").toDouble(),
                         leadingNumber(tags.value("Exif.Photo.FNumber")));
        const QString iso = tags.value("Exif.Photo.ISOSpeedRatings");
        EXPECT_EQ(r.value("ISO:"), iso) << "exiv2: " << iso.toStdString();
        EXPECT_EQ(r.value("Focal Length:"),
                  QString::number(leadingNumber(tags.value("Exif.Photo.FocalLength"))) +
                      QStringLiteral(" mm"));
        // The image's own texts
        EXPECT_EQ(r.value("Artist:").trimmed(), tags.value("Exif.Image.Artist"));
        EXPECT_EQ(r.value("Software:").trimmed(), tags.value("Exif.Image.Software"));
        // IPTC: the rating; none when the photo has no IPTC rating
        const QString rating = tags.value("Xmp.xmp.Rating");
        EXPECT_EQ(r.value("Rating:"), fileinforows::ratingText(rating.toInt()))
            << "exiv2 rating: " << rating.toStdString();
    }
}

#include "phototestsupport.h"
#include "tifffixture.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagecodec.h"
#include "imaging/metadataio.h"

#include "metadata/cgimageproperties.h"

#include "framework/folderitem.h"

#include "support/testenv.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>

namespace {

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The keys exiv2 lists for a file.
QStringList exivKeys(const QString &path)
{
    QStringList keys;
    const QStringList lines = runTool(QStringLiteral("exiv2"), {QStringLiteral("-pa"), path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        keys << line.section(QLatin1Char(' '), 0, 0);
    return keys;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QImage solid(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// An encoded file of `type` with the properties written into it.
framework::Result<QByteArray> withMetadata(const QVariantMap &properties, const char *type)
{
    const QImage picture = solid(8, 8, qRgb(90, 120, 200));
    const QByteArray pixels =
        imagecodec::encode(picture, QString::fromLatin1(type), {0.9, {}}).valueOr({});
    return metadataio::write(pixels, properties, picture.size());
}

class SavedFileTest : public testenv::TempHomeTest
{
protected:
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_folder = home().path();
    }

    std::shared_ptr<CGImage> firstImage(const QString &file)
    {
        const auto source = CGImageSource::CreateWithFile(FolderItem::Create(file));
        return source ? source->Image(0) : nullptr;
    }

    bool save(const std::shared_ptr<CGImage> &image, const QString &file, const char *type,
              QString *error = nullptr)
    {
        CGImageDestination writer;
        writer.Add(image);
        const bool ok = writer.Save(FolderItem::Create(file), QString::fromLatin1(type), 0.9f);
        if (error)
            *error = writer.Error;
        return ok;
    }

private:
    QString m_folder;
};

// File managers show the EXIF thumbnail: it was the source's (the dark frame, and on its side after
// the orientation was baked into the pixels), now it is the written picture, upright.
TEST_F(SavedFileTest, ThumbnailShowsTheWrittenPictureUpright)
{
    const auto source =
        firstImage(testenv::testdata(QStringLiteral("meta/exiv2-canon-eos-300d.jpg")));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Orientation(), 6);
    const auto baked = source->ApplyOrientation();
    ASSERT_NE(baked, nullptr);
    QImage pixels = CGImageGetQImage(baked->imageRef()).convertToFormat(QImage::Format_RGB32);
    pixels.invertPixels(); // so unlike the source that its old thumbnail cannot pass for it
    const auto written = CGImage::createWithPicture(pixels);
    written->Properties = baked->Properties;

    const QString jpeg = path(QStringLiteral("hdr.jpg"));
    ASSERT_TRUE(save(written, jpeg, "public.jpeg"));
    const QImage thumbnail =
        imagecodec::decode({{}, metadataio::previewBytes(jpeg, 160)}, 0).valueOr({});
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 160);
    const QImage expected =
        pixels.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(phototest::meanDifference(thumbnail.convertToFormat(QImage::Format_RGB32), expected),
              12);
    EXPECT_EQ(phototest::exifOrientation(jpeg), 1);

    // For people to look at: the source's own thumbnail, the written picture, its new thumbnail.
    const QString original = testenv::testdata(QStringLiteral("meta/exiv2-canon-eos-300d.jpg"));
    const QImage old =
        imagecodec::decode({{}, metadataio::previewBytes(original, 160)}, 0).valueOr({});
    QImage sheet(3 * 170, 170, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(5, 5, old);
    painter.drawImage(
        175, 5, pixels.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.drawImage(345, 5, thumbnail);
    painter.end();
    sheet.save(testenv::artefactFolder(QStringLiteral("imaging")) +
               QStringLiteral("/saved-thumbnail.png"));

    // A TIFF carries none: an EXIF thumbnail there was a second page without a size.
    const QString tiff = path(QStringLiteral("hdr.tif"));
    ASSERT_TRUE(save(written, tiff, "public.tiff"));
    EXPECT_TRUE(exivKeys(tiff).filter(QStringLiteral("Exif.Thumbnail.")).isEmpty());
}

// A DNG's tags, sensor tags and its sub-images in a saved TIFF made tools report the TIFF as a DNG.
TEST(MetadataIo, TagsOfAnotherKindOfFileAreNotWritten)
{
    const QVariantMap properties =
        metadataio::readBytes(tifffixture::build(tifffixture::dng(1, 0)));
    ASSERT_EQ(properties.value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("Make")),
              QStringLiteral("Canon"));
    testenv::TempHome home;
    for (const char *type : {"public.jpeg", "public.tiff"}) {
        SCOPED_TRACE(type);
        const framework::Result<QByteArray> written = withMetadata(properties, type);
        const QByteArray bytes = written.valueOr({});
        ASSERT_FALSE(bytes.isEmpty()) << written.cause().toStdString();
        const QString file = home.path() + QStringLiteral("/saved");
        ASSERT_TRUE(writeFile(file, bytes));
        const QStringList keys = exivKeys(file);
        EXPECT_TRUE(keys.contains(QStringLiteral("Exif.Image.Model")));
        for (const char *foreign : {"Exif.Image.DNGVersion",
                                    "Exif.Image.UniqueCameraModel",
                                    "Exif.Image.NewSubfileType",
                                    "Exif.SubImage1.",
                                    "Exif.Image.SubIFDs",
                                    "Exif.Image.CFAPattern"})
            EXPECT_TRUE(keys.filter(QLatin1String(foreign)).isEmpty()) << foreign;
    }
}

// The pixels are converted to sRGB when read: a saved file that kept the source's ProPhoto profile
// made viewers show wrong colours.
TEST_F(SavedFileTest, ColourProfileOfASavedFileDescribesItsPixels)
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(8, 8, 8, 3, 2);
    dir.fields.push_back(tifffixture::ascii(0x010F, "Scanner"));
    dir.fields.push_back(
        tifffixture::undefined(0x8773, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()));
    for (int i = 0; i < 64; ++i)
        dir.pixels += QByteArray("\xC8\x40\x30", 3);
    const QString source = path(QStringLiteral("prophoto.tif"));
    ASSERT_TRUE(writeFile(source, tifffixture::build(dir)));
    const auto image = firstImage(source);
    ASSERT_NE(image, nullptr);
    const QRgb srgb = CGImageGetQImage(image->imageRef()).pixel(4, 4);
    ASSERT_GT(qRed(srgb), 0xC8); // converted: ProPhoto's red is redder than sRGB's

    for (const char *type : {"public.jpeg", "public.tiff"}) {
        SCOPED_TRACE(type);
        const QString saved = path(QStringLiteral("saved"));
        ASSERT_TRUE(save(image, saved, type));
        QImageReader reader(saved);
        const QImage back = reader.read();
        EXPECT_TRUE(!back.colorSpace().isValid() || back.colorSpace() == QColorSpace::SRgb);
        EXPECT_NEAR(qRed(back.pixel(4, 4)), qRed(srgb), 3);
        EXPECT_FALSE(exivKeys(saved).contains(QStringLiteral("Exif.Image.InterColorProfile")));
        EXPECT_FALSE(metadataio::readFile(saved).contains(QStringLiteral("ProfileName")));
    }
}

// A JPEG comment survives a save, and no other text becomes one (a PNG's text chunks, which held
// its stale EXIF as hex, were written as a comment); a TIFF's IPTC goes into its own IPTC tag,
// where readers look.
TEST_F(SavedFileTest, CommentAndIptcSurvive)
{
    const auto smiley = firstImage(testenv::testdata(QStringLiteral("meta/smiley2.jpg")));
    ASSERT_NE(smiley, nullptr);
    const QString jpeg = path(QStringLiteral("smiley.jpg"));
    ASSERT_TRUE(save(smiley, jpeg, "public.jpeg"));
    EXPECT_EQ(runTool(QStringLiteral("exiv2"), {QStringLiteral("-pc"), jpeg}).trimmed(),
              QStringLiteral("sihT is a jpeg comment, about the green smiley."));

    const auto png = firstImage(testenv::testdata(QStringLiteral("meta/ReaganSmallPng.png")));
    ASSERT_NE(png, nullptr);
    const QString fromPng = path(QStringLiteral("frompng.jpg"));
    ASSERT_TRUE(save(png, fromPng, "public.jpeg"));
    EXPECT_EQ(runTool(QStringLiteral("exiv2"), {QStringLiteral("-pc"), fromPng}).trimmed(),
              QString());

    const auto agency =
        firstImage(testenv::testdata(QStringLiteral("meta/iptc-agency-photographer-example.jpg")));
    ASSERT_NE(agency, nullptr);
    const QString tiff = path(QStringLiteral("agency.tif"));
    ASSERT_TRUE(save(agency, tiff, "public.tiff"));
    EXPECT_TRUE(
        runTool(QStringLiteral("tiffinfo"), {tiff}).contains(QStringLiteral("RichTIFFIPTC")));
    EXPECT_FALSE(exivKeys(tiff).filter(QStringLiteral("Iptc.Application2.Keywords")).isEmpty());
}

// A key or group removed from the properties before a save was still written from the blocks the
// source's metadata travels in.
TEST(MetadataIo, EntriesRemovedFromThePropertiesAreNotWritten)
{
    struct Case
    {
        const char *photo;
        const char *group;
        const char *key; // nullptr: the whole group
        const char *gone;
        const char *kept;
    };
    const Case cases[] = {
        {"meta/DSCN0010.jpg", "{GPS}", nullptr, "Exif.GPSInfo.", "Exif.Image.Model"},
        {"meta/iptc-agency-photographer-example.jpg",
         "{IPTC}",
         "Keywords",
         "Iptc.Application2.Keywords",
         "Iptc.Application2.City"},
        {"meta/Reagan.jpg", "{IPTC}", nullptr, "Iptc.", "Exif.Image.Model"},
        {"meta/DSCN0010.jpg", "{TIFF}", "Software", "Exif.Image.Software", "Exif.Image.Make"},
    };
    testenv::TempHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.photo << " without " << c.group << " " << (c.key ? c.key : ""));
        QVariantMap properties =
            metadataio::readFile(testenv::testdata(QString::fromLatin1(c.photo)));
        const QString group = QString::fromLatin1(c.group);
        ASSERT_TRUE(properties.contains(group));
        if (c.key) {
            QVariantMap entries = properties.value(group).toMap();
            ASSERT_EQ(entries.remove(QString::fromLatin1(c.key)), 1);
            properties.insert(group, entries);
        } else {
            properties.remove(group);
        }
        for (const char *type : {"public.jpeg", "public.tiff"}) {
            const QString file = home.path() + QStringLiteral("/saved");
            ASSERT_TRUE(writeFile(file, withMetadata(properties, type).valueOr({})));
            const QStringList keys = exivKeys(file);
            EXPECT_TRUE(keys.filter(QLatin1String(c.gone)).isEmpty()) << type;
            EXPECT_FALSE(keys.filter(QLatin1String(c.kept)).isEmpty()) << type;
        }
    }
}

// The auxiliary group's rationals came through as XMP text ("0/1", "17/1 40/1 0/0 0/0"), so the
// display rows for flash compensation codes and the lens range never applied to real photos.
TEST(MetadataIo, AuxiliaryRationalsReadAsNumbersAndWriteBack)
{
    const QVariantMap properties =
        metadataio::readFile(testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg")));
    const QVariantMap aux = properties.value(QStringLiteral("{ExifAux}")).toMap();
    EXPECT_EQ(aux.value(QStringLiteral("FlashCompensation")).typeId(), QMetaType::Double);
    EXPECT_EQ(aux.value(QStringLiteral("FlashCompensation")).toDouble(), 0.0);
    EXPECT_EQ(aux.value(QStringLiteral("LensInfo")), (QVariantList{17.0, 40.0, 0.0, 0.0}));

    QVariantMap edited = properties;
    QVariantMap editedAux = aux;
    editedAux.insert(QStringLiteral("FlashCompensation"), -1.5);
    editedAux.insert(QStringLiteral("LensInfo"), QVariantList{24.0, 70.0, 2.8, 2.8});
    edited.insert(QStringLiteral("{ExifAux}"), editedAux);
    const QVariantMap back = metadataio::readBytes(withMetadata(edited, "public.jpeg").valueOr({}))
                                 .value(QStringLiteral("{ExifAux}"))
                                 .toMap();
    EXPECT_DOUBLE_EQ(back.value(QStringLiteral("FlashCompensation")).toDouble(), -1.5);
    const QVariantList lens = back.value(QStringLiteral("LensInfo")).toList();
    ASSERT_EQ(lens.size(), 4);
    EXPECT_DOUBLE_EQ(lens.at(2).toDouble(), 2.8);
}

// A failed save said only "Saving failed at finalization stage".
TEST_F(SavedFileTest, FailedSaveNamesItsCause)
{
    const QString notAFolder = path(QStringLiteral("plain"));
    ASSERT_TRUE(writeFile(notAFolder, "a file, not a folder"));
    struct Case
    {
        const char *what;
        QImage pixels;
        QString target;
        const char *cause;
    };
    const Case cases[] = {
        {"folder is a file",
         solid(8, 8, qRgb(1, 2, 3)),
         notAFolder + QStringLiteral("/out.jpg"),
         "could not write “out.jpg”: "},
        {"too wide for JPEG",
         solid(70000, 1, qRgb(1, 2, 3)),
         path(QStringLiteral("wide.jpg")),
         "the 70000 x 1 picture could not be encoded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(save(CGImage::createWithPicture(c.pixels), c.target, "public.jpeg", &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Saving failed at finalization stage: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.cause))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(c.target));
    }
}

} // namespace

namespace {

// Only a JPEG's header goes through the metadata library: the compressed picture after the start of
// scan comes out byte for byte, behind the new header, and the file reads back whole. A picture of
// several stripes carries restart markers in its scan.
TEST(MetadataIo, TheCompressedPictureOfAJpegPassesThroughUntouched)
{
    QImage picture(1200, 700, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = qRgb(int(seed >> 24), (x + y) % 256, int((seed >> 8) % 256));
        }
    }
    const QByteArray jpeg =
        imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.9, {}}).valueOr({});
    ASSERT_FALSE(jpeg.isEmpty());
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sos, 0);
    const QByteArray scan = jpeg.mid(sos);

    const QVariantMap properties{
        {QStringLiteral("{TIFF}"),
         QVariantMap{{QStringLiteral("Make"), QStringLiteral("Glarvin Test")},
                     {QStringLiteral("Model"), QStringLiteral("Stripe 1")}}}};
    const framework::Result<QByteArray> written =
        metadataio::write(jpeg, properties, picture.size());
    const QByteArray file = written.valueOr({});
    ASSERT_FALSE(file.isEmpty()) << written.cause().toStdString();
    EXPECT_TRUE(file.endsWith(scan));
    EXPECT_GT(file.size(), jpeg.size());
    const QVariantMap back = metadataio::readBytes(file);
    EXPECT_EQ(back.value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("Model")),
              QStringLiteral("Stripe 1"));
    EXPECT_EQ(QImage::fromData(file, "jpeg"), QImage::fromData(jpeg, "jpeg"));

    // Bytes that only look like a JPEG up to a damaged header go through whole, as before: the
    // library's own verdict on them stands.
    QByteArray damaged = jpeg.left(sos);
    damaged.append("\xFF\xD0", 2);
    EXPECT_TRUE(metadataio::write(damaged, properties, picture.size()).valueOr({}).isEmpty());
}

} // namespace

namespace {

// exiv2's value for each key it lists in a file ("Exif.Image.Model" -> "D70"), as printed.
QMap<QString, QString> exivValues(const QString &path)
{
    QMap<QString, QString> values;
    const QStringList lines = runTool(QStringLiteral("exiv2"), {QStringLiteral("-pa"), path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() >= 3)
            values.insert(words[0], words.mid(3).join(QLatin1Char(' ')));
    }
    return values;
}

// What libjpeg's or libtiff's own tool says about a file's header (djpeg writes to stderr).
QString headerReport(const QString &path, bool jpeg)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    if (jpeg)
        tool.start(QStringLiteral("djpeg"),
                   {QStringLiteral("-verbose"),
                    QStringLiteral("-outfile"),
                    QStringLiteral("/dev/null"),
                    path});
    else
        tool.start(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path});
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAll());
}

} // namespace

// What a saved file says about itself is true. Each row is a photo as cameras and tools write it,
// made here (an 8 x 8 JPEG or a small TIFF, with tags set by the exiv2 tool), saved as JPEG and as
// TIFF by the program, then read back by exiv2 and by djpeg or tiffinfo.
TEST_F(SavedFileTest, ASavedFileSaysWhatIsTrueOfIt)
{
    const auto jpegOf = [](QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(qRgb(90, 120, 200));
        return imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.9, {}}).valueOr({});
    };
    // A TIFF whose first directory holds a pointer to a maker's directory (offset 8 of the file).
    tifffixture::Directory kodak;
    kodak.fields = tifffixture::imageFields(4, 4, 8, 3, 2);
    kodak.fields.push_back(tifffixture::ascii(0x010F, "EASTMAN KODAK COMPANY"));
    kodak.fields.push_back(tifffixture::longs(0x8290, {8}));
    kodak.pixels = QByteArray(4 * 4 * 3, '\x60');
    // A thermal camera's TIFF: its interoperability pointer sits in the first directory.
    tifffixture::Directory thermal;
    thermal.fields = tifffixture::imageFields(4, 4, 8, 3, 2);
    thermal.fields.push_back(tifffixture::ascii(0x010F, "FLIR Systems AB"));
    thermal.fields.push_back({0xA005, 13, {8}, {}});
    thermal.pixels = QByteArray(4 * 4 * 3, '\x60');
    // A photo whose maker note has no bytes, as exiv2's editor leaves some.
    tifffixture::Directory emptyNote;
    emptyNote.fields = tifffixture::imageFields(4, 4, 8, 3, 2);
    emptyNote.fields.push_back(tifffixture::ascii(0x010F, "Canon"));
    emptyNote.fields.push_back(tifffixture::ascii(0x0110, "Canon EOS 300D DIGITAL"));
    emptyNote.pixels = QByteArray(4 * 4 * 3, '\x60');
    tifffixture::Directory exif;
    exif.fields = {tifffixture::shorts(0x8827, {400}), tifffixture::undefined(0x927C, {})};
    exif.pointerTag = 0x8769;
    emptyNote.subDirectories.push_back(exif);
    const QString jpegType = QStringLiteral("public.jpeg");
    const QString tiffType = QStringLiteral("public.tiff");
    const QString mini = path(QStringLiteral("mini.jpg"));
    ASSERT_TRUE(writeFile(mini, jpegOf(QSize(1, 1))));

    struct Case
    {
        const char *fault;
        QByteArray source;
        QStringList modify;                   // exiv2 -M commands run on the source
        bool thumbnailFromMini;               // the source gets an EXIF thumbnail (exiv2 -it)
        QStringList types;                    // written as
        QMap<QString, QString> values;        // exiv2's values in every saved file
        QStringList absent;                   // keys exiv2 must not list
        QMap<QString, QString> typeValues;    // per type: "public.tiff Xmp.dc.format" -> value
        QMap<QString, QString> headerSays;    // per type: what djpeg or tiffinfo reports
        QMap<QString, QString> headerDenies;  // per type: what they must not report
        const char *previewSays;              // exiv2 -pp of the saved JPEG, or null
        const char *structureLacks = nullptr; // exiv2 -pR of every saved file must not show it
    };
    const Case cases[] = {
        {"the DNG range's descriptive tags were dropped with the rest: a thermal camera's only "
         "serial number was lost on every save",
         jpegOf(QSize(8, 8)),
         {QStringLiteral("set Exif.Image.CameraSerialNumber Ascii 291CE5"),
          QStringLiteral("set Exif.Image.LensInfo Rational 15/1 85/1 0/0 0/0"),
          QStringLiteral("set Exif.Image.OriginalRawFileName Ascii DJI_0042.R.JPG"),
          QStringLiteral("set Exif.Image.DNGVersion Byte 1 4 0 0")},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.CameraSerialNumber"), QStringLiteral("291CE5")},
          {QStringLiteral("Exif.Image.LensInfo"), QStringLiteral("15/1 85/1 0/0 0/0")},
          {QStringLiteral("Exif.Image.OriginalRawFileName"), QStringLiteral("DJI_0042.R.JPG")}},
         {QStringLiteral("Exif.Image.DNGVersion")},
         {},
         {},
         {},
         nullptr},
        {"the JFIF header said the screen's 96 dpi while the EXIF said the photo's 240",
         jpegOf(QSize(8, 8)),
         {QStringLiteral("set Exif.Image.XResolution Rational 240/1"),
          QStringLiteral("set Exif.Image.YResolution Rational 240/1"),
          QStringLiteral("set Exif.Image.ResolutionUnit Short 2")},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("240")}},
         {},
         {},
         {{jpegType, QStringLiteral("density 240x240  1")},
          {tiffType, QStringLiteral("Resolution: 240, 240 pixels/inch")}},
         {},
         nullptr},
        {"a maker's directory pointer was written pointing into the new file at random",
         tifffixture::build(kodak),
         {},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.Make"), QStringLiteral("EASTMAN KODAK COMPANY")}},
         {QStringLiteral("Exif.Image.0x8290"), QStringLiteral("Exif.Image.KodakIFD")},
         {},
         {{tiffType, QStringLiteral("Make: EASTMAN KODAK COMPANY")}},
         {{tiffType, QStringLiteral("Unknown field with tag 33424")}},
         nullptr},
        {"an interoperability pointer in the first directory was copied into the saved file, "
         "aimed at no directory of it",
         tifffixture::build(thermal),
         {},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.Make"), QStringLiteral("FLIR Systems AB")}},
         {},
         {},
         {{tiffType, QStringLiteral("Make: FLIR Systems AB")}},
         {{tiffType, QStringLiteral("InteroperabilityIFDOffset")}},
         nullptr,
         "0xa005"},
        {"a maker note of 0 bytes (as exiv2's editor leaves one) made a TIFF that libtiff refuses",
         tifffixture::build(emptyNote),
         {},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.Model"), QStringLiteral("Canon EOS 300D DIGITAL")},
          {QStringLiteral("Exif.Photo.ISOSpeedRatings"), QStringLiteral("400")}},
         {QStringLiteral("Exif.Photo.MakerNote")},
         {},
         {},
         {{tiffType, QStringLiteral("Null count")}},
         nullptr},
        {"a resolution without a unit was written as pixels per inch",
         jpegOf(QSize(8, 8)),
         {QStringLiteral("set Exif.Image.XResolution Rational 1/1"),
          QStringLiteral("set Exif.Image.YResolution Rational 1/1"),
          QStringLiteral("set Exif.Image.ResolutionUnit Short 1")},
         false,
         {jpegType, tiffType},
         {{QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("none")}},
         {},
         {},
         {{jpegType, QStringLiteral("density 1x1  0")},
          {tiffType, QStringLiteral("Resolution: 1, 1 (unitless)")}},
         {},
         nullptr},
        {"XMP dc:format kept the source's type (a TIFF saved from a JPEG said image/jpeg)",
         jpegOf(QSize(8, 8)),
         {QStringLiteral("set Xmp.dc.format image/jpeg")},
         false,
         {jpegType, tiffType},
         {},
         {},
         {{QStringLiteral("public.tiff Xmp.dc.format"), QStringLiteral("image/tiff")},
          {QStringLiteral("public.jpeg Xmp.dc.format"), QStringLiteral("image/jpeg")}},
         {},
         {},
         nullptr},
        {"a 1 x 1 picture got a 160 x 160 thumbnail",
         jpegOf(QSize(1, 1)),
         {QStringLiteral("set Exif.Image.Model Tiny")},
         true,
         {jpegType},
         {{QStringLiteral("Exif.Image.Model"), QStringLiteral("Tiny")}},
         {},
         {},
         {},
         {},
         "1x1 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const QString source = path(QStringLiteral("source"));
        ASSERT_TRUE(writeFile(source, c.source));
        for (const QString &command : c.modify)
            runTool(QStringLiteral("exiv2"), {QStringLiteral("-M") + command, source});
        if (c.thumbnailFromMini) {
            // exiv2 -it takes the thumbnail from <file>-thumb.jpg beside the file.
            ASSERT_TRUE(QFile::copy(mini, path(QStringLiteral("source-thumb.jpg"))));
            runTool(QStringLiteral("exiv2"), {QStringLiteral("-it"), source});
            ASSERT_TRUE(runTool(QStringLiteral("exiv2"), {QStringLiteral("-pp"), source})
                            .contains(QStringLiteral("1x1 pixels")));
            QFile::remove(path(QStringLiteral("source-thumb.jpg")));
        }
        const auto image = firstImage(source);
        ASSERT_NE(image, nullptr);
        for (const QString &type : c.types) {
            SCOPED_TRACE(type.toStdString());
            const QString saved = path(QStringLiteral("saved"));
            QString error;
            ASSERT_TRUE(save(image, saved, type.toLatin1().constData(), &error))
                << error.toStdString();
            const QMap<QString, QString> values = exivValues(saved);
            for (auto it = c.values.begin(); it != c.values.end(); ++it)
                EXPECT_EQ(values.value(it.key()).toStdString(), it.value().toStdString())
                    << it.key().toStdString();
            for (const QString &key : c.absent)
                EXPECT_FALSE(values.contains(key)) << key.toStdString();
            for (auto it = c.typeValues.begin(); it != c.typeValues.end(); ++it) {
                if (it.key().startsWith(type + QLatin1Char(' '))) {
                    EXPECT_EQ(values.value(it.key().section(QLatin1Char(' '), 1)).toStdString(),
                              it.value().toStdString());
                }
            }
            const QString report = headerReport(saved, type == jpegType);
            if (c.headerSays.contains(type)) {
                EXPECT_TRUE(report.contains(c.headerSays.value(type))) << report.toStdString();
            }
            if (c.headerDenies.contains(type)) {
                EXPECT_FALSE(report.contains(c.headerDenies.value(type))) << report.toStdString();
            }
            if (c.previewSays && type == jpegType) {
                const QString previews =
                    runTool(QStringLiteral("exiv2"), {QStringLiteral("-pp"), saved});
                EXPECT_TRUE(previews.contains(QLatin1String(c.previewSays)))
                    << previews.toStdString();
            }
            if (c.structureLacks) {
                const QString structure =
                    runTool(QStringLiteral("exiv2"), {QStringLiteral("-pR"), saved});
                EXPECT_FALSE(structure.contains(QLatin1String(c.structureLacks)))
                    << structure.toStdString();
            }
            EXPECT_FALSE(report.contains(QStringLiteral("Error"))) << report.toStdString();
        }
    }
}

// A camera set to Adobe RGB marks it in EXIF only (colour space "uncalibrated", interoperability
// index R03) and embeds no profile. Such a photo was read as sRGB and its saved file labelled sRGB:
// wrong colours. Its pixels are now converted as a profiled photo's are, so the saved label is
// true; other marks leave the pixels alone, and an embedded profile wins over the mark.
TEST_F(SavedFileTest, AdobeRgbMarkedOnlyInExifIsConvertedAsProfiledPhotosAre)
{
    const QRgb stored = qRgb(60, 160, 90);
    const QRgb fromAdobe = QColorSpace(QColorSpace::AdobeRgb)
                               .transformationToColorSpace(QColorSpace::SRgb)
                               .map(stored);
    ASSERT_GT(std::abs(qRed(fromAdobe) - qRed(stored)), 12);
    const QString uncalibrated = QStringLiteral("set Exif.Photo.ColorSpace Short 65535");
    struct Case
    {
        const char *name;
        QStringList modify;
        bool srgbProfile;
        bool adobe;
    };
    const Case cases[] = {
        {"uncalibrated, R03",
         {uncalibrated, QStringLiteral("set Exif.Iop.InteroperabilityIndex Ascii R03")},
         false,
         true},
        {"uncalibrated, R98",
         {uncalibrated, QStringLiteral("set Exif.Iop.InteroperabilityIndex Ascii R98")},
         false,
         false},
        {"sRGB, R03",
         {QStringLiteral("set Exif.Photo.ColorSpace Short 1"),
          QStringLiteral("set Exif.Iop.InteroperabilityIndex Ascii R03")},
         false,
         false},
        {"uncalibrated, R03, with an sRGB profile",
         {uncalibrated, QStringLiteral("set Exif.Iop.InteroperabilityIndex Ascii R03")},
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(stored);
        if (c.srgbProfile)
            picture.setColorSpace(QColorSpace::SRgb);
        const QString source = path(QStringLiteral("camera.jpg"));
        ASSERT_TRUE(writeFile(
            source,
            imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.95, {}}).valueOr({})));
        for (const QString &command : c.modify)
            runTool(QStringLiteral("exiv2"), {QStringLiteral("-M") + command, source});
        const auto image = firstImage(source);
        ASSERT_NE(image, nullptr);
        const QRgb expected = c.adobe ? fromAdobe : stored;
        const QRgb read = image->PictureValue().pixel(8, 8);
        EXPECT_NEAR(qRed(read), qRed(expected), 3);
        EXPECT_NEAR(qGreen(read), qGreen(expected), 3);
        EXPECT_NEAR(qBlue(read), qBlue(expected), 3);

        // The saved file says sRGB, and read again it shows the same colours.
        const QString saved = path(QStringLiteral("saved.jpg"));
        ASSERT_TRUE(save(image, saved, "public.jpeg"));
        const QMap<QString, QString> values = exivValues(saved);
        EXPECT_EQ(values.value(QStringLiteral("Exif.Photo.ColorSpace")).toStdString(), "sRGB");
        EXPECT_EQ(values.value(QStringLiteral("Exif.Iop.InteroperabilityIndex")).toStdString(),
                  "R98");
        const auto again = firstImage(saved);
        ASSERT_NE(again, nullptr);
        EXPECT_NEAR(qRed(again->PictureValue().pixel(8, 8)), qRed(expected), 3);
    }
}

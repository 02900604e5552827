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
#include <QCoreApplication>
#include <QDir>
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
QByteArray withMetadata(const QVariantMap &properties, const char *type, QString *error = nullptr)
{
    const QImage picture = solid(8, 8, qRgb(90, 120, 200));
    const QByteArray pixels =
        imagecodec::encode(picture, QString::fromLatin1(type), {0.9, {}}, nullptr);
    return metadataio::write(pixels, properties, picture.size(), error);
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
    const QImage thumbnail = imagecodec::decode({{}, metadataio::previewBytes(jpeg, 160)}, 0);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 160);
    const QImage expected =
        pixels.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(phototest::meanDifference(thumbnail.convertToFormat(QImage::Format_RGB32), expected),
              12);
    EXPECT_EQ(phototest::exifOrientation(jpeg), 1);

    // For people to look at: the source's own thumbnail, the written picture, its new thumbnail.
    const QString original = testenv::testdata(QStringLiteral("meta/exiv2-canon-eos-300d.jpg"));
    const QImage old = imagecodec::decode({{}, metadataio::previewBytes(original, 160)}, 0);
    QImage sheet(3 * 170, 170, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(5, 5, old);
    painter.drawImage(
        175, 5, pixels.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.drawImage(345, 5, thumbnail);
    painter.end();
    const QString artefacts =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../../artefacts");
    QDir().mkpath(artefacts);
    sheet.save(artefacts + QStringLiteral("/saved-thumbnail.png"));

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
        QString error;
        const QByteArray bytes = withMetadata(properties, type, &error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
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
            ASSERT_TRUE(writeFile(file, withMetadata(properties, type)));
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
    const QVariantMap back = metadataio::readBytes(withMetadata(edited, "public.jpeg"))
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
        imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.9, {}}, nullptr);
    ASSERT_FALSE(jpeg.isEmpty());
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sos, 0);
    const QByteArray scan = jpeg.mid(sos);

    const QVariantMap properties{
        {QStringLiteral("{TIFF}"),
         QVariantMap{{QStringLiteral("Make"), QStringLiteral("Glarvin Test")},
                     {QStringLiteral("Model"), QStringLiteral("Stripe 1")}}}};
    QString error;
    const QByteArray file = metadataio::write(jpeg, properties, picture.size(), &error);
    ASSERT_FALSE(file.isEmpty()) << error.toStdString();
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
    EXPECT_TRUE(metadataio::write(damaged, properties, picture.size(), nullptr).isEmpty());
}

} // namespace

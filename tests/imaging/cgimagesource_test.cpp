/*
 * Tests reading images through CGImageSource and writing them through CGImageDestination, with
 * every written file placed under the fixture's home folder. Small helpers open test data by
 * relative path and take its first image. The reading tests check the failure text that
 * OpenFailureMessage keeps between calls, link following, index range checks, memory sources with
 * a type hint, thumbnails, pooled decoding and the shared sets of supported types. The writing
 * tests check the texts left in Error, that a failed save keeps the old file, and that JPEG and
 * TIFF copies of every metadata test photo pass outside tools and keep the tags that exiv2 lists
 * for the source.
 */
#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "imaging/filetypeset.h"

#include "effects/picturebuffer.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"
#include "metadata/cgiptiff.h"
#include "platform/cfdata.h"
#include "platform/cfstring.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"

#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <unistd.h>

namespace {

std::shared_ptr<FolderItem> item(const QString &path)
{
    return FolderItem::Create(path);
}

// Resolves the path under the test data folder and returns whatever CreateWithFile gives, which is
// nullptr for a file that cannot be read.
std::shared_ptr<CGImageSource> open(const QString &relative)
{
    return CGImageSource::CreateWithFile(item(testenv::testdata(relative)));
}

// Yields nullptr when the source does not open, rather than dereferencing it. Image(0) can itself
// be nullptr for a file without decodable pixels, which the metadata loop below relies on.
std::shared_ptr<CGImage> firstImage(const QString &relative)
{
    const auto source = open(relative);
    return source ? source->Image(0) : nullptr;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unopenable file gives an empty array, so a later comparison fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // In a void helper, ASSERT_TRUE ends only this function on failure; the calling test carries
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Supplies home(), the folder under which each test writes its files.
class CGImageSourceTest : public testenv::TempHomeTest
{
};

// Each failure to open says why, once, in the words the window shows: the reader's callers used to
// rebuild the reason of a file it never opened, in words of their own.
TEST_F(CGImageSourceTest, CreateWithFileGivesNilForWhatCannotBeReadAndSaysWhy)
{
    // One path for each way of failing: a folder, a link to gone.jpg (which is never created), a
    // text file with a .jpg name, and a copy that loses its permissions.
    const QString folder = home().path() + QStringLiteral("/folder");
    QDir().mkpath(folder);
    const QString broken = home().path() + QStringLiteral("/broken.jpg");
    ASSERT_TRUE(QFile::link(home().path() + QStringLiteral("/gone.jpg"), broken));
    const QString text = home().path() + QStringLiteral("/text.jpg");
    writeFile(text, "just words");
    const QString locked = home().path() + QStringLiteral("/locked.jpg");
    ASSERT_TRUE(QFile::copy(testenv::testdata(QStringLiteral("meta/Reagan.jpg")), locked));
    // An empty permission set clears every bit, so not even the owner can read the copy.
    QFile::setPermissions(locked, QFileDevice::Permissions());

    struct Case
    {
        const char *name;
        std::shared_ptr<FolderItem> file;
        // The exact text OpenFailureMessage must return after this case's failed open.
        QString failure;
    };
    const Case cases[] = {
        {"nil", nullptr, QStringLiteral("Could not read the image: there is no file")},
        {"missing",
         item(home().path() + QStringLiteral("/missing.jpg")),
         QStringLiteral("Could not read “missing.jpg”: it does not exist")},
        {"a folder", item(folder), QStringLiteral("Could not read “folder”: it is a folder")},
        {"a broken link",
         item(broken),
         QStringLiteral("Could not read “broken.jpg”: the file it links to does not exist")},
        {"no image",
         item(text),
         QStringLiteral("Could not read “text.jpg”: no decoder reads its format")},
        {"locked",
         item(locked),
         QStringLiteral("Could not read “locked.jpg”: permission to read it is denied")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Items are compared by pointer, so only the locked copy's entry matches cases[5].
        if (c.file == cases[5].file && geteuid() == 0)
            continue; // root reads every file
        // A file that opens leaves no cause behind, so none can stand in for the next one's.
        ASSERT_NE(open(QStringLiteral("meta/Reagan.jpg")), nullptr);
        ASSERT_EQ(CGImageSource::OpenFailureMessage(), QString());
        EXPECT_EQ(CGImageSource::CreateWithFile(c.file), nullptr);
        // The message names the file by its name alone, not its full path, and gives the cause
        // after the colon.
        EXPECT_EQ(CGImageSource::OpenFailureMessage(), c.failure);
    }
    // The memory constructor handles nil differently from the file one: it throws
    // NilObjectException instead of returning nullptr with a message.
    EXPECT_THROW(CGImageSource::CreateWithCFData(nullptr), NilObjectException);
}

TEST_F(CGImageSourceTest, ALinkOpensItsTarget)
{
    const QString link = home().path() + QStringLiteral("/link.jpg");
    // The link's target is the 200-wide single-image test photo, so its width and count show that
    // the target was read.
    ASSERT_TRUE(QFile::link(testenv::testdata(QStringLiteral("meta/Reagan.jpg")), link));
    const auto source = CGImageSource::CreateWithFile(item(link));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Count(), 1);
    EXPECT_EQ(source->Image(0)->Width(), 200);
}

TEST_F(CGImageSourceTest, ImageCarriesItsPropertiesAndRangesAreChecked)
{
    const auto source = open(QStringLiteral("meta/Reagan.jpg"));
    ASSERT_NE(source, nullptr);
    // The format comes back as a type identifier string, not as a file extension.
    EXPECT_EQ(source->Format()->StringValue(), QStringLiteral("public.jpeg"));

    const auto image = source->Image(0);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->Properties, nullptr);
    const auto exif = image->Properties->EXIF(false);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(image->Properties->DPIWidth(), 300);
    EXPECT_EQ(image->Properties->Tiff(false)->Model(), QStringLiteral("NIKON D1X"));

    // LastError is set to 7 first so that the next checks can show which calls touch it.
    source->LastError = 7;
    // Both -1 and Count() lie outside the range 0..Count()-1, so each gives nullptr and leaves
    // LastError at 7.
    EXPECT_EQ(source->ImageProperties(-1), nullptr);
    EXPECT_EQ(source->ImageProperties(source->Count()), nullptr);
    EXPECT_EQ(source->LastError, 7);
    EXPECT_NE(source->ImageProperties(0), nullptr);
    // A call with a valid index resets LastError to 0.
    EXPECT_EQ(source->LastError, 0);
    // The source holds one image, so index 1 has none.
    EXPECT_EQ(source->Image(1), nullptr);
}

TEST_F(CGImageSourceTest, ImagesFromMemoryMatchImagesFromFiles)
{
    const QByteArray bytes =
        readAll(testenv::testdata(QStringLiteral("meta/iptc-agency-photographer-example.jpg")));
    // The same bytes go through CFData, so the width and the IPTC block must match what the file
    // itself gives.
    const auto data = std::make_shared<CFData>(bytes);
    const auto source = CGImageSource::CreateWithCFData(data);
    ASSERT_NE(source, nullptr);
    const auto image = source->Image(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 527);
    ASSERT_NE(image->Properties, nullptr);
    EXPECT_NE(image->Properties->IPTC(false), nullptr);
}

// Bytes handed over as a type (pasted, dropped as data) carry it as a hint: it names the format
// only where the content cannot, as an icon's cannot, and never overrides what the bytes say.
TEST_F(CGImageSourceTest, ATypeHintNamesTheFormatOnlyWhereTheBytesCannot)
{
    // Encodes a 24 x 20 solid picture with Qt in the named format, so the cases depend on no test
    // file.
    const auto encoded = [](const char *format) {
        QImage picture(24, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, format));
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString hint;
        QString format; // empty: refused
    };
    // Cases in order: an icon refused without a hint; an icon accepted under its own hint; PNG
    // bytes under an icon hint, read as PNG; and 64 identical bytes that hold no picture, refused
    // despite the hint.
    const Case cases[] = {
        {"an icon without a hint", encoded("ICO"), {}, {}},
        {"an icon as an icon",
         encoded("ICO"),
         QStringLiteral("com.microsoft.ico"),
         QStringLiteral("com.microsoft.ico")},
        {"a PNG as an icon",
         encoded("PNG"),
         QStringLiteral("com.microsoft.ico"),
         QStringLiteral("public.png")},
        {"no picture as an icon", QByteArray(64, '\x07'), QStringLiteral("com.microsoft.ico"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source =
            CGImageSource::CreateWithCFData(std::make_shared<CFData>(c.bytes), c.hint);
        if (c.format.isEmpty()) {
            EXPECT_EQ(source, nullptr);
            // With no file to name, the refusal text uses the generic prefix for image data.
            EXPECT_TRUE(CGImageSource::OpenFailureMessage().startsWith(
                QStringLiteral("Could not read the image data: ")))
                << CGImageSource::OpenFailureMessage().toStdString();
            continue;
        }
        ASSERT_NE(source, nullptr) << CGImageSource::OpenFailureMessage().toStdString();
        ASSERT_NE(source->Format(), nullptr);
        EXPECT_EQ(source->Format()->StringValue(), c.format);
        const auto image = source->Image(0);
        // A source that opens but fails to decode explains why through its own FailureMessage.
        ASSERT_NE(image, nullptr) << source->FailureMessage().toStdString();
        EXPECT_EQ(image->Width(), 24);
        EXPECT_EQ(image->Height(), 20);
    }
}

TEST_F(CGImageSourceTest, ThumbnailIsSmallAndUpright)
{
    // Stored 1200 x 1800 with orientation 6: upright, it is wider than high.
    const auto source = open(QStringLiteral("meta/Landscape_6.jpg"));
    ASSERT_NE(source, nullptr);
    // 128 is the largest side allowed; the checks below hold it to that.
    const auto thumbnail = source->Thumbnail(0, 128, false);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_LE(std::max(thumbnail->Width(), thumbnail->Height()), 128);
    // A wider-than-high thumbnail shows that orientation 6 was applied, since the stored pixels
    // are higher than wide.
    EXPECT_GT(thumbnail->Width(), thumbnail->Height());
    // Unlike Image, the thumbnail carries no properties.
    EXPECT_EQ(thumbnail->Properties, nullptr);
}

TEST_F(CGImageSourceTest, APhotoIsDecodedStraightIntoThePictureItKeeps)
{
    // A photo-size JPEG decodes into a block of the picture pool: the block is in use while the
    // picture lives (no copy was made of it) and comes back to the pool when it goes.
    effects::releasePooledPictures();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    QImage large(2400, 1600, QImage::Format_RGB32);
    large.fill(qRgb(120, 90, 60));
    ASSERT_TRUE(large.save(path, "JPEG", 90));

    std::shared_ptr<CGImage> image = CGImageSource::CreateWithFile(item(path))->Image(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PictureValue().size(), QSize(2400, 1600));
    // Zero pooled bytes while the image lives means its block is still in use and has not been
    // returned.
    EXPECT_EQ(effects::pooledPictureBytes(), 0);
    image.reset();
    // 2400 * 1600 * 4 = 15,360,000 bytes, four per RGB32 pixel; dropping the last reference must
    // return at least one such block to the pool.
    EXPECT_GE(effects::pooledPictureBytes(), qsizetype(2400) * 1600 * 4);
    // Leaves the pool empty for the tests that follow.
    effects::releasePooledPictures();
}

TEST_F(CGImageSourceTest, SupportedTypesAreBuiltOnce)
{
    const auto types = CGImageSource::SupportedTypes();
    ASSERT_NE(types, nullptr);
    // Equal pointers from two calls show that one set is built and then shared.
    EXPECT_EQ(types, CGImageSource::SupportedTypes());
    EXPECT_FALSE(types->item.empty());
    EXPECT_EQ(CGImageDestination::SupportedTypes(), CGImageDestination::SupportedTypes());
}

// ---- writing ---------------------------------------------------------------------------------

class CGImageDestinationTest : public testenv::TempHomeTest
{
protected:
    std::shared_ptr<CGImage> picture(int width = 32, int height = 24)
    {
        QImage pixels(width, height, QImage::Format_RGB32);
        pixels.fill(qRgb(10, 120, 240));
        // A solid 32 x 24 picture, small enough for the failure cases to write quickly.
        return CGImage::createWithPicture(pixels);
    }
};

TEST_F(CGImageDestinationTest, FailuresAreReportedWithTheirTexts)
{
    struct Case
    {
        const char *what;
        int images; // -1: one nil entry
        bool nilFile;
        const char *type;
        const char *error;
    };
    const Case cases[] = {
        {"no images", 0, false, "public.jpeg", "No valid images to save"},
        {"nil entry", -1, false, "public.jpeg", "No valid images to save"},
        {"nil file", 1, true, "public.jpeg", "Unable to get the path to the file"},
        {"unwritable type", 1, false, "com.adobe.pdf", "Location to save to is invalid"},
        // Several images would silently lose all but the first: refused instead.
        {"two images", 2, false, "public.jpeg", "Location to save to is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home().path() + QStringLiteral("/out.jpg");
        // Removing any earlier output makes the exists check at the end depend on this case alone.
        QFile::remove(path);
        CGImageDestination writer;
        if (c.images < 0)
            writer.Add(nullptr);
        for (int i = 0; i < c.images; ++i)
            writer.Add(picture());
        EXPECT_FALSE(
            writer.Save(c.nilFile ? nullptr : item(path), QString::fromLatin1(c.type), 0.8f));
        EXPECT_EQ(writer.Error, QString::fromLatin1(c.error));
        // No failing case may create the output file.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(CGImageDestinationTest, SavesAndLeavesTheSourcePropertiesAlone)
{
    const auto image = firstImage(QStringLiteral("meta/Reagan.jpg"));
    ASSERT_NE(image, nullptr);
    // Counted so that the save can be shown to leave the image's own properties untouched.
    const CFIndex before = image->Properties->Count();

    CGImageDestination writer;
    writer.Add(image);
    const QString path = home().path() + QStringLiteral("/saved.jpg");
    // The quality 0.8 must reach the writer without being added to the image's properties, which
    // the key check below confirms.
    ASSERT_TRUE(writer.Save(item(path), QStringLiteral("public.jpeg"), 0.8f));
    // Success sets Error to the text "None", not to an empty string.
    EXPECT_EQ(writer.Error, QStringLiteral("None"));
    EXPECT_EQ(image->Properties->Count(), before);
    EXPECT_FALSE(image->Properties->HasKey(
        std::make_shared<CFString>(QStringLiteral("kCGImageDestinationLossyCompressionQuality"))));

    const auto back = CGImageSource::CreateWithFile(item(path))->Image(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 200);
    // The camera maker tag read back shows that the source metadata went into the saved file.
    EXPECT_EQ(back->Properties->Tiff(false)->Make(), QStringLiteral("NIKON CORPORATION"));
}

TEST_F(CGImageDestinationTest, GetCFDataGivesACompleteTiff)
{
    CGImageDestination writer;
    EXPECT_EQ(writer.GetCFData(QStringLiteral("public.tiff"), 1), nullptr);
    // With no image, GetCFData returns nullptr and sets the same text that Save sets.
    EXPECT_EQ(writer.Error, QStringLiteral("No valid images to save"));

    writer.Add(picture(40, 30));
    const auto data = writer.GetCFData(QStringLiteral("public.tiff"), 1);
    ASSERT_NE(data, nullptr);
    const QString path = home().path() + QStringLiteral("/memory.tif");
    // The bytes of the CFData are written out as they are, so tiffinfo can judge them as a file.
    writeFile(path, data->StringValue());
    QProcess info;
    info.start(QStringLiteral("tiffinfo"), {path});
    ASSERT_TRUE(info.waitForFinished());
    EXPECT_EQ(info.exitCode(), 0);
    // A zero exit and the 40 x 30 size in the output show that the bytes form a whole TIFF, not a
    // fragment.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QStringLiteral("Image Width: 40 Image Length: 30")));
}

// Makes a folder unwritable for as long as it lives: by its permissions, or, for root (who writes
// anywhere), by the file system's immutable flag.
class ReadOnlyFolder
{
public:
    // locked() records whether the lock took effect, so a test can skip when it could not be set.
    explicit ReadOnlyFolder(const QString &path)
        : m_path(path)
    {
        // A process with effective user id 0 ignores permission bits, so only the immutable flag
        // set by chattr stops its writes.
        if (geteuid() == 0)
            m_locked =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        else
            m_locked = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Undoes the lock, so the home folder can be removed after the test: chattr -i for root, owner
    // read, write and execute for everyone else.
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(
                m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool locked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

TEST_F(CGImageDestinationTest, AFailedSaveLeavesTheOldFileAndNoPartialFile)
{
    const QString folder = home().path() + QStringLiteral("/locked");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/photo.jpg");
    writeFile(target, "the user's old file");
    {
        ReadOnlyFolder readOnly(folder);
        // chattr can be missing, or the file system can lack the flag.
        if (!readOnly.locked())
            GTEST_SKIP() << "this file system cannot make a folder read-only for root";
        CGImageDestination writer;
        writer.Add(picture());
        EXPECT_FALSE(writer.Save(item(target), QStringLiteral("public.jpeg"), 0.8f));
        // The cause is the file system's own, after the stage.
        EXPECT_TRUE(writer.Error.startsWith(QStringLiteral("Saving failed at finalization stage: "
                                                           "could not write “photo.jpg”: ")))
            << writer.Error.toStdString();
    }
    // The inner block has ended, so the folder is writable again; its one file must still hold the
    // old bytes.
    EXPECT_EQ(readAll(target), QByteArray("the user's old file"));
    // Hidden files are counted too, so a temporary file left beside the target would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CGImageDestinationTest, SavingIntoAVanishedFolderFailsWithoutLeavingAnything)
{
    const QString folder = home().path() + QStringLiteral("/gone");
    QDir().mkpath(folder);
    // The item is made while the folder exists, and the folder is removed afterwards.
    const auto file = item(folder + QStringLiteral("/photo.tif"));
    QDir(folder).removeRecursively();

    CGImageDestination writer;
    writer.Add(picture());
    EXPECT_FALSE(writer.Save(file, QStringLiteral("public.tiff"), 1));
    // Saving must not recreate the missing folder.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// ---- metadata survives a read and a write ----------------------------------------------------

// exiv2's own listing of a file: key -> every value printed for it (repeatable IPTC sets repeat).
std::multimap<QString, QString> exivListing(const QString &path)
{
    QProcess exiv;
    // -pa lists all tags; -b prints large binary values in full, so that they are compared whole.
    exiv.start(QStringLiteral("exiv2"), {QStringLiteral("-pa"), QStringLiteral("-b"), path});
    exiv.waitForFinished(30000);
    std::multimap<QString, QString> tags;
    const QStringList lines =
        QString::fromUtf8(exiv.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // exiv2 prints each tag as its key, type, count and then the value; lines with fewer than
        // three words, or whose first word is not a dotted key, are skipped.
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3 || !parts.first().contains(QLatin1Char('.')))
            continue;
        // The value is every word from the fourth onward, joined by single spaces. Runs of spaces
        // collapse alike in both listings, and the multimap keeps repeated keys.
        tags.emplace(parts.first(), parts.mid(3).join(QLatin1Char(' ')));
    }
    return tags;
}

// Tags that describe the written file rather than the photo: its pixel size and layout, where its
// blocks sit, and the orientation the pixels are stored in.
bool replacedByTheWriter(const QString &key)
{
    static const QStringList kReplaced = {
        "Exif.Photo.PixelXDimension",
        "Exif.Photo.PixelYDimension",
        "Exif.Image.ImageWidth",
        "Exif.Image.ImageLength",
        "Exif.Image.Orientation",
        "Exif.Image.ExifTag",
        "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag",
        "Exif.Thumbnail.JPEGInterchangeFormat",
        "Exif.Image.BitsPerSample",
        "Exif.Image.Compression",
        "Exif.Image.PhotometricInterpretation",
        "Exif.Image.SamplesPerPixel",
        "Exif.Image.PlanarConfiguration",
        "Exif.Image.StripOffsets",
        "Exif.Image.StripByteCounts",
        "Exif.Image.RowsPerStrip",
        "Exif.Image.YCbCrPositioning",
        "Exif.Image.IPTCNAA",
        "Exif.Image.XMLPacket",
        "Exif.Image.InterColorProfile",
        "Exif.Image.ImageResources",
        // The maker note's raw block moves with the layout; every tag inside it is compared.
        "Exif.Photo.MakerNote",
        "Exif.MakerNote.Offset",
        "Exif.MakerNote.ByteOrder",
        "Xmp.tiff.Orientation",
        "Xmp.exif.PixelXDimension",
        "Xmp.exif.PixelYDimension",
        "Xmp.tiff.ImageWidth",
        "Xmp.tiff.ImageLength"};
    // The match is on the exact key only; prefixes are handled in mustChange.
    return kReplaced.contains(key);
}

// What a tool prints on standard error, and whether it ran and exited 0.
std::pair<bool, QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Closing standard input lets a tool that reads it see end of input instead of waiting.
    tool.closeWriteChannel();
    const bool finished = tool.waitForFinished(60000);
    // Standard output is read and thrown away; only standard error is returned.
    tool.readAllStandardOutput();
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    // True only if the tool finished within 60 seconds, did not crash, and exited with 0.
    return {finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, errors};
}

// Tags that must change between the source and the saved file: the layout of the source's
// container, the colour space and colourimetry (the pixels are sRGB now), offsets of previews
// inside maker notes, and the EXIF thumbnail, which is dropped from a TIFF and replaced in a JPEG.
bool mustChange(const QString &key, bool tiff)
{
    static const QStringList kChanged = {"Exif.Photo.ColorSpace",
                                         "Exif.Iop.InteroperabilityIndex",
                                         "Xmp.photoshop.ICCProfile",
                                         "Exif.Image.Predictor",
                                         "Xmp.dc.format", // the written file's own type
                                         "Exif.Image.NewSubfileType",
                                         "Xmp.exif.ColorSpace",
                                         "Exif.Image.ExtraSamples",
                                         "Exif.Image.SampleFormat",
                                         "Exif.Image.YCbCrCoefficients",
                                         "Exif.Image.PrimaryChromaticities",
                                         "Exif.Image.WhitePoint",
                                         "Exif.Image.ReferenceBlackWhite",
                                         "Exif.Image.TransferFunction",
                                         "Exif.Nikon3.Preview",
                                         "Exif.NikonPreview.JPEGInterchangeFormat",
                                         "Exif.Thumbnail.JPEGInterchangeFormatLength",
                                         "Exif.Thumbnail.ImageWidth",
                                         "Exif.Thumbnail.ImageLength",
                                         "Exif.Thumbnail.BitsPerSample",
                                         "Exif.Thumbnail.PhotometricInterpretation",
                                         "Exif.Thumbnail.SamplesPerPixel",
                                         "Exif.Thumbnail.StripOffsets",
                                         "Exif.Thumbnail.StripByteCounts",
                                         "Exif.Thumbnail.RowsPerStrip",
                                         "Exif.Thumbnail.PlanarConfiguration"};
    // For a TIFF, the whole Exif.Thumbnail group is exempt because that thumbnail is dropped; a
    // JPEG is exempt only for the keys listed.
    return replacedByTheWriter(key) || kChanged.contains(key) ||
           (tiff && key.startsWith(QLatin1String("Exif.Thumbnail.")));
}

// Every photo of the metadata test set, saved as JPEG and as TIFF: each saved file passes the
// independent tools (tiffinfo reading every strip, djpeg decoding every scan) and a second reader,
// and keeps every tag of its source except those that must change.
TEST_F(CGImageDestinationTest, SavedCopiesOfEveryPhotoAreValidAndLoseNoTag)
{
    const QStringList photos =
        QDir(testenv::testdata(QStringLiteral("meta"))).entryList(QDir::Files, QDir::Name);
    // More than 20 photos, so the later count of saves means something.
    ASSERT_GT(photos.size(), 20);
    // Pairs of a type identifier and the file extension used for it.
    const char *const types[][2] = {{"public.jpeg", "jpg"}, {"public.tiff", "tif"}};
    int saved = 0;
    for (const QString &name : photos) {
        const QString relative = QStringLiteral("meta/") + name;
        const auto image = firstImage(relative);
        if (!image)
            continue; // the corrupt test files without decodable pixels
        // The source is listed once and compared against both copies.
        const auto before = exivListing(testenv::testdata(relative));
        for (const auto &type : types) {
            SCOPED_TRACE(name.toStdString() + " as " + type[1]);
            const bool tiff = qstrcmp(type[1], "tif") == 0;
            // Each type reuses one path, so every photo overwrites the previous copy.
            const QString path = home().path() + QStringLiteral("/copy.") + QLatin1String(type[1]);
            CGImageDestination writer;
            writer.Add(image);
            ASSERT_TRUE(writer.Save(item(path), QString::fromLatin1(type[0]), 0.9f))
                << writer.Error.toStdString();
            ++saved;
            // tiffinfo -D reads the data of every strip; djpeg decodes every scan and throws the
            // output away.
            const auto [valid, errors] =
                tiff ? runTool(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path})
                     : runTool(QStringLiteral("djpeg"),
                               {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path});
            EXPECT_TRUE(valid) << errors.toStdString();
            // "rror" matches both "Error" and "error" in the tools' messages.
            EXPECT_FALSE(errors.contains(QLatin1String("rror")) ||
                         errors.contains(QLatin1String("missing")) ||
                         errors.contains(QLatin1String("Corrupt")))
                << errors.toStdString();
            QImageReader second(path);
            // Qt's own reader must see the same pixel size that the source image reports.
            EXPECT_EQ(second.read().size(), QSize(int(image->Width()), int(image->Height())));
            const auto after = exivListing(path);
            // Each tag of the source must appear in the copy with the same value. Because of the
            // multimap, any one of the repeated values under that key can match it.
            for (const auto &[key, value] : before) {
                // An entry without a value (smiley2.jpg's ImageDescription of 0 characters) is
                // not written: libtiff refuses a file that has one.
                if (mustChange(key, tiff) || value.isEmpty())
                    continue;
                const auto range = after.equal_range(key);
                // clang 14 cannot capture a structured binding in a lambda.
                const QString &wanted = value;
                const bool kept = std::any_of(range.first, range.second, [&](const auto &entry) {
                    return entry.second == wanted;
                });
                EXPECT_TRUE(kept) << key.toStdString() << " = " << value.left(80).toStdString();
            }
            // The pixel size written is the real one, whatever the camera said.
            const auto width = after.find(QStringLiteral("Exif.Photo.PixelXDimension"));
            // Checked only when the copy has the tag at all.
            if (width != after.end()) {
                EXPECT_EQ(width->second, QString::number(image->Width()));
            }
        }
    }
    // More than 40 saves means that more than 20 photos were saved in both formats.
    EXPECT_GT(saved, 40);
}

} // namespace

/*
 * Tests the image codec and the metadata reader and writer, against real photos in the test data
 * and against files built on the spot. Those files are made either with the TIFF fixture's
 * directory builder or by splicing bytes into a small JPEG. Most cases follow one path: make an
 * imagecodec::Input from a path, or from bytes with an empty path, then check the type identifier,
 * the page count and the decoded QImage, or the cause a failed Result carries. Metadata tests
 * write a {GPS} map into a JPEG with metadataio::write and read it back with readBytes. Files
 * written to disk go under a testenv::TempHome made in the scope that needs it.
 */
#include "tifffixture.h"

#include "imaging/cgimagesource.h"
#include "imaging/imagecodec.h"
#include "imaging/metadataio.h"

#include "framework/folderitem.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Builds an Input naming a file under the test data folder, with the second member left empty;
// tests that decode from memory put the bytes there instead and leave the path empty.
imagecodec::Input file(const QString &relative)
{
    return imagecodec::Input{testenv::testdata(relative), {}};
}

// Only a depth of 64 counts as 16 bits per component; every other depth is reported as 8.
int bitsPerComponent(const QImage &image)
{
    return image.depth() == 64 ? 16 : 8;
}

TEST(ImageCodec, OpensEveryRealPhotoWithItsSizeAndDepth)
{
    // One expected result per file: pixel size, bits per component as bitsPerComponent reports
    // them, and the type identifier the content must be recognised as.
    struct Case
    {
        const char *path;
        int width, height, bits;
        const char *type;
    };
    const Case cases[] = {
        {"brackets/kitchen_70d/6.jpg", 1920, 1080, 8, "public.jpeg"},
        {"brackets/foyer_5d3/14.jpg", 1920, 1280, 8, "public.jpeg"},
        {"brackets/rx100_tiny/DSC08196.JPG", 200, 113, 8, "public.jpeg"},
        {"brackets/window/HDRI_Sample_Scene_Window_-_01.jpg", 1600, 1200, 8, "public.jpeg"},
        {"meta/Reagan.tiff", 200, 130, 8, "public.tiff"},
        {"meta/ReaganSmallPng.png", 200, 130, 8, "public.png"},
        {"meta/tiff_16bit_RGBa.tiff", 100, 40, 16, "public.tiff"},
        {"meta/tiff_strip_planar_16bit_RGB.tiff", 100, 40, 16, "public.tiff"},
        // The camera's own crop of the sensor, the size its JPEGs have.
        {"raw/IMG_5952.CR2", 3504, 2336, 16, "com.canon.cr2-raw-image"},
    };
    // Each file must hold a single page, so index 0 is the only valid one; the ASSERT on a failed
    // decode ends the whole test, since the size checks would otherwise read an empty image.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const imagecodec::Input input = file(QString::fromLatin1(c.path));
        EXPECT_EQ(imagecodec::typeIdentifier(input), QLatin1String(c.type));
        EXPECT_EQ(imagecodec::count(input), 1);
        const framework::Result<QImage> decoded = imagecodec::decode(input, 0);
        ASSERT_TRUE(decoded.ok()) << decoded.cause().toStdString();
        const QImage &image = *decoded;
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(bitsPerComponent(image), c.bits);
    }
}

TEST(ImageCodec, EveryBracketPhotoDecodes)
{
    const QDir root(testenv::testdata(QStringLiteral("brackets")));
    int decoded = 0;
    // Walks every subfolder of brackets and decodes every file in it at page 0, whatever its
    // extension.
    for (const QString &set : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(root.filePath(set));
        for (const QString &name : folder.entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            const framework::Result<QImage> image =
                imagecodec::decode({folder.filePath(name), {}}, 0);
            EXPECT_TRUE(image.ok()) << image.cause().toStdString();
            ++decoded;
        }
    }
    // More than 20 files must have been seen, so a missing or empty brackets folder fails instead
    // of passing with no checks run.
    EXPECT_GT(decoded, 20);
}

TEST(ImageCodec, ContentDecidesTheDecoderNotTheName)
{
    testenv::TempHome home;
    const QString renamed = home.path() + QStringLiteral("/photo.png");
    // The JPEG is copied under a .png name; both the type identifier and the decoded size must
    // follow the bytes, not the suffix.
    ASSERT_TRUE(QFile::copy(testenv::testdata(QStringLiteral("meta/Reagan.jpg")), renamed));
    EXPECT_EQ(imagecodec::typeIdentifier({renamed, {}}), QStringLiteral("public.jpeg"));
    // valueOr gives a null image on failure, whose 0 x 0 size makes the comparison fail rather
    // than dereference an empty Result.
    EXPECT_EQ(imagecodec::decode({renamed, {}}, 0).valueOr({}).size(), QSize(200, 130));

    // A plain TIFF must not be taken for a camera RAW file although both start alike.
    EXPECT_EQ(imagecodec::typeIdentifier(file(QStringLiteral("meta/Reagan.tiff"))),
              QStringLiteral("public.tiff"));
}

TEST(ImageCodec, CorruptExifNeitherHangsNorCrashes)
{
    struct Case
    {
        const char *path;
        // Whether the decode must succeed; the metadata read before it has to return for every
        // case either way.
        bool hasPixels;
    };
    const Case cases[] = {
        {"meta/goexif-corrupt-huge_tag_exif.jpg", false},
        {"meta/goexif-corrupt-max_uint32_exif.jpg", false},
        {"meta/goexif-corrupt-infinite_loop_exif.jpg", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const imagecodec::Input input = file(QString::fromLatin1(c.path));
        // The result is ignored: the test only needs the metadata read to return on these damaged
        // EXIF blocks before the decode is tried.
        metadataio::readFile(input.path);
        EXPECT_EQ(imagecodec::decode(input, 0).ok(), c.hasPixels);
    }
}

TEST(ImageCodec, UndecodableInputsGiveNothing)
{
    testenv::TempHome home;
    // Plain text under a .jpg name: the suffix alone must not make any of the calls below treat it
    // as an image.
    const QString text = home.path() + QStringLiteral("/notes.jpg");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    f.close();
    EXPECT_EQ(imagecodec::count({text, {}}), 0);
    EXPECT_FALSE(imagecodec::decode({text, {}}, 0).ok());
    EXPECT_TRUE(imagecodec::typeIdentifier({text, {}}).isEmpty());
    EXPECT_TRUE(metadataio::readFile(text).isEmpty());
    // Reagan.jpg has one page, so both index 1 and a negative index lie outside it and must give a
    // failed Result.
    EXPECT_FALSE(imagecodec::decode(file(QStringLiteral("meta/Reagan.jpg")), 1).ok());
    EXPECT_FALSE(imagecodec::decode(file(QStringLiteral("meta/Reagan.jpg")), -1).ok());
}

// A 16-bit grey ramp from black to white, 64 x 16, little-endian samples.
QByteArray greyRamp16()
{
    QByteArray pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Integer arithmetic gives column 0 the value 0, column 1 the value 1040 and column 63
            // the value 65535; the low byte is appended first and all 16 rows are alike.
            const quint16 v = quint16(x * 65535 / 63);
            pixels.append(char(v & 0xFF));
            pixels.append(char(v >> 8));
        }
    }
    return pixels;
}

// Thermal and multispectral cameras write plain 16-bit grey TIFFs under a camera maker's name; the
// RAW decoder accepted them and demosaiced the grey into false-colour speckle (a ramp of mean 0.50
// read as 0.98).
TEST(ImageCodec, PlainGreyTiffNamingACameraMakerIsNoRaw)
{
    // The same grey TIFF is built once per maker name, each in a fresh TempHome.
    for (const char *make : {"Canon", "SONY", "DJI", "Parrot"}) {
        SCOPED_TRACE(make);
        tifffixture::Directory dir;
        dir.fields = tifffixture::imageFields(64, 16, 16, 1, 1);
        // The maker name from the loop goes in as tag 0x010F, and a model text as tag 0x0110 on
        // the next line.
        dir.fields.push_back(tifffixture::ascii(0x010F, make));
        dir.fields.push_back(tifffixture::ascii(0x0110, "Thermal 1"));
        dir.pixels = greyRamp16();
        testenv::TempHome home;
        const QString path = home.path() + QStringLiteral("/thermal.tif");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(tifffixture::build(dir));
        out.close();
        const imagecodec::Input input{path, {}};
        // Despite the maker fields the type must stay public.tiff.
        EXPECT_EQ(imagecodec::typeIdentifier(input), QStringLiteral("public.tiff"));
        const QImage image = imagecodec::decode(input, 0).valueOr({});
        ASSERT_EQ(image.size(), QSize(64, 16));
        double sum = 0;
        // Row 8 is sampled; column x must read x / 63 within 0.01 (column 21 near 0.333), with
        // green equal to red so no colour was invented.
        for (int x = 0; x < 64; ++x) {
            const QColor c = image.pixelColor(x, 8);
            EXPECT_NEAR(c.redF(), x / 63.0, 0.01) << "column " << x;
            EXPECT_NEAR(c.greenF(), c.redF(), 0.001);
            sum += c.redF();
        }
        // The mean of x / 63 over columns 0 to 63 is 31.5 / 63 = 0.5.
        EXPECT_NEAR(sum / 64, 0.5, 0.01);
    }
}

// RAW files the RAW decoder cannot read whole are refused with the cause, never shown as their
// small preview (typed TIFF) or decoded to black.
TEST(ImageCodec, RawFilesThatCannotBeDecodedWholeAreRefused)
{
    // The sensor data cut short in the second page, where a CR2 keeps it: a plain TIFF is judged
    // by its first page, a RAW file by every page.
    tifffixture::Directory preview = tifffixture::dng(1, 1000000);
    // The sensor directory is copied before the list is cleared; in the other order front() would
    // be taken of an empty vector.
    const tifffixture::Directory sensor = preview.subDirectories.front();
    preview.subDirectories.clear();
    // After this the first page carries neither the sub-directory nor the 0xC612 field, and the
    // sensor data becomes a second top-level page.
    std::erase_if(preview.fields, [](const tifffixture::Field &f) { return f.tag == 0xC612; });
    struct Case
    {
        const char *name;
        std::vector<tifffixture::Directory> pages;
        const char *reason;
    };
    // Each case names the file, the pages build writes in order, and a text the decode cause must
    // contain.
    const Case cases[] = {
        {"jpegxl.dng", {tifffixture::dng(52546, 0)}, "camera RAW"},
        {"cut.dng", {tifffixture::dng(1, 1000000)}, "past the end of the file"},
        {"cut-second-page.tif", {preview, sensor}, "past the end of the file"},
    };
    testenv::TempHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(c.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(tifffixture::build(c.pages));
        out.close();
        const imagecodec::Input input{path, {}};
        const framework::Result<QImage> decoded = imagecodec::decode(input, 0);
        EXPECT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.cause().contains(QLatin1String(c.reason)))
            << decoded.cause().toStdString();
        // A refused file must also have no type identifier and must not open through
        // CGImageSource.
        EXPECT_EQ(imagecodec::typeIdentifier(input), QString());
        EXPECT_EQ(CGImageSource::CreateWithFile(FolderItem::Create(path)), nullptr);
        // Read right after the failed CreateWithFile, the message must quote this file's name, so
        // it reflects that attempt.
        const QString message = CGImageSource::OpenFailureMessage();
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Could not read “%1”: ").arg(QLatin1String(c.name))))
            << message.toStdString();
    }
}

// An 8 x 8 grey JPEG without metadata, for writing metadata into.
QByteArray smallJpeg()
{
    // A fixed grey 8 x 8 picture encoded as JPEG with the same {0.8, {}} options the encoding test
    // uses; a failed encode becomes an empty array through valueOr.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    return imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.8, {}}).valueOr({});
}

TEST(MetadataIo, GpsDegreesThatAreNoNumberOrTooLargeAreNotWritten)
{
    const QByteArray jpeg = smallJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    struct Case
    {
        double latitude;
        bool written;
    };
    // 12.5 must survive the round trip; NaN, infinity and 1e300 must be left out while
    // LatitudeRef, written beside them, still reads back.
    const Case cases[] = {{12.5, true},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {std::numeric_limits<double>::infinity(), false},
                          {1e300, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.latitude);
        const QVariantMap gps{{QStringLiteral("Latitude"), c.latitude},
                              {QStringLiteral("LatitudeRef"), QStringLiteral("N")}};
        const framework::Result<QByteArray> written =
            metadataio::write(jpeg, {{QStringLiteral("{GPS}"), gps}}, QSize(8, 8));
        const QByteArray out = written.valueOr({});
        ASSERT_FALSE(out.isEmpty()) << written.cause().toStdString();
        const QVariantMap back = metadataio::readBytes(out).value(QStringLiteral("{GPS}")).toMap();
        EXPECT_EQ(back.value(QStringLiteral("LatitudeRef")).toString(), QStringLiteral("N"));
        ASSERT_EQ(back.contains(QStringLiteral("Latitude")), c.written);
        if (c.written) {
            EXPECT_NEAR(back.value(QStringLiteral("Latitude")).toDouble(), c.latitude, 1e-6);
        }
    }
}

TEST(MetadataIo, UnsignedRationalsAboveTheSignedRangeReadBackAsWritten)
{
    const QByteArray jpeg = smallJpeg();
    // Fractions are written in millionths: 3000.25 m is 3000250000/1000000, above 2^31.
    for (double altitude : {12.5, 2147.5, 3000.25, 4294.0}) {
        SCOPED_TRACE(altitude);
        const QVariantMap gps{{QStringLiteral("Altitude"), altitude}};
        const framework::Result<QByteArray> written =
            metadataio::write(jpeg, {{QStringLiteral("{GPS}"), gps}}, QSize(8, 8));
        const QByteArray out = written.valueOr({});
        ASSERT_FALSE(out.isEmpty()) << written.cause().toStdString();
        const QVariantMap back = metadataio::readBytes(out).value(QStringLiteral("{GPS}")).toMap();
        EXPECT_NEAR(back.value(QStringLiteral("Altitude")).toDouble(), altitude, 1e-6);
    }
}

TEST(MetadataIo, GpsTimeStampReadsBackAsWrittenAlsoBeyondTheIntRange)
{
    const QByteArray jpeg = smallJpeg();
    struct Case
    {
        const char *written;
        const char *read;
    };
    // A file may hold any unsigned rational; hours past INT_MAX must not wrap to a negative text.
    const Case cases[] = {{"12:34:56.5", "12:34:56.50"},
                          {"08:04:05.5", "08:04:05.50"},
                          {"3900000000:07:30", "3900000000:07:30.00"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        const QVariantMap gps{{QStringLiteral("TimeStamp"), QString::fromLatin1(c.written)}};
        const framework::Result<QByteArray> written =
            metadataio::write(jpeg, {{QStringLiteral("{GPS}"), gps}}, QSize(8, 8));
        const QByteArray out = written.valueOr({});
        ASSERT_FALSE(out.isEmpty()) << written.cause().toStdString();
        const QVariantMap back = metadataio::readBytes(out).value(QStringLiteral("{GPS}")).toMap();
        EXPECT_EQ(back.value(QStringLiteral("TimeStamp")).toString(), QString::fromLatin1(c.read));
    }
}

// A JPEG whose XMP packet uses namespaces of its own, which the reader registers as it meets them.
QByteArray jpegWithXmpNamespaces(const QByteArray &jpeg, int first, int count)
{
    // A single rdf:Description whose attributes declare one namespace and one property per index,
    // closed as an empty element.
    QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                        "<rdf:Description rdf:about=\"\"";
    // Each index N from first to first + count - 1 gives prefix pN bound to its own example.org
    // namespace, with a property valued N.
    for (int i = first; i < first + count; ++i)
        packet +=
            QStringLiteral(" xmlns:p%1=\"http://example.org/ns%1/\" p%1:v=\"%1\"").arg(i).toUtf8();
    packet += "/></rdf:RDF></x:xmpmeta>";
    // 29 bytes take the 28-character XMP identifier together with its terminating zero byte, which
    // separates it from the packet in the APP1 payload.
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
    QByteArray segment("\xFF\xE1", 2);
    // The big-endian segment length counts its own two bytes but not the marker: a 300-byte
    // payload gives 302, written 0x01 0x2E.
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The APP1 segment goes right after the two SOI bytes, ahead of every segment smallJpeg wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(MetadataIo, ReadsFilesWithUnknownXmpNamespacesOnManyThreadsAtOnce)
{
    const QByteArray jpeg = smallJpeg();
    constexpr int kThreads = 8;
    constexpr int kFiles = 12;
    // File f of thread t starts at index (t * 12 + f) * 10, so thread 1's file 2 uses 140 to 149;
    // no two files share a namespace, so each thread meets namespaces no other file uses.
    std::vector<std::vector<QByteArray>> files(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFiles; ++f)
            files[size_t(t)].push_back(jpegWithXmpNamespaces(jpeg, (t * kFiles + f) * 10, 10));
    std::atomic<int> withXmp{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so each thread reads only its own vector; files is only read and
        // the counter is atomic.
        threads.emplace_back([&, t] {
            for (const QByteArray &file : files[size_t(t)]) {
                const QVariantMap raw = metadataio::readBytes(file)
                                            .value(QString::fromLatin1(metadataio::kRawKey))
                                            .toMap();
                // A file counts only when its raw XMP bytes come back holding the example.org
                // namespaces, so a failed read on any thread shows as a shortfall from 96.
                if (raw.value(QStringLiteral("XMP")).toByteArray().contains("example.org"))
                    ++withXmp;
            }
        });
    }
    // All threads are joined before the counter is read.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(withXmp.load(), kThreads * kFiles);
}

TEST(ImageCodec, ThumbnailIsBoundedAndUpright)
{
    // Landscape_6 is stored 1200 wide and 1800 high with orientation 6: upright it is landscape.
    const QImage thumb =
        imagecodec::thumbnail(file(QStringLiteral("meta/Landscape_6.jpg")), 0, 128, true, 6)
            .valueOr({});
    ASSERT_FALSE(thumb.isNull());
    EXPECT_LE(std::max(thumb.width(), thumb.height()), 128);
    EXPECT_GT(thumb.width(), thumb.height());

    // The CR2 carries previews; the thumbnail comes from one of them, bounded all the same.
    const QImage raw =
        imagecodec::thumbnail(file(QStringLiteral("raw/IMG_5952.CR2")), 0, 256, false, 1)
            .valueOr({});
    ASSERT_FALSE(raw.isNull());
    EXPECT_LE(std::max(raw.width(), raw.height()), 256);
}

// A page in separate colour planes is read by its index from a file of several pages, and its
// thumbnail is made from its pixels gathered as libtiff means them rather than by Qt's reader,
// which takes the planes for interleaved samples.
TEST(ImageCodec, PagesAndThumbnailsOfSeparatePlanesAreReadAsLibtiffDoes)
{
    testenv::TempHome home;
    const QString interleaved = testenv::testdata(QStringLiteral("meta/tiff_16bit_RGBa.tiff"));
    const QString planar =
        testenv::testdata(QStringLiteral("meta/tiff_strip_planar_16bit_RGB.tiff"));
    const QString pages = home.path() + QStringLiteral("/pages.tif");
    QProcess tiffcp;
    // tiffcp joins the interleaved file and the planar file into a two-page TIFF in that order;
    // the test stops if the tool fails or does not finish within 60 seconds.
    tiffcp.start(QStringLiteral("tiffcp"), {interleaved, planar, pages});
    ASSERT_TRUE(tiffcp.waitForFinished(60000) && tiffcp.exitStatus() == QProcess::NormalExit &&
                tiffcp.exitCode() == 0);
    // tiff2rgba gives libtiff's own reading of each source, used as the reference for both the
    // pages and the thumbnail.
    const QImage first = tifffixture::tiff2rgba(interleaved, QImage::Format_ARGB32_Premultiplied);
    const QImage second = tifffixture::tiff2rgba(planar, QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(first.isNull() || second.isNull()) << "tiff2rgba is missing or refused the file";

    const imagecodec::Input input = imagecodec::identified({pages, {}});
    ASSERT_EQ(imagecodec::count(input), 2);
    const QImage page = imagecodec::decode(input, 1).valueOr({});
    // The planar page must keep 16 bits per component, a depth of 64.
    EXPECT_EQ(page.depth(), 64);
    struct Case
    {
        const char *name;
        QImage picture, reference;
    };
    const Case cases[] = {
        {"page 0, interleaved", imagecodec::decode(input, 0).valueOr({}), first},
        {"page 1, in planes", page, second},
        // 100 x 40: the thumbnail is not scaled.
        {"thumbnail", imagecodec::thumbnail({planar, {}}, 0, 100, true, 1).valueOr({}), second},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only 0 or 1 level of difference is accepted; any other value, negative ones included,
        // fails the case.
        const int difference = tifffixture::largestDifference(c.picture, c.reference);
        EXPECT_TRUE(difference >= 0 && difference <= 1) << "levels differ by " << difference;
    }
}

TEST(ImageCodec, EncodesWhatItClaimsToWrite)
{
    QImage picture(64, 64, QImage::Format_RGB32); // square: icon formats take nothing else
    picture.fill(qRgb(180, 180, 180));            // grey, so the grey-only formats keep it
    // Every type writableTypes lists must give non-empty bytes, or the test stops with the
    // encoder's cause.
    for (const QString &type : imagecodec::writableTypes()) {
        SCOPED_TRACE(type.toStdString());
        const framework::Result<QByteArray> encoded = imagecodec::encode(picture, type, {0.8, {}});
        const QByteArray bytes = encoded.valueOr({});
        ASSERT_FALSE(bytes.isEmpty()) << encoded.cause().toStdString();
        // These types still have to encode above but are not read back, since their pixels cannot
        // hold the grey level 180.
        if (type == QLatin1String("com.wap.wbmp") ||
            type == QLatin1String("public.xbitmap-image") || type == QLatin1String("public.pbm"))
            continue; // one-bit formats
        // Decoded from memory with an empty path, so the type comes from the bytes alone; red at
        // (10, 10) may drift by 8 levels for lossy types.
        const QImage back = imagecodec::decode({QString(), bytes}, 0).valueOr({});
        ASSERT_EQ(back.size(), picture.size());
        EXPECT_NEAR(qRed(back.pixel(10, 10)), 180, 8);
    }
    // A PDF type must be refused with an empty result and a non-empty cause.
    const framework::Result<QByteArray> refused =
        imagecodec::encode(picture, QStringLiteral("com.adobe.pdf"), {});
    EXPECT_TRUE(refused.valueOr({}).isEmpty());
    EXPECT_FALSE(refused.cause().isEmpty());
}

TEST(ImageCodec, SixteenBitTiffKeepsItsDepthAndCompression)
{
    // Red is x * 1000 + 7, green y * 3000 + 3 and blue 40000, so pixel (13, 5) is 13007, 15003,
    // 40000; the largest values, at x 39 and y 19, are 39007 and 57003, inside quint16.
    QImage deep(40, 20, QImage::Format_RGBX64);
    for (int y = 0; y < deep.height(); ++y) {
        for (int x = 0; x < deep.width(); ++x)
            deep.setPixelColor(
                x, y, QColor::fromRgba64(quint16(x * 1000 + 7), quint16(y * 3000 + 3), 40000));
    }
    struct Case
    {
        int compression;
        const char *tiffinfoName;
    };
    const Case cases[] = {{tiffencoder::kNone, "None"},
                          {tiffencoder::kLzw, "LZW"},
                          {tiffencoder::kAdobeDeflate, "AdobeDeflate"},
                          {tiffencoder::kPackBits, "PackBits"}};
    testenv::TempHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tiffinfoName);
        // The inner options carry the case's compression and the 300 x 300 resolution tiffinfo
        // must report.
        const QByteArray bytes = imagecodec::encode(deep,
                                                    QStringLiteral("public.tiff"),
                                                    {1, {c.compression, 300, 300, 2}})
                                     .valueOr({});
        const QImage back = imagecodec::decode({QString(), bytes}, 0).valueOr({});
        // For every compression the read-back must be 64 bits deep and give one pixel's exact
        // 16-bit colour.
        ASSERT_EQ(back.depth(), 64);
        EXPECT_EQ(back.pixelColor(13, 5).rgba64(), deep.pixelColor(13, 5).rgba64());

        // libtiff's own tool as the independent judge of what was written.
        const QString path = home.path() + QStringLiteral("/deep.tif");
        QFile out(path);
        // Truncate matters because every case rewrites the same path.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QProcess info;
        info.start(QStringLiteral("tiffinfo"), {path});
        ASSERT_TRUE(info.waitForFinished());
        const QString report = QString::fromUtf8(info.readAllStandardOutput());
        EXPECT_TRUE(report.contains(QStringLiteral("Bits/Sample: 16"))) << report.toStdString();
        EXPECT_TRUE(report.contains(
            QStringLiteral("Compression Scheme: %1").arg(QLatin1String(c.tiffinfoName))))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Resolution: 300, 300 pixels/inch")))
            << report.toStdString();
    }
}

} // namespace

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagecodec.h"
#include "imaging/metadataio.h"
#include "platform/cfdata.h"
#include "platform/cfstring.h"

#include "framework/folderitem.h"

#include "iconfixture.h"
#include "jpegfixture.h"
#include "phototestsupport.h"
#include "tifffixture.h"
#include "support/peakmemory.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdint>

namespace {

using phototest::noisePicture;

QByteArray be32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

// A PNG chunk with its length and checksum.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(iconfixture::crc32(body));
}

QByteArray pngHeader(quint32 width, quint32 height)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           pngChunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5));
}

// The signature and header of a small PNG, then the header of a chunk that claims 2 GiB and
// nothing after it: 66 bytes at most.
QByteArray pngWithHugeChunk(const char *type)
{
    return pngHeader(16, 16) + be32(0x7FFFFFF0u) + QByteArray(type, 4) + QByteArray(9, 'x');
}

// A JPEG with only its headers: start of image, a frame header claiming the size, the tables a
// decoder wants and a scan header, but no picture data.
QByteArray headerOnlyJpeg(quint16 width, quint16 height)
{
    QByteArray jpeg("\xFF\xD8", 2);
    QByteArray frame("\xFF\xC0\x00\x0B\x08", 5);
    frame += char(height >> 8);
    frame += char(height & 0xFF);
    frame += char(width >> 8);
    frame += char(width & 0xFF);
    frame += QByteArray("\x01\x01\x11\x00", 4);
    QByteArray quant("\xFF\xDB\x00\x43\x00", 5);
    quant += QByteArray(64, '\x01');
    QByteArray huffman("\xFF\xC4\x00\x14\x00", 5);
    huffman += QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray("\x00", 1);
    QByteArray ac("\xFF\xC4\x00\x14\x10", 5);
    ac += QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray("\x00", 1);
    const QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    return jpeg + quant + frame + huffman + ac + scan;
}

QByteArray encoded(const QImage &image, const char *type)
{
    return imagecodec::encode(image, QString::fromLatin1(type), {0.9, {}}).valueOr({});
}

QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

std::shared_ptr<CGImageSource> openFile(const QString &path)
{
    return CGImageSource::CreateWithFile(FolderItem::Create(path));
}

// Hostile files: each claims far more than its bytes hold. Every read of one is refused from its
// structure before a decoder allocates what it claims, with a message naming the file and cause.
TEST(CorruptInput, HostileFilesAreRefusedBeforeAnyDecoderAllocates)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *reason; // a word the refusal must give
    };
    QByteArray bomb = pngHeader(15000, 15000);
    bomb += pngChunk("IDAT", QByteArray(900 * 1024, '\0')) + pngChunk("IEND", {});
    const Case cases[] = {
        // A text chunk claiming 2 GiB made the PNG decoder allocate and zero-fill 2 GB per read.
        {"ztxt.png", pngWithHugeChunk("zTXt"), "zTXt"},
        {"text.png", pngWithHugeChunk("tEXt"), "tEXt"},
        {"itxt.png", pngWithHugeChunk("iTXt"), "iTXt"},
        {"splt.png", pngWithHugeChunk("sPLT"), "sPLT"},
        {"iccp.png", pngWithHugeChunk("iCCP"), "iCCP"},
        // 225 megapixels in 0.9 MB passed the allocation cap and took 1.7 GB to decode.
        {"bomb.png", bomb, "15000 x 15000"},
        // Two bytes: the reader left its pixel format unset and it was read uninitialised.
        {"twobytes.jpg", QByteArray("\xFF\xD8", 2), "cut short"},
        // 336 bytes of headers claiming 15000 x 15000 became a 225-megapixel grey photo.
        {"headeronly.jpg", headerOnlyJpeg(15000, 15000), "15000 x 15000"},
        // Megabytes of no marker at all: the structural check itself must not read them byte by
        // byte.
        {"nomarker.jpg", QByteArray("\xFF\xD8", 2) + QByteArray(8 << 20, 'x'), "no marker"},
        // An icon's directory states 16 x 16, the PNG it holds is 15000 x 15000: it passed the
        // cap and took 900 MB to decode.
        {"png.ico",
         iconfixture::icon({{{16, 16}, iconfixture::bilevelPng(15000, 15000)}}),
         "15000 x 15000 pixels, more than any photo"},
        // A bitmap in an icon claiming as much.
        {"bitmap.ico",
         iconfixture::icon({{{16, 16}, iconfixture::bilevelBitmap(15000, 15000, false)}}),
         "15000 x 15000 pixels, more than any photo"},
    };
    testenv::TempHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(home.path(), QString::fromLatin1(c.name), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        for (const imagecodec::Input &input :
             {imagecodec::Input{path, {}}, imagecodec::Input{{}, c.bytes}}) {
            EXPECT_FALSE(imagecodec::facts(input, 0).size.isValid());
            const framework::Result<QImage> thumbnail =
                imagecodec::thumbnail(input, 0, 160, false, 1);
            const framework::Result<QImage> decoded = imagecodec::decode(input, 0);
            EXPECT_EQ(imagecodec::count(input), 0);
            for (const framework::Result<QImage> *result : {&thumbnail, &decoded}) {
                EXPECT_FALSE(result->ok());
                EXPECT_TRUE(result->cause().contains(QLatin1String(c.reason)))
                    << result->cause().toStdString();
            }
        }
        EXPECT_EQ(openFile(path), nullptr);
        const QString message = CGImageSource::OpenFailureMessage();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.name))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << message.toStdString();
        // These reads took 2 GB before; refused from their structure, they take what the file's
        // bytes take at most (8 MB of the largest), measured at a fraction of a megabyte.
        const auto readAll = [&] {
            for (const imagecodec::Input &input :
                 {imagecodec::Input{path, {}}, imagecodec::Input{{}, c.bytes}}) {
                imagecodec::facts(input, 0);
                (void)imagecodec::thumbnail(input, 0, 160, false, 1);
                (void)imagecodec::decode(input, 0);
            }
            openFile(path);
        };
        const qint64 growth = testenv::peakGrowthOf(readAll, readAll);
        ASSERT_GE(growth, 0) << "the peak of the reading process cannot be measured";
        EXPECT_LT(growth, qint64(16) << 20);
    }
}

// A photo that cannot be decoded whole is refused, never a grey, black or partial stand-in.
TEST(CorruptInput, CutShortPhotosAreRefusedWithTheirCause)
{
    const QImage picture = noisePicture(96, 64);
    const std::pair<const char *, QByteArray> photos[] = {
        {"jpeg", encoded(picture, "public.jpeg")},
        {"png", encoded(picture, "public.png")},
        {"tiff", encoded(picture, "public.tiff")},
    };
    for (const auto &[format, whole] : photos) {
        ASSERT_FALSE(whole.isEmpty()) << format;
        const imagecodec::Input wholeInput{{}, whole};
        const framework::Status refused = imagecodec::refusal(wholeInput);
        EXPECT_TRUE(refused.ok()) << format << ": " << refused.cause().toStdString();
        EXPECT_EQ(imagecodec::decode(wholeInput, 0).valueOr({}).size(), picture.size()) << format;
        for (int percent : {30, 60, 95}) {
            SCOPED_TRACE(testing::Message() << format << " cut at " << percent << " %");
            const imagecodec::Input cut{{}, whole.left(whole.size() * percent / 100)};
            const framework::Result<QImage> decoded = imagecodec::decode(cut, 0);
            EXPECT_FALSE(decoded.ok());
            EXPECT_TRUE(decoded.cause().contains(QLatin1String("cut short")))
                << decoded.cause().toStdString();
        }
    }
}

// The position of the last coefficient (Se) in the first scan header of a JPEG stream; -1 without
// one.
qsizetype scanEndAt(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    if (sos < 0 || sos + 5 > jpeg.size())
        return -1;
    const qsizetype at = sos + 5 + 2 * uchar(jpeg[sos + 4]) + 1;
    return at < jpeg.size() ? at : -1;
}

QByteArray withZerosInMiddle(QByteArray bytes, int count)
{
    return bytes.replace((bytes.size() - count) / 2, count, QByteArray(count, '\0'));
}

// The same `count` bytes of no pattern every run.
QByteArray garbage(int count)
{
    QByteArray bytes;
    quint32 state = 2463534242u;
    for (int i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

// An uncompressed 1-bit TIFF of `width` x `height` pixels, white 0 as fax files have it (rows of
// black and white runs of many lengths), in one strip; or a file of those fields compressed by
// `compression` whose one strip is `strip`.
QByteArray bilevelTiff(int width, int height, int compression = 1, const QByteArray &strip = {})
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(width, height, 1, 1, 0);
    dir.fields[3] = tifffixture::shorts(0x0103, {quint32(compression)});
    dir.pixels = strip;
    if (compression == 1) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < (width + 7) / 8; ++x)
                dir.pixels.append(char((x * 37 + y * 11) % 7 < 3 ? (y % 5 ? 0x0F : 0xF8) : 0x00));
        }
    }
    return tifffixture::build(dir);
}

// A 64 x 32 grey or RGB picture (`samples` 1 or 3) of 8 or 16 bits carrying `map` as a colour
// map, whose values lie at the end of the file, with `cut` of its bytes left off. Each 16-bit level
// is an 8-bit one times 257, the same to every reader that makes 8 bits of it.
QByteArray withStrayColourMap(int samples, int bits, const tifffixture::Field &map, int cut)
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(64, 32, bits, samples, samples == 3 ? 2 : 1);
    dir.fields.push_back(map);
    for (int i = 0; i < 64 * 32 * samples; ++i)
        dir.pixels.append(QByteArray(bits / 8, char(i * 7 % 251)));
    const QByteArray file = tifffixture::build(dir);
    return file.left(file.size() - cut);
}

// A photo whose picture data is damaged but whose structure is whole (a recovered file, a card read
// error) is refused, and the source's message names the file and the damage; the same photo whole
// reads as libtiff's own tool reads it.
TEST(CorruptInput, DamagedPictureDataIsRefusedNamingFileAndDamage)
{
    testenv::TempHome home;
    const QByteArray jpeg = encoded(noisePicture(128, 96), "public.jpeg");
    const auto tiff = [](const char *name) {
        return testenv::testdata(QStringLiteral("tiff/") + QLatin1String(name));
    };
    const auto whole = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto damaged = [&](const char *name) {
        return tifffixture::withZerosInPiece(tiff(name), 1, 512);
    };
    // A scan header ending at coefficient 0 is an oddity libjpeg decodes all the same; it was the
    // only warning libtiff passed on from the strip, and hid the damage after it.
    const auto oddThenDamaged = [&](const char *name) {
        return tifffixture::withPieceEdited(tiff(name), 1, [](QByteArray piece) {
            const qsizetype se = scanEndAt(piece);
            if (se < 0 || piece[se] != '\x3F')
                return QByteArray();
            piece[se] = '\0';
            return withZerosInMiddle(piece, 512);
        });
    };
    // Two stray bytes before a strip's scan header: an oddity a JPEG file is read with.
    const auto strayBytes = [&](const char *name) {
        return tifffixture::withPieceEdited(tiff(name), 1, [](QByteArray piece) {
            const qsizetype sos = piece.indexOf("\xFF\xDA");
            return sos < 0 ? QByteArray() : piece.insert(sos, QByteArray(2, '\0'));
        });
    };
    const QString corrupt = QStringLiteral("its picture data is damaged (Corrupt JPEG data: ");
    // libtiff reads PackBits planes and LZMA tiles here, not through Qt's reader.
    const QString packBits = home.path() + QStringLiteral("/packbits-planes.tif");
    const QString lzma = home.path() + QStringLiteral("/lzma-tiles.tif");
    ASSERT_TRUE(tifffixture::tiffcp(
        tiff("jpeg-strips.tif"), packBits, {"-c", "packbits", "-p", "separate", "-r", "16"}));
    ASSERT_TRUE(tifffixture::tiffcp(
        tiff("jpeg-strips.tif"), lzma, {"-c", "lzma", "-t", "-w", "64", "-l", "64"}));
    // Interleaved strips, RGB and 1-bit, went to Qt's reader, which hears none of libtiff's
    // messages: damage libtiff reports was added as a whole photo.
    const QString packBitsStrips = home.path() + QStringLiteral("/packbits-strips.tif");
    ASSERT_TRUE(tifffixture::tiffcp(
        tiff("jpeg-strips.tif"), packBitsStrips, {"-c", "packbits", "-r", "16"}));
    const QString bilevel =
        writeFile(home.path(), QStringLiteral("bilevel.tif"), bilevelTiff(128, 96));
    QStringList bilevelCopies;
    for (const char *codec : {"g3", "g4", "packbits"}) {
        bilevelCopies << home.path() + QStringLiteral("/bilevel-%1.tif").arg(QLatin1String(codec));
        ASSERT_TRUE(tifffixture::tiffcp(bilevel, bilevelCopies.back(), {"-c", codec, "-r", "16"}));
    }
    const auto garbled = [](const QString &path) {
        return tifffixture::withPieceEdited(path, 1, [](QByteArray piece) {
            const qsizetype half = piece.size() / 2;
            return piece.replace(half, piece.size() - half, garbage(int(piece.size() - half)));
        });
    };
    // Runs of 127 copies over the second half of strip 1: the fixture's runs of 128 fill rows of
    // 768 and 16 bytes exactly, and PackBits warns only of a run that overruns its strip.
    const auto overrun = [](const QString &path) {
        return tifffixture::withPieceEdited(path, 1, [](QByteArray piece) {
            for (qsizetype at = piece.size() / 2; at + 1 < piece.size(); at += 2) {
                piece[at] = '\x82';
                piece[at + 1] = '\x55';
            }
            return piece;
        });
    };
    const auto cutShort = [](const QString &path) {
        return tifffixture::withPieceEdited(
            path, 1, [](const QByteArray &piece) { return piece.left(piece.size() / 2); });
    };
    // A 64 x 64 grey picture in strips of one row that all hold the same 64 bytes.
    tifffixture::Directory flat;
    flat.fields = tifffixture::imageFields(64, 64, 8, 1, 1);
    flat.fields[6] = tifffixture::longs(0x0116, {1});
    for (int x = 0; x < 64; ++x)
        flat.pixels.append(char(x * 4));
    flat.pieceSizes.assign(64, 1);
    QByteArray shared = tifffixture::build(flat);
    for (int strip = 0; strip < 64; ++strip)
        shared = tifffixture::withPieceAt(shared, strip, 8, 64);
    // Bare scan data in two strips of 48 rows, the scan restarting at the second.
    const QByteArray bareStrips =
        tifffixture::oldStyleJpegStrips(jpegfixture::withRestarts(jpeg, 3), 128, 96, 48);
    const QString bareStripsPath =
        writeFile(home.path(), QStringLiteral("bare-scan-strips-source.tif"), bareStrips);
    // The same strips from a header without a restart interval of its own, and a
    // JPEGRestartInterval field of two strips' MCUs, where each strip holds 24.
    QByteArray noInterval = jpegfixture::withRestarts(jpeg, 3);
    const qsizetype dri = noInterval.indexOf("\xFF\xDD");
    ASSERT_GE(dri, 0) << "jpegtran gave the scan no restart interval";
    noInterval.remove(dri, 6);
    const QByteArray fieldStrips = tifffixture::oldStyleJpegStrips(
        noInterval, 128, 96, 48, {tifffixture::shorts(0x0203, {48})});
    // A scan restarting at every row of MCUs, in strips of 16 rows, without an interval of its own.
    QByteArray noIntervalRows = jpegfixture::withRestarts(jpeg, 1);
    const qsizetype rowsDri = noIntervalRows.indexOf("\xFF\xDD");
    ASSERT_GE(rowsDri, 0) << "jpegtran gave the scan no restart interval";
    noIntervalRows.remove(rowsDri, 6);
    // Strips that begin at the restart markers of the whole JPEG file the JPEGInterchangeFormat
    // field points at, markers included; or of its header alone, as that field's length says.
    const QByteArray atMarkers =
        tifffixture::oldStyleJpegAtMarkers(jpegfixture::withRestarts(jpeg, 3), 128, 96, 48, true);
    const QString atMarkersPath =
        writeFile(home.path(), QStringLiteral("at-markers-source.tif"), atMarkers);
    // Pictures whose colour map, or YCbCr reference levels, lie after the directory, at the end of
    // the file, and the same cut short there.
    tifffixture::Directory palette;
    palette.fields = tifffixture::imageFields(64, 32, 8, 1, 3);
    std::vector<quint32> colours;
    for (quint32 i = 0; i < 3 * 256; ++i)
        colours.push_back(i * 40503u % 65536u);
    palette.fields.push_back(tifffixture::shorts(0x0140, colours));
    for (int i = 0; i < 64 * 32; ++i)
        palette.pixels.append(char(i * 3));
    const QByteArray paletteFile = tifffixture::build(palette);
    tifffixture::Directory ycbcr;
    ycbcr.fields = tifffixture::imageFields(64, 32, 8, 3, 6);
    ycbcr.fields.push_back(tifffixture::shorts(0x0212, {1, 1}));
    QByteArray levels;
    for (const quint32 level : {16, 235, 128, 240, 128, 240}) {
        levels += QByteArray(4, '\0');
        qToLittleEndian(level, levels.data() + levels.size() - 4);
        levels += QByteArray("\x01\0\0\0", 4);
    }
    ycbcr.fields.push_back({0x0214, 5, {}, levels});
    for (int i = 0; i < 64 * 32 * 3; ++i)
        ycbcr.pixels.append(char(i * 7 % 200 + 30));
    const QByteArray ycbcrFile = tifffixture::build(ycbcr);
    const auto ignored = [](const char *tag) {
        return QStringLiteral("its directory is damaged (IO error during reading of \"%1\"; tag "
                              "ignored)")
            .arg(QLatin1String(tag));
    };

    struct Case
    {
        std::string name;
        QByteArray bytes;
        QString cause; // how the reason begins; empty for a whole file, read as tiff2rgba reads it
    };
    std::vector<Case> cases = {
        {"recovered.jpg", jpeg.left(jpeg.size() / 2) + jpeg.right(2048), corrupt},
        // libtiff's JPEG codec only warns about damaged data and gives the lost rows one flat
        // colour: such TIFFs were added, and saved HDRs kept the band.
        {"strips.tif", damaged("jpeg-strips.tif"), corrupt},
        {"tiles.tif", damaged("jpeg-tiles.tif"), corrupt},
        {"ycbcr.tif", damaged("jpeg-ycbcr-strips.tif"), corrupt},
        {"odd-strips.tif", oddThenDamaged("jpeg-strips.tif"), corrupt},
        {"odd-tiles.tif", oddThenDamaged("jpeg-tiles.tif"), corrupt},
        {"odd-ycbcr.tif", oddThenDamaged("jpeg-ycbcr-strips.tif"), corrupt},
        // Old-style JPEG TIFFs were not checked at all.
        {"old-style.tif",
         tifffixture::oldStyleJpeg(withZerosInMiddle(jpeg, 512), 128, 96),
         corrupt},
        {"whole-strips.tif", whole(tiff("jpeg-strips.tif")), {}},
        {"whole-tiles.tif", whole(tiff("jpeg-tiles.tif")), {}},
        {"whole-ycbcr.tif", whole(tiff("jpeg-ycbcr-strips.tif")), {}},
        // Refused as damaged while the same bytes in a JPEG file were read.
        {"stray-strips.tif", strayBytes("jpeg-strips.tif"), {}},
        {"stray-tiles.tif", strayBytes("jpeg-tiles.tif"), {}},
        {"stray-ycbcr.tif", strayBytes("jpeg-ycbcr-strips.tif"), {}},
        {"whole-old-style.tif", tifffixture::oldStyleJpeg(jpeg, 128, 96), {}},
        // libtiff heard none of libjpeg's warnings about the last strip of bare scan data.
        {"bare-scan-strips.tif", tifffixture::withZerosInPiece(bareStripsPath, 1, 512), corrupt},
        {"whole-bare-scan-strips.tif", bareStrips, {}},
        // Refused as damaged: libtiff restarts such strips at each strip, whatever the field says.
        {"restart-field-strips.tif", fieldStrips, {}},
        // libtiff only warns as it drops the bytes of a run that overruns its strip.
        {"overrun-planes.tif",
         tifffixture::withPackBitsOverrun(packBits, 1),
         QStringLiteral("its picture data is damaged (Discarding ")},
        {"whole-planes.tif", whole(packBits), {}},
        // Refused as holding fewer bytes than its picture, though every strip held its row.
        {"shared-strips.tif", shared, {}},
        // libtiff logs an error at the damaged end of a tile, yet gives its filled buffer.
        {"damaged-end-tiles.tif",
         tifffixture::withPieceEndDamaged(lzma, 1),
         QStringLiteral("its picture data is damaged (Decoding error at scanline ")},
        {"whole-lzma-tiles.tif", whole(lzma), {}},
        // The strip holds the bare scan data of the stream the JPEGInterchangeFormat field points
        // at: libtiff heard none of libjpeg's warnings.
        {"bare-scan.tif",
         tifffixture::oldStyleJpeg(withZerosInMiddle(jpeg, 512), 128, 96, true),
         corrupt},
        {"whole-bare-scan.tif", tifffixture::oldStyleJpeg(jpeg, 128, 96, true), {}},
        // Refused as damaged: libtiff decodes the whole file the interchange field points at, to
        // its end, and reads no strip; judged as header and strips, each restart came twice.
        {"whole-stream-at-markers.tif", atMarkers, {}},
        {"damaged-stream-at-markers.tif",
         tifffixture::withZerosInPiece(atMarkersPath, 1, 512),
         corrupt},
        // Before each strip libtiff puts a restart marker of its own, beside the strip's: the
        // picture is ruined.
        {"header-at-markers.tif",
         tifffixture::oldStyleJpegAtMarkers(jpegfixture::withRestarts(jpeg, 3), 128, 96, 48, false),
         corrupt},
        // Refused as damaged: the whole JPEG file restarts where its strips end but gives no
        // interval, and libtiff gives it its own header with the interval of one strip's MCUs
        // (whatever the JPEGRestartInterval field says), or with that field's in a single strip.
        {"no-interval-stream-at-markers.tif",
         tifffixture::oldStyleJpegAtMarkers(noInterval, 128, 96, 48, true),
         {}},
        {"no-interval-stream-rows.tif",
         tifffixture::oldStyleJpegAtMarkers(noIntervalRows, 128, 96, 16, true),
         {}},
        {"no-interval-stream-other-field.tif",
         tifffixture::oldStyleJpegAtMarkers(
             noInterval, 128, 96, 48, true, {tifffixture::shorts(0x0203, {48})}),
         {}},
        {"no-interval-stream-one-strip.tif",
         tifffixture::oldStyleJpegAtMarkers(
             noInterval, 128, 96, 96, true, {tifffixture::shorts(0x0203, {24})}),
         {}},
        {"damaged-no-interval-stream.tif",
         tifffixture::oldStyleJpegAtMarkers(withZerosInMiddle(noInterval, 512), 128, 96, 48, true),
         corrupt},
        {"no-interval-header-at-markers.tif",
         tifffixture::oldStyleJpegAtMarkers(noInterval, 128, 96, 48, false),
         corrupt},
        // libtiff ignored what it could not read of the tags and read the palette indices as
        // grey, and the YCbCr samples with reference levels of its own.
        {"cut-palette.tif", paletteFile.left(paletteFile.size() - 700), ignored("ColorMap")},
        {"whole-palette.tif", paletteFile, {}},
        {"cut-ycbcr.tif", ycbcrFile.left(ycbcrFile.size() - 20), ignored("ReferenceBlackWhite")},
        {"whole-ycbcr-levels.tif", ycbcrFile, {}},
        {"overrun-strips.tif",
         overrun(packBitsStrips),
         QStringLiteral("its picture data is damaged (Discarding ")},
        {"short-strips.tif",
         cutShort(packBitsStrips),
         QStringLiteral("its picture data is damaged (Not enough data for scanline ")},
        {"whole-packbits-strips.tif", whole(packBitsStrips), {}},
        {"garbled-g3.tif",
         garbled(bilevelCopies[0]),
         QStringLiteral("its picture data is damaged (")},
        {"garbled-g4.tif",
         garbled(bilevelCopies[1]),
         QStringLiteral("its picture data is damaged (")},
        {"overrun-bilevel.tif",
         overrun(bilevelCopies[2]),
         QStringLiteral("its picture data is damaged (Discarding ")},
        {"whole-g3.tif", whole(bilevelCopies[0]), {}},
        {"whole-g4.tif", whole(bilevelCopies[1]), {}},
        {"whole-packbits-bilevel.tif", whole(bilevelCopies[2]), {}},
        // 150 bytes of no Group 4 data claiming 14000 x 14000 pixels were added as that picture.
        {"garbage-g4.tif",
         bilevelTiff(14000, 14000, 4, garbage(40)),
         QStringLiteral("its picture data is damaged (")},
    };
    // Refused as a damaged directory: a colour map beside grey or RGB samples, of a count their
    // depth does not give, of type ASCII or cut off, which libtiff ignores as every reader does.
    const struct
    {
        const char *kind;
        int bits;
        tifffixture::Field map;
        int cut;
    } strayMaps[] = {
        {"768", 16, tifffixture::shorts(0x0140, colours), 0},
        {"48", 8, tifffixture::shorts(0x0140, std::vector<quint32>(48, 0x8000)), 0},
        {"48", 16, tifffixture::shorts(0x0140, std::vector<quint32>(48, 0x8000)), 0},
        {"ascii", 8, tifffixture::ascii(0x0140, "no colours"), 0},
        {"ascii", 16, tifffixture::ascii(0x0140, "no colours"), 0},
        {"cut", 8, tifffixture::shorts(0x0140, colours), 700},
        {"cut", 16, tifffixture::shorts(0x0140, colours), 700},
    };
    for (const auto &stray : strayMaps) {
        for (const int samples : {1, 3}) {
            cases.push_back({std::string(samples == 1 ? "grey-" : "rgb-") +
                                 std::to_string(stray.bits) + "-stray-map-" + stray.kind + ".tif",
                             withStrayColourMap(samples, stray.bits, stray.map, stray.cut),
                             {}});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty()) << "tiffinfo is missing or the fixture changed";
        const QString path = writeFile(home.path(), QString::fromStdString(c.name), c.bytes);
        const auto source = openFile(path);
        ASSERT_NE(source, nullptr) << CGImageSource::OpenFailureMessage().toStdString();
        const auto image = source->Image(0);
        if (c.cause.isEmpty()) {
            EXPECT_NE(image, nullptr) << source->FailureMessage().toStdString();
            if (!image)
                continue;
            const QImage reference = tifffixture::tiff2rgba(path);
            ASSERT_FALSE(reference.isNull()) << "tiff2rgba is missing or refused the file";
            EXPECT_TRUE(image->PictureValue().convertToFormat(QImage::Format_RGB32) == reference)
                << "not tiff2rgba's pixels";
            continue;
        }
        EXPECT_EQ(image, nullptr);
        const QString expected = QStringLiteral("Could not read “") +
                                 QString::fromStdString(c.name) + QStringLiteral("”: ") + c.cause;
        EXPECT_TRUE(source->FailureMessage().startsWith(expected))
            << source->FailureMessage().toStdString();
        // From memory as from a file.
        EXPECT_TRUE(imagecodec::decode({{}, c.bytes}, 0).cause().startsWith(c.cause));
    }
    // The garbage is refused at the cost of its first strip, before a picture of 784 MB is
    // allocated and filled (it was added as that picture, at 800 MB).
    const imagecodec::Input small{{}, bilevelTiff(128, 96)};
    const imagecodec::Input garbageFile{{}, bilevelTiff(14000, 14000, 4, garbage(40))};
    const qint64 growth = testenv::peakGrowthOf([&] { (void)imagecodec::decode(small, 0); },
                                                [&] { (void)imagecodec::decode(garbageFile, 0); });
    ASSERT_GE(growth, 0) << "the peak of the reading process cannot be measured";
    EXPECT_LT(growth, qint64(64) << 20);
}

// A file whose structure is sound but whose picture data the decoder rejects fails once: the source
// keeps the failure and does not decode again, here shown by a good file put in its place.
TEST(CorruptInput, SourceRemembersThatItsPictureFailedToDecode)
{
    testenv::TempHome home;
    QByteArray broken = pngHeader(64, 64);
    broken += pngChunk("IDAT", QByteArray(400, '\x55')) + pngChunk("IEND", {});
    const QString path = writeFile(home.path(), QStringLiteral("broken.png"), broken);
    const auto source = openFile(path);
    ASSERT_NE(source, nullptr) << CGImageSource::OpenFailureMessage().toStdString();
    EXPECT_EQ(source->Image(0), nullptr);
    const QString message = source->FailureMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Could not read “broken.png”: ")))
        << message.toStdString();

    ASSERT_FALSE(writeFile(home.path(),
                           QStringLiteral("broken.png"),
                           encoded(noisePicture(64, 64), "public.png"))
                     .isEmpty());
    EXPECT_EQ(source->Thumbnail(0, 32, true), nullptr);
    EXPECT_EQ(source->Image(0), nullptr);
    EXPECT_EQ(source->FailureMessage(), message);
    EXPECT_NE(openFile(path)->Image(0), nullptr);
}

// An icon holds several images; each is judged as it is read, whatever size the directory states,
// from its file and from its bytes alike. The first is the one a photo is made of.
TEST(CorruptInput, EachImageOfAnIconIsJudgedAsItIsRead)
{
    const QImage first = noisePicture(12, 10).convertToFormat(QImage::Format_ARGB32);
    const QImage third = noisePicture(9, 7).convertToFormat(QImage::Format_ARGB32);
    const QByteArray icon = iconfixture::icon({{{12, 10}, encoded(first, "public.png")},
                                               {{16, 16}, iconfixture::bilevelPng(15000, 15000)},
                                               {{9, 7}, iconfixture::bitmap(third)}});
    testenv::TempHome home;
    const QString path = writeFile(home.path(), QStringLiteral("three.ico"), icon);
    ASSERT_FALSE(path.isEmpty());
    const std::shared_ptr<CGImageSource> sources[] = {
        openFile(path),
        CGImageSource::CreateWithCFData(std::make_shared<CFData>(icon),
                                        QStringLiteral("com.microsoft.ico"))};
    for (const auto &source : sources) {
        ASSERT_NE(source, nullptr) << CGImageSource::OpenFailureMessage().toStdString();
        SCOPED_TRACE(source == sources[0] ? "from its file" : "from its bytes");
        ASSERT_NE(source->Format(), nullptr);
        EXPECT_EQ(source->Format()->StringValue(), QStringLiteral("com.microsoft.ico"));
        EXPECT_EQ(source->Count(), 3);
        const auto image = [&](int index) {
            const std::shared_ptr<CGImage> picture = source->Image(index);
            return picture ? picture->PictureValue().convertToFormat(QImage::Format_ARGB32)
                           : QImage();
        };
        EXPECT_TRUE(image(0) == first) << source->FailureMessage().toStdString();
        EXPECT_TRUE(image(2) == third) << source->FailureMessage().toStdString();
        EXPECT_TRUE(image(1).isNull());
        EXPECT_TRUE(source->FailureMessage().endsWith(QStringLiteral(
            ": in its image 2, it claims 15000 x 15000 pixels, more than any photo")))
            << source->FailureMessage().toStdString();
    }
    // Cut inside its directory, it is refused before any image is read.
    const QByteArray cut = icon.left(30);
    const QString cutPath = writeFile(home.path(), QStringLiteral("cut.ico"), cut);
    EXPECT_EQ(openFile(cutPath), nullptr);
    EXPECT_EQ(CGImageSource::OpenFailureMessage(),
              QStringLiteral("Could not read “cut.ico”: its directory claims 3 images, more than "
                             "the file holds: it is damaged or cut short"));
    EXPECT_EQ(CGImageSource::CreateWithCFData(std::make_shared<CFData>(cut),
                                              QStringLiteral("com.microsoft.ico")),
              nullptr);
    EXPECT_EQ(CGImageSource::OpenFailureMessage(),
              QStringLiteral("Could not read the image data: its directory claims 3 images, more "
                             "than the file holds: it is damaged or cut short"));
}

// Damaged copies of a real photo: cut short, or with bytes of its first kilobytes overwritten
// (where the headers and metadata blocks are). The same copies every run.
std::vector<QByteArray> damagedCopies(const QByteArray &original, int count)
{
    std::vector<QByteArray> copies;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 1; i <= 8; ++i)
        copies.push_back(original.left(original.size() * i / 9));
    const int span = int(std::min<qsizetype>(original.size(), 8192));
    for (int i = 0; i < count; ++i) {
        QByteArray copy = original;
        const int changes = 1 + int(next() % 8);
        for (int k = 0; k < changes; ++k) {
            const int at = int(next() % uint32_t(span));
            // Extreme values make lengths, counts and offsets point far away.
            static const char kValues[] = {'\x00', '\xff', '\x7f', '\x80', '\x01'};
            copy[at] = next() % 2 ? kValues[next() % 5] : char(next());
        }
        copies.push_back(copy);
    }
    return copies;
}

TEST(CorruptInput, DamagedPhotosNeitherCrashNorThrow)
{
    const char *const photos[] = {"meta/Reagan.jpg",
                                  "meta/Reagan.tiff",
                                  "meta/ReaganSmallPng.png",
                                  "meta/tiff_16bit_RGBa.tiff",
                                  "meta/exiv2-nikon-d70.jpg"};
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QByteArray jpeg =
        imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.8, {}}).valueOr({});
    testenv::TempHome home;
    const QString path = home.path() + QStringLiteral("/damaged");
    for (const char *photo : photos) {
        QFile source(testenv::testdata(QString::fromLatin1(photo)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << photo;
        const std::vector<QByteArray> copies = damagedCopies(source.readAll(), 60);
        for (size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(testing::Message() << photo << " copy " << i);
            const QByteArray &bytes = copies[i];
            const imagecodec::Input input{QString(), bytes};
            EXPECT_NO_THROW({
                metadataio::readBytes(bytes);
                imagecodec::facts(input, 0);
                const framework::Result<QImage> image = imagecodec::decode(input, 0);
                if (image) {
                    EXPECT_GT(image->width(), 0);
                    (void)metadataio::write(bytes, metadataio::readBytes(bytes), image->size());
                }
            });
            if (i % 3 == 0) { // damaged bytes as the metadata blocks a write starts from
                // A TIFF file is an Exif block itself; a JPEG's block follows its "Exif" mark.
                const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
                const QByteArray block = exif < 0 ? bytes : bytes.mid(exif + 6);
                const QVariantMap blocks{{QStringLiteral("Exif"), block},
                                         {QStringLiteral("IPTC"), block},
                                         {QStringLiteral("XMP"), block}};
                EXPECT_NO_THROW((void)metadataio::write(
                    jpeg, {{QString::fromLatin1(metadataio::kRawKey), blocks}}, QSize(8, 8)));
            }
            if (i % 6 == 0) { // the file paths too: preview, RAW probe, metadata from a file
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(bytes);
                file.close();
                EXPECT_NO_THROW({
                    metadataio::readFile(path);
                    (void)imagecodec::thumbnail({path, {}}, 0, 64, false, 6);
                });
            }
        }
    }
}

TEST(CorruptInput, DamagedRawHeadersNeitherCrashNorThrow)
{
    // Only the header is probed here (type, size, metadata, preview); decoding a RAW takes long.
    QFile source(testenv::testdata(QStringLiteral("raw/IMG_5952.CR2")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.read(256 * 1024);
    testenv::TempHome home;
    const QString path = home.path() + QStringLiteral("/damaged.cr2");
    const std::vector<QByteArray> copies = damagedCopies(original, 40);
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "copy " << i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(copies[i]);
        file.close();
        const imagecodec::Input input{path, {}};
        EXPECT_NO_THROW({
            imagecodec::typeIdentifier(input);
            imagecodec::facts(input, 0);
            metadataio::readFile(path);
            metadataio::previewBytes(path, 256);
        });
    }
}

// Inputs found by the fuzz targets (tests/data/corrupt/), each read the way the target read it.
// A row names the fault the file showed.
TEST(CorruptInput, FilesFoundByFuzzingAreRefusedWithTheirCause)
{
    struct Case
    {
        const char *file;
        const char *reason; // a word the refusal must give
    };
    const Case cases[] = {
        // A Huffman table the decoder rejects while reading the header: the decoder left its
        // pixel format unset and it was read as a format (undefined behaviour; any value), and
        // the file was refused without a cause ("Could not read “name”: ").
        {"jpeg-header-unreadable.jpg", "its header is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = testenv::testdata(QStringLiteral("corrupt/") + QLatin1String(c.file));
        const auto source = openFile(path);
        QString message;
        if (!source) {
            message = CGImageSource::OpenFailureMessage();
        } else {
            EXPECT_EQ(source->Image(0), nullptr);
            EXPECT_EQ(source->Thumbnail(0, 160, true), nullptr);
            message = source->FailureMessage();
        }
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << message.toStdString();
    }
}

// Empty data has no data object behind it: its refusal says so, and is not the cause left behind
// by an earlier file.
TEST(CorruptInput, EmptyDataIsRefusedWithItsOwnCause)
{
    testenv::TempHome home;
    const QString path =
        writeFile(home.path(), QStringLiteral("first.png"), pngWithHugeChunk("zTXt"));
    ASSERT_EQ(openFile(path), nullptr);
    ASSERT_TRUE(CGImageSource::OpenFailureMessage().contains(QLatin1String("first.png")));

    EXPECT_EQ(CGImageSource::CreateWithCFData(std::make_shared<CFData>(QByteArray())), nullptr);
    const QString message = CGImageSource::OpenFailureMessage();
    EXPECT_FALSE(message.contains(QLatin1String("first.png"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("no bytes"))) << message.toStdString();
}

} // namespace

#include "imaging/imagecodec.h"
#include "imaging/imagetransforms.h"
#include "imaging/jpegdecoder.h"

#include "jpegfixture.h"
#include "phototestsupport.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr qint64 kNoLimit = 1'000'000'000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray photo(const char *relative)
{
    return readAll(testenv::testdata(QString::fromLatin1(relative)));
}

// What Qt's reader gives for the bytes, and its verdict.
struct QtRead
{
    QImage image;
    bool ok = false;
};
QtRead qtRead(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    QtRead r;
    r.ok = reader.read(&r.image);
    return r;
}

// The libjpeg command-line encoder run on a PPM of the bytes' picture; empty when it fails.
QByteArray cjpeg(const QByteArray &ppm, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("cjpeg"), arguments);
    if (!process.waitForStarted(60000))
        return {};
    process.write(ppm);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray ppmOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "PPM");
    return bytes;
}

// The bytes with a segment inserted right after SOI.
QByteArray withSegment(QByteArray jpeg, int marker, const QByteArray &payload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.insert(2, segment);
}

// The bytes with the JFIF header's density unit and values set (the JFIF segment comes first).
QByteArray withDensity(QByteArray jpeg, int unit, int x, int y)
{
    if (jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        return {};
    jpeg[13] = char(unit);
    jpeg[14] = char(x >> 8);
    jpeg[15] = char(x & 0xFF);
    jpeg[16] = char(y >> 8);
    jpeg[17] = char(y & 0xFF);
    return jpeg;
}

QByteArray iccSegment(const QByteArray &profile, int piece, int pieces)
{
    QByteArray payload("ICC_PROFILE\0", 12);
    payload.append(char(piece)).append(char(pieces)).append(profile);
    return payload;
}

// A four-component JPEG written by libjpeg, as CMYK or as YCCK (Adobe's transform 2).
struct FourComponents
{
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

void leave(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<FourComponents *>(cinfo->err)->jump, 1);
}

bool compressFour(jpeg_compress_struct &cinfo, FourComponents &state, J_COLOR_SPACE stored,
                  unsigned char **out, unsigned long *size)
{
    if (setjmp(state.jump))
        return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = 37;
    cinfo.image_height = 21;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[37 * 4];
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int i = 0; i < 37 * 4; ++i)
            row[i] = static_cast<unsigned char>((i * 7 + int(cinfo.next_scanline) * 13) & 0xFF);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

QByteArray fourComponentJpeg(J_COLOR_SPACE stored)
{
    FourComponents state;
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = leave;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const bool ok = compressFour(cinfo, state, stored, &out, &size);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes =
        ok ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
    std::free(out);
    return bytes;
}

// Every JPEG among the test photos.
QStringList realJpegs()
{
    QStringList paths;
    for (const QString &folder : {QStringLiteral("meta"),
                                  QStringLiteral("brackets/foyer_5d3"),
                                  QStringLiteral("brackets/kitchen_70d"),
                                  QStringLiteral("brackets/rx100_tiny"),
                                  QStringLiteral("brackets/window")}) {
        const QDir dir(testenv::testdata(folder));
        for (const QString &name :
             dir.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files))
            paths << dir.filePath(name);
    }
    return paths;
}

void expectSameAsQt(const QImage &ours, const QImage &qt)
{
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.format(), qt.format());
    EXPECT_EQ(ours.size(), qt.size());
    EXPECT_TRUE(ours == qt) << "the pixels differ";
    EXPECT_TRUE(ours.colorSpace() == qt.colorSpace());
    EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX());
    EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY());
}

} // namespace

// Every real photo decodes, from its file and from memory, to exactly Qt's picture: the same
// layout, the same bytes in every pixel, the same colour space and density.
TEST(JpegDecoder, RealPhotosDecodeExactlyAsQtsReader)
{
    const QStringList paths = realJpegs();
    ASSERT_GT(paths.size(), 30);
    int taken = 0;
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        const QtRead qt = qtRead(bytes);
        const QImage fromFile = jpegdecoder::decode(path, {}, kNoLimit);
        const QImage fromMemory = jpegdecoder::decode({}, bytes, kNoLimit);
        EXPECT_EQ(fromFile.isNull(), fromMemory.isNull());
        if (fromFile.isNull())
            continue; // left to Qt (comments, damage); see the next tests
        ++taken;
        ASSERT_TRUE(qt.ok);
        expectSameAsQt(fromFile, qt.image);
        expectSameAsQt(fromMemory, qt.image);
    }
    // All but smiley2.jpg (a comment) and the two goexif files without a picture.
    EXPECT_EQ(taken, paths.size() - 3);
}

// The layouts a JPEG can have, each made from a real photo by the libjpeg encoder: every one is
// taken and decodes to exactly Qt's picture.
TEST(JpegDecoder, EveryColourAndScanLayoutDecodesExactlyAsQtsReader)
{
    const QByteArray source = photo("meta/FurnaceCreekInn.jpg");
    const QImage picture = qtRead(source).image;
    ASSERT_FALSE(picture.isNull());
    const QByteArray ppm = ppmOf(picture);
    const QByteArray ppmOdd = ppmOf(picture.copy(3, 5, 397, 251));
    const QByteArray ppmTiny = ppmOf(picture.copy(10, 10, 1, 1));
    const QByteArray sRgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray baseline = cjpeg(ppm, {});
    ASSERT_FALSE(baseline.isEmpty()) << "cjpeg is missing";

    struct Case
    {
        const char *name;
        std::function<QByteArray()> jpeg;
    };
    const Case cases[] = {
        {"4:4:4",
         [&] {
             return cjpeg(ppm, {"-sample", "1x1"});
         }},
        {"4:2:2",
         [&] {
             return cjpeg(ppm, {"-sample", "2x1"});
         }},
        {"4:4:0",
         [&] {
             return cjpeg(ppm, {"-sample", "1x2"});
         }},
        {"4:2:0",
         [&] {
             return baseline;
         }},
        {"4:1:1",
         [&] {
             return cjpeg(ppm, {"-sample", "4x1"});
         }},
        {"progressive",
         [&] {
             return cjpeg(ppm, {"-progressive"});
         }},
        {"a restart marker every MCU row",
         [&] {
             return cjpeg(ppm, {"-restart", "1"});
         }},
        {"a restart marker every 3 MCUs",
         [&] {
             return cjpeg(ppm, {"-restart", "3b"});
         }},
        {"progressive with restart markers",
         [&] {
             return cjpeg(ppm, {"-progressive", "-restart", "2", "-sample", "2x1"});
         }},
        {"optimised Huffman tables, quality 98",
         [&] {
             return cjpeg(ppm, {"-optimize", "-quality", "98"});
         }},
        {"arithmetic coding",
         [&] {
             return cjpeg(ppm, {"-arithmetic"});
         }},
        {"stored as RGB (Adobe marker)",
         [&] {
             return cjpeg(ppm, {"-rgb"});
         }},
        {"grey",
         [&] {
             return cjpeg(ppm, {"-grayscale"});
         }},
        {"grey, progressive",
         [&] {
             return cjpeg(ppm, {"-grayscale", "-progressive"});
         }},
        {"odd size, 397 x 251",
         [&] {
             return cjpeg(ppmOdd, {});
         }},
        {"odd size, 4:2:2 progressive",
         [&] {
             return cjpeg(ppmOdd, {"-sample", "2x1", "-progressive"});
         }},
        {"1 x 1",
         [&] {
             return cjpeg(ppmTiny, {});
         }},
        {"no JFIF header",
         [&] {
             return QByteArray(baseline).remove(2, 18);
         }},
        {"density in dots per inch",
         [&] {
             return withDensity(baseline, 1, 300, 72);
         }},
        {"density in dots per centimetre",
         [&] {
             return withDensity(baseline, 2, 118, 40);
         }},
        {"aspect ratio only",
         [&] {
             return withDensity(baseline, 0, 2, 1);
         }},
        {"an sRGB profile",
         [&] {
             return withSegment(baseline, 0xE2, iccSegment(sRgb, 1, 1));
         }},
        {"a profile that is no profile",
         [&] {
             return withSegment(baseline, 0xE2, iccSegment(QByteArray(400, 'x'), 1, 1));
         }},
        {"application segments longer than a read of the file",
         [&] {
             QByteArray jpeg = withSegment(baseline, 0xEF, QByteArray(65000, 'a'));
             return withSegment(jpeg, 0xE1, QByteArray(65000, 'b'));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = c.jpeg();
        ASSERT_FALSE(jpeg.isEmpty());
        const QtRead qt = qtRead(jpeg);
        ASSERT_TRUE(qt.ok);
        expectSameAsQt(jpegdecoder::decode({}, jpeg, kNoLimit), qt.image);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layout.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(jpeg), jpeg.size());
        file.close();
        expectSameAsQt(jpegdecoder::decode(path, {}, kNoLimit), qt.image);
    }
}

// Files whose picture libjpeg and Qt's reader could make differently, or that are damaged, are not
// taken; through the program's reader they give what Qt's reader gives, or its refusal, as before.
TEST(JpegDecoder, LeavesOtherFilesToQtsReader)
{
    const QByteArray real = photo("brackets/kitchen_70d/6.jpg");
    const QByteArray sRgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    QByteArray corrupt = real;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
        corrupt[i] = char(0x5A);

    struct Case
    {
        const char *name;
        QByteArray jpeg;
        bool programDecodes; // else it refuses the file, or Qt's reader fails on it
    };
    const Case cases[] = {
        {"CMYK", fourComponentJpeg(JCS_CMYK), true},
        {"YCCK", fourComponentJpeg(JCS_YCCK), true},
        {"cut short (the program refuses it before any decoder)",
         real.left(real.size() / 2),
         false},
        {"corrupt entropy-coded data (refused as damaged)", corrupt, false},
        {"a comment, which Qt makes a text of the picture",
         withSegment(real, 0xFE, "taken at noon"),
         true},
        {"a profile in two pieces",
         withSegment(withSegment(real, 0xE2, iccSegment(sRgb.mid(200), 2, 2)),
                     0xE2,
                     iccSegment(sRgb.left(200), 1, 2)),
         true},
        {"a grey picture with a profile",
         withSegment(
             cjpeg(ppmOf(qtRead(real).image), {"-grayscale"}), 0xE2, iccSegment(sRgb, 1, 1)),
         true},
        {"only the header", real.left(600), false},
        {"tables only, no picture",
         QByteArray::fromHex("ffd8ffdb004300") + QByteArray(64, 1) + QByteArray::fromHex("ffd9"),
         false},
        {"the damaged header of a fuzzed file", photo("corrupt/jpeg-header-unreadable.jpg"), false},
        {"a PNG", readAll(testenv::testdata(QStringLiteral("meta/1343_exif.png"))), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jpeg.isEmpty());
        EXPECT_TRUE(jpegdecoder::decode({}, c.jpeg, kNoLimit).isNull());
        const framework::Result<QImage> read = imagecodec::decode({{}, c.jpeg}, 0);
        const QtRead qt = qtRead(c.jpeg);
        if (!c.programDecodes) {
            EXPECT_FALSE(read.ok());
            EXPECT_FALSE(read.cause().isEmpty());
            continue;
        }
        ASSERT_TRUE(qt.ok);
        ASSERT_TRUE(read.ok()) << read.cause().toStdString();
        const QImage &decoded = *read;
        // The program's reader turns pictures with a profile into sRGB.
        QImage expected = imaging::toDeviceRGB(qt.image).convertToFormat(QImage::Format_RGB32);
        expected.setColorSpace(QColorSpace());
        EXPECT_TRUE(decoded == expected) << "not Qt's picture";
    }
}

TEST(JpegDecoder, RefusesWhatItCannotOpenOrWhatIsTooLarge)
{
    const QString path = testenv::testdata(QStringLiteral("meta/Reagan.jpg")); // 200 x 130
    EXPECT_FALSE(jpegdecoder::decode(path, {}, 200 * 130).isNull());
    EXPECT_TRUE(jpegdecoder::decode(path, {}, 200 * 130 - 1).isNull());
    EXPECT_TRUE(jpegdecoder::decode(path + QStringLiteral(".missing"), {}, kNoLimit).isNull());
    EXPECT_TRUE(jpegdecoder::decode({}, {}, kNoLimit).isNull());
    EXPECT_TRUE(
        jpegdecoder::decode(testenv::testdata(QStringLiteral("meta")), {}, kNoLimit).isNull());
}

namespace {

// Twenty bytes of the entropy-coded data (from the middle of the file on) turned over.
QByteArray flipped(QByteArray jpeg)
{
    for (int i = 0; i < 20; ++i) {
        const qsizetype at = jpeg.size() / 2 + i * 53;
        jpeg[at] = char(jpeg[at] ^ 0x5A);
    }
    return jpeg;
}

} // namespace

// A JPEG whose picture data is damaged but whose end marker is present is refused with libjpeg's
// words for the damage, and one of which part never came in any scan is refused saying so; neither
// is decoded with grey, flat or garbled rows, whether this decoder or Qt's reader would make its
// picture. Whole files, also with oddities libjpeg only warns about (they harm no pixel) or with
// refinements that stop before the last bit, decode as djpeg decodes them.
TEST(JpegDecoder, DamagedPictureDataIsRefusedWithItsCause)
{
    const QByteArray ppm = ppmOf(phototest::noisePicture(256, 192));
    const QByteArray baseline = cjpeg(ppm, {});
    const QByteArray progressive = cjpeg(ppm, {QStringLiteral("-progressive")});
    const QByteArray cmyk = fourComponentJpeg(JCS_CMYK);
    ASSERT_GT(baseline.size(), 16 * 1024);
    ASSERT_FALSE(progressive.isEmpty());
    ASSERT_FALSE(cmyk.isEmpty());
    // Three bytes of nothing before the quantisation tables, right after the JFIF header.
    QByteArray strayBytes = baseline;
    strayBytes.insert(20, QByteArray("\x00\x11\x22", 3));
    const QByteArray scanEndsAtDc = jpegfixture::withScanEnd(baseline, 0);
    const QByteArray jfif201 = jpegfixture::withJfifVersion(baseline, 2, 1);
    // A real photo in seven scans, as drones write them: every coefficient sent once, no
    // refinement; and a custom script that refines every band down to its last bit.
    const QByteArray camera = photo("brackets/rx100_tiny/DSC08196.JPG");
    const QByteArray sevenScans = jpegfixture::progressive(camera,
                                                           "0,1,2: 0-0, 0, 0; 0: 1-5, 0, 0;"
                                                           "2: 1-63, 0, 0; 1: 1-63, 0, 0;"
                                                           "0: 6-20, 0, 0; 0: 21-40, 0, 0;"
                                                           "0: 41-63, 0, 0;");
    const QByteArray refined = jpegfixture::progressive(camera,
                                                        "0,1,2: 0-0, 0, 2; 0,1,2: 0-0, 2, 1;"
                                                        "0: 1-63, 0, 1; 1: 1-63, 0, 0;"
                                                        "2: 1-63, 0, 0; 0,1,2: 0-0, 1, 0;"
                                                        "0: 1-63, 1, 0;");
    const QByteArray standard = jpegfixture::progressive(camera);
    ASSERT_EQ(jpegfixture::scanCount(sevenScans), 7);
    ASSERT_EQ(jpegfixture::scanCount(standard), 10);
    // Every band sent, but no band refined down to its last bit: cjpeg and jpegtran take the
    // script.
    const char *const shortRefinement =
        "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 1; 1: 1-63, 0, 1; 2: 1-63, 0, 1;";
    // Sequential, a scan per colour component.
    QTemporaryDir scripts;
    QFile script(scripts.filePath(QStringLiteral("short.txt")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    ASSERT_EQ(script.write(shortRefinement), qint64(std::strlen(shortRefinement)));
    script.close();
    const QByteArray cjpegShortRefinement =
        cjpeg(ppm, {QStringLiteral("-scans"), script.fileName()});
    ASSERT_EQ(jpegfixture::scanCount(cjpegShortRefinement), 4);
    const QByteArray perComponent =
        jpegfixture::progressive(camera, "0: 0-63, 0, 0; 1: 0-63, 0, 0; 2: 0-63, 0, 0;");
    ASSERT_EQ(jpegfixture::scanCount(perComponent), 3);
    const QByteArray cmykPerComponent = jpegfixture::progressive(
        cmyk, "0: 0-63, 0, 0; 1: 0-63, 0, 0; 2: 0-63, 0, 0; 3: 0-63, 0, 0;");
    ASSERT_EQ(jpegfixture::scanCount(cmykPerComponent), 4);
    const QByteArray arithmetic = jpegfixture::progressive(
        photo("brackets/kitchen_70d/9.jpg"), {}, {QStringLiteral("-arithmetic")});
    const char *const corrupt = "its picture data is damaged (Corrupt JPEG data";
    const char *const inconsistent =
        "its picture data is damaged (Inconsistent progression sequence";
    const char *const scansMissing = "some scans of this progressive JPEG are missing";
    const char *const noLuminance = "it has no scan for its colour component 1 (of 3)";

    struct Case
    {
        const char *name;
        QByteArray jpeg;
        const char *refusal; // how the program's cause for refusing it begins; nullptr: whole
        bool asDjpeg;        // a whole file decodes to exactly djpeg's pixels
    };
    const Case cases[] = {
        {"baseline, whole", baseline, nullptr, true},
        {"progressive, whole", progressive, nullptr, true},
        // Whole progressive files of every encoder at hand: each scan layout reaches every
        // coefficient of every component down to its last bit.
        {"a camera's progressive file (Canon EOS 70D)",
         photo("brackets/kitchen_70d/6.jpg"),
         nullptr,
         true},
        {"jpegtran's standard progression", standard, nullptr, true},
        {"seven scans without refinement (jpegtran -scans)", sevenScans, nullptr, true},
        {"every band refined (jpegtran -scans)", refined, nullptr, true},
        {"no band refined to its last bit (jpegtran -scans)",
         jpegfixture::progressive(camera, shortRefinement),
         nullptr,
         true},
        {"no band refined to its last bit (cjpeg -scans)", cjpegShortRefinement, nullptr, true},
        // Indistinguishable from the file above: the luminance stops one bit short.
        {"standard progression, the last refinement lost",
         jpegfixture::withoutScan(standard, 9),
         nullptr,
         true},
        {"a scan per colour component (jpegtran -scans)", perComponent, nullptr, true},
        {"CMYK in a scan per colour component (jpegtran -scans)", cmykPerComponent, nullptr, false},
        {"ImageMagick's -interlace JPEG",
         readAll(testenv::testdata(QStringLiteral("jpeg/imagemagick-progressive.jpg"))),
         nullptr,
         true},
        {"progressive with a restart marker every 2 rows (jpegtran -restart)",
         jpegfixture::progressive(camera, {}, {QStringLiteral("-restart"), QStringLiteral("2")}),
         nullptr,
         true},
        {"arithmetic-coded progressive, whole", arithmetic, nullptr, true},
        {"CMYK, whole", cmyk, nullptr, false},
        {"stray bytes between header segments", strayBytes, nullptr, true},
        {"a sequential scan header with Se=0", scanEndsAtDc, nullptr, true},
        {"a JFIF 2.01 header", jfif201, nullptr, true},
        {"baseline, middle lost", jpegfixture::withHole(baseline, 4096), corrupt, false},
        {"progressive, middle lost", jpegfixture::withHole(progressive, 4096), corrupt, false},
        {"baseline, 20 bytes flipped", flipped(baseline), corrupt, false},
        {"progressive, 20 bytes flipped", flipped(progressive), corrupt, false},
        {"with a comment (left to Qt's reader), middle lost",
         withSegment(jpegfixture::withHole(baseline, 4096), 0xFE, "taken at noon"),
         corrupt,
         false},
        {"CMYK (left to Qt's reader), middle lost",
         jpegfixture::withHole(cmyk, 64),
         corrupt,
         false},
        // Each oddity once made libjpeg's warning end the decode, and Qt's reader gave the rows
        // after the hole grey without a word.
        {"stray bytes between header segments, middle lost",
         jpegfixture::withHole(strayBytes, 4096),
         corrupt,
         false},
        {"a sequential scan header with Se=0, middle lost",
         jpegfixture::withHole(scanEndsAtDc, 4096),
         corrupt,
         false},
        {"a JFIF 2.01 header, middle lost", jpegfixture::withHole(jfif201, 4096), corrupt, false},
        // Accepted as a flat grey relief: the coefficients of a lost scan were never sent.
        {"progressive, the DC scan lost",
         jpegfixture::withoutScan(progressive, 0),
         inconsistent,
         false},
        {"progressive, a later scan lost",
         jpegfixture::withoutScan(progressive, 1),
         inconsistent,
         false},
        // libjpeg is silent when the scans that came agree among themselves: the photo came out
        // checkered or blurred. A script that never sends a band gives the same file.
        {"seven scans, the 4th lost", jpegfixture::withoutScan(sevenScans, 3), scansMissing, false},
        {"seven scans, the 7th lost", jpegfixture::withoutScan(sevenScans, 6), scansMissing, false},
        {"with a comment (left to Qt's reader), seven scans, the 4th lost",
         withSegment(jpegfixture::withoutScan(sevenScans, 3), 0xFE, "taken at noon"),
         scansMissing,
         false},
        {"only the DC coefficients sent (jpegtran -scans)",
         jpegfixture::progressive(camera, "0,1,2: 0-0, 0, 0;"),
         scansMissing,
         false},
        {"high bands never sent (jpegtran -scans)",
         jpegfixture::progressive(camera,
                                  "0,1,2: 0-0, 0, 0; 0: 1-5, 0, 0; 1: 1-5, 0, 0; 2: 1-5, 0, 0;"),
         scansMissing,
         false},
        // libjpeg is silent again: the lost component is flat, 90 % of the pixels wrong.
        {"a scan per colour component, the luminance lost",
         jpegfixture::withoutScan(perComponent, 0),
         noLuminance,
         false},
        {"a scan per colour component, the last lost",
         jpegfixture::withoutScan(perComponent, 2),
         "it has no scan for its colour component 3 (of 3)",
         false},
        {"CMYK (left to Qt's reader) in a scan per component, the first lost",
         jpegfixture::withoutScan(cmykPerComponent, 0),
         "it has no scan for its colour component 1 (of 4)",
         false},
        // Its only warning: the decoder went on and gave the rest of the photo garbled.
        {"arithmetic-coded progressive, middle lost",
         jpegfixture::withHole(arithmetic, 4096),
         "its picture data is damaged (Corrupt JPEG data: bad arithmetic code)",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.jpeg.endsWith("\xFF\xD9"));
        jpegdecoder::Refusal refusal;
        jpegdecoder::decode({}, c.jpeg, kNoLimit, &refusal);
        const framework::Result<QImage> decoded = imagecodec::decode({{}, c.jpeg}, 0);
        const QString failure = decoded.cause();
        if (!c.refusal) {
            EXPECT_TRUE(refusal.isEmpty()) << (refusal.damage + refusal.missing).toStdString();
            ASSERT_TRUE(decoded.ok()) << failure.toStdString();
            if (c.asDjpeg) {
                const QImage reference = jpegfixture::djpeg(c.jpeg);
                ASSERT_FALSE(reference.isNull()) << "djpeg is missing or refused the file";
                EXPECT_TRUE(*decoded == reference) << "not djpeg's pixels";
            }
            continue;
        }
        // The decoder itself refuses the file: none of it is left to another reader.
        EXPECT_FALSE(refusal.isEmpty());
        EXPECT_FALSE(decoded.ok());
        EXPECT_TRUE(failure.startsWith(QLatin1String(c.refusal))) << failure.toStdString();
    }
}

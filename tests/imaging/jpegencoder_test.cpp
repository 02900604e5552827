/*
 * Checks that the program's own JPEG encoder gives the same files as Qt's JPEG writer, apart from
 * the restart markers it uses to join stripes. Each case is written three ways: by Qt's writer
 * through qtJpeg, by jpegencoder::encode called directly, and by imagecodec::encode as a saved
 * file. The test decodes all three and compares pixels and pixel format. It compares header
 * segments, parsed by header, with the restart interval left out. It also passes each output
 * through the djpeg command-line decoder, which must print no warning. Further tests check the
 * markers the comparison depends on and the 65500-pixel size limit.
 */
#include "imaging/imagecodec.h"
#include "imaging/jpegencoder.h"

#include "support/testenv.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// Random bytes everywhere, the unused byte of RGB32 and the padding at the ends of rows included:
// every 8 x 8 block has coefficients in every band, and a stitched stripe that started at the
// wrong row or kept the previous stripe's DC prediction would show.
QImage noise(int width, int height, QImage::Format format, unsigned seed = 7)
{
    QImage image(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        // bytesPerLine counts the row padding too, so the padding gets random bytes as well and
        // not just the visible pixels.
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            line[i] = uchar(random());
    }
    // The random bytes are then palette indices, so the palette needs all 256 entries; the alpha
    // byte is forced to opaque.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << (QRgb(random()) | 0xff000000u);
        image.setColorTable(table);
    }
    return image;
}

QImage greyIndexed(int width, int height)
{
    QImage image = noise(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    // This replaces noise's colour table with an inverted grey ramp, where index i shows grey 255
    // - i, so the picture can be written as one grey component.
    for (int i = 0; i < 256; ++i)
        table << qRgb(255 - i, 255 - i, 255 - i);
    image.setColorTable(table);
    return image;
}

QImage withDensity(QImage image, int dpmX, int dpmY)
{
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    return image;
}

QImage withSrgb(QImage image)
{
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

// What the program wrote before it had an encoder of its own: alpha and deep pictures flattened
// to RGB32, then Qt's own JPEG writer.
QByteArray qtJpeg(const QImage &picture, double quality)
{
    const QImage flat = picture.hasAlphaChannel() || picture.depth() > 32
                            ? picture.convertToFormat(QImage::Format_RGB32)
                            : picture;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A quality fraction becomes Qt's 0 to 100 scale, rounded: 0.9 gives 90 and 0.3 gives 30.
    writer.setQuality(int(std::lround(quality * 100)));
    // An empty array tells the caller that Qt's writer failed.
    if (!writer.write(flat))
        return {};
    return bytes;
}

QImage decoded(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

struct Segment
{
    // This is the byte after 0xFF, for example 0xE0 for APP0, 0xDD for DRI or 0xDA for SOS;
    // payload leaves out the two length bytes.
    int marker;
    QByteArray payload;
    bool operator==(const Segment &) const = default;
};

// The segments from SOI to SOS, SOS included.
std::vector<Segment> header(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    // Parsing starts at 2 to skip the two SOI bytes, which carry no length field.
    qsizetype at = 2;
    // Parsing stops at the first byte that is not 0xFF and when fewer than four bytes remain for a
    // marker and its length.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // The big-endian length counts its own two bytes, so an APP0 of length 16 has a 14-byte
        // payload.
        segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
        // Entropy-coded data follows SOS and is not segmented, so SOS is the last segment taken.
        if (marker == 0xDA)
            break;
        // The next marker comes after the two marker bytes and the length bytes: an APP0 of length
        // 16 at offset 2 puts the next one at 20.
        at += 2 + length;
    }
    return segments;
}

std::vector<Segment> withoutRestartInterval(std::vector<Segment> segments)
{
    // 0xDD is DRI, the restart interval, which only stitched output carries; without this step a
    // stitched file could never match Qt's header.
    std::erase_if(segments, [](const Segment &s) { return s.marker == 0xDD; });
    return segments;
}

bool hasMarker(const std::vector<Segment> &segments, int marker)
{
    return std::any_of(
        segments.begin(), segments.end(), [&](const Segment &s) { return s.marker == marker; });
}

// The libjpeg command-line decoder's verdict: empty when it decodes the file without a warning
// (a restart marker out of turn or a scan of the wrong length is one).
QString djpegComplaint(const QByteArray &jpeg)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    QFile file(in);
    // A short write counts as a failure too, so djpeg never sees a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return QStringLiteral("cannot write the file");
    file.close();
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"),
                {QStringLiteral("-outfile"), dir.filePath(QStringLiteral("out.pnm")), in});
    if (!djpeg.waitForFinished(60000))
        return QStringLiteral("djpeg did not finish");
    const QString errors = QString::fromLocal8Bit(djpeg.readAllStandardError());
    // A warning on stderr fails the check even when djpeg exits with status 0.
    if (djpeg.exitStatus() != QProcess::NormalExit || djpeg.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("exit %1: %2").arg(djpeg.exitCode()).arg(errors);
    return {};
}

TEST(JpegEncoder, DecodesToExactlyWhatQtsWriterGave)
{
    struct Case
    {
        const char *name;
        std::function<QImage()> picture;
        double quality;
        int mcuRowsPerStripe; // for the encoder called directly
        bool stitched;        // whether that call must join stripes
    };
    const Case cases[] = {
        {"noise 6000x37: two whole stripes and a short one",
         [] { return noise(6000, 37, QImage::Format_RGB32); },
         0.9,
         1,
         true},
        {"odd width, height no multiple of 16, 13 stripes (restart numbers wrap)",
         [] { return noise(301, 200, QImage::Format_RGB32); },
         1.0,
         1,
         true},
        {"stripes of several MCU rows",
         [] { return noise(99, 170, QImage::Format_RGB32); },
         0.3,
         3,
         true},
        {"1x1", [] { return noise(1, 1, QImage::Format_RGB32); }, 0.3, 1, false},
        {"lowest quality", [] { return noise(40, 40, QImage::Format_RGB32); }, 0.0, 1, true},
        {"ARGB32 with alpha, flattened",
         [] { return noise(97, 50, QImage::Format_ARGB32); },
         0.9,
         1,
         true},
        {"ARGB32 premultiplied",
         [] {
             // Converting noise to premultiplied alpha makes every colour channel no larger than
             // its alpha.
             return noise(64, 33, QImage::Format_ARGB32)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
         },
         0.9,
         1,
         true},
        {"Grayscale8: one component, 8-row stripes",
         [] { return noise(45, 70, QImage::Format_Grayscale8); },
         0.9,
         1,
         true},
        {"Grayscale16, written in colour",
         [] { return noise(33, 20, QImage::Format_Grayscale16); },
         0.9,
         1,
         true},
        {"Indexed8 with a grey table", [] { return greyIndexed(30, 30); }, 0.9, 1, true},
        {"Indexed8 in colour", [] { return noise(30, 30, QImage::Format_Indexed8); }, 0.9, 1, true},
        {"RGB888", [] { return noise(35, 40, QImage::Format_RGB888); }, 0.9, 1, true},
        {"16 bits a channel", [] { return noise(35, 40, QImage::Format_RGBX64); }, 0.9, 1, true},
        {"300 dpi",
         [] { return withDensity(noise(40, 40, QImage::Format_RGB32), 11811, 11811); },
         0.9,
         1,
         true},
        {"densities closer to whole centimetres",
         [] { return withDensity(noise(40, 40, QImage::Format_RGB32), 2000, 5000); },
         0.9,
         1,
         true},
        {"an sRGB colour space",
         [] { return withSrgb(noise(40, 40, QImage::Format_RGB32)); },
         0.9,
         1,
         true},
        {"a real photo, stripes picked by size",
         [] {
             // Enlarged to 9 MP, a size the encoder cuts into stripes by itself.
             return imagecodec::decode(
                        {testenv::testdata(QStringLiteral("brackets/kitchen_70d/6.jpg")), {}}, 0)
                 .valueOr({})
                 .scaled(4000, 2250, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
         },
         0.9,
         0,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = c.picture();
        ASSERT_FALSE(picture.isNull());
        const QByteArray reference = qtJpeg(picture, c.quality);
        ASSERT_FALSE(reference.isEmpty());
        const QImage expected = decoded(reference);
        ASSERT_FALSE(expected.isNull());

        // This flattens the picture by the same rule as qtJpeg, so the direct encoder gets the
        // same pixels as Qt's writer.
        const QImage flat = picture.hasAlphaChannel() || picture.depth() > 32
                                ? picture.convertToFormat(QImage::Format_RGB32)
                                : picture;
        const framework::Result<QByteArray> encoded =
            jpegencoder::encode(flat, {int(std::lround(c.quality * 100)), c.mcuRowsPerStripe});
        const QByteArray direct = encoded.valueOr({});
        ASSERT_FALSE(direct.isEmpty()) << encoded.cause().toStdString();
        // A saved JPEG's density is the photo's resolution, given in the options.
        imagecodec::EncodeOptions options{c.quality, {}};
        // Dots per metre times 0.0254 gives dots per inch: 11811 × 0.0254 ≈ 300.
        options.tiff.xResolution = picture.dotsPerMeterX() * 0.0254;
        options.tiff.yResolution = picture.dotsPerMeterY() * 0.0254;
        const framework::Result<QByteArray> savedFile =
            imagecodec::encode(picture, QStringLiteral("public.jpeg"), options);
        const QByteArray saved = savedFile.valueOr({});
        ASSERT_FALSE(saved.isEmpty()) << savedFile.cause().toStdString();

        // A restart interval marker must appear exactly when stripes were joined. The 1×1 case
        // fits in one stripe, so it must have none.
        EXPECT_EQ(hasMarker(header(direct), 0xDD), c.stitched);
        for (const QByteArray &ours : {direct, saved}) {
            const QImage back = decoded(ours);
            ASSERT_FALSE(back.isNull());
            // Comparing formats catches output written with a different number of components, such
            // as colour where Qt wrote grey.
            EXPECT_EQ(back.format(), expected.format());
            EXPECT_TRUE(back == expected) << "the decoded pixels differ";
            // Every header segment the same (tables, frame, JFIF density, ICC profile), apart
            // from the restart interval that joins the stripes.
            EXPECT_TRUE(withoutRestartInterval(header(ours)) == header(reference));
            EXPECT_EQ(djpegComplaint(ours).toStdString(), "");
        }
    }
}

TEST(JpegEncoder, MarkersQtWroteAreKept)
{
    // The header comparison above only means something if Qt's files have these markers.
    const std::vector<Segment> plain = header(qtJpeg(noise(16, 16, QImage::Format_RGB32), 0.9));
    ASSERT_FALSE(plain.empty());
    // Qt's file must open with a JFIF APP0 segment, so the header equality above covers the
    // density.
    EXPECT_EQ(plain.front().marker, 0xE0);
    EXPECT_TRUE(plain.front().payload.startsWith(QByteArray("JFIF\0", 5)));
    const std::vector<Segment> ours = header(
        jpegencoder::encode(withSrgb(noise(16, 48, QImage::Format_RGB32)), {90, 1}).valueOr({}));
    const auto icc =
        std::find_if(ours.begin(), ours.end(), [](const Segment &s) { return s.marker == 0xE2; });
    ASSERT_NE(icc, ours.end());
    EXPECT_TRUE(icc->payload.startsWith(QByteArray("ICC_PROFILE\0", 12)));
    // Exactly one APP2 segment means stitching did not repeat the profile for each stripe.
    EXPECT_EQ(
        std::count_if(ours.begin(), ours.end(), [](const Segment &s) { return s.marker == 0xE2; }),
        1);
}

TEST(JpegEncoder, RefusesPicturesLargerThanAJpegHolds)
{
    struct Case
    {
        int width, height;
    };
    // The width is refused by libjpeg itself (its error leaves the stripe's encoder through the
    // error handler); a stitched picture's stripes are each small enough, so the whole height must
    // be checked apart.
    const Case cases[] = {{65501, 1}, {1, 65501}, {4, 70000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        QImage picture(c.width, c.height, QImage::Format_Grayscale8);
        picture.fill(128);
        const framework::Result<QByteArray> refused = jpegencoder::encode(picture, {90, 1024});
        EXPECT_TRUE(refused.valueOr({}).isEmpty());
        // Both paths must name the 65500 limit in their cause, not just fail.
        EXPECT_TRUE(refused.cause().contains(QStringLiteral("65500")))
            << refused.cause().toStdString();
        const framework::Result<QByteArray> saved =
            imagecodec::encode(picture, QStringLiteral("public.jpeg"), {0.9, {}});
        EXPECT_TRUE(saved.valueOr({}).isEmpty());
        EXPECT_TRUE(saved.cause().contains(QStringLiteral("65500"))) << saved.cause().toStdString();
    }
    // 65500 itself is accepted. The height of 17 is not a multiple of 8, so the last MCU row is
    // partial.
    QImage widest(65500, 17, QImage::Format_Grayscale8);
    widest.fill(200);
    const QByteArray bytes = jpegencoder::encode(widest, {90, 0}).valueOr({});
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(decoded(bytes).size(), widest.size());
}

} // namespace

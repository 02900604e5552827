/*
 * Tests the JPEG header walk and the JFIF group on small files made in memory by Qt's JPEG writer.
 * jpegOf encodes a uniform 40 x 24 picture with a chosen density and scan mode, and markersOf and
 * scanStartOf pass its bytes to jpegsegments as pointer and length.
 */
#include "imaging/jfifheader.h"
#include "imaging/jpegsegments.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QByteArray jpegOf(bool progressive, int dotsPerMeter)
{
    QImage picture(40, 24, QImage::Format_RGB32);
    picture.fill(qRgb(90, 140, 200));
    // Density is set per metre: 11811 per metre is 11811 × 0.0254 ≈ 300 per inch, which the JFIF
    // test expects with unit 1.
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(writer.write(picture));
    return bytes;
}

std::vector<uchar> markersOf(const QByteArray &bytes)
{
    std::vector<uchar> markers;
    for (const jpegsegments::Segment &s :
         jpegsegments::header(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()))
        markers.push_back(s.marker);
    return markers;
}

qsizetype scanStartOf(const QByteArray &bytes)
{
    return jpegsegments::scanStart(reinterpret_cast<const uchar *>(bytes.constData()),
                                   bytes.size());
}

// The header walk reaches the start of scan through fill bytes and stops short, with no start of
// scan, at whatever is no segment.
TEST(JpegSegments, TheWalkEndsAtTheStartOfScanOrWhereTheHeaderStopsBeingOne)
{
    const QByteArray jpeg = jpegOf(false, 3780);
    const std::vector<uchar> markers = markersOf(jpeg);
    ASSERT_GE(markers.size(), 4u);
    EXPECT_EQ(markers.front(), 0xE0);
    EXPECT_EQ(markers.back(), jpegsegments::kStartOfScan);
    const qsizetype scan = scanStartOf(jpeg);
    ASSERT_GT(scan, 0);
    // A three-component scan header is 14 bytes: marker 2, length 2, count 1, two per component 6,
    // then 3 for spectral range and approximation. So the scan start lies just past it.
    EXPECT_EQ(jpeg.mid(scan - 14, 2), QByteArray("\xFF\xDA", 2)); // a three-component SOS

    QByteArray filled = jpeg;
    // Fill bytes after SOI leave the markers alone and move the scan start by exactly 3.
    filled.insert(2, QByteArray("\xFF\xFF\xFF", 3));
    EXPECT_EQ(markersOf(filled), markers);
    EXPECT_EQ(scanStartOf(filled), scan + 3);

    QByteArray restart = jpeg.left(2);
    restart.append(QByteArray("\xFF\xD0", 2)).append(jpeg.mid(2));
    EXPECT_TRUE(markersOf(restart).empty());
    EXPECT_EQ(scanStartOf(restart), -1);

    // Cut one byte short of the scan start, the header is incomplete, so no start is found.
    EXPECT_EQ(scanStartOf(jpeg.left(scan - 1)), -1);
    EXPECT_TRUE(markersOf(QByteArray("GIF89a")).empty());
}

// The JFIF group of a file: its density and whether its frame is progressive.
TEST(JpegSegments, TheJfifGroupTellsDensityAndProgressiveFrames)
{
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const QVariantMap jfif = metadataio::jfifGroup(jpegOf(progressive, 11811));
        EXPECT_EQ(jfif.value(QStringLiteral("DensityUnit")).toInt(), 1);
        EXPECT_EQ(jfif.value(QStringLiteral("XDensity")).toInt(), 300);
        EXPECT_EQ(jfif.value(QStringLiteral("YDensity")).toInt(), 300);
        EXPECT_EQ(jfif.value(QStringLiteral("IsProgressive")).toBool(), progressive);
        EXPECT_EQ(jfif.value(QStringLiteral("JFIFVersion")).toList().size(), 3);
    }
    EXPECT_TRUE(metadataio::jfifGroup(QByteArray("\xFF\xD8\xFF", 3)).isEmpty());
}

} // namespace

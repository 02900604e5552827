/*
 * Tests the TIFF encoder's two outputs and its failure reports. The first test writes each format
 * and option case to a file, then checks the file byte for byte against encode(). The second test
 * makes writes fail, once through a missing directory and once through a file size limit. It
 * checks that the cause text carries the system's reason and that no file is left behind.
 */
#include "imaging/tiffencoder.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

// A picture whose every pixel differs from its neighbours, in the given format; 150 rows, so the
// rows run over several strips and end in a part strip.
QImage pattern(QImage::Format format)
{
    // The picture is drawn in ARGB32 and converted only at the end, so every format starts from
    // the same levels. Alpha runs from 128 to 255, and x * 7 peaks at 252, so every channel fits
    // in 8 bits.
    QImage picture(37, 150, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 7, y, (x * y) & 0xff, 128 + ((x + y) & 0x7f)));
    }
    return picture.convertToFormat(format);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TiffEncoder, FileWrittenStraightFromThePictureEqualsTheEncodedOne)
{
    struct Case
    {
        QImage::Format format;
        int compression;
        int bitsPerSample;
        const char *what;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, tiffencoder::kNone, 0, "8-bit opaque"},
        {QImage::Format_ARGB32_Premultiplied, tiffencoder::kNone, 0, "8-bit with alpha"},
        {QImage::Format_RGBX64, tiffencoder::kNone, 0, "16-bit opaque"},
        {QImage::Format_RGBA64_Premultiplied, tiffencoder::kLzw, 0, "16-bit with alpha, LZW"},
        {QImage::Format_RGB32, tiffencoder::kPackBits, 0, "8-bit opaque, PackBits"},
        {QImage::Format_RGB32, tiffencoder::kNone, 16, "8-bit opaque widened to 16 bits"},
    };
    // One scratch path is reused by every case, so each write replaces the previous file.
    testenv::TempHome home;
    const QString path = home.path() + QStringLiteral("/work.tif");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage picture = pattern(c.format);
        tiffencoder::Options options;
        options.compression = c.compression;
        options.bitsPerSample = c.bitsPerSample;
        // The file is written before encode() runs. A failure prints the cause the encoder gives.
        const framework::Status written = tiffencoder::writeFile(picture, path, options);
        ASSERT_TRUE(written) << written.cause().toStdString();
        const QByteArray encoded = tiffencoder::encode(picture, options);
        ASSERT_FALSE(encoded.isEmpty());
        // The whole file must equal the encoded bytes, header and strips included.
        EXPECT_TRUE(contents(path) == encoded);
    }

    // Widening to 16 bits writes what the 16-bit copy of the picture writes (v becomes 257 v).
    tiffencoder::Options wide;
    wide.bitsPerSample = 16;
    // Both sides start from the same 8-bit pattern. Only the route to 16 bits differs: the option
    // on one side, a Qt format conversion on the other.
    EXPECT_TRUE(tiffencoder::encode(pattern(QImage::Format_RGB32), wide) ==
                tiffencoder::encode(
                    pattern(QImage::Format_RGB32).convertToFormat(QImage::Format_RGBX64), {}));
}

TEST(TiffEncoder, FailedFileWriteNamesTheCauseAndLeavesNoFile)
{
    testenv::TempHome home;
    // The parent directory does not exist, so the open itself fails.
    const framework::Status missing = tiffencoder::writeFile(
        pattern(QImage::Format_RGB32), home.path() + QStringLiteral("/missing/work.tif"), {});
    EXPECT_FALSE(missing);
    EXPECT_TRUE(
        missing.cause().contains(QStringLiteral("No such file or directory"), Qt::CaseInsensitive))
        << missing.cause().toStdString();

    // A disk that takes only the first 4 KB: the write stops with the system's reason.
    const QString path = home.path() + QStringLiteral("/full.tif");
    framework::Status written;
    {
        // The limit lasts only for this block, so it is lifted before the assertions below run.
        const testenv::FileSizeLimit full(4096);
        ASSERT_TRUE(full.applied());
        written = tiffencoder::writeFile(pattern(QImage::Format_RGB32), path, {});
    }
    const QString error = written.cause();
    // On failure, the size of whatever file remains is printed.
    EXPECT_FALSE(written) << QFileInfo(path).size();
    EXPECT_TRUE(error.contains(QStringLiteral("too large"), Qt::CaseInsensitive))
        << error.toStdString();
    // A failed write must not leave a partial file.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace

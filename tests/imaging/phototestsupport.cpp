/*
 * Helpers for photo tests that compare pixels, build test pictures and read orientation metadata.
 * meanDifference gives a pixel difference score, noisePicture makes a repeatable random picture,
 * and exifOrientation asks the external exiv2 tool so the test does not rely on the code under
 * test.
 */
#include "phototestsupport.h"

#include <QProcess>

#include <cstdlib>

namespace phototest {

double meanDifference(const QImage &a, const QImage &b)
{
    // Both pictures are converted to 32-bit RGB so the scan lines can be read as QRgb. The loops
    // take their size from the first picture, so the second must be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Divides by three channels per pixel. For example, one pixel that differs by 3 in red, 0 in
    // green and 6 in blue gives 9 / 3 = 3.
    return sum / (3.0 * x.width() * x.height());
}

int exifOrientation(const QString &path)
{
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"),
                {QStringLiteral("-q"),
                 QStringLiteral("-Pv"),
                 QStringLiteral("-g"),
                 QStringLiteral("Exif.Image.Orientation"),
                 path});
    // Closes the tool's input so it cannot wait on it. Output is read only after it exits, within
    // 20 seconds.
    exiv2.closeWriteChannel();
    if (!exiv2.waitForFinished(20000))
        return -1;
    bool ok = false;
    // Trims the trailing newline first. Any text that is not a whole number, including empty
    // output, gives -1.
    const int value = exiv2.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? value : -1;
}

QImage noisePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A fixed seed with a linear congruential step makes every run produce the same pixels.
    quint32 state = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the state become red, green and blue.
            picture.setPixel(x, y, state >> 8);
        }
    }
    return picture;
}

} // namespace phototest

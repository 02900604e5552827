/*
 * Helpers for engine tests that make pictures and images, load the exposures of a bracket folder
 * from test data, and measure how far two pictures differ. solidPicture and scene build QImages,
 * image and solidImage wrap them as CGImage values, bracket reads a folder's JPEG files in name
 * order, and difference compares two pictures channel by channel.
 */
#pragma once

#include "support/testenv.h"

#include "imaging/cgimage.h"

#include <QImage>
#include <QImageReader>

#include <memory>
#include <vector>

namespace enginetest {

inline QImage solidPicture(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline std::shared_ptr<CGImage> image(const QImage &picture)
{
    return CGImage::createWithPicture(picture);
}

inline std::shared_ptr<CGImage> solidImage(int w, int h, int level = 128)
{
    // level sets all three channels alike, so the default of 128 gives a mid grey.
    return image(solidPicture(w, h, qRgb(level, level, level)));
}

// A smooth diagonal ramp with a bright blob: something for the masks to work on.
inline QImage scene(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // base rises from 0 at the top left to just under 220 at the bottom right: with w =
            // 160 and h = 120, the pixel at (80, 60) gets 80 + 30 = 110.
            const int base = (x * 160 / w + y * 60 / h);
            // The bounds are exclusive, so the blob covers the top half of the third quarter of
            // the width: for w = 160, x runs from 81 to 119.
            const bool window = x > w / 2 && x < w * 3 / 4 && y < h / 2;
            const int v = window ? 250 : base;
            // Green and blue are cut to 90 % and 80 % of red, so the blob's 250 gives (250, 225,
            // 200).
            image.setPixel(x, y, qRgb(v, v * 9 / 10, v * 8 / 10));
        }
    return image;
}

// The exposures of a bracket folder, decoded as the photo reader would (orientation applied).
inline std::vector<QImage> bracket(const QString &folder)
{
    std::vector<QImage> pictures;
    const QDir dir(testenv::testdata(QStringLiteral("brackets/") + folder));
    // Both cases of the extension are matched, and QDir::Name sorting fixes the order of the
    // exposures.
    for (const QString &name : dir.entryList(
             {QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files, QDir::Name)) {
        QImageReader reader(dir.filePath(name));
        reader.setAutoTransform(true);
        // A file that fails to decode still adds a null QImage, so there is one entry per file
        // found.
        pictures.push_back(reader.read());
    }
    return pictures;
}

// Mean absolute difference per channel, and the share of channel values that differ by more
// than `far`.
struct Difference
{
    double mean = 0;
    double farShare = 0;
};

inline Difference difference(const QImage &a, const QImage &b, int far)
{
    Difference d;
    // Both pictures are converted so that each pixel can be read as one QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long long sum = 0, farCount = 0, n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int shift : {0, 8, 16}) {
                const int diff =
                    std::abs(int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff));
                sum += diff;
                farCount += diff > far;
                ++n;
            }
    }
    // n counts channel values, three per pixel. Example: two 2 x 1 pictures that differ by 20 in
    // one channel give n = 6, a mean of 20 / 6 ≈ 3.33 and, with far = 16, a farShare of 1 / 6.
    d.mean = double(sum) / double(n);
    d.farShare = double(farCount) / double(n);
    return d;
}

} // namespace enginetest

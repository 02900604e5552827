#include "compositing.h"

#include "effects/parallelrows.h"
#include "effects/vectorcode.h"
#include "effects/picturebuffer.h"
#include "effects/scaleeffect.h"

#include <new>
#include <vector>

namespace {

bool readsDirectly(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

// Rows y0..y1 of an image as premultiplied 32-bit pixels: the image's own rows when they already
// are, else a converted copy of the band.
QImage band(const QImage &image, int y0, int y1)
{
    const QImage rows(
        image.constScanLine(y0), image.width(), y1 - y0, image.bytesPerLine(), image.format());
    if (readsDirectly(image))
        return rows;
    return rows.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// One pixel kernel: the four cases (opaque or not, first layer or not) sit in one row loop so
// every layer passes over an output row while it is in the cache.
QImage combinePictures(const std::vector<QImage> &images, int width, int height)
{
    if (images.empty() || width <= 0 || height <= 0)
        return QImage();
    std::vector<QImage> layers;
    layers.reserve(images.size());
    for (const QImage &image : images) {
        if (image.isNull())
            continue;
        layers.push_back(image.size() == QSize(width, height)
                             ? image
                             : ScaleEffect::BilinearScale(image, width, height));
    }
    QImage out = effects::uninitialisedPicture(width, height);
    if (out.isNull())
        throw std::bad_alloc();
    const effects::WritableRows outRows(out);
    effects::vectorRows(height, [&](int y0, int y1) PIXEL_KERNEL {
        std::vector<QImage> bands;
        bands.reserve(layers.size());
        for (const QImage &layer : layers)
            bands.push_back(band(layer, y0, y1));
        // Row by row, all layers over one output row while it is in the cache. The counts are
        // locals, which no byte store can change, so the loops run in the vector units.
        const int n = width;
        for (int y = y0; y < y1; ++y) {
            QRgb *dst = outRows.pixels(y);
            for (size_t i = 0; i < bands.size(); ++i) {
                const QImage &rows = bands[i];
                const QRgb *src = reinterpret_cast<const QRgb *>(rows.constScanLine(y - y0));
                // An opaque layer (RGB32 is opaque by definition) takes the general formula's exact
                // result the short way: its own pixels first, then the rounded-up mean of each
                // byte.
                const bool opaque = rows.format() == QImage::Format_RGB32;
                if (opaque && i == 0) {
                    for (int x = 0; x < n; ++x)
                        dst[x] = src[x] | 0xff000000u;
                } else if (opaque) {
                    const auto *s = reinterpret_cast<const uint8_t *>(src);
                    auto *d = reinterpret_cast<uint8_t *>(dst);
                    for (int k = 0; k < n * 4; ++k)
                        d[k] = uint8_t((unsigned(d[k]) + unsigned(s[k]) + 1u) >> 1);
                } else if (i == 0) {
                    for (int x = 0; x < width; ++x) {
                        const QRgb c = src[x];
                        const int under = 255 - qAlpha(c);
                        dst[x] = qRgb(qRed(c) + under, qGreen(c) + under, qBlue(c) + under);
                    }
                } else {
                    for (int x = 0; x < width; ++x) {
                        const QRgb c = src[x];
                        const unsigned keep = 510u - unsigned(qAlpha(c));
                        const QRgb o = dst[x];
                        dst[x] = qRgb(
                            int((255u * unsigned(qRed(c)) + keep * unsigned(qRed(o)) + 255u) /
                                510u),
                            int((255u * unsigned(qGreen(c)) + keep * unsigned(qGreen(o)) + 255u) /
                                510u),
                            int((255u * unsigned(qBlue(c)) + keep * unsigned(qBlue(o)) + 255u) /
                                510u));
                    }
                }
            }
        }
    });
    if (layers.empty())
        return effects::newPicture(width, height);
    return out;
}

/*
 * Negates the colour channels of each pixel, keeping alpha, through the same new-picture and
 * in-place wrappers as the desaturate effect.
 */
#include "inverteffect.h"

#include "parallelrows.h"
#include "picturebuffer.h"

namespace {

void invert(const QImage &in, QImage &out)
{
    const int w = in.width();
    const bool premultiplied = in.format() == QImage::Format_ARGB32_Premultiplied;
    const effects::WritableRows rows(out);
    effects::parallelRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(in.constScanLine(y));
            QRgb *dst = rows.pixels(y);
            for (int x = 0; x < w; ++x) {
                const int a = qAlpha(src[x]);
                // Premultiplied levels run only up to alpha, so they are subtracted from alpha:
                // alpha 128 with red 28 gives red 100, which keeps red no larger than alpha. Other
                // formats subtract from 255.
                const int top = premultiplied ? a : 255;
                dst[x] = qRgba(top - qRed(src[x]), top - qGreen(src[x]), top - qBlue(src[x]), a);
            }
        }
    });
}

} // namespace

QImage InvertEffect::Apply(const QImage &source, const QImage &mask) const
{
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    return effects::intoNewPicture(source, invert);
}

void InvertEffect::ApplyInPlace(QImage &source, const QImage &mask) const
{
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    effects::inPlace(source, invert);
}

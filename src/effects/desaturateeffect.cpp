/*
 * Greys a picture by writing each pixel's luma into red, green and blue and keeping its alpha.
 * Apply writes into a new picture and ApplyInPlace overwrites the source, both through the same
 * row function run in parallel.
 */
#include "desaturateeffect.h"

#include "parallelrows.h"
#include "picturebuffer.h"
#include "pixelmath.h"

namespace {

void desaturate(const QImage &in, QImage &out)
{
    const int w = in.width();
    const effects::WritableRows rows(out);
    effects::parallelRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(in.constScanLine(y));
            QRgb *dst = rows.pixels(y);
            for (int x = 0; x < w; ++x) {
                const int v = effects::luma(src[x]);
                dst[x] = qRgba(v, v, v, qAlpha(src[x]));
            }
        }
    });
}

} // namespace

QImage DesaturateEffect::Apply(const QImage &source, const QImage &mask) const
{
    // Only debug builds check the mask; release builds ignore it.
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    return effects::intoNewPicture(source, desaturate);
}

void DesaturateEffect::ApplyInPlace(QImage &source, const QImage &mask) const
{
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    effects::inPlace(source, desaturate);
}

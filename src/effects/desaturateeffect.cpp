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
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    const QImage in = effects::as32Bit(source);
    QImage out = effects::uninitialisedPicture(in.width(), in.height(), in.format());
    if (!out.isNull())
        desaturate(in, out);
    return out;
}

void DesaturateEffect::ApplyInPlace(QImage &source, const QImage &mask) const
{
    Q_ASSERT(mask.isNull());
    Q_UNUSED(mask);
    if (source.isNull())
        return;
    if (!effects::is32Bit(source))
        source = effects::as32Bit(source);
    desaturate(source, source);
}

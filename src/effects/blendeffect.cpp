/*
 * Implements BlendEffect::Apply. The source, the fill and the optional mask are converted to
 * 32-bit, and the fill and mask are scaled to the source's size. A row kernel then writes each
 * output pixel from the source, the fill and a weight. The switch turns the runtime mode into a
 * template argument, so each kernel gets its mode as a constant.
 */
#include "blendeffect.h"

#include "parallelrows.h"
#include "vectorcode.h"
#include "picturebuffer.h"
#include "pixelmath.h"
#include "scaleeffect.h"

#include <stdexcept>
#include <string>

namespace {

using namespace effects;

QImage sized32(const QImage &picture, const QSize &size)
{
    QImage p = as32Bit(picture);
    // Scaling happens only when the sizes differ; a fill already of the source's size is used as
    // converted.
    if (p.size() != size)
        p = ScaleEffect::BilinearScale(p, size.width(), size.height());
    return p;
}

template<int Mode>
void blendRows(const QImage &a, const QImage &b, const QImage &m, int alpha, QImage &out)
{
    const uint8_t *table = blendTable(Mode);
    const MaskWeights weights(alpha);
    const int w = a.width();
    const bool masked = !m.isNull();
    const WritableRows rows(out);
    // Without a mask every pixel uses alpha. With one, the weight is looked up by the mask pixel's
    // luma in a MaskWeights table built from alpha.
    vectorRows(a.height(), [&](int y0, int y1) PIXEL_KERNEL {
        for (int y = y0; y < y1; ++y) {
            const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            const QRgb *pm = masked ? reinterpret_cast<const QRgb *>(m.constScanLine(y)) : nullptr;
            QRgb *po = rows.pixels(y);
            if (pm) {
                for (int x = 0; x < w; ++x)
                    po[x] = blendPixel(Mode, table, pa[x], pb[x], weights[luma(pm[x])]);
            } else {
                for (int x = 0; x < w; ++x)
                    po[x] = blendPixel(Mode, table, pa[x], pb[x], alpha);
            }
        }
    });
}

} // namespace

QImage BlendEffect::Apply(const QImage &source, const QImage &fillPicture, double opacity,
                          const QImage &fillMask) const
{
    // The mode is checked before the inputs, so an unknown mode throws even when the inputs are
    // null.
    if (!isBlendModeSupported(BlendMode))
        throw std::invalid_argument("unknown blend mode " + std::to_string(BlendMode));
    if (source.isNull() || fillPicture.isNull())
        return QImage();
    const QImage a = as32Bit(source);
    const QImage b = sized32(fillPicture, a.size());
    const QImage m = fillMask.isNull() ? QImage() : sized32(fillMask, a.size());
    // A failed allocation gives a null picture, which is returned without being written into.
    QImage out = uninitialisedPicture(a.width(), a.height(), a.format());
    if (out.isNull())
        return out;
    const int alpha = alphaFromOpacity(opacity);
    switch (BlendMode) {
    case kBlendNormal:
        blendRows<kBlendNormal>(a, b, m, alpha, out);
        break;
    case kBlendOverlay:
        blendRows<kBlendOverlay>(a, b, m, alpha, out);
        break;
    case kBlendColorDodge:
        blendRows<kBlendColorDodge>(a, b, m, alpha, out);
        break;
    case kBlendSoftLight:
        blendRows<kBlendSoftLight>(a, b, m, alpha, out);
        break;
    case kBlendLuminosity:
        blendRows<kBlendLuminosity>(a, b, m, alpha, out);
        break;
    }
    return out;
}

/*
 * Resizes a picture to 32-bit output in up to two passes: sides larger than the target are first
 * area-averaged down to it, then whatever is still smaller is enlarged bilinearly, row bands
 * running in parallel.
 */
#include "scaleeffect.h"

#include "parallelrows.h"
#include "picturebuffer.h"
#include "resample.h"

#include <algorithm>
#include <vector>

QImage ScaleEffect::BilinearScale(const QImage &source, int dstWidth, int dstHeight)
{
    QImage in = effects::as32Bit(source);
    if (in.isNull() || dstWidth <= 0 || dstHeight <= 0)
        return QImage();
    // Each side is first brought down to at most its target; for example 800x300 to 400x600
    // reduces to 400x300, then enlarges only vertically.
    const int midW = std::min(dstWidth, in.width());
    const int midH = std::min(dstHeight, in.height());
    if (midW < in.width() || midH < in.height()) {
        QImage reduced = effects::uninitialisedPicture(midW, midH, in.format());
        if (reduced.isNull())
            return reduced;
        effects::areaReduce<4>(in.constBits(),
                               in.width(),
                               in.height(),
                               in.bytesPerLine(),
                               reduced.bits(),
                               midW,
                               midH,
                               reduced.bytesPerLine());
        in = reduced;
    }
    // When no side grows, the reduced or converted picture is already the result.
    if (in.width() == dstWidth && in.height() == dstHeight)
        return in;
    QImage out = effects::uninitialisedPicture(dstWidth, dstHeight, in.format());
    if (out.isNull())
        return out;
    const effects::BilinearSampler sampler(in.width(), in.height(), dstWidth, dstHeight);
    const effects::WritableRows rows(out);
    effects::parallelRows(dstHeight, [&](int y0, int y1) {
        // Each band gets its own scratch row, sized as row<4> requires, since bands run at the
        // same time.
        std::vector<uint16_t> scratch(size_t(in.width()) * 4 + 1);
        for (int y = y0; y < y1; ++y)
            sampler.row<4>(in.constBits(), in.bytesPerLine(), y, rows[y], scratch.data());
    });
    return out;
}

/*
 * Wraps blurPlane for a 32-bit picture: it converts the source, allocates an uninitialised output
 * (returned null if allocation fails) and blurs all four channels into it with Radius.
 */
#include "gaussianblur.h"

#include "blur.h"
#include "picturebuffer.h"

QImage GaussianBlur::ApplyEffect(const QImage &source) const
{
    const QImage in = effects::as32Bit(source);
    QImage out = effects::uninitialisedPicture(in.width(), in.height(), in.format());
    if (out.isNull())
        return out;
    effects::blurPlane<4>(in.constBits(),
                          in.width(),
                          in.height(),
                          in.bytesPerLine(),
                          out.bits(),
                          out.bytesPerLine(),
                          Radius);
    return out;
}

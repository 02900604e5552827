#include "picturebuffer.h"

#include "parallelrows.h"

#include <cstring>

namespace effects {

bool is32Bit(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

QImage as32Bit(const QImage &picture)
{
    if (picture.isNull() || is32Bit(picture))
        return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

QImage uninitialisedPicture(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    return QImage(width, height, format);
}

QImage newPicture(int width, int height, QImage::Format format)
{
    QImage picture = uninitialisedPicture(width, height, format);
    if (picture.isNull())
        return picture;
    const qsizetype bytes = qsizetype(width) * 4;
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    parallelRows(height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memset(bits + y * stride, 0xff, size_t(bytes));
    }, 64);
    return picture;
}

} // namespace effects

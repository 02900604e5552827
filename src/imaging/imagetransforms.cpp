#include "imagetransforms.h"

#include "effects/parallelrows.h"
#include "effects/picturebuffer.h"

#include <QColorSpace>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// Where the output pixel (x, y) is read from: sx = x0 + xx·x + xy·y, sy = y0 + yx·x + yy·y.
struct SourceMap
{
    int x0, xx, xy;
    int y0, yx, yy;
};

SourceMap sourceMap(int orientation, int w, int h)
{
    switch (orientation) {
    case 2:
        return {w - 1, -1, 0, 0, 0, 1}; // mirrored left to right
    case 3:
        return {w - 1, -1, 0, h - 1, 0, -1}; // half turn
    case 4:
        return {0, 1, 0, h - 1, 0, -1}; // mirrored top to bottom
    case 5:
        return {0, 0, 1, 0, 1, 0}; // transposed
    case 6:
        return {0, 0, 1, h - 1, -1, 0}; // quarter turn clockwise
    case 7:
        return {w - 1, 0, -1, h - 1, -1, 0}; // transposed about the other diagonal
    case 8:
        return {w - 1, 0, -1, 0, 1, 0}; // quarter turn counter-clockwise
    default:
        return {0, 1, 0, 0, 0, 1};
    }
}

// Pixels are copied in square tiles, so that a quarter turn, which reads the source down its
// columns, touches each source cache line once per tile rather than once per pixel; bands of output
// rows run in parallel.
constexpr int kTile = 32;

template<typename Pixel> void remap(const QImage &src, QImage &dst, const SourceMap &m)
{
    const qsizetype line = src.bytesPerLine();
    const uchar *bits = src.constBits();
    const qsizetype outLine = dst.bytesPerLine();
    uchar *outBits = dst.bits();
    const int width = dst.width();
    // Source address steps in bytes per output column and per output row.
    const qsizetype stepX = qsizetype(m.xx) * qsizetype(sizeof(Pixel)) + qsizetype(m.yx) * line;
    const qsizetype stepY = qsizetype(m.xy) * qsizetype(sizeof(Pixel)) + qsizetype(m.yy) * line;
    const uchar *origin =
        bits + qsizetype(m.x0) * qsizetype(sizeof(Pixel)) + qsizetype(m.y0) * line;
    effects::parallelRows(
        dst.height(),
        [&](int y0, int y1) {
            for (int ty = y0; ty < y1; ty += kTile) {
                const int tyEnd = std::min(ty + kTile, y1);
                for (int tx = 0; tx < width; tx += kTile) {
                    const int txEnd = std::min(tx + kTile, width);
                    for (int y = ty; y < tyEnd; ++y) {
                        auto *out = reinterpret_cast<Pixel *>(outBits + y * outLine);
                        const uchar *in = origin + y * stepY + tx * stepX;
                        for (int x = tx; x < txEnd; ++x, in += stepX)
                            std::memcpy(out + x, in, sizeof(Pixel));
                    }
                }
            }
        },
        kTile);
}

bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

} // namespace

QImage::Format bitmapFormat(bool alpha, int bitsPerComponent)
{
    if (bitsPerComponent > 8)
        return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QImage orientedUpright(const QImage &source, int orientation, QImage::Format format)
{
    if (source.isNull())
        return {};
    // No copy when the picture already has the format asked for.
    const QImage src = source.format() == format ? source : source.convertToFormat(format);
    if (orientation < 2 || orientation > 8)
        return src;
    const int w = src.width();
    const int h = src.height();
    QImage dst = effects::uninitialisedPicture(
        swapsSides(orientation) ? h : w, swapsSides(orientation) ? w : h, format);
    if (dst.isNull())
        return {};
    const SourceMap m = sourceMap(orientation, w, h);
    switch (src.depth()) {
    case 64:
        remap<quint64>(src, dst, m);
        break;
    case 32:
        remap<quint32>(src, dst, m);
        break;
    case 16:
        remap<quint16>(src, dst, m);
        break;
    case 8:
        remap<quint8>(src, dst, m);
        break;
    default:
        return orientedUpright(source, orientation, QImage::Format_RGBA64_Premultiplied)
            .convertToFormat(format);
    }
    dst.setColorTable(src.colorTable()); // indexed pixels mean nothing without their colours
    dst.setColorSpace(src.colorSpace());
    dst.setDotsPerMeterX(swapsSides(orientation) ? src.dotsPerMeterY() : src.dotsPerMeterX());
    dst.setDotsPerMeterY(swapsSides(orientation) ? src.dotsPerMeterX() : src.dotsPerMeterY());
    return dst;
}

QImage resized(const QImage &source, int width, int height, QImage::Format format)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    if (width == source.width() && height == source.height())
        return source.convertToFormat(format);
    return source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(format);
}

QImage rotated(const QImage &source, int degrees, QImage::Format format)
{
    if (source.isNull())
        return {};
    switch (degrees) {
    case 0:
    case 360:
    case -360:
        return source.convertToFormat(format);
    case 90:
        return orientedUpright(source, 8, format);
    case -90:
    case 270:
        return orientedUpright(source, 6, format);
    case 180:
    case -180:
        return orientedUpright(source, 3, format);
    default:
        break;
    }
    const int w = source.width();
    const int h = source.height();
    QImage dst(w, h, format);
    if (dst.isNull())
        return {};
    dst.fill(Qt::transparent);
    QPainter painter(&dst);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(w / 2.0, h / 2.0);
    painter.rotate(-degrees); // y grows downwards here, so a counter-clockwise turn is negative
    painter.drawImage(QPointF(-w / 2.0, -h / 2.0), source);
    painter.end();
    return dst;
}

QImage toDeviceRGB(const QImage &picture)
{
    const QColorSpace space = picture.colorSpace();
    if (picture.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return picture;
    QImage converted = picture;
    // Indexed and grey pictures cannot be converted in place; bring them to RGB at their depth.
    if (converted.format() == QImage::Format_Indexed8 ||
        converted.format() == QImage::Format_Grayscale8 ||
        converted.format() == QImage::Format_Mono || converted.format() == QImage::Format_MonoLSB)
        converted = converted.convertToFormat(converted.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                          : QImage::Format_RGB32);
    else if (converted.format() == QImage::Format_Grayscale16)
        converted = converted.convertToFormat(QImage::Format_RGBX64);
    converted.convertToColorSpace(QColorSpace::SRgb);
    return converted;
}

} // namespace imaging

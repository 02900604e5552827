#include "lookup.h"

#include "parallelrows.h"
#include "picturebuffer.h"

namespace effects {

void transformChannels(QImage &picture, const LevelMap &red, const LevelMap &green,
                       const LevelMap &blue)
{
    if (picture.isNull())
        return;
    if (!is32Bit(picture))
        picture = as32Bit(picture);
    const int w = picture.width();
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    parallelRows(picture.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *px = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int x = 0; x < w; ++x)
                px[x] = qRgba(
                    red[qRed(px[x])], green[qGreen(px[x])], blue[qBlue(px[x])], qAlpha(px[x]));
        }
    });
}

void transformChannels(QImage &picture, const LevelMap &map)
{
    transformChannels(picture, map, map, map);
}

} // namespace effects

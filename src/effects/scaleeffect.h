#pragma once

#include <QImage>

// Resizes pictures: a side that shrinks is reduced by averaging areas (no aliasing at large
// factors), a side that grows is interpolated bilinearly.
class ScaleEffect
{
public:
    // A new 32-bit picture of dstWidth x dstHeight; null for a null source or an empty size.
    static QImage BilinearScale(const QImage &source, int dstWidth, int dstHeight);
};

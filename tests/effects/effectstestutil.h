/*
 * Helpers that build one-colour test pictures; grey gives RGB32 pictures with all three channels
 * at the level.
 */
#pragma once

#include <QImage>

// A picture of one colour.
inline QImage solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    // A new QImage holds uninitialised pixels, so the fill below is required.
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

inline QImage grey(int w, int h, int level)
{
    return solid(w, h, qRgb(level, level, level));
}

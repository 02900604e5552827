#pragma once

#include <QImage>

// Blends a fill picture onto a source picture, per pixel and channel:
//   out = source + alpha * (mode(source, fill) - source)
// with alpha = clamp(opacity, 0, 1), times (1 - luminance of the fill mask) where a fill mask is
// given: a black mask gives the full effect, a white one none. Modes: 0 normal (the fill itself),
// 3 overlay, 6 colour dodge, 8 soft light, 21 luminosity (the source's hue and chroma with the
// fill's luminance). The alpha of the result is the source's.
class BlendEffect
{
public:
    int BlendMode = 0;

    // A new picture of the source's size (32-bit; the source's layout when it is 32-bit). Neither
    // input is changed. A fill picture or fill mask of another size is scaled to the source's
    // first. A null source or fill gives a null picture; an unknown mode raises
    // std::invalid_argument.
    QImage Apply(const QImage &source, const QImage &fillPicture, double opacity,
                 const QImage &fillMask = QImage()) const;
};

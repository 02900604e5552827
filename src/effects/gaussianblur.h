#pragma once

#include <QImage>

// Gaussian blur of a picture at full size: separable, sigma = radius / 2, edges clamped.
class GaussianBlur
{
public:
    explicit GaussianBlur(int radius = 1)
        : Radius(radius)
    {}

    int Radius;

    // A new blurred picture of the source's size (32-bit); null for a null source.
    QImage ApplyEffect(const QImage &source) const;
};

#pragma once

#include <QImage>

// The negative of a picture: each colour level v becomes 255 - v (alpha - v for premultiplied
// pixels, the same for opaque ones); alpha is kept. The mask argument must be null.
class InvertEffect
{
public:
    QImage Apply(const QImage &source, const QImage &mask = QImage()) const;
    void ApplyInPlace(QImage &source, const QImage &mask = QImage()) const;
};

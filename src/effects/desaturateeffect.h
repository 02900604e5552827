#pragma once

#include <QImage>

// Turns a picture grey: red, green and blue all become its luminance (Rec. 601 weights); alpha is
// kept. The mask argument of the plug-in interface is accepted and must be null.
class DesaturateEffect
{
public:
    QImage Apply(const QImage &source, const QImage &mask = QImage()) const;
    void ApplyInPlace(QImage &source, const QImage &mask = QImage()) const;
};

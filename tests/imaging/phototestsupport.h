#pragma once

#include <QImage>
#include <QString>

namespace phototest {

// Mean absolute difference per channel (0..255) of two pictures of one size.
double meanDifference(const QImage &a, const QImage &b);

// A width x height RGB32 picture of random pixels, the same every run: its JPEG has long
// entropy-coded data.
QImage noisePicture(int width, int height);

// The EXIF orientation tag of a file as the exiv2 tool reads it (an independent oracle); -1 when
// the tool fails.
int exifOrientation(const QString &path);

} // namespace phototest

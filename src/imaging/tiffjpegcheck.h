#pragma once

#include <QString>

class QIODevice;

// A look for damage in the picture data of a JPEG-compressed TIFF. libtiff's JPEG codec reports
// damaged strips and tiles only as warnings and gives their lost rows in a flat colour, so a
// reader that goes on after its warnings (Qt's) takes a damaged file as whole. Here every strip or
// tile of the image is decoded once with warnings kept for this file alone: libtiff's own handlers
// are the process's, shared by every thread.
namespace tiffjpegcheck {

// libjpeg's words for the first damage found in image `index` (from 0) of the TIFF file on the
// device, random-access and open for reading ("Corrupt JPEG data: premature end of data
// segment"); empty when its data is whole, when it is no JPEG-compressed TIFF, or when libtiff
// cannot read it at all (its reader then fails on its own). Any thread.
QString damage(QIODevice &device, int index);

} // namespace tiffjpegcheck

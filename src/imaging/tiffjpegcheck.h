#pragma once

#include <QString>

class QIODevice;

// A look for damage in the picture data of a JPEG-compressed TIFF, new-style or old-style.
// libtiff's JPEG codecs report damaged strips and tiles only as warnings and give their lost rows
// in a flat colour, so a reader that goes on after its warnings (Qt's) takes a damaged file as
// whole; and libtiff hears only libjpeg's first warning in each piece, so a harmless oddity at a
// piece's start hides the damage after it. Here every strip or tile that is a JPEG stream of its
// own is judged with every warning libjpeg gives, by the rule a JPEG file is judged by, and so is
// an old-style file whose strips are bare scan data, joined as libtiff joins them to the header of
// the stream its JPEGInterchangeFormat field points at, or, when that stream holds a whole JPEG
// file, which libtiff decodes instead of the strips, that file after the header libtiff gives it
// (with the restart interval libtiff takes when the file gives none). Other old-style files of bare
// scan data (in tiles or planes, or without that field) are decoded through libtiff, with warnings
// kept for this file alone: libtiff's own handlers are the process's, shared by every thread.
namespace tiffjpegcheck {

// libjpeg's words for the first damage found in image `index` (from 0) of the TIFF file on the
// device, random-access and open for reading ("Corrupt JPEG data: premature end of data
// segment"); empty when its data is whole (oddities included), when it is no JPEG-compressed
// TIFF, or when libtiff cannot read it at all (its reader then fails on its own). Any thread.
QString damage(QIODevice &device, int index);

} // namespace tiffjpegcheck

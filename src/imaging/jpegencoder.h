#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

// Baseline JPEG writing that uses every core for a large picture. The picture is cut into
// horizontal stripes of whole MCU rows; each stripe is encoded on its own with the standard
// Huffman tables and a restart interval of one stripe, and the stripes' entropy-coded data are
// joined by restart markers into one file. A decoder sees exactly the coefficients a single pass
// over the picture gives (the DC prediction restarts where each stripe began), so the decoded
// pixels are those of the one-piece file; only the restart markers differ.
namespace jpegencoder {

struct Options
{
    int quality = 75; // 0-100, as libjpeg takes it (0 is its lowest, 1)
    // MCU rows (16 pixel rows in colour, 8 in grey) per stripe; 0 picks a size by the picture's
    // width and encodes small pictures in one piece. Another value is for tests.
    int mcuRowsPerStripe = 0;
};

// `image` as a baseline JFIF file with 4:2:0 chroma, or one grey component for Grayscale8 pictures
// and one- and eight-bit pictures whose colour table is all grey (Grayscale16 is written in colour,
// as files saved by earlier versions were).
// The density is the picture's dots per metre, in dots per inch or per centimetre whichever
// keeps it closer, or, when `unitlessDensity` is not empty, those values without a unit (the
// pixels' aspect ratio, for a photo whose resolution has none); a picture with a colour space
// carries its ICC profile. Alpha is ignored, not composited: flatten before. Runs on the calling
// thread and the shared pixel workers. Fails, with the reason, when the picture cannot be encoded
// (larger than 65500 pixels on a side, out of memory).
framework::Result<QByteArray> encode(const QImage &image, const Options &options,
                                     QSize unitlessDensity = {});

} // namespace jpegencoder

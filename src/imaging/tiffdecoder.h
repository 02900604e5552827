#pragma once

#include "framework/result.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QIODevice;

// The program's one reader of TIFF files, every layout of them: libtiff decodes each strip or tile,
// with its errors and warnings kept for this file alone (libtiff's own handlers are the process's,
// shared by every thread), so that damage it reports refuses the file whatever its layout. Grey
// (min-is-black or min-is-white) and RGB samples of 8 or 16 bits (and floating-point samples
// interleaved) are gathered into pixels here, at their depth; other colour models and depths
// (1-bit, palette, CMYK, YCbCr...) are read through libtiff's RGBA interface at 8 bits.
namespace tiffdecoder {

// What the directory of one image says about it, and the number of images in the file.
struct Description
{
    int pages = 0;            // the directories of the file's main chain
    QSize size;               // invalid when libtiff cannot read the image's directory
    int bitsPerComponent = 8; // 16 for the samples of more than 8 bits that are kept at 16
    bool hasAlpha = false;
    bool grey = false;
    QString failure; // why the directory cannot be read, when `size` is invalid
};

// Image `index` (from 0) of the TIFF file on the device (random-access, open for reading, read
// from its start whatever its position), from one open of the file. Any thread.
Description describe(QIODevice &device, int index);

// Image `index` of the TIFF file on the device, its pixels as stored (the orientation tag is not
// applied), with the colour space of its embedded profile. Grey and RGB of 8 or 16 bits a sample
// come in Grayscale8, Grayscale16, RGB32, RGBX8888, RGBX64 or, with alpha, RGBA8888 or RGBA64;
// floating-point samples in the 16- or 32-bit floating-point formats; every other layout in
// RGBX8888 or RGBA8888. Alpha is the first extra sample when it is marked as alpha or left
// unspecified beside three colours, premultiplied only when it is marked associated: writers that
// leave it unspecified store straight alpha. A failure naming the cause when its strips or tiles
// cannot hold the picture (see tiffpiececheck), when its JPEG data is damaged (see
// tiffjpegcheck), when libtiff ignored a tag its picture is made with as it read the directory
// (a colour map cut off), when libtiff reports damage while decoding it (an error, or a codec's
// warning that it lost data), when it claims more pixels than any photo or its picture or one of
// its pieces would need more than `maxBytes`, or when its layout is one no reader here reads
// (named: "its CMYK samples, 16-bit integers in interleaved strips, are a layout this program does
// not read"). Any thread.
framework::Result<QImage> decode(QIODevice &device, int index, qint64 maxBytes);

} // namespace tiffdecoder

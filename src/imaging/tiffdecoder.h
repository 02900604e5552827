#pragma once

#include "framework/result.h"

#include <QImage>
#include <QtGlobal>

#include <optional>

class QIODevice;

// The reading of the TIFF layouts Qt's TIFF reader gets wrong: samples in separate planes
// (PlanarConfiguration 2: all the red samples, then all the green...), which it takes for
// interleaved ones beyond 8 bits a sample, tiles, which it refuses uncompressed or in planes and
// gives as noise for 16-bit grey, and grey with alpha, which it gives opaque and at 8 bits. libtiff
// decodes each strip or tile here and its samples are gathered into pixels.
namespace tiffdecoder {

// Image `index` (from 0) of the TIFF file on the device (random-access, open for reading) when it
// is tiled, its samples lie in separate planes or it is grey with alpha, and it is grey or RGB of 8
// or 16 bits a sample: its pixels as stored, in RGBX8888 or RGBX64, with alpha when its first
// extra sample is alpha (RGBA8888 or RGBA64, premultiplied for associated alpha), with the colour
// space of its embedded profile. A failure naming the cause when its data cannot be decoded or
// libtiff reports damage while decoding it (an error, or a codec's warning that it dropped data),
// when its picture or one of its strips or tiles would need more than `maxBytes` (or it claims more
// pixels than any photo), or when it holds other samples beyond 8 bits in separate planes, which
// Qt's reader would take for interleaved ones. Nothing for every other image: other strips of
// interleaved samples, tiles of other samples (which Qt's reader reads or refuses), 8-bit planes of
// other colour models (which it reads through libtiff's own RGBA interface), and when libtiff
// cannot read the file's directory (Qt's reader then fails on its own). Any thread: libtiff's
// messages stay with this file.
std::optional<framework::Result<QImage>> decode(QIODevice &device, int index, qint64 maxBytes);

// Why image `index` of the TIFF file on the device cannot be read when Qt's reader failed on it, as
// a phrase that completes "Could not read “file”: ": when libtiff decodes all its data, its layout
// is one no reader here reads, and it is named ("its CMYK samples, 16-bit integers in interleaved
// strips, are a layout this program does not read"); when libtiff reports damage, the damage in
// its words. Empty when libtiff cannot read the file or its pieces are larger than any photo's:
// the failure is then Qt's reader's own. Any thread.
QString unreadLayout(QIODevice &device, int index);

} // namespace tiffdecoder

#pragma once

#include <QString>

class QIODevice;

// A look at the strips or tiles of one TIFF image before any picture is allocated for it. libtiff
// reads an uncompressed piece of a file that is not mapped at its offset, as many bytes as the
// piece needs, whatever byte count the directory gives: a piece that was never written (offset 0,
// 0 bytes, as sparse files have) came out as the file's header, and one whose count is short as the
// next piece's bytes. And both readers allocate the whole picture before they decode a piece: a
// file of 200 bytes claiming 11000 x 11000 pixels cost 1.2 GB before it was refused.
namespace tiffpiececheck {

// Why image `index` (from 0) of the TIFF file on the device, random-access and open for reading,
// cannot be read whole from the pieces its directory lists: a strip or tile without bytes, one
// that runs past the end of the file, an uncompressed one with fewer bytes than it holds, or
// pieces with fewer bytes than the picture they claim needs at the most their codec packs into a
// byte (uncompressed, PackBits, LZW, Deflate and JPEG; the pieces of other codecs are only checked
// for being there). A phrase completing "Could not read “file”: ..."; empty when nothing is wrong,
// for old-style JPEG pieces (whose counts writers got wrong and whose data is judged by its JPEG
// stream), and when libtiff cannot read the directory (the reader then fails on its own). Any
// thread.
QString problem(QIODevice &device, int index);

} // namespace tiffpiececheck

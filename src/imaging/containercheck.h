#pragma once

#include "framework/result.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

// A cheap look at an image file's structure before any decoder sees it. Decoders trust the length
// and size fields of a file and allocate what they claim before they find that the file ends: a
// 66-byte PNG whose text chunk claims 2 GiB made the PNG decoder zero-fill 2 GB. Here every such
// field is checked against the bytes the file really has, and pictures larger than any photo are
// refused, so what a hostile file can cost is bounded by its size.
namespace containercheck {

// The most pixels a picture may have: above the largest camera sensors (150 megapixels), below
// what a 8-bit picture may take under the decoders' allocation cap.
inline constexpr qint64 kMaxPixels = 200'000'000;

// How much the codecs can pack into a byte of a file, the bound of what a file of its size can
// hold. Deflate packs at most 1032 bytes into one; a little more covers the zlib and filter
// overhead.
inline constexpr qint64 kDeflateRatio = 1100;
// A Huffman-coded JPEG spends at least one bit on every 8 x 8 block of its first component, so it
// holds at most 512 pixels a byte; arithmetic coding packs flat areas much tighter.
inline constexpr qint64 kHuffmanPixelsPerByte = 1024;
inline constexpr qint64 kArithmeticPixelsPerByte = 65536;

// Whether the file can hold a whole picture that is safe to decode; the cause is a phrase that
// completes "Could not read “file”: ...". Succeeds when nothing is wrong or the format is not one
// checked here (PNG, JPEG, TIFF, GIF, BMP, WebP and icons are). Of a TIFF the first page is judged,
// which every caller reads, and the sub-directories camera RAW files keep their sensor data in;
// damage in a later page is its read's to find. Of an icon the directory and the first image are
// judged: the size its directory states (at most 256 x 256) is not the size of the PNG or bitmap
// it holds, which is read from that picture's own header. The device must be open and
// random-access.
framework::Status problem(QIODevice &device);

// An icon file has no signature: its first bytes are taken for one where the decoder of icons
// takes them (a directory of at least one image whose first entry has sound fields).
enum class IconKind { None, Icon, Cursor };
IconKind iconKind(QIODevice &device);

// Whether image `index` (from 0) of an icon file is safe to decode, judged as problem() judges the
// first; succeeds for any other file, and for an index beyond the directory (which no decoder
// reads). The device must be open and random-access.
framework::Status iconImageProblem(QIODevice &device, int index);

} // namespace containercheck

#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <vector>

// Small icon and cursor files made in a test: a directory whose stated sizes may lie, over PNGs
// and bitmaps written here byte by byte.
namespace iconfixture {

struct Entry
{
    QSize stated;    // the size the directory gives (up to 256 x 256; 256 is stored as 0)
    QByteArray data; // the PNG or bitmap the entry points to
};

// An icon file holding the entries in order; a cursor file, its hot spot at (1, 2), when
// `cursor`.
QByteArray icon(const std::vector<Entry> &entries, bool cursor = false);

// `picture` (ARGB32) as an icon holds a bitmap: a 40-byte header whose height counts the mask's
// rows as well, 32-bit rows of blue, green, red and alpha from the bottom up, then a 1-bit mask
// that hides nothing.
QByteArray bitmap(const QImage &picture);

// A 1-bit bitmap header claiming `width` x `height` pixels with its two-colour palette, then the
// colour rows (all 0) when `withRows`.
QByteArray bilevelBitmap(int width, int height, bool withRows);

// A whole 1-bit grey PNG of `width` x `height` black pixels, as tightly as Deflate packs them.
QByteArray bilevelPng(int width, int height);

// The CRC-32 a PNG chunk carries over its type and data.
quint32 crc32(const QByteArray &bytes);

} // namespace iconfixture

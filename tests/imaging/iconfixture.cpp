/*
 * Writes icon and cursor files byte by byte for tests. icon() lays down a 6-byte header, one
 * 16-byte directory entry per image with its size and offset, then each image's bytes in the same
 * order. Images are either bitmaps, with a 40-byte little-endian info header and bottom-up rows,
 * or PNGs, built from the signature and IHDR, IDAT and IEND chunks with their CRC-32 computed
 * here.
 */
#include "iconfixture.h"

#include <QtEndian>

namespace iconfixture {

namespace {

void le16(QByteArray &bytes, quint16 value)
{
    char b[2];
    qToLittleEndian(value, b);
    bytes.append(b, 2);
}

void le32(QByteArray &bytes, quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    bytes.append(b, 4);
}

void be32(QByteArray &bytes, quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    bytes.append(b, 4);
}

// The length counts only the data, while the CRC covers the four type bytes plus the data.
void pngChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    be32(png, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    png += body;
    be32(png, crc32(body));
}

// A bitmap header of `width` x `height` pixels (the height doubled for the mask) of `bits` bits.
QByteArray bitmapHeader(int width, int height, int bits, int colours)
{
    QByteArray header;
    le32(header, 40);
    le32(header, quint32(width));
    // Icon bitmaps count the mask rows in the height, so 16 rows are stated as 32.
    le32(header, quint32(2 * height));
    le16(header, 1);
    le16(header, quint16(bits));
    le32(header, 0); // uncompressed
    le32(header, 0);
    le32(header, 0);
    le32(header, 0);
    le32(header, quint32(colours));
    le32(header, 0);
    return header;
}

} // namespace

QByteArray icon(const std::vector<Entry> &entries, bool cursor)
{
    QByteArray file;
    le16(file, 0);
    le16(file, cursor ? 2 : 1);
    le16(file, quint16(entries.size()));
    // Image data starts past the header and every directory entry: with two entries, 6 + 2 × 16 =
    // 38.
    quint32 offset = quint32(6 + 16 * entries.size());
    for (const Entry &e : entries) {
        // Only the low byte fits, so a stated 256 is written as 0.
        file.append(char(e.stated.width() & 0xFF));
        file.append(char(e.stated.height() & 0xFF));
        file.append(char(0)); // no palette
        file.append(char(0));
        le16(file, 1);               // planes, or the hot spot's x
        le16(file, cursor ? 2 : 32); // bits a pixel, or the hot spot's y
        le32(file, quint32(e.data.size()));
        le32(file, offset);
        offset += quint32(e.data.size());
    }
    for (const Entry &e : entries)
        file += e.data;
    return file;
}

QByteArray bitmap(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes = bitmapHeader(argb.width(), argb.height(), 32, 0);
    // Rows are written bottom-up, last scan line first.
    for (int y = argb.height() - 1; y >= 0; --y) {
        const auto *px = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            le32(bytes, px[x]); // 0xAARRGGBB little-endian: blue, green, red, alpha
    }
    // Each mask row is padded to 32 bits: a width of 16 gives (16 + 31) / 32 × 4 = 4 zero bytes
    // per row.
    bytes += QByteArray(qsizetype((argb.width() + 31) / 32 * 4) * argb.height(), '\0');
    return bytes;
}

QByteArray bilevelBitmap(int width, int height, bool withRows)
{
    QByteArray bytes = bitmapHeader(width, height, 1, 2);
    // Palette entry 0 is black and entry 1 white, so colour rows of zero bits are black.
    le32(bytes, 0x000000);
    le32(bytes, 0xFFFFFF);
    // Without the rows, the header claims pixels the data does not hold.
    if (withRows)
        bytes += QByteArray(qsizetype((width + 31) / 32 * 4) * height, '\0');
    return bytes;
}

QByteArray bilevelPng(int width, int height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    be32(header, quint32(width));
    be32(header, quint32(height));
    header += QByteArray("\x01\x00\x00\x00\x00", 5); // 1-bit grey
    pngChunk(png, "IHDR", header);
    // Each PNG row is a filter byte plus one bit per pixel rounded up: a width of 10 gives 1 + 2 =
    // 3 bytes.
    const QByteArray rows(qsizetype(1 + (width + 7) / 8) * height, '\0');
    // qCompress prepends a 4-byte length before the zlib stream; IDAT holds only the stream.
    pngChunk(png, "IDAT", qCompress(rows, 9).mid(4)); // without Qt's length prefix
    pngChunk(png, "IEND", {});
    return png;
}

quint32 crc32(const QByteArray &bytes)
{
    // Bitwise CRC-32 over the reflected polynomial; `0u - (crc & 1u)` is all ones exactly when the
    // low bit is set, so the polynomial is applied only then.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace iconfixture

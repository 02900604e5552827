#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// Small TIFF files made in a test, with exactly the tags a case needs (camera makers, DNG and
// sensor tags, colour profiles, offsets that lie).
namespace tifffixture {

struct Field
{
    quint16 tag;
    quint16 type; // 1 byte, 2 ASCII, 3 short, 4 long, 5 rational, 7 undefined, 13 IFD
    std::vector<quint32> values; // for short, long and IFD fields
    QByteArray bytes;            // for byte, ASCII, rational (8 bytes each) and undefined fields
};

struct Directory
{
    std::vector<Field> fields;   // without the strip tags, which are added when there are pixels
    QByteArray pixels;           // the one strip
    qint64 stripOffsetShift = 0; // added to the strip's offset: a lie about where it is
    // The pixels cut into strips of these sizes, or into tiles when the fields give a tile width;
    // empty: one strip.
    std::vector<int> pieceSizes;
    std::vector<Directory> subDirectories;
    quint16 pointerTag = 0x014A; // the tag its parent points to it with (0x8769: the EXIF one)
};

Field shorts(quint16 tag, std::vector<quint32> values);
Field longs(quint16 tag, std::vector<quint32> values);
Field ascii(quint16 tag, const QByteArray &text);
Field undefined(quint16 tag, const QByteArray &bytes);

// A little-endian TIFF file of the directory (and its sub-directories). The first directory's
// strip starts right after the 8-byte header, at offset 8.
QByteArray build(const Directory &first);
// A file of several pages, one directory each, in this order.
QByteArray build(const std::vector<Directory> &pages);

// The fields of a plain image: size, samples, uncompressed, one strip.
std::vector<Field> imageFields(int width, int height, int bitsPerSample, int samples,
                               int photometric);

// A DNG: a 16 x 12 RGB preview of a "Canon" camera with the DNG tags, and the sensor's 64 x 48
// CFA image in a sub-directory, compressed by `compression` (1: none) and stored where the strip
// offset says, moved by `stripShift`.
Directory dng(int compression, qint64 stripShift);

// The file at `path` with `count` zero bytes in the middle of its strip or tile `piece` (from 0),
// where `tiffinfo -s` says that piece lies: a card read error in the picture data. Empty when
// tiffinfo is missing or the file has no such piece.
QByteArray withZerosInPiece(const QString &path, int piece, int count);

// The little-endian file at `path` with its strip or tile `piece` (from 0) of the first directory
// replaced by what `edit` makes of its bytes: in place when the size stays, otherwise appended to
// the file with the piece's offset and byte count pointing there. Empty when tiffinfo is missing,
// the file has no such piece, or `edit` gives nothing.
QByteArray withPieceEdited(const QString &path, int piece,
                           const std::function<QByteArray(QByteArray)> &edit);

// The little-endian file with the byte count of strip or tile `piece` (from 0) of its first
// directory set, and its offset unless none is given: 0 and 0 for a piece never written. Empty when
// it has no such piece.
QByteArray withPieceAt(QByteArray bytes, int piece, std::optional<quint32> offset, quint32 count);

// The file rewritten by tiffcp with `arguments` ({"-t"} for tiles...); empty when tiffcp fails.
QByteArray tiffcp(const QByteArray &bytes, const QStringList &arguments);

// tiff2rgba's picture of the file, in `format` (RGB32 drops the alpha tiff2rgba gives): libtiff's
// own reading, an independent check of ours. Null when tiff2rgba fails.
QImage tiff2rgba(const QString &path, QImage::Format format = QImage::Format_RGB32);

// The largest difference of one level of one channel between two pictures, both as premultiplied
// RGBA of `bits` (8 or 16) bits; -1 when either is null or their sizes differ.
int largestDifference(const QImage &a, const QImage &b, int bits = 8);

// An old-style JPEG-compressed TIFF (compression 6) of the JPEG file, as cameras and scanners of
// the time wrote them: the JPEG file is its one strip and the JPEGInterchangeFormat field points
// at it; with `bareScan`, that field points at the file's header, up to the end of its scan header,
// and the strip after it holds only the scan's data.
QByteArray oldStyleJpeg(const QByteArray &jpeg, int width, int height, bool bareScan = false);

// An old-style JPEG-compressed TIFF of bare scan data in strips of `rowsPerStrip` rows: the
// JPEGInterchangeFormat field points at the JPEG file's header, up to the end of its scan header,
// and the scan, which must restart at every strip (jpegfixture::withRestarts), is cut at its
// restart markers into the strips; the markers are left out, as libtiff puts them back. `more`
// fields are added to the directory. Empty when the scan does not restart once a strip.
QByteArray oldStyleJpegStrips(const QByteArray &jpeg, int width, int height, int rowsPerStrip,
                              const std::vector<Field> &more = {});

// An old-style JPEG-compressed TIFF of the JPEG file, whose scan must restart at every strip
// (jpegfixture::withRestarts), in strips of `rowsPerStrip` rows that begin where its scan data
// does and then at the restart marker where each strip begins, the marker included, as some
// writers cut them (one strip holds all the scan data and its markers); the
// JPEGInterchangeFormat field points at the file and its length field gives the whole file or,
// without `wholeStream`, only its header, up to the end of its scan header. `more` fields are
// added to the directory. Empty when the scan's restarts do not split into the strips.
QByteArray oldStyleJpegAtMarkers(const QByteArray &jpeg, int width, int height, int rowsPerStrip,
                                 bool wholeStream, const std::vector<Field> &more = {});

// Whether tiffcp copied the file at `path` to `target` with `options` ("-c", "lzma", "-t"...).
bool tiffcp(const QString &path, const QString &target, const QStringList &options);

// The file at `path` with the second half of its strip or tile `piece` replaced by PackBits runs
// that unpack to more than the piece holds: damage PackBits drops bytes for.
QByteArray withPackBitsOverrun(const QString &path, int piece);

// The file at `path` with the last byte of its strip or tile `piece` changed: a compressed stream
// damaged after all its picture data, where a checksum or an end marker lies.
QByteArray withPieceEndDamaged(const QString &path, int piece);

} // namespace tifffixture

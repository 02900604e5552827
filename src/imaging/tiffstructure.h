#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;

// The directory structure of a TIFF-based file (plain TIFF, DNG and the camera RAW formats built on
// TIFF), read from its header without trusting any offset or count: every directory, tag array and
// strip is checked to lie inside the file before it is used, and loops of directories end.
namespace tiffstructure {

// Tags this program looks at.
enum Tag : quint16 {
    kNewSubfileType = 0x00FE,
    kImageWidth = 0x0100,
    kImageLength = 0x0101,
    kCompression = 0x0103,
    kPhotometric = 0x0106,
    kMake = 0x010F,
    kStripOffsets = 0x0111,
    kStripByteCounts = 0x0117,
    kTileOffsets = 0x0144,
    kTileByteCounts = 0x0145,
    kSubIfds = 0x014A,
    kDngVersion = 0xC612,
};

// PhotometricInterpretation values of sensor data.
inline constexpr quint32 kPhotometricCfa = 32803;
inline constexpr quint32 kPhotometricLinearRaw = 34892;

struct Entry
{
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;
    std::vector<quint32> values; // the numeric values of short and long tags (at most a few)
};

struct Directory
{
    std::vector<Entry> entries;
    bool sub = false; // reached through a SubIFDs tag rather than the main chain

    const Entry *find(quint16 tag) const;
    // The first value of a numeric tag, or `fallback` when it is absent.
    quint32 value(quint16 tag, quint32 fallback = 0) const;
};

// The value of Layout::problemPage for a problem that is no single page's: the file holds no
// directory, or a sub-directory (where camera RAW files keep their sensor data) is damaged.
inline constexpr int kNoPage = -1;

struct Layout
{
    bool valid = false; // a TIFF header was found
    QString problem;    // why the structure cannot be a whole file; empty when sound
    // The page (from 0, along the main chain of directories) whose directory or picture data
    // `problem` is about, or kNoPage. The walk ends at the first problem: later pages are unread.
    int problemPage = kNoPage;
    // The main chain first, then sub-directories; a directory whose picture data is damaged is kept
    // too, so that a camera RAW file is known as one whichever of its directories is damaged.
    std::vector<Directory> directories;
};

// Why a strip or tile of `bytes` bytes at `offset` is no whole piece of a file of `size` bytes.
QString pastTheEnd(qint64 bytes, qint64 offset, qint64 size);

// True when the bytes start with a TIFF header ("II*\0" or "MM\0*").
bool isTiffHeader(const QByteArray &head);

// Reads the structure from the device's current content (which must be random-access). Strip and
// tile arrays are checked against the file size but not kept.
Layout read(QIODevice &device);

} // namespace tiffstructure

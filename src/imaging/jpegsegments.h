#pragma once

#include <QtGlobal>

#include <vector>

// The header of a JPEG file: the marker segments between the start of image and the compressed
// picture that follows the start of scan.
namespace jpegsegments {

struct Segment
{
    uchar marker;  // the byte after 0xFF
    qsizetype at;  // offset of the segment's 0xFF
    qsizetype end; // offset just past the segment
};

inline constexpr uchar kStartOfScan = 0xDA;

// The header's segments in file order, up to and including the start of scan; fill bytes between
// segments are passed over. The walk stops early at the end of the bytes or at anything that is not
// a marker with a length (then the last segment is not the start of scan). Empty for bytes that do
// not start a JPEG.
std::vector<Segment> header(const uchar *data, qsizetype size);

// The offset just past the start-of-scan segment, where the compressed picture begins; -1 when the
// header does not lead there cleanly.
qsizetype scanStart(const uchar *data, qsizetype size);

} // namespace jpegsegments

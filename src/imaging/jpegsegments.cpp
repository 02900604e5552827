/*
 * Walks the marker segments of a JPEG from the start of image up to the start of scan, reading
 * each segment's big-endian two-byte length; scanStart reduces that walk to the offset where the
 * compressed data begins.
 */
#include "jpegsegments.h"

namespace jpegsegments {

std::vector<Segment> header(const uchar *data, qsizetype size)
{
    std::vector<Segment> segments;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return segments;
    qsizetype at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || marker == 0xD9 ||
            (marker >= 0xD0 && marker <= 0xD7))
            break; // a marker without a length has no place in the header
        // The length counts its own two bytes but not the marker: a length of 16 at offset 2 ends
        // the segment at 20.
        const qsizetype length = qsizetype(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        segments.push_back({marker, at, at + 2 + length});
        at += 2 + length;
        if (marker == kStartOfScan)
            break;
    }
    return segments;
}

qsizetype scanStart(const uchar *data, qsizetype size)
{
    const std::vector<Segment> segments = header(data, size);
    return !segments.empty() && segments.back().marker == kStartOfScan ? segments.back().end : -1;
}

} // namespace jpegsegments

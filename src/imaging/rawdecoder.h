#pragma once

#include <QImage>
#include <QString>

// Camera RAW files through the raw decoder library: demosaiced to 16 bits per channel, sRGB
// primaries, no automatic brightening and no flip (the orientation stays in the metadata, like for
// every other format).
namespace rawdecoder {

// Photos larger than this are refused before any pixel is decoded.
inline constexpr qint64 kMaxPixels = 400'000'000;

// True when the file's content is a camera RAW format the decoder understands.
bool canRead(const QString &path);

// The size read() gives, from the file's header; invalid when it is no readable RAW file.
QSize size(const QString &path);

// The full image as QImage::Format_RGBX64, or a null image when the file is not a readable RAW
// file or is larger than kMaxPixels.
QImage read(const QString &path);

} // namespace rawdecoder

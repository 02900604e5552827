#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Camera RAW files through the raw decoder library: demosaiced to 16 bits per channel, sRGB
// primaries, no automatic brightening and no flip (the orientation stays in the metadata, like for
// every other format). A file is read from its local path, or from its bytes when the path is
// empty.
namespace rawdecoder {

struct Identity
{
    bool raw = false; // the file holds camera sensor data
    QString problem;  // why that data cannot be decoded; empty when it can
};

// Whether the file is camera RAW, from its header. A TIFF counts only when it holds sensor data
// (a CFA or linear-raw image, a DNG, a Canon CR2), so a plain TIFF that names a camera maker stays
// a TIFF. A RAW file the library cannot read, or reads only a preview of, has a problem: it is
// never handed to the ordinary readers, which would show its small preview as the photo.
Identity identify(const QString &path, const QByteArray &bytes);

// The size read() gives, from the file's header; invalid when it is no readable RAW file.
QSize size(const QString &path, const QByteArray &bytes);

// The full image as QImage::Format_RGBX64; a failure when the file is not a readable RAW file, is
// larger than the pixel cap, or its sensor data cannot be decoded.
framework::Result<QImage> read(const QString &path, const QByteArray &bytes);

} // namespace rawdecoder

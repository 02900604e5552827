#pragma once

// Reading the property tree out of the metadata library's view of a file. Internal to the metadata
// layer; callers use metadataio.h.

#include "exiv2support.h"

#include <QByteArray>
#include <QVariantMap>

namespace metadataio {

// Entries of the typed groups derived from metadata blocks.
QVariantMap typedEntries(const Exiv2::ExifData &exif, const Exiv2::IptcData &iptc,
                         const Exiv2::XmpData &xmp);

// The property tree of an opened file: typed entries, the JFIF group from the file's first bytes
// (`head`), the complete blocks and comment under kRawKey, the colour profile's name and the
// resolution. Throws the library's errors.
QVariantMap readImage(Exiv2::Image &image, const QByteArray &head);

} // namespace metadataio

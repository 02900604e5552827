#pragma once

// Writing a property tree into a file through the metadata library. Internal to the metadata
// layer; callers use metadataio.h.

#include "exiv2support.h"

#include <QByteArray>
#include <QSize>
#include <QVariantMap>

namespace metadataio {

// The file `image` holds, rewritten with the properties as metadataio::write describes, as bytes.
// Throws the library's errors.
QByteArray rewrite(Exiv2::Image &image, const QVariantMap &properties, QSize pixelSize,
                   const QByteArray &thumbnail);

} // namespace metadataio

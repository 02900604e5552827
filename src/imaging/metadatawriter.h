#pragma once

// Writing a property tree into a file through the metadata library. Internal to the metadata
// layer; callers use metadataio.h.

#include "exiv2support.h"

#include <QByteArray>
#include <QSize>
#include <QVariantMap>

namespace metadataio {

// Rewrites the file `image` holds, in its own I/O (memory or a file), with the properties as
// metadataio::write describes. Throws the library's errors.
void rewrite(Exiv2::Image &image, const QVariantMap &properties, QSize pixelSize,
             const QByteArray &thumbnail);

} // namespace metadataio

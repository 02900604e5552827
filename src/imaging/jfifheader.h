#pragma once

#include <QByteArray>
#include <QVariantMap>

namespace metadataio {

// The JFIF group from the APP0 segment at the start of a JPEG file, with whether the frame is
// progressive (found by scanning the markers up to the first frame header).
QVariantMap jfifGroup(const QByteArray &head);

} // namespace metadataio

#pragma once

#include <QByteArray>
#include <QString>

namespace metadataio {

// The description of an ICC profile (its 'desc' tag, in either of the two encodings profiles use);
// empty when there is none.
QString profileDescription(const QByteArray &icc);

} // namespace metadataio

#pragma once

// The Mac OS Roman character set, used where untagged bytes become text.

#include <QByteArray>
#include <QString>

namespace os {

// Every byte decodes: 0x00-0x7F as ASCII, 0x80-0xFF through the table.
QString fromMacRoman(const QByteArray &bytes);
// False when a character has no Mac OS Roman byte.
bool toMacRoman(const QString &text, QByteArray &out);

} // namespace os

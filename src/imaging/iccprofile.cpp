/*
 * Finds the description of an ICC profile in its raw bytes. It walks the big-endian tag table
 * after the 128-byte header, takes the first 'desc' entry, and reads it as Latin-1 text of the
 * 'desc' type or as the first UTF-16 record of an 'mluc' tag. Any bound that does not fit gives an
 * empty string.
 */
#include "iccprofile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace metadataio {

QString profileDescription(const QByteArray &icc)
{
    const auto *p = reinterpret_cast<const uchar *>(icc.constData());
    const qint64 size = icc.size();
    // 128 header bytes plus the 4-byte tag count.
    if (size < 132)
        return {};
    const quint32 tags = qFromBigEndian<quint32>(p + 128);
    // Stops at the count or at the first 12-byte entry that would pass the end: with 150 bytes
    // only entry 0 (bytes 132 to 143) is read.
    for (quint32 i = 0; i < tags && 132 + 12 * qint64(i + 1) <= size; ++i) {
        const uchar *entry = p + 132 + 12 * i;
        if (memcmp(entry, "desc", 4) != 0)
            continue;
        const qint64 offset = qFromBigEndian<quint32>(entry + 4);
        const qint64 length = qFromBigEndian<quint32>(entry + 8);
        if (offset < 0 || length < 12 || offset + length > size)
            return {};
        const uchar *tag = p + offset;
        if (memcmp(tag, "desc", 4) == 0) {
            // The stored length is capped to the bytes after the tag's 12-byte prefix.
            const qint64 n = std::min<qint64>(qFromBigEndian<quint32>(tag + 8), length - 12);
            return QString::fromLatin1(reinterpret_cast<const char *>(tag + 12), int(n))
                .remove(QChar(0))
                .trimmed();
        }
        if (memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            const qint64 textLength = qFromBigEndian<quint32>(tag + 20);
            const qint64 textOffset = qFromBigEndian<quint32>(tag + 24);
            if (textOffset + textLength > length)
                return {};
            QString text;
            for (qint64 k = 0; k + 1 < textLength; k += 2)
                text += QChar(qFromBigEndian<quint16>(tag + textOffset + k));
            return text.remove(QChar(0)).trimmed();
        }
        return {};
    }
    return {};
}

} // namespace metadataio
